// The UI seam: everything the core needs from a person goes through Ui.
//
// The core never shows a window itself. A front end installs its Ui (the Qt
// desktop, or the terminal of the command line); when the command line sets
// MODE=TRACK and _INHND names an open answers file, _ui() answers from that
// file instead (UnattendedUi), so every question of a run can be scripted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/str.h"

namespace wl {

// Flags of Ui::consoleWrite.
inline constexpr int kConsoleAppend = 1;
inline constexpr int kConsoleNoScroll = 2;

// The button a message box was closed with.
enum class UiButton : std::uint8_t {
  kOk,
  kCancel,
  kYes,
  kNo,
  kRetry,
  kAbort,
  kIgnore,
  kFailed,     // the box could not be shown
  kOwnerLost,  // the owner window is gone; the caller shows it again unowned
};

// One field of an input dialog, laid out by the form layer.
struct UiField {
  std::string label;                                       // as shown (already translated)
  char type = 'A';                                         // type letter of the form language
  int width = 0;                                           // edit limit in characters
  int row = 0, column = 0, labelRow = 0, labelColumn = 0;  // character cells
  std::string value;                                       // default in, answer out
  std::vector<std::string> choices;                        // S fields
  std::string chooser;                                     // "", "FILE", "PATH", "COLOR" or "FONT"
};

// An input dialog: shown until confirmed (0) or cancelled (122).
struct UiForm {
  std::string title;
  std::vector<std::string> headers;
  std::vector<UiField> fields;
  int flags = 0;
  bool checkBoxes = false;  // L fields as check boxes (_AUXSTAT bit 16)
  std::string help;
  // Called when the user leaves field i forward; a non-zero code (126 with the
  // detail text as message) keeps the cursor in the field. May change values.
  std::function<Code(std::size_t field, UiForm& form)> leave;
};

// What an unattended run answered, for a display to show for a moment: the
// answers file has decided already, the window only lets a watcher see it.
struct UiReplay {
  enum class Kind : std::uint8_t { kForm, kItem, kFile, kFolder, kColour, kFont };
  Kind kind = Kind::kForm;
  bool cancelled = false;
  const UiForm* form = nullptr;  // kForm: its fields hold the answers
  std::string title;
  const std::vector<std::string>* items = nullptr;  // kItem
  int index = 0;                                    // kItem: 1-based, 0 none
  std::string answer;                               // the choosers' answer
};

class Ui {
 public:
  virtual ~Ui() = default;

  // Message box of kind 0..7 (see messages.h). Pending input is dropped
  // before it is shown; owned false shows it without owner window.
  virtual UiButton messageBox(Str text, Str caption, int kind, bool owned) = 0;
  // Input dialog: 0 confirmed (values in the fields), 122 cancelled, or an error.
  [[nodiscard]] virtual Code inputDialog(UiForm& form) = 0;
  // Selection list; *index is 1-based, 0 when cancelled (status 122).
  [[nodiscard]] virtual Code chooseItem(Str title, const std::vector<std::string>& items, int flags,
                                        int initial, int* index) = 0;
  // File open (or save) dialog; filters are caption/pattern pairs. Several
  // names only with flag 32.
  [[nodiscard]] virtual Code chooseFile(bool save, Str title, Str initial,
                                        const std::vector<std::string>& filters, int flags,
                                        std::vector<std::string>* names) = 0;
  [[nodiscard]] virtual Code chooseFolder(Str initial, Str title, std::string* path) = 0;
  // Colour as "#rrggbb".
  [[nodiscard]] virtual Code chooseColour(Str initial, std::string* colour) = 0;
  [[nodiscard]] virtual Code chooseFont(std::string* face) = 0;

  // Progress window: text and position out of range; 122 once the user cancelled.
  [[nodiscard]] virtual Code progressShow(Str text) = 0;
  virtual void progressSet(int position, int range) = 0;
  // A second line under the text: what the work is at (a page and how many
  // of all are done). A window without room for it leaves it out.
  virtual void progressNote(Str) {}
  virtual void progressClose() = 0;

  // The console window: a grid of read-only text panes, (flags bits 8..11)
  // + 1 columns by (bits 12..15) + 1 rows; pane 0 is the main thread's, pane
  // n the runtime thread slot n's. consoleWrite appends with kConsoleAppend
  // (else replaces the pane's text) and scrolls to the end unless
  // kConsoleNoScroll; it opens the window when it is not open.
  virtual void consoleOpen(int flags) = 0;
  virtual void consoleWrite(Str text, int pane, int flags) = 0;
  virtual void consoleClose() = 0;

