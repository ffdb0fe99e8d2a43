/*
 * Implements the Ui interface over three stdio streams: prompts, messages and the progress bar go
 * to the error stream, answers are read a line at a time from the input stream, and console and
 * screen text goes to the output stream. Every question passes through ask, which refuses when the
 * Ui is not interactive, so each question then ends cancelled. Progress state is redrawn in place
 * on one line and throttled by drawSoon. barShown_ tells messageBox and progressClose that the
 * bar's line is still open. Screen text is flattened into lines by tracking the last window, row
 * and column written.
 */
#include "services/ui_terminal.h"

#include <spawn.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "runtime/error.h"
#include "services/errors.h"
#include "services/messages.h"

// Passed to posix_spawnp so the opener inherits this process's environment.
extern char** environ;

namespace wl {
namespace {

// Characters inside the brackets; the filled part is percent * 30 / 100, so 50% fills 15 cells.
constexpr int kBarWidth = 30;

// Lower-cased first non-blank character, or 0 for empty or all-blank text, so "  Yes" gives 'y'
// and an empty answer matches no case in messageBox.
char firstLetter(const std::string& s) {
  std::size_t i = s.find_first_not_of(' ');
  return i == s.npos ? 0 : static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
}

}  // namespace

// Questions are asked only when standard input is a terminal, and the bar is drawn only when
// standard error is one, so a redirected error stream gets no carriage-return redraws.
TerminalUi::TerminalUi()
    : TerminalUi(stdin, stdout, stderr, isatty(STDIN_FILENO) != 0, isatty(STDERR_FILENO) != 0) {}

TerminalUi::TerminalUi(std::FILE* in, std::FILE* out, std::FILE* err, bool interactive,
                       bool drawProgress)
    : in_(in), out_(out), err_(err), interactive_(interactive), drawProgress_(drawProgress) {}

// Reads up to a newline or end of input and drops carriage returns. A last line without a newline
// still counts, while end of input with nothing read returns false. An empty line returns true
// with an empty line, which callers take as "keep the default".
bool TerminalUi::ask(const std::string& prompt, std::string* line, bool secret) {
  if (!interactive_) return false;
  std::fputs(prompt.c_str(), err_);
  std::fflush(err_);
  // A secret is typed without echo when the input is a terminal.
  termios saved{};
  // Echo is turned off only when the current attributes could be read, because those saved
  // attributes are what gets restored afterwards.
  bool noEcho = secret && isatty(fileno(in_)) && tcgetattr(fileno(in_), &saved) == 0;
  if (noEcho) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH discards input typed before the change, so text typed ahead is not read as the
    // secret.
    tcsetattr(fileno(in_), TCSAFLUSH, &quiet);
  }
  line->clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in_)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') *line += static_cast<char>(c);
  }
  // The user's Enter was not echoed, so a newline is printed after restoring the attributes to
  // start the next output on a fresh line.
  if (noEcho) {
    tcsetattr(fileno(in_), TCSAFLUSH, &saved);
    std::fputc('\n', err_);
  }
  // A line starting with ESC (27) counts as a cancel even though text was read; the text is still
  // left in line.
  return any && !(!line->empty() && (*line)[0] == 27);
}

