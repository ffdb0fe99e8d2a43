// What the runtime needs from the layers above it (files under the safe
// access rules, logs, the user interface's event pump, application folders,
// error names). The services layer installs a Host at start-up; without one
// the runtime falls back to plain behaviour: files read and written as named
// without checks, no log, no pump, no numbered files (151), "Error #n" as a
// name, options read from the stored command line.
#pragma once

#include <cstdint>

#include <string>
#include <string_view>

#include "runtime/str.h"

namespace wl {

// What fileInfo tells about a path.
struct HostFileInfo {
  std::int64_t size = 0;  // bytes; 0 for a folder
  bool folder = false;
  std::uint32_t date = 0;  // modification date as YYYYMMDD, local time
  std::uint32_t ms = 0;    // and its time of day in milliseconds
};

struct Host {
  // A statements, script or include file name resolved against the application folders.
  Str (*resolvePath)(Str name) = nullptr;
  // A whole file onto the string stack (164 when missing), after the safe access check.
  Str (*fileLoad)(Str path) = nullptr;
  // One line appended to the run log (prefix and trace rules are the log's).
  void (*logLine)(Str text) = nullptr;
  // Appends a line to a named file (trace files); false when not written.
  bool (*logWrite)(Str file, Str text) = nullptr;
  // Lets the user interface process pending events (long loops call it before polling cancel).
  void (*pump)() = nullptr;
  // The name of an error code in the current language.
  Str (*errorName)(Code code) = nullptr;

  // The file functions of expressions. Paths arrive resolved (resolvePath).
  // The safe access check of a path to read or to write: 0 or 175.
  Code (*fileAccess)(Str path, bool write) = nullptr;
  // count bytes from offset (count < 0: to the end), pushed; 164 when missing.
  Str (*fileRead)(Str path, std::int64_t offset, std::int32_t count) = nullptr;
  // Writes text at offset: -1 appends, -2 replaces the file, 0 and more
  // write there; a missing file is created. 131 on a short write.
  Code (*fileWrite)(Str path, Str text, std::int64_t offset) = nullptr;
  // The names matching pattern ("*" and "?" in its last part), NUL-separated,
  // pushed; 164 when none.
  Str (*fileList)(Str pattern) = nullptr;
  // 0, or 164 when the path does not exist.
  Code (*fileInfo)(Str path, HostFileInfo* out) = nullptr;
  // Numbered open files: length (-1 for a number that is not open), count
  // bytes from pos (count < 0: to the end) pushed, text written at pos (-1 appends).
  std::int64_t (*handleSize)(int n) = nullptr;
  Str (*handleRead)(int n, std::int64_t pos, std::int32_t count) = nullptr;
  Code (*handleWrite)(int n, Str text, std::int64_t pos) = nullptr;
  // The value of the command-line option name (pushed).
  Str (*option)(Str name) = nullptr;
  // The text of a numbered message in the current language (pushed).
  Str (*message)(std::uint16_t number) = nullptr;
};

// Installs the host (kept by pointer; it must outlive the runtime).
void _hostSet(const Host* host) noexcept;
[[nodiscard]] const Host& _host() noexcept;

// Conveniences with the fallbacks above; results on the string stack.
Str _hostResolve(Str name) noexcept;
// The resolved name as a path string (the name itself when resolving fails).
std::string _hostResolvedPath(Str name);
Str _hostFileLoad(Str path) noexcept;
// Files read whole by the runtime (statements, scripts, trees, language
// texts) may hold more than one text, but not without bound.
inline constexpr std::size_t kMaxTextFile = std::size_t{16} << 20;
// Reads path whole into *out after the safe access check, without a leading
// UTF-8 byte-order mark: 0; 164 when it
// cannot be opened; 175 when it is no regular file (a FIFO is not waited on); 131 on a read error; 146 past kMaxTextFile; the check's
// refusal. *out is empty on failure.
// A text that is not UTF-8 is told in the log with its first bad byte.
[[nodiscard]] Code _hostFileText(const std::string& path, std::string* out) noexcept;
// The offset of the first byte that breaks UTF-8 in s, npos when s is UTF-8.
[[nodiscard]] std::size_t _utf8Invalid(std::string_view s) noexcept;
void _hostLog(Str text) noexcept;
void _hostPump() noexcept;
Str _hostErrorName(Code code) noexcept;
// The host's safe access check of a path to read or write; a path holding
// a NUL is refused (163) whatever the host.
[[nodiscard]] Code _hostFileAccess(Str path, bool write) noexcept;
Str _hostFileRead(Str path, std::int64_t offset, std::int32_t count) noexcept;
[[nodiscard]] Code _hostFileWrite(Str path, Str text, std::int64_t offset) noexcept;
Str _hostFileList(Str pattern) noexcept;
[[nodiscard]] Code _hostFileInfo(Str path, HostFileInfo* out) noexcept;
std::int64_t _hostHandleSize(int n) noexcept;
Str _hostHandleRead(int n, std::int64_t pos, std::int32_t count) noexcept;
[[nodiscard]] Code _hostHandleWrite(int n, Str text, std::int64_t pos) noexcept;
Str _hostOption(Str name) noexcept;

// The stored command line (system string table 0, entry 1): its arguments
// (the text after the program path, trimmed) and the value of a named
// option «name=value» or «name:value», matched as written, then in the
// other letter case; quoted values may hold blanks and "/" belongs to a value.
[[nodiscard]] Str _cmdLineArgs() noexcept;
Str _cmdLineValue(Str name) noexcept;

}  // namespace wl
