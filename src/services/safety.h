// Safe file access: confines file operations to allowed folders.
#pragma once

#include <string>

#include "runtime/str.h"

namespace wl {

// Request flags of safetyIo.
namespace safe {
inline constexpr int kActive = 256;        // in _SAFE: the check is on
inline constexpr int kUnderDefault = 512;  // the path must lie under the default folder
inline constexpr int kFirstList = 2048;    // its folder must be in the first access list
inline constexpr int kSecondList = 4096;   // ... in the second access list
}  // namespace safe

// 0 when the request may go ahead, else 175 with the reason as the error
// detail text. Only active while _SAFE has bit 256. Paths are compared after
// "." and ".." are resolved, and a folder only contains what lies below it
// at a separator.
Code safetyIo(int flags, Str path) noexcept;

// The one folder that passes the default-folder rule wherever it lies.
inline constexpr const char* kSafeExceptionDefault = "W:\\0_global\\temp";
void _safetySetException(Str folder) noexcept;
[[nodiscard]] std::string _safetyException();

}  // namespace wl
