// The run log and the trace test.
#pragma once

#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/str.h"

namespace wl {

// Names the log file (system string table 9, entry 10) and deletes any file
// of that name.
void _logStart(Str name) noexcept;
// The current log file name: the set name, else the application's two-letter
// short name followed by "log.txt" (pushed).
Str _logName() noexcept;
// Appends one line: "%b %d %H:%M:%S " and the host mark, the application's
// last name field and the running script, unless _TRACE has bit 16. Always 0.
[[nodiscard]] Code _logLine(Str text) noexcept;
// Lines of the log as _logLine writes them, in one write (a build that
// tells a page's lines again without pouring it).
[[nodiscard]] Code _logLines(const std::vector<std::string>& lines) noexcept;
// Appends text (or "Error #" and the code of an error value) without its
// trailing CR and LF, then CR LF, to file; false when it could not be written.
bool _logWrite(Str file, Str text) noexcept;

// While it lives, the lines _logLine and _logLines would write on this
// thread go to *lines instead (without their prefix), to be written later
// with _logLines: a build's worker, whose lines take their place in order.
class LogCapture {
 public:
  explicit LogCapture(std::vector<std::string>* lines) noexcept;
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  std::vector<std::string>* saved_;
};

// While it lives, the lines this thread writes to the log are gathered and
// written in large pieces, not one write (and one look at the file) per
// line: a build logs a few lines for every page.
class LogBatch {
 public:
  LogBatch() noexcept;
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;

 private:
  bool outer_;  // another batch of this thread gathers for both
};

}  // namespace wl
