// Safe file access: confines file operations to allowed folders.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
// detail text. The rules of _SAFE apply while it has bit 256, those of a
// SafetyConfinement while one lives; 163 for a path holding a NUL. Paths
// are compared after "." and ".." are resolved, and a folder only contains
// what lies below it at a separator.
[[nodiscard]] Code safetyIo(int flags, Str path) noexcept;

// A request with one of these flags writes.
inline constexpr int kSafeWriteFlags = safe::kUnderDefault | safe::kSecondList;

// The folders a build may reach: a path to read must lie in one of read or
// write, a path to write in one of write. Paths are compared by what they
// really name, so a link leading out of these folders is refused.
struct SafeFolders {
  std::vector<std::string> read, write;
};

// While it lives, every request of safetyIo on this thread is also held to
// folders, whatever _SAFE says, so what a site's pages run cannot reach the
// rest of the machine: refused with 175 and the detail "outside the
// site's folders: " and the path (and, for a link, the file it names).
// The services become the runtime's host meanwhile unless a host that
// checks access is installed.
struct Host;
class SafetyConfinement {
 public:
  explicit SafetyConfinement(const SafeFolders& folders);
  ~SafetyConfinement();
  SafetyConfinement(const SafetyConfinement&) = delete;
  SafetyConfinement& operator=(const SafetyConfinement&) = delete;

 private:
  std::shared_ptr<const SafeFolders> previous_;
};

// The one folder that passes the default-folder rule wherever it lies.
inline constexpr const char* kSafeExceptionDefault = "W:\\0_global\\temp";
void _safetySetException(Str folder) noexcept;
[[nodiscard]] std::string _safetyException();

}  // namespace wl
