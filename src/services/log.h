// The run log and the trace test.
#pragma once

#include "runtime/str.h"

namespace wl {

// Trace bits of _TRACE.
namespace trace {
inline constexpr int kErrors = 1, kBare = 16, kDetail = 32;
}

// Whether a trace site of this level (an error code, or 0) and mask writes:
// never while _TRACE is 0; a level of 120 or more when bit 1 is set; else
// when _TRACE without bit 1 shares a bit with mask.
[[nodiscard]] bool _traceTest(int level, int mask) noexcept;

// Names the log file (system string table 9, entry 10) and deletes any file
// of that name.
void _logStart(Str name) noexcept;
// The current log file name: the set name, else the application's two-letter
// short name followed by "log.txt" (pushed).
Str _logName() noexcept;
// Appends one line: "%b %d %H:%M:%S " and the host mark, the application's
// last name field and the running script, unless _TRACE has bit 16. Always 0.
Code _logLine(Str text) noexcept;
// Appends text (or "Error #" and the code of an error value) without its
// trailing CR and LF, then CR LF, to file; false when it could not be written.
bool _logWrite(Str file, Str text) noexcept;

}  // namespace wl
