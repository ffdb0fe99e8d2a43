/*
 * Implements a Ui whose questions are answered from the lines of an open answers file instead of
 * by a person, each question consuming the next line. End of file reads as an empty line, which
 * cancels text answers. When a display Ui is set, output calls are forwarded to it, and each
 * answered dialog is replayed on it for _uiReplayMs. Without a display, output is dropped and
 * screen handles are only counted.
 */
#include "services/ui_unattended.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/files.h"

namespace wl {
namespace {

constexpr char kEscape = 27;

// The next line of the answers file; empty at its end.
std::string nextAnswer() {
  // The line lives in stack storage, so it is copied into a std::string before the mark is
  // released. A failed read, such as at end of file, gives an empty string.
  Mark m = _stackMark();
  Str line = _fileReadLine(_sysInt(sys::kInHnd));
  std::string s = line.ok() ? line.str() : std::string();
  _stackRelease(m);
  return s;
}

// An empty answer or one starting with ESC cancels.
bool cancels(const std::string& a) {
  return a.empty() || a[0] == kEscape;
}

// A text answer: 0 and the text, or 122 for an empty or escaped line.
[[nodiscard]] Code textAnswer(std::string* out) {
  std::string a = nextAnswer();
  if (cancels(a)) return kErrCanceled;
  *out = a;
  return kOk;
}

}  // namespace

// Blanks are removed and the letters upper-cased before the check. Anything _cmdYesWord accepts is
// yes, and so is any text whose leading number is not zero. For example, " 7 " gives 7 and "-1"
// gives -1, both yes, while "0" and empty text are no.
bool UnattendedUi::isYes(Str answer) {
  std::string a;
  for (char c : answer.view()) {
    if (c != ' ') a += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (a.empty()) return false;
  if (_cmdYesWord(Str::of(a))) return true;
  char* end = nullptr;
  long v = std::strtol(a.c_str(), &end, 10);
  return end != a.c_str() && v != 0;
}

// Whatever the kind, the answer is only yes or cancel. The display gets the question with the
// answer in parentheses, such as "Go on? (YES)".
UiButton UnattendedUi::messageBox(Str text, Str, int, bool) {
  std::string a = nextAnswer();
  if (display_) display_->notify(Str::of(text.str() + " (" + a + ")"), _uiReplayMs());
  return isYes(Str::of(a)) ? UiButton::kYes : UiButton::kCancel;
}

// Sends a replay for a chooser to the display, marked cancelled whenever rc is not kOk.
void UnattendedUi::show(UiReplay::Kind kind, Code rc, const std::string& title,
                        const std::string& answer) {
  if (!display_) return;
  UiReplay r;
  r.kind = kind;
  r.cancelled = rc != kOk;
  r.title = title;
  r.answer = answer;
  display_->replay(r, _uiReplayMs());
}

// Unlike the terminal Ui, an empty line sets the field to empty rather than keeping its value. An
// ESC line stops the loop, leaving the fields before it already changed. The replay is shown
// before leave validates anything.
Code UnattendedUi::inputDialog(UiForm& form) {
  bool escaped = false;
  for (UiField& f : form.fields) {
    std::string a = nextAnswer();
    if (!a.empty() && a[0] == kEscape) {
      escaped = true;
      break;
    }
    f.value = a;
  }
  if (display_) {
    UiReplay r;
    r.form = &form;
    r.cancelled = escaped;
    display_->replay(r, _uiReplayMs());
  }
  if (escaped) return kErrCanceled;
  // Nobody can correct a refused field here: the refusal ends the dialog.
  for (std::size_t i = 0; form.leave && i < form.fields.size(); ++i) {
    if (Code rc = form.leave(i, form)) return rc;
  }
  return kOk;
}

Code UnattendedUi::chooseItem(Str title, const std::vector<std::string>& items, int, int,
                              int* index) {
  std::string a = nextAnswer();
  // Text that is not a number gives 0, and 0 or any number outside 1..items.size() leaves the
  // index at 0 and cancels.
  long v = cancels(a) ? 0 : std::strtol(a.c_str(), nullptr, 10);
  *index = v >= 1 && v <= static_cast<long>(items.size()) ? static_cast<int>(v) : 0;
  if (display_) {
    UiReplay r;
    r.kind = UiReplay::Kind::kItem;
    r.cancelled = *index == 0;
    r.title = title.str();
    r.items = &items;
    r.index = *index;
    display_->replay(r, _uiReplayMs());
  }
  return *index ? kOk : kErrCanceled;
}

Code UnattendedUi::chooseFile(bool, Str title, Str, const std::vector<std::string>&, int,
                              std::vector<std::string>* names) {
  std::string a;
  Code rc = textAnswer(&a);
  if (rc == kOk) names->assign(1, a);
  show(UiReplay::Kind::kFile, rc, title.str(), a);
  return rc;
}

Code UnattendedUi::chooseFolder(Str, Str title, std::string* path) {
  Code rc = textAnswer(path);
  show(UiReplay::Kind::kFolder, rc, title.str(), *path);
  return rc;
}
Code UnattendedUi::chooseColour(Str, std::string* colour) {
  Code rc = textAnswer(colour);
  show(UiReplay::Kind::kColour, rc, std::string(), *colour);
  return rc;
}
Code UnattendedUi::chooseFont(std::string* face) {
  Code rc = textAnswer(face);
  show(UiReplay::Kind::kFont, rc, std::string(), *face);
  return rc;
}

Code UnattendedUi::progressShow(Str text) {
  return display_ ? display_->progressShow(text) : kOk;
}
void UnattendedUi::progressSet(int position, int range) {
  if (display_) display_->progressSet(position, range);
}
void UnattendedUi::progressClose() {
  if (display_) display_->progressClose();
}
void UnattendedUi::consoleOpen(int flags) {
  if (display_) display_->consoleOpen(flags);
}
void UnattendedUi::consoleWrite(Str text, int pane, int flags) {
  if (display_) display_->consoleWrite(text, pane, flags);
}
void UnattendedUi::consoleClose() {
  if (display_) display_->consoleClose();
}

// Without a display, handles are just numbered from the local count.
Code UnattendedUi::screenOpen(int columns, int rows, Str caption, int* handle) {
  if (display_) return display_->screenOpen(columns, rows, caption, handle);
  *handle = ++screens_;
  return kOk;
}
void UnattendedUi::screenClose(int handle) {
  if (display_) {
    display_->screenClose(handle);
  } else if (screens_ > 0) {
    --screens_;
  }
}
void UnattendedUi::screenSelect(int handle) {
  if (display_) display_->screenSelect(handle);
}
Code UnattendedUi::screenText(int handle, int row, int column, Str text) {
  return display_ ? display_->screenText(handle, row, column, text) : kOk;
}
// A form in a screen window is answered like any input dialog.
Code UnattendedUi::screenForm(int, UiForm& form) {
  return inputDialog(form);
}
// The key is the answer line's first character; an empty line is Enter.
int UnattendedUi::waitKey() {
  std::string a = nextAnswer();
  return a.empty() ? 13 : static_cast<unsigned char>(a[0]);
}
// Nothing is opened for a person who is not there.
Code UnattendedUi::openFile(Str) {
  return kOk;
}
void UnattendedUi::pump() {
  if (display_) display_->pump();
}
void UnattendedUi::notify(Str text, int ms) {
  if (display_) display_->notify(text, ms);
}

// Without a display there is nowhere to put the text, so the call reports cancelled.
Code UnattendedUi::clipboardSet(Str text) {
  return display_ ? display_->clipboardSet(text) : kErrCanceled;
}

}  // namespace wl
