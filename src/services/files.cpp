/*
 * Keeps numbered file slots over stdio streams. Slots 0 to 2 are the standard streams; slots from
 * 3 up to kFileSlots hold files opened by _fileOpen. One mutex guards the slot table. _fileOpen
 * takes the first free slot, refuses paths that are not regular files, creates a missing file
 * before opening it, and stores the stream with its flags. The read, write and close calls find
 * the stream through _fileStream. The whole-file helpers work on paths without using a slot.
 * Failures of 128 and above record the path as error detail unless kNoDetail is set.
 */
#include "services/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/folders.h"
#include "services/paths.h"

namespace wl {
namespace {

struct Slot {
  std::FILE* stream = nullptr;
  std::uint16_t state = 0;  // the open flags
};

std::mutex g_mutex;  // the slot table only; a stream is used by one thread at a time
// The index is the slot number; a null stream marks a free slot.
Slot g_slots[kFileSlots];

std::FILE* standardStream(int n) {
  // Called only for 0 to 2; 2 gives stderr.
  return n == 0 ? stdin : n == 1 ? stdout : stderr;
}

[[nodiscard]] Code pathFailure(Code code, Str path, int flags = 0) {
  if (code >= 128 && !(flags & fileflag::kNoDetail)) _errorDetail(code, path, true);
  return code;
}

// Something other than a file in the place of one: reading or writing it
// would wait (a FIFO) or make no sense (a device, a folder).
bool notAFile(const std::string& p) {
  struct stat st {};
  // stat follows links. A missing path is not reported here, so the caller may go on and create
  // it.
  return ::stat(_rtPath(p).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

[[nodiscard]] Code notAFileFailure(Str path, int flags = 0) {
  // With kNoDetail, the code 175 is returned without recording the path.
  if (flags & fileflag::kNoDetail) return 175;
  Mark m = _stackMark();
  return _stackReturnCode(m, _errorDetail(175, _strConcat("not a regular file: "_s, path), true));
}

const char* modeOf(int flags) {
  bool ro = flags & fileflag::kReadOnly;
  // kCreate truncates and wins over kAppend, and read-only drops the "+". The "e" mode letter asks
  // glibc for close-on-exec.
  if (flags & fileflag::kCreate) return ro ? "wbe" : "w+be";
  if (flags & fileflag::kAppend) return ro ? "abe" : "a+be";
  return ro ? "rbe" : "r+be";
}

// Positions the stream for a write at pos (see _fileWrite).
bool seekForWrite(std::FILE* f, std::int64_t pos) {
  if (pos == 65535) {
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    // A pos of 65535 writes at the end while the file is shorter than 65535 bytes. Otherwise it
    // writes at offset 65535: a 70000-byte file is overwritten from byte 65535 on.
    return std::ftell(f) < 65535 || std::fseek(f, 65535, SEEK_SET) == 0;
  }
  // Any negative pos appends at the end; other values write at that offset.
  if (pos < 0) return std::fseek(f, 0, SEEK_END) == 0;
  return std::fseek(f, static_cast<long>(pos), SEEK_SET) == 0;
}

// 0, or 65535 when fewer bytes were written than asked.
[[nodiscard]] Code writeChunks(std::FILE* f, Str text) {
  for (std::size_t done = 0; done < text.size();) {
    std::size_t n = std::min<std::size_t>(512, text.size() - done);
    // Writes in 512-byte chunks and stops at the first short chunk. A failed flush also gives
    // 65535.
    if (std::fwrite(text.data() + done, 1, n, f) != n) return 65535;
    done += n;
  }
  return std::fflush(f) == 0 ? kOk : 65535;
}

}  // namespace

Code _fileOpen(Str path, int flags) noexcept {
  if (path.isError()) return path.code();
  // An empty path, or one of kMaxPathLength or more, is kErrBadInput.
  if (path.empty() || path.size() >= kMaxPathLength) return pathFailure(kErrBadInput, path, flags);
  if (Code c = _fileNameCheck(path)) return c;
  // "CON" takes no slot: exactly kCreate gives 1 (stdout), and any other flags give 0 (stdin).
  if (path == "CON"_s) return flags == fileflag::kCreate ? 1 : 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  int n = 3;
  while (n < kFileSlots && g_slots[n].stream) ++n;
  // When every slot from 3 on is taken, the result is kErrDataBound.
  if (n == kFileSlots) return pathFailure(kErrDataBound, path, flags);
  std::string p = pathtext::slashes(path.view());
  // Refused before fopen, so opening a FIFO cannot block.
  if (notAFile(p)) return notAFileFailure(path, flags);
  const char* mode = modeOf(flags);
  std::FILE* f = std::fopen(_rtPath(p).c_str(), mode);
  // Only a missing file is created first: a truncating open must never hit an existing one.
  if (!f && !(flags & fileflag::kReadOnly) && errno == ENOENT) {
    if (std::FILE* g = std::fopen(_rtPath(p).c_str(), "w+e")) {
      std::fclose(g);
      // The new empty file is reopened in the requested mode.
      f = std::fopen(_rtPath(p).c_str(), mode);
    }
  }
  if (!f) {
    // The errno is not looked at: a read-only failure is reported as not found, and any other as
    // 175.
    Code code = (flags & fileflag::kReadOnly) ? kErrFileNotFound : Code{175};
    return pathFailure(code, path, flags);
  }
  // The slot number is the handle. The flags are kept in 16 bits.
  g_slots[n] = {f, static_cast<std::uint16_t>(flags)};
  return static_cast<Code>(n);
}

Code _fileClose(int n) noexcept {
  // The standard streams are never closed; closing one reports success.
  if (n >= 0 && n < 3) return kOk;
  std::lock_guard<std::mutex> lock(g_mutex);
  // A bad number or a free slot gives 151.
  if (n < 0 || n >= kFileSlots || !g_slots[n].stream) return 151;
  int rc = std::fclose(g_slots[n].stream);
  g_slots[n] = {};
  // The slot is freed even when fclose fails; the failure is reported as 131.
  return rc == 0 ? kOk : Code{131};
}

void _fileCloseAll() noexcept {
  for (int n = 3; n < kFileSlots; ++n) (void)_fileClose(n);  // a free slot answers 151
}

std::FILE* _fileStream(int n) noexcept {
  if (n >= 0 && n < 3) return standardStream(n);
  std::lock_guard<std::mutex> lock(g_mutex);
  // A number out of range gives nullptr, which callers read as not open.
  return n >= 3 && n < kFileSlots ? g_slots[n].stream : nullptr;
}

bool _fileIsOpen(int n) noexcept {
  return _fileStream(n) != nullptr;
}

std::int64_t _fileSize(int n) noexcept {
  // A standard stream reports a size of 65535.
  if (n >= 0 && n < 3) return 65535;
  std::FILE* f = _fileStream(n);
  if (!f) return -1;
  // The stream is flushed so that buffered writes show in the fstat size.
  std::fflush(f);
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

Str _fileRead(int n, std::int64_t pos, std::uint16_t count) noexcept {
  std::FILE* f = _fileStream(n);
  if (!f) return Str::error(151);
  // A standard stream reads from where it is; other streams first seek to pos.
  if (n >= 3 && std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0) return Str::error(131);
  // count bytes are reserved on the string stack, then shrunk to what fread got. At the end of a
  // file, the result is an empty string, not an error.
  char* p = _stackAllocPtr(count);
  if (!p) return Str::error(kErrMemory);
  std::size_t got = std::fread(p, 1, count, f);
  _stackShrinkTop(static_cast<std::uint16_t>(got));
  return _stackTop();
}

Str _fileReadLine(int n) noexcept {
  std::FILE* f = _fileStream(n);
  if (!f) return Str::error(151);
  if (n >= 3) std::fseek(f, 0, SEEK_CUR);  // a read may follow a write on an update stream
  std::string line;
  int c;
  bool any = false;
  // The "any" flag tells an empty line apart from the end of the file.
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!any) return Str::error(kErrOutOfData);
  while (!line.empty() && (line.back() == '\r' || line.back() == 26)) line.pop_back();
  return _strPush(line);
}

Code _fileWrite(int n, Str text, std::int64_t pos) noexcept {
  if (text.isError()) return text.code();
  std::FILE* f = _fileStream(n);
  if (!f) return 151;
  // A standard stream is written where it stands; seek failures on other streams give 65535.
  if (n >= 3 && !seekForWrite(f, pos)) return 65535;
  return writeChunks(f, text);
}

Str _fileLoad(Str path, std::int64_t offset) noexcept {
  if (path.isError()) return path;
  if (Code c = _fileNameCheck(path)) return Str::error(c);
  std::string p = pathtext::slashes(path.view());
  Code opened;
  std::FILE* f = _fileOpenRegular(p, &opened);
  // A 175 from _fileOpenRegular is returned as is, without recording the path here.
  if (!f && opened == 175) return Str::error(opened);
  if (!f) return Str::error(pathFailure(errno == ENOENT ? kErrFileNotFound : Code{175}, path));
  struct stat st;
  std::int64_t size = fstat(fileno(f), &st) == 0 ? st.st_size : 0;
  // An offset past the end gives zero bytes: size 100 at offset 30 wants 70.
  std::int64_t want = size > offset ? size - offset : 0;
  Str out = Str::error(kErrMemory);
  Mark m = _stackMark();
  // Wanting more than kMaxText bytes, or a failed seek, leaves out as kErrMemory.
  if (want <= static_cast<std::int64_t>(kMaxText) &&
      std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0) {
    out = _stackAllocStr(static_cast<std::size_t>(want));
    // A short read releases the allocation and reports kErrDataBound.
    if (out.ok() && std::fread(const_cast<char*>(out.data()), 1, out.size(), f) != out.size()) {
      _stackRelease(m);
      out = Str::error(kErrDataBound);
    }
  }
  std::fclose(f);
  if (out.isError()) (void)pathFailure(out.code(), path);  // names the file; out holds the code
  return out;
}

Code _fileSave(Str path, Str text, std::int64_t pos) noexcept {
  if (path.isError()) return path.code();
  if (text.isError()) return text.code();
  if (Code c = _fileNameCheck(path)) return c;
  std::string p = pathtext::slashes(path.view());
  if (notAFile(p)) return notAFileFailure(path);
  // kReplace truncates and kAppendEnd appends. Any other pos updates in place, which needs an
  // existing file.
  const char* mode = pos == kReplace ? "wbe" : pos == kAppendEnd ? "abe" : "r+be";
  std::FILE* f = std::fopen(_rtPath(p).c_str(), mode);
  // For a nonnegative pos, a missing file is created and then written at that offset.
  if (!f && pos >= 0 && errno == ENOENT) f = std::fopen(_rtPath(p).c_str(), "w+be");
  if (!f) return pathFailure(175, path);
  Code rc = pos >= 0 && std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0 ? Code{65535}
                                                                             : writeChunks(f, text);
  if (std::fclose(f) != 0) rc = 65535;
  // Any seek, write or close failure is reported as 131, with the path recorded as detail.
  return rc ? pathFailure(131, path) : kOk;
}

bool _fileHolds(const std::string& file, std::string_view bytes) noexcept {
  // O_NONBLOCK keeps the open from waiting on a FIFO. A file that is not regular, or of a
  // different size, is false without any read.
  int fd = ::open(_rtPath(file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) == bytes.size();
  char buf[65536];  // a page of a large site in a few reads
  for (std::size_t at = 0; same && at < bytes.size();) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read that returns 0, fails, or gives more bytes than remain ends the compare as false.
    same = n > 0 && static_cast<std::size_t>(n) <= bytes.size() - at &&
           std::memcmp(buf, bytes.data() + at, static_cast<std::size_t>(n)) == 0;
    if (n > 0) at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return same;
}

Code _fileDelete(Str path) noexcept {
  if (path.isError()) return path.code();
  if (Code c = _fileNameCheck(path)) return c;
  std::string p = pathtext::slashes(path.view());
  if (unlink(_rtPath(p).c_str()) == 0) return kOk;
  // A missing file is kErrFileNotFound; any other failure is 175.
  return pathFailure(errno == ENOENT ? kErrFileNotFound : Code{175}, path);
}

Str _fileKindName(Str base, int kind) noexcept {
  if (base.isError()) return base;
  // kind picks a 1-based field of kFileKinds; a kind with no field is kErrBadInput.
  Str ext = _listField(_strMake(kFileKinds), ',', kind);
  if (ext.empty()) return Str::error(kErrBadInput);
  return _strPush(base.str() + "." + ext.str());
}

Str _userFolder() noexcept {
  return _pathExpand("%APPDATA%/Brume"_s);
}

Str _userFileRead(Str name) noexcept {
  Mark m = _stackMark();
  // Only the loaded text is kept above the mark; the joined path is released.
  return _stackReturn(m, _fileLoad(_pathJoin(_userFolder(), name)));
}

Code _userFileWrite(Str name, Str text) noexcept {
  Mark m = _stackMark();
  Str folder = _userFolder();
  Code rc = _pathCreate(folder);
  // kErrUndef from _pathCreate also lets the save go ahead; the file is always replaced whole.
  if (rc == kOk || rc == kErrUndef) rc = _fileSave(_pathJoin(folder, name), text, kReplace);
  return _stackReturnCode(m, rc);
}

}  // namespace wl