  // Screen windows of the scripts' console commands: columns x rows
  // character cells under a caption; handles count from 1. Text is drawn at
  // a 1-based cell; a form runs inside the window (0, 122 or an error).
  [[nodiscard]] virtual Code screenOpen(int columns, int rows, Str caption, int* handle) = 0;
  virtual void screenClose(int handle) = 0;
  virtual void screenSelect(int handle) = 0;
  [[nodiscard]] virtual Code screenText(int handle, int row, int column, Str text) = 0;
  [[nodiscard]] virtual Code screenForm(int handle, UiForm& form) = 0;
  // Waits until a key is pressed and returns its code; 0 when none can come.
  virtual int waitKey() = 0;

  // Opens a file with the user's program for it.
  [[nodiscard]] virtual Code openFile(Str path) = 0;
  // Lets pending window events be processed.
  virtual void pump() = 0;
  // A short notice that goes away by itself after ms milliseconds.
  virtual void notify(Str text, int ms) = 0;
  // Puts text on the clipboard; a Ui without one answers 122.
  [[nodiscard]] virtual Code clipboardSet(Str) { return kErrCanceled; }
  // Shows an unattended answer for ms milliseconds; a Ui without windows
  // shows nothing.
  virtual void replay(const UiReplay&, int) {}
};

// A Ui that can ask nobody: boxes fail, dialogs and choosers cancel, the
// rest does nothing. Front ends and fakes derive from it to override a part.
class NullUi : public Ui {
 public:
  UiButton messageBox(Str, Str, int, bool) override { return UiButton::kFailed; }
  [[nodiscard]] Code inputDialog(UiForm&) override { return kErrCanceled; }
  [[nodiscard]] Code chooseItem(Str, const std::vector<std::string>&, int, int,
                                int* index) override {
    *index = 0;
    return kErrCanceled;
  }
  [[nodiscard]] Code chooseFile(bool, Str, Str, const std::vector<std::string>&, int,
                                std::vector<std::string>*) override {
    return kErrCanceled;
  }
  [[nodiscard]] Code chooseFolder(Str, Str, std::string*) override { return kErrCanceled; }
  [[nodiscard]] Code chooseColour(Str, std::string*) override { return kErrCanceled; }
  [[nodiscard]] Code chooseFont(std::string*) override { return kErrCanceled; }
  [[nodiscard]] Code progressShow(Str) override { return kOk; }
  void progressSet(int, int) override {}
  void progressClose() override {}
  void consoleOpen(int) override {}
  void consoleWrite(Str, int, int) override {}
  void consoleClose() override {}
  [[nodiscard]] Code screenOpen(int, int, Str, int* handle) override {
    *handle = 0;
    return kErrCanceled;
  }
  void screenClose(int) override {}
  void screenSelect(int) override {}
  [[nodiscard]] Code screenText(int, int, int, Str) override { return kOk; }
  [[nodiscard]] Code screenForm(int, UiForm&) override { return kErrCanceled; }
  int waitKey() override { return 0; }
  [[nodiscard]] Code openFile(Str) override { return kErrCanceled; }
  void pump() override {}
  void notify(Str, int) override {}
};

// Installs the front end's Ui (nullptr: none, questions then fail).
void _uiSet(Ui* ui) noexcept;
// The Ui to use now: the answers file in an unattended run, else the installed one.
[[nodiscard]] Ui& _ui() noexcept;
// True when MODE=TRACK and _INHND names an open answers file.
[[nodiscard]] bool _uiUnattended() noexcept;
// Opens the answers file read-only and sets _INHND to its number.
[[nodiscard]] Code _uiAnswersOpen(Str path) noexcept;
// How long an unattended run shows each answered window (default 1000 ms).
void _uiReplayDelay(int ms) noexcept;
[[nodiscard]] int _uiReplayMs() noexcept;

// The colour a chooser starts from: "#" and six hexadecimal digits (red,
// green, blue), a palette number (0 white .. 13), or a name of the colour
// list (white, blue, green, red, yellow, skyblue, springgreen, salmon, grey,
// pink, black, lightcyan, lightseagreen, gainsboro), in any case. False for
// anything else. Needs no runtime context.
[[nodiscard]] bool _uiColour(std::string_view text, unsigned* rgb) noexcept;
// The position of a progress bar of range 200 for position of range (200
// when range is 0): scaled, and past 200 starting again at 1.
[[nodiscard]] int _uiProgressBar(int position, int range) noexcept;

// The working-thread table: one flag per runtime thread slot (0..15), set
// while that thread waits on a child process. The console asks before it
// closes while any is set.
void _uiWorkingSet(int slot, bool working) noexcept;
[[nodiscard]] int _uiWorkingCount() noexcept;

}  // namespace wl
