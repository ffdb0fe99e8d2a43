// The first-error record and the error detail text of the calling thread.
#pragma once

#include <cstdint>

#include "runtime/str.h"
#include "runtime/sysbits.h"

namespace wl {

// Runtime areas in which an error is recorded (1-based index of the source list).
namespace src {
inline constexpr std::uint32_t kStrConcat = 3, kExecRunTime = 11, kExpExec = 13, kDynStrings = 16,
                               kFormatStrings = 18, kStreams = 19, kWebloom = 36;
// Script compile errors, and failures of script commands ("Malloc-MemAcums").
inline constexpr std::uint32_t kExecCompiler = 9, kScriptCommand = 10;
}

// Whether a trace site of this level (an error code, or 0) and mask writes:
// never while _TRACE is 0; a level of 120 or more when bit 1 is set; else
// when _TRACE without bit 1 shares a bit with mask.
[[nodiscard]] bool _traceTest(int level, int mask) noexcept;

// Records the first error: written only when none is held and code is 128 or
// more, or 119; the source only when none is held. (0, 0) clears. Returns code
// unchanged, for `return _errorRecord(...)`: not a status, so it may be dropped.
PassedCode _errorRecord(Code code, std::uint32_t source) noexcept;
[[nodiscard]] Code _errorFirstCode() noexcept;
std::uint32_t _errorFirstSource() noexcept;

inline constexpr std::size_t kDetailLimit = 1024;
// Sets (or with append, appends CR LF and) the error detail text; a frozen
// text (ending in NUL) is left alone. Returns code unchanged, like _errorRecord.
PassedCode _errorDetail(Code code, Str text, bool append = false) noexcept;
[[nodiscard]] Str _errorDetailText() noexcept;
void _errorDetailClear() noexcept;

}  // namespace wl
