// The terminal Ui of the command line.
#pragma once

#include <chrono>

#include <cstdio>

#include "services/ui.h"

namespace wl {

// Prints messages on the error stream and asks on the input stream when it
// is interactive; without a terminal every question is cancelled (122).
class TerminalUi final : public Ui {
 public:
  // The process's own streams; interactive when standard input is a terminal.
  TerminalUi();
  TerminalUi(std::FILE* in, std::FILE* out, std::FILE* err, bool interactive, bool drawProgress);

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
  void pump() override {}
  void notify(Str text, int ms) override;

 private:
  // Prints prompt and reads one line; false at the end of input or without a terminal.
  bool ask(const std::string& prompt, std::string* line, bool secret = false);
  void drawBar();
  void drawSoon();
  // The position as a whole percentage of the range.
  int percent() const;

  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  bool interactive_;
  bool drawProgress_;
  std::string progressText_;
  int position_ = 0, range_ = 0;
  bool barShown_ = false;
  int drawnPercent_ = -1;
  std::chrono::steady_clock::time_point drawnAt_{};  // names change faster than eyes read
  int screens_ = 0;  // screen windows open
  // Where the last screen text ended: its window, row and next column (0: a new line).
  int screenHandle_ = 0, screenRow_ = 0, screenColumn_ = 0;
};

}  // namespace wl
