/*
 * Fills the runtime's Host table with the services' functions, so that the runtime reads, writes,
 * lists and logs through them. Each file function that takes a path runs safetyIo first and
 * returns its code as the error before touching the file. The handle functions take a handle
 * number and run no check. _servicesInstallHost builds the table once and passes its address to
 * _hostSet.
 */
#include "services/runtime_host.h"

#include "runtime/host.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "services/errors.h"
#include "services/messages.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/log.h"
#include "services/paths.h"
#include "services/safety.h"
#include "services/ui.h"

namespace wl {
namespace {

// Request flags of the file functions: reading names a folder of the first
// access list, writing one of the second and a place under the default folder.
constexpr int kReadCheck = safe::kFirstList;
constexpr int kWriteCheck = safe::kSecondList | safe::kUnderDefault;

// Placeholders are expanded before the separators become "/", so a backslash that comes from an
// expanded value is converted too; an expansion error is passed on unchanged.
Str resolvePath(Str name) {
  StackScope sc;
  Str expanded = _pathExpand(name);
  if (expanded.isError()) return sc.ret(expanded);
  return sc.ret(_strPush(pathtext::slashes(expanded.view())));
}

Str fileLoad(Str path) {
  if (Code c = safetyIo(kReadCheck, path)) return Str::error(c);
  return _fileLoad(path);
}

void logLine(Str text) { (void)_logLine(text); }  // the log is best effort

void pump() {
  PourRecording none(nullptr);  // keeping the window alive tells a page nothing
  _ui().pump();
}

[[nodiscard]] Code fileAccess(Str path, bool write) {
  return safetyIo(write ? kWriteCheck : kReadCheck, path);
}

// A negative count loads the file from offset to its end; otherwise a read-only handle is opened,
// read and closed.
Str fileRead(Str path, std::int64_t offset, std::int32_t count) {
  if (Code c = safetyIo(kReadCheck, path)) return Str::error(c);
  if (count < 0) return _fileLoad(path, offset);
  Code n = _fileOpen(path, fileflag::kReadOnly);
  if (n > 121) return Str::error(n);
  Str r = _fileRead(n, offset, static_cast<std::uint16_t>(count));
  (void)_fileClose(n);  // a handle just opened: the read's result is what counts
  return r;
}

[[nodiscard]] Code fileWrite(Str path, Str text, std::int64_t offset) {
  if (Code c = safetyIo(kWriteCheck, path)) return c;
  return _fileSave(path, text, offset);
}

Str fileList(Str pattern) {
  if (Code c = safetyIo(kReadCheck, pattern)) return Str::error(c);
  DirListing listing;
  if (Code c = _dirList(pattern, 0, &listing)) return Str::error(c);
  return listing.names;
}

// A folder reports size 0; date and ms come from the last-write time.
[[nodiscard]] Code fileInfo(Str path, HostFileInfo* out) {
  if (Code c = safetyIo(kReadCheck, path)) return c;
  DirEntry e = _dirEntry(path);
  if (e.status) return e.status;
  out->folder = (e.attributes & attr::kFolder) != 0;
  out->size = out->folder ? 0 : e.size;
  out->date = e.written.date;
  out->ms = e.written.ms;
  return kOk;
}

std::int64_t handleSize(int n) { return _fileSize(n); }

// A negative count means the rest of the file: size 100 at pos 30 asks for 70, a pos at or past
// the end asks for 0, and more than kMaxText is refused as a memory error.
Str handleRead(int n, std::int64_t pos, std::int32_t count) {
  std::int64_t want = count;
  if (count < 0) {
    std::int64_t size = _fileSize(n);
    if (size < 0) return Str::error(kErrBadFileNumber);
    want = size > pos ? size - pos : 0;
    if (want > static_cast<std::int64_t>(kMaxText)) return Str::error(kErrMemory);
  }
  return _fileRead(n, pos, static_cast<std::uint16_t>(want));
}

[[nodiscard]] Code handleWrite(int n, Str text, std::int64_t pos) {
  Code c = _fileWrite(n, text, pos);
  return c == 65535 ? kErrFileIo : c;
}

Host makeHost() {
  Host h;
  h.resolvePath = resolvePath;
  h.fileLoad = fileLoad;
  h.logLine = logLine;
  h.logWrite = _logWrite;
  h.pump = pump;
  h.errorName = _errorName;
  h.message = _msgText;
  h.fileAccess = fileAccess;
  h.fileRead = fileRead;
  h.fileWrite = fileWrite;
  h.fileList = fileList;
  h.fileInfo = fileInfo;
  h.handleSize = handleSize;
  h.handleRead = handleRead;
  h.handleWrite = handleWrite;
  return h;
}

}  // namespace

// The table is a function-local static, built on the first call and kept to the program's end, so
// the pointer given to _hostSet stays valid.
void _servicesInstallHost() noexcept {
  static const Host host = makeHost();
  _hostSet(&host);
}

}  // namespace wl
