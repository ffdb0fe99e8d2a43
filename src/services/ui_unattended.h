// The unattended Ui: every question takes the next line of the answers file.
#pragma once

#include "services/ui.h"

namespace wl {

// Reads the answers from the numbered file in _INHND, one line per question;
// a line starting with the character 27 cancels a dialog, and the end of the
// file answers with an empty line. Windows that ask nothing (progress,
// console, notices) go to the display Ui when there is one, and so does
// each answer, for the display to show for a moment (_uiReplayMs).
class UnattendedUi final : public Ui {
 public:
  explicit UnattendedUi(Ui* display = nullptr) : display_(display) {}
  void setDisplay(Ui* display) { display_ = display; }

  // Yes for "YES", "SI", "Y", "S", "ON" (any case) or a non-zero number.
  [[nodiscard]] static bool isYes(Str answer);

  UiButton messageBox(Str text, Str caption, int kind, bool owned) override;
  [[nodiscard]] Code inputDialog(UiForm& form) override;
  [[nodiscard]] Code chooseItem(Str title, const std::vector<std::string>& items, int flags,
                                int initial, int* index) override;
  [[nodiscard]] Code chooseFile(bool save, Str title, Str initial,
                                const std::vector<std::string>& filters, int flags,
                                std::vector<std::string>* names) override;
  [[nodiscard]] Code chooseFolder(Str initial, Str title, std::string* path) override;
  [[nodiscard]] Code chooseColour(Str initial, std::string* colour) override;
  [[nodiscard]] Code chooseFont(std::string* face) override;
  [[nodiscard]] Code progressShow(Str text) override;
  void progressSet(int position, int range) override;
  void progressClose() override;
  void consoleOpen(int flags) override;
  void consoleWrite(Str text, int pane, int flags) override;
  void consoleClose() override;
  [[nodiscard]] Code screenOpen(int columns, int rows, Str caption, int* handle) override;
  void screenClose(int handle) override;
  void screenSelect(int handle) override;
  [[nodiscard]] Code screenText(int handle, int row, int column, Str text) override;
  [[nodiscard]] Code screenForm(int handle, UiForm& form) override;
  int waitKey() override;
  [[nodiscard]] Code openFile(Str path) override;
  void pump() override;
  void notify(Str text, int ms) override;
  [[nodiscard]] Code clipboardSet(Str text) override;

 private:
  // Lets the display show a chooser's answer.
  void show(UiReplay::Kind kind, Code rc, const std::string& title, const std::string& answer);

  Ui* display_;
  int screens_ = 0;  // screen windows open without a display
};

}  // namespace wl