UiButton TerminalUi::messageBox(Str text, Str caption, int kind, bool) {
  // A drawn bar has no newline yet, so the line is ended first to keep the message from
  // overwriting it. Clearing barShown_ makes the next drawSoon redraw the bar at once.
  if (barShown_) std::fputc('\n', err_);
  barShown_ = false;
  std::fprintf(err_, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  const char* prompt;
  // Only these four kinds read an answer; any other kind, such as an information box, is just
  // printed and returns kOk.
  switch (kind) {
    case box::kOkCancel:
      prompt = "[o]k / [c]ancel? ";
      break;
    case box::kRetryCancel:
      prompt = "[r]etry / [c]ancel? ";
      break;
    case box::kYesNo:
      prompt = "[y]es / [n]o? ";
      break;
    case box::kYesNoCancel:
      prompt = "[y]es / [n]o / [c]ancel? ";
      break;
    default:
      return UiButton::kOk;
  }
  std::string line;
  // The prompt repeats for answers that do not fit the kind. For example, "maybe" gives 'm', and
  // 'c' in a yes/no box matches nothing, so both ask again.
  while (ask(prompt, &line)) {
    switch (firstLetter(line)) {
      case 'o':
        if (kind == box::kOkCancel) return UiButton::kOk;
        break;
      case 'r':
        if (kind == box::kRetryCancel) return UiButton::kRetry;
        break;
      case 'y':
        // Relies on the numbering of the box kinds: y and n are accepted for kYesNo and any kind
        // numbered above it.
        if (kind >= box::kYesNo) return UiButton::kYes;
        break;
      case 'n':
        if (kind >= box::kYesNo) return UiButton::kNo;
        break;
      case 'c':
        // Every prompted kind except kYesNo offers cancel.
        if (kind != box::kYesNo) return UiButton::kCancel;
        break;
    }
  }
  // No answer to be had (no terminal, end of input): the question is cancelled.
  return UiButton::kCancel;
}

// Asks each field in turn, showing its current value in brackets. If form.leave refuses a field,
// the error text is printed and the same field is asked again, already holding the refused value.
// Any failed ask cancels the whole dialog, but values entered up to then stay in the form.
Code TerminalUi::inputDialog(UiForm& form) {
  if (!interactive_) return kErrCanceled;
  std::fprintf(err_, "%s\n", form.title.c_str());
  for (const std::string& h : form.headers) std::fprintf(err_, "%s\n", h.c_str());
  for (std::size_t i = 0; i < form.fields.size();) {
    UiField& f = form.fields[i];
    std::string line;
    // A password's current value is never shown.
    bool secret = f.type == 'P';
    // A password's value, such as "oldsecret", shows as [******], and an empty one as [].
    std::string shown = secret ? (f.value.empty() ? "" : "******") : f.value;
    if (!ask(f.label + " [" + shown + "] ", &line, secret)) return kErrCanceled;
    if (!line.empty()) f.value = line;
    if (form.leave) {
      if (Code rc = form.leave(i, form)) {
        std::fprintf(err_, "%s\n", _errorText(rc).str().c_str());
        continue;  // the same field again
      }
    }
    // The index advances only after leave accepts the field.
    ++i;
  }
  return kOk;
}

// Items are numbered from 1, and the answer is that 1-based number. An empty line takes initial,
// and text that strtol cannot read gives 0, which is out of range and cancels. Because *index is
// set to 0 first, a cancel always leaves 0.
Code TerminalUi::chooseItem(Str title, const std::vector<std::string>& items, int, int initial,
                            int* index) {
  *index = 0;
  if (!interactive_) return kErrCanceled;
  std::fprintf(err_, "%s\n", title.str().c_str());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::fprintf(err_, "%3zu %s\n", i + 1, items[i].c_str());
  }
  std::string line;
  if (!ask("[" + std::to_string(initial) + "] ", &line)) return kErrCanceled;
  long v = line.empty() ? initial : std::strtol(line.c_str(), nullptr, 10);
  if (v < 1 || v > static_cast<long>(items.size())) return kErrCanceled;
  *index = static_cast<int>(v);
  return kOk;
}

// Only a typed path is taken; the save flag, filters and flags play no part. An empty answer falls
// back to initial, and if that is empty too the call is cancelled.
Code TerminalUi::chooseFile(bool, Str title, Str initial, const std::vector<std::string>&, int,
                            std::vector<std::string>* names) {
  std::string line;
  if (!ask(title.str() + " [" + initial.str() + "] ", &line)) return kErrCanceled;
  if (line.empty()) line = initial.str();
  if (line.empty()) return kErrCanceled;
  names->assign(1, line);
  return kOk;
}

// Reuses the single-path prompt and takes its one name.
Code TerminalUi::chooseFolder(Str initial, Str title, std::string* path) {
  std::vector<std::string> names;
  Code rc = chooseFile(false, title, initial, {}, 0, &names);
  if (rc == kOk) *path = names.front();
  return rc;
}

// The colour is taken as typed text; nothing here checks it against the pattern shown in the
// prompt.
Code TerminalUi::chooseColour(Str initial, std::string* colour) {
  return chooseFolder(initial, "Colour (#rrggbb)"_s, colour);
}

Code TerminalUi::chooseFont(std::string* face) {
  return chooseFolder(Str(), "Font"_s, face);
}

// The product is computed in long long so position * 100 cannot overflow int, and the result is
// clamped. For example, 100 of 200 gives 50, 300 of 200 gives 100, and a range of 0 or less gives
// 0.
int TerminalUi::percent() const {
  if (range_ <= 0) return 0;
  long long p = static_cast<long long>(position_) * 100 / range_;
  return p < 0 ? 0 : p > 100 ? 100 : static_cast<int>(p);
}

