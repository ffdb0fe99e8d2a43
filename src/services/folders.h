// Folders on disk: existence, creation, temporary files and listings.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/str.h"

namespace wl {

// 0 when the path exists (a name part with "*" or "?" matches any entry), else 164.
[[nodiscard]] Code _pathExists(Str path) noexcept;
// Creates the folder, its missing parents first; 124 when it already exists,
// 163 for an empty folder or a lone separator, 175 when it cannot be created
// (or the name is taken by a file).
[[nodiscard]] Code _pathCreate(Str folder) noexcept;
// A new empty file from template (which must end with "%s", default "%s" in
// the temporary folder) with "." + extension after the unique part; returns
// its name (pushed); 163 for a bad template, 131 when it cannot be created.
Str _pathTemp(Str templ, Str extension) noexcept;

// Attribute bits of a listed entry.
namespace attr {
inline constexpr std::uint8_t kReadOnly = 1, kHidden = 2, kFolder = 16, kFile = 32;
// A FIFO, socket or device: never opened as a file.
inline constexpr std::uint8_t kDevice = 64;
}

// A moment as the runtime counts it: YYYYMMDD and milliseconds of the day, local time.
struct DirMoment {
  std::uint32_t date = 0;
  std::uint32_t ms = 0;
};

struct DirEntry {
  Code status = 0;  // 164 when the entry does not exist
  std::uint64_t size = 0;
  std::uint8_t attributes = 0;
  bool link = false;  // a symbolic link; the rest describes what it names
  DirMoment created, accessed, written;
};

// The entries of one listing: names NUL-separated (on the string stack), one
// record per name in the same order.
struct DirListing {
  Str names;
  std::uint16_t count = 0;
  std::vector<DirEntry> entries;
};

// The record of one path (status 164 when it does not exist).
[[nodiscard]] DirEntry _dirEntry(Str path) noexcept;

// What a record tells beyond the runtime's own listing.
struct DirEntryView {
  bool devices = false;       // a FIFO, socket or device gets kDevice (else no kind bit)
  bool milliseconds = false;  // moments keep their milliseconds (else whole seconds)
};
// The record of path, taken in the open folder dirfd (AT_FDCWD: the current
// folder) when it is relative. A link is followed and marked link; a link to
// nothing is missing (164).
[[nodiscard]] DirEntry _dirEntryAt(int dirfd, const char* path, DirEntryView view = {}) noexcept;

// Lists the entries of pattern (a folder and a name part with "*" and "?";
// "*.*" matches every name, "." and ".." included) whose attributes meet mask:
// an entry passes when it shares a bit with the low byte of mask, an entry
// without bits counting as a file; mask 0 passes all. 164 when nothing
// matches, 145 when the names pass 32764 characters.
[[nodiscard]] Code _dirList(Str pattern, int mask, DirListing* out) noexcept;

}  // namespace wl
