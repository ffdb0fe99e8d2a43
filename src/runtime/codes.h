// Status codes: the one place each code is named.
#pragma once

#include <cstdint>

namespace wl {

// A 16-bit status: 0 success, 1..119 warnings, 121..189 named errors (see errors).
using Code = std::uint16_t;

// What a helper that records an error returns: the code it was given, so that
// `return _errorRecord(code, ...)` reads as one step. Not a status of its own,
// so it may be dropped; every function whose Code is a status is [[nodiscard]].
using PassedCode = Code;

inline constexpr Code kOk = 0;
inline constexpr Code kNotFound = 65535;  // "not found" position of the searches

inline constexpr Code kErrQuiet = 121;  // failed, and the user has already been told
inline constexpr Code kErrCanceled = 122;
inline constexpr Code kErrNull = 123;
inline constexpr Code kErrUndef = 124;
inline constexpr Code kErrTypeWarn = 125;
inline constexpr Code kErrBadUserData = 126;
inline constexpr Code kErrOutOfData = 127;
inline constexpr Code kErrType = 128;
inline constexpr Code kErrLoop = 129;
inline constexpr Code kErrDisk = 130;
inline constexpr Code kErrFileIo = 131;
inline constexpr Code kErrScriptNesting = 133;  // "PRCSTCKERROR"
inline constexpr Code kErrNetAccess = 139;  // "NETACCESERROR"
inline constexpr Code kErrInternal = 141;
inline constexpr Code kErrScreen = 143;  // "Screen Environ"
inline constexpr Code kErrMemory = 145;
inline constexpr Code kErrTooLong = 146;
inline constexpr Code kErrSyntax = 147;
inline constexpr Code kErrRemoved = 148;
inline constexpr Code kErrDim = 149;
inline constexpr Code kErrBadFileNumber = 151;
inline constexpr Code kErrVarName = 157;
inline constexpr Code kErrOutBound = 159;
inline constexpr Code kErrBadInput = 163;
inline constexpr Code kErrFileNotFound = 164;
inline constexpr Code kErrFileExists = 165;
inline constexpr Code kErrChildExec = 167;
inline constexpr Code kErrDataBound = 168;
inline constexpr Code kErrTimeout = 171;  // "DEVICETIMEOUT"
inline constexpr Code kErrDevice = 172;
inline constexpr Code kErrDenied = 175;
inline constexpr Code kErrSysCall = 179;
inline constexpr Code kErrGuard = 180;
inline constexpr Code kErrNoTypeVar = 181;  // a form's V type variable is missing
inline constexpr Code kErrScriptFlow = 182;
inline constexpr Code kErrLangMissing = 189;
inline constexpr Code kErrChildStart = 65535;  // a child that could not be started

}  // namespace wl
