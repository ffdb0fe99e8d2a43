// The numbered file table and whole-file operations by name.
//
// The table has 40 slots, 0..39; 0, 1 and 2 are the standard input, output
// and error streams. Open returns the lowest free number (3 or more) or an
// error code: callers treat a result above 121 as failure. Paths accept "\"
// as well as "/" as separator; a path holding a NUL is refused (163), never
// cut short, and a FIFO, device or folder where a file is read or written
// is refused (175) instead of waited on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/file_replace.h"  // _fileReplace: whole files replaced atomically
#include "runtime/str.h"

namespace wl {

inline constexpr int kFileSlots = 40;
inline constexpr std::size_t kMaxPathLength = 384;

// Open flags.
namespace fileflag {
inline constexpr int kCreate = 2, kAppend = 4, kReadOnly = 8, kNoDetail = 64;
}

// Opens path: create (w+), append (a+) or update (r+), without "+" when read
// only; a failed non-read-only open creates the file first. "CON" is the
// standard output with flags exactly 2, else the standard input. 163 for an
// empty path or one of 384 characters or more, 168 when no slot is free, 175
// (164 when read only) when the open fails; codes of 128 and more append the
// path to the error detail text unless flag 64 is given.
[[nodiscard]] Code _fileOpen(Str path, int flags) noexcept;
// Closing a number below 3 does nothing; 151 for a number that is not open.
[[nodiscard]] Code _fileClose(int n) noexcept;
// Closes every slot from 3 on.
void _fileCloseAll() noexcept;
[[nodiscard]] bool _fileIsOpen(int n) noexcept;
// The C stream of an open slot, nullptr otherwise.
[[nodiscard]] std::FILE* _fileStream(int n) noexcept;

// The stream's length; 65535 for the standard streams, -1 for a bad number.
[[nodiscard]] std::int64_t _fileSize(int n) noexcept;
// count bytes from pos (pushed); fewer at the end of the file.
Str _fileRead(int n, std::int64_t pos, std::uint16_t count) noexcept;
// The next line without its line end (CR, LF and the character 26 removed);
// error 127 at the end of the file.
Str _fileReadLine(int n) noexcept;
// Writes text at pos (-1 appends; 65535 appends too while the file is
// shorter than 65535 bytes) in chunks of at most 512 bytes; 65535 on a short write.
[[nodiscard]] Code _fileWrite(int n, Str text, std::int64_t pos) noexcept;

// Whole-file reads: offset to the end, at most 65535 bytes (else 145); 164
// when the file is missing, 168 on a short read. Pushed.
Str _fileLoad(Str path, std::int64_t offset = 0) noexcept;
// Whole-file writes at pos: -2 replaces the file, -1 appends. 131 on a short write.
inline constexpr std::int64_t kReplace = -2, kAppendEnd = -1;
[[nodiscard]] Code _fileSave(Str path, Str text, std::int64_t pos = kReplace) noexcept;
// True when file holds exactly bytes; a missing file never matches.
[[nodiscard]] bool _fileHolds(const std::string& file, std::string_view bytes) noexcept;
// 164 when missing, 175 when it cannot be removed.
[[nodiscard]] Code _fileDelete(Str path) noexcept;

// File kinds: the extension of kind k (1-based) of
// "PPN,PAN,STP,DAT,DAT,PDC,PRX,DSA,PMT,PDF,TXT,PDI,HLP,CFG".
inline constexpr const char* kFileKinds = "PPN,PAN,STP,DAT,DAT,PDC,PRX,DSA,PMT,PDF,TXT,PDI,HLP,CFG";
// base + "." + the kind's extension (pushed); 163 for an unknown kind.
Str _fileKindName(Str base, int kind) noexcept;

// The per-user folder: $XDG_CONFIG_HOME/Brume (default ~/.config/Brume).
Str _userFolder() noexcept;
// Reads a file of the per-user folder whole (pushed).
Str _userFileRead(Str name) noexcept;
// Replaces a file of the per-user folder, creating the folder when missing.
[[nodiscard]] Code _userFileWrite(Str name, Str text) noexcept;

}  // namespace wl