// \r returns to the line start and \033[K erases what a longer earlier bar left behind. The text
// is cut at 60 characters. For example, 100 of 200 gives 15 '#' marks, 15 blanks and then "100/200
// Building".
void TerminalUi::drawBar() {
  if (!drawProgress_) return;
  int pc = percent();
  int filled = pc * kBarWidth / 100;
  std::string count = range_ > 0 ? std::to_string(position_) + "/" + std::to_string(range_) + " " : "";
  std::fprintf(err_, "\r[%s%s] %s%.60s\033[K", std::string(filled, '#').c_str(),
               std::string(kBarWidth - filled, ' ').c_str(), count.c_str(), progressText_.c_str());
  std::fflush(err_);
  barShown_ = true;
  drawnPercent_ = pc;
  drawnAt_ = std::chrono::steady_clock::now();
}

// A long job moves thousands of times: draw when the bar moves, else at
// most ten times a second.
void TerminalUi::drawSoon() {
  // The first update after a message or a close always draws, because barShown_ is false.
  if (!barShown_ || percent() != drawnPercent_ ||
      std::chrono::steady_clock::now() - drawnAt_ >= std::chrono::milliseconds(100))
    drawBar();
}

Code TerminalUi::progressShow(Str text) {
  // Unchanged text causes no redraw.
  if (text.view() != progressText_) {
    progressText_ = text.str();
    drawSoon();
  }
  return kOk;
}

void TerminalUi::progressSet(int position, int range) {
  position_ = position;
  range_ = range;
  drawSoon();
}

// Ends the bar's line and resets the state, so the next progress run starts empty and draws at
// once.
void TerminalUi::progressClose() {
  if (barShown_) std::fputc('\n', err_);
  barShown_ = false;
  progressText_.clear();
  position_ = range_ = 0;
}

void TerminalUi::consoleOpen(int) {}
void TerminalUi::consoleClose() {}

// One stream has no panes and cannot take text back: everything is appended.
void TerminalUi::consoleWrite(Str text, int, int) {
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

// A screen window on a terminal is its caption line; its text follows the
// output in row order, since a redirected stream has no cells to draw in:
// a new row starts a new line, a column further right is reached with blanks.
Code TerminalUi::screenOpen(int, int, Str caption, int* handle) {
  // Ends any partly written line. Handles come from the open-window count, and column 0 marks the
  // start of a line.
  if (screenColumn_ > 0) std::fputc('\n', out_);
  if (!caption.empty()) {
    std::fprintf(out_, "%.*s\n", static_cast<int>(caption.size()), caption.data());
  }
  std::fflush(out_);
  *handle = ++screens_;
  screenHandle_ = *handle;
  screenRow_ = screenColumn_ = 0;
  return kOk;
}

// The handle is not checked; the count drops and any open line is ended.
void TerminalUi::screenClose(int) {
  if (screens_ > 0) --screens_;
  if (screenColumn_ > 0) std::fputc('\n', out_);
  screenColumn_ = 0;
}

void TerminalUi::screenSelect(int) {}

// Columns are 1-based. A change of window or row starts a new line, and blanks pad out to the
// requested column; text at a column already passed is appended directly. For example, "one" at
// column 1 leaves the next column at 4, so "two" at column 6 gets two blanks before it. A skipped
// row produces no empty line.
Code TerminalUi::screenText(int handle, int row, int column, Str text) {
  if (handle != screenHandle_ || row != screenRow_) {
    if (screenColumn_ > 0) std::fputc('\n', out_);
    screenHandle_ = handle;
    screenRow_ = row;
    screenColumn_ = 1;
  }
  for (; screenColumn_ < column; ++screenColumn_) std::fputc(' ', out_);
  std::fwrite(text.data(), 1, text.size(), out_);
  screenColumn_ += static_cast<int>(text.size());
  std::fflush(out_);
  return kOk;
}

Code TerminalUi::screenForm(int, UiForm& form) {
  return inputDialog(form);
}

// No raw mode is set, so this returns the next buffered character. Newline is reported as 13, and
// end of input or a non-interactive Ui gives 0.
int TerminalUi::waitKey() {
  if (!interactive_) return 0;
  int c = std::fgetc(in_);
  return c == EOF ? 0 : (c == '\n' ? 13 : c);
}

// posix_spawnp searches PATH for xdg-open and the call then blocks until it exits. A spawn failure
// or a non-zero exit both report kErrChildExec with the path.
Code TerminalUi::openFile(Str path) {
  // The path goes to the opener as one argument; no shell reads it.
  std::string p = path.str();
  char* argv[] = {const_cast<char*>("xdg-open"), p.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    return _errorDetail(kErrChildExec, path);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kOk : _errorDetail(kErrChildExec, path);
}

// The duration is ignored; the text becomes one line on the error stream.
void TerminalUi::notify(Str text, int) {
  std::fprintf(err_, "%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace wl
