/*
 * Routes the runtime's file, log, event-pump, error-name, option and numbered-file requests
 * through the installed Host's function pointers, and falls back to plain stdio and POSIX
 * behaviour when a slot is null. The current Host sits in an atomic pointer that is never null,
 * because _hostSet stores kNoHost in place of nullptr; each call therefore loads it and tests only
 * the slot. The file and numbered-file entry points first tell the pour record about the access
 * (_pourRead for reads, _pourEffect for writes and open files, returning early when that refuses,
 * _pourVolatile for listings and host options), so this happens whether or not a host answers. A
 * UTF-8 validator and the command-line option lookup are also here.
 */
#include "runtime/host.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/workdir.h"

namespace wl {
namespace {
// A Host with every slot null: each entry point takes its fallback.
const Host kNoHost{};
std::atomic<const Host*> g_host{&kNoHost};
}  // namespace

// Keeps only the pointer, so the host must outlive every later call; null restores the fallbacks.
void _hostSet(const Host* host) noexcept { g_host = host ? host : &kNoHost; }
const Host& _host() noexcept { return *g_host.load(); }

// With no resolvePath slot, the name is pushed as a copy and backslashes become slashes in the
// copy, e.g. "site\pages\a.htm" → "site/pages/a.htm", leaving the caller's text unchanged.
Str _hostResolve(Str name) noexcept {
  if (name.isError()) return name;
  if (g_host.load()->resolvePath) return g_host.load()->resolvePath(name);
  StackScope sc;
  Str copy = _strCopy(name);
  if (copy.isError()) return sc.ret(copy);
  // Site files written on another system may use "\" between folders.
  char* p = const_cast<char*>(copy.data());
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (p[i] == '\\') p[i] = '/';
  }
  return sc.ret(copy);
}

// Copies the resolved text into a std::string and only then releases the stack back to the mark,
// so the call leaves nothing pushed; if resolving fails, the unresolved name is returned.
std::string _hostResolvedPath(Str name) {
  Mark m = _stackMark();
  Str r = _hostResolve(name);
  std::string out = r.ok() ? r.str() : name.str();
  _stackRelease(m);
  return out;
}

// The read is recorded before the host is asked. The fallback reads 8 KiB chunks and stops reading
// once more than kMaxText bytes are held; a file that cannot be opened gives the opener's code.
Str _hostFileLoad(Str path) noexcept {
  if (path.isError()) return path;
  _pourRead(path.view());
  if (g_host.load()->fileLoad) return g_host.load()->fileLoad(path);
  Code c;
  std::FILE* f = _fileOpenRegular(path.str(), &c);
  if (!f) return Str::error(c);
  std::string data;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() <= kMaxText) data.append(buf, n);
  std::fclose(f);
  return _strPush(data);
}

// Runs in a fixed order: record the read, run the access check on a temporary stack Str and
// release it, open the file as a regular file, then read in chunks while counting against
// kMaxTextFile (146) and checking for a stream error (131).
Code _hostFileText(const std::string& path, std::string* out) noexcept {
  out->clear();
  _pourRead(path);
  Mark m = _stackMark();
  Code c = _hostFileAccess(Str::of(path), false);
  _stackRelease(m);
  if (c) return c;
  std::FILE* f = _fileOpenRegular(path, &c);
  if (!f) return c;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out->append(buf, n);
    if (out->size() > kMaxTextFile) {
      c = kErrTooLong;
      break;
    }
  }
  if (!c && std::ferror(f)) c = kErrFileIo;
  std::fclose(f);
  // On failure *out is emptied, so the byte-order-mark and UTF-8 steps that follow see no text and
  // log nothing.
  if (c) out->clear();
  // Editors that mark UTF-8 put a byte-order mark first: it is no part of the text.
  if (out->compare(0, 3, "\xEF\xBB\xBF") == 0) out->erase(0, 3);
  // Pages are declared UTF-8: a file in another encoding would reach them garbled.
  if (std::size_t bad = _utf8Invalid(*out); bad != std::string::npos) {
    // The log line is pushed only for the call and released afterwards; bad UTF-8 is reported but
    // does not change the returned code.
    Mark lm = _stackMark();
    _hostLog(_strPush("--- UTF-8: " + path + ": not UTF-8 at byte " + std::to_string(bad)));
    _stackRelease(lm);
  }
  return c;
}

// Walks s one encoded sequence at a time: ASCII moves one byte, and a lead byte that is not
// allowed (a stray continuation byte, C0, C1, F5 and up) returns its own offset. For example,
// "\xE0\x80\x80" sets lo to A0, so its second byte 0x80 fails and the result is 0.
std::size_t _utf8Invalid(std::string_view s) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the length and the range of the first continuation
    // byte, which rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return i;
    // Checks the length first, so a sequence cut off at the end of s fails at its lead byte and
    // nothing past s is read.
    if (i + len > n || b[i + 1] < lo || b[i + 1] > hi) return i;
    // After the second byte, the remaining bytes need only the plain continuation range 80–BF.
    for (std::size_t k = 2; k < len; ++k)
      if (b[i + k] < 0x80 || b[i + k] > 0xBF) return i;
    i += len;
  }
  return std::string::npos;
}

// Error values are never logged, and without a logLine slot the line is dropped.
void _hostLog(Str text) noexcept {
  if (g_host.load()->logLine && text.ok()) g_host.load()->logLine(text);
}

void _hostPump() noexcept {
  if (g_host.load()->pump) g_host.load()->pump();
}

// Without an errorName slot, the code is written in decimal through the [%x] placeholder after
// "Error #".
Str _hostErrorName(Code code) noexcept {
  if (g_host.load()->errorName) return g_host.load()->errorName(code);
  return _fmtBrackets("Error #[%x]"_s, {code});
}

namespace {

// The same backslash-to-slash rewrite as the resolve fallback, returned as a std::string for the C
// file calls.
std::string plainPath(Str path) {
  std::string p = path.str();
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Reads count bytes (count < 0: the rest, at most one text) from offset of f.
Str readStream(std::FILE* f, std::int64_t offset, std::int32_t count) {
  // A negative offset or a failed seek gives kErrBadInput. The buffer asks for at most kMaxText+1
  // bytes, and count < 0 asks for the whole cap, so receiving more than kMaxText shows the data
  // would not fit one text (kErrMemory). For example, count 10 at offset 5 of an 8-byte file
  // yields the 3 remaining bytes.
  if (offset < 0 || std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return Str::error(kErrBadInput);
  std::size_t want = count < 0 ? kMaxText + 1 : static_cast<std::size_t>(count);
  if (want > kMaxText + 1) want = kMaxText + 1;
  std::string data(want, '\0');
  data.resize(std::fread(data.data(), 1, want, f));
  if (data.size() > kMaxText) return Str::error(kErrMemory);
  return _strPush(data);
}

}  // namespace

// Refusals run in order: an error path gives its code, then the name check (a NUL gives 163), then
// a write refused by the pour record; reads are only recorded. With no fileAccess slot, every path
// that passes these is allowed.
Code _hostFileAccess(Str path, bool write) noexcept {
  if (path.isError()) return path.code();
  if (Code c = _fileNameCheck(path)) return c;
  if (!write)
    _pourRead(path.view());
  else if (Code c = _pourEffect())
    return c;
  return g_host.load()->fileAccess ? g_host.load()->fileAccess(path, write) : kOk;
}

Str _hostFileRead(Str path, std::int64_t offset, std::int32_t count) noexcept {
  if (path.isError()) return path;
  _pourRead(path.view());
  if (g_host.load()->fileRead) return g_host.load()->fileRead(path, offset, count);
  Code c;
  std::FILE* f = _fileOpenRegular(plainPath(path), &c);
  if (!f) return Str::error(c);
  Str r = readStream(f, offset, count);
  std::fclose(f);
  return r;
}

// The fallback maps offset to a mode: -2 truncates ("wb"), -1 appends ("ab"), and 0 and up update
// in place ("r+b"), creating a missing file with "w+b"; offsets below -2 are rejected. An existing
// path that is no regular file is refused with 175 before fopen, so opening a FIFO cannot block.
Code _hostFileWrite(Str path, Str text, std::int64_t offset) noexcept {
  if (path.isError()) return path.code();
  if (text.isError()) return text.code();
  if (Code c = _pourEffect()) return c;
  if (g_host.load()->fileWrite) return g_host.load()->fileWrite(path, text, offset);
  if (offset < -2) return kErrBadInput;
  std::string p = plainPath(path);
  struct stat st;
  if (stat(_rtPath(p).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return 175;  // a FIFO would wait
  std::FILE* f = std::fopen(_rtPath(p).c_str(), offset == -2 ? "wb" : offset == -1 ? "ab" : "r+b");
  if (!f && offset >= 0 && errno == ENOENT) f = std::fopen(_rtPath(p).c_str(), "w+b");
  if (!f) return 175;
  // Negative offsets need no seek because the open mode already placed the position.
  bool ok = offset < 0 || std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
  ok = ok && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose is called before ok is tested, so the file is closed even after a failed seek or write,
  // and a flush error at close also counts as failure (131).
  ok = std::fclose(f) == 0 && ok;
  return ok ? kOk : Code{131};
}

Str _hostFileList(Str pattern) noexcept {
  if (pattern.isError()) return pattern;
  _pourVolatile();  // a listing changes with files no page read
  if (g_host.load()->fileList) return g_host.load()->fileList(pattern);
  std::string p = plainPath(pattern);
  std::size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? "." : p.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  DIR* dir = opendir(_rtPath(folder).c_str());
  if (!dir) return Str::error(kErrFileNotFound);
  std::vector<std::string> names;
  while (const dirent* d = readdir(dir)) {
    if (fnmatch(name.c_str(), d->d_name, FNM_PERIOD) == 0) names.emplace_back(d->d_name);
  }
  closedir(dir);
  if (names.empty()) return Str::error(kErrFileNotFound);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& n : names) {
    if (!joined.empty()) joined.push_back('\0');
    joined += n;
  }
  return _strPush(joined);
}

Code _hostFileInfo(Str path, HostFileInfo* out) noexcept {
  *out = HostFileInfo{};
  if (path.isError()) return path.code();
  _pourRead(path.view());
  if (g_host.load()->fileInfo) return g_host.load()->fileInfo(path, out);
  struct stat st;
  if (stat(_rtPath(plainPath(path)).c_str(), &st) != 0) return kErrFileNotFound;
  out->folder = S_ISDIR(st.st_mode);
  out->size = out->folder ? 0 : static_cast<std::int64_t>(st.st_size);
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  out->date = static_cast<std::uint32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 +
                                         tm.tm_mday);
  // Time of day in milliseconds, local time: 13:05:10 gives (46800 + 300 + 10) × 1000 = 47110000.
  out->ms = static_cast<std::uint32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000);
  return kOk;
}

std::int64_t _hostHandleSize(int n) noexcept {
  // A refusal from the pour record makes the size -1, the same as a number that is not open;
  // without a handleSize slot it is also -1.
  if (_pourEffect()) return -1;  // open files are no recorded input, and shared
  return g_host.load()->handleSize ? g_host.load()->handleSize(n) : -1;
}

// Refused by the pour record, the code is returned as an error; without a handleRead slot the
// result is error 151.
Str _hostHandleRead(int n, std::int64_t pos, std::int32_t count) noexcept {
  if (Code c = _pourEffect()) return Str::error(c);
  if (g_host.load()->handleRead) return g_host.load()->handleRead(n, pos, count);
  return Str::error(151);
}

Code _hostHandleWrite(int n, Str text, std::int64_t pos) noexcept {
  if (text.isError()) return text.code();
  if (Code c = _pourEffect()) return c;
  if (g_host.load()->handleWrite) return g_host.load()->handleWrite(n, text, pos);
  return 151;
}

// Only a host's own options mark the result volatile; the stored command line lives in the tables,
// which the cache already digests.
Str _hostOption(Str name) noexcept {
  if (name.isError()) return name;
  // The stored command line is in the tables, which a cache digests; a
  // host's own options are not.
  if (g_host.load()->option) {
    _pourVolatile();
    return g_host.load()->option(name);
  }
  return _cmdLineValue(name);
}

// Skips the program path, then returns the trimmed text after the next blank. For `"x y" a=1`, the
// closing quote is at index 3 of line.drop(1), so from is 5, the blank is found at 0 of
// line.drop(5), and the result is "a=1". Without a blank the result is empty.
Str _cmdLineArgs() noexcept {
  Str line = _tabGet(tab::kApp, tab::kCmdLine);
  // A quoted program path may hold blanks of its own.
  std::uint16_t from = 0;
  if (!line.empty() && line[0] == '"') {
    std::uint16_t close = _strFindChar(line.drop(1), '"', true);
    // Without a closing quote, from stays 0 and the first blank splits the line, even inside the
    // quoted part.
    if (close != kNotFound) from = static_cast<std::uint16_t>(close + 2u);
  }
  std::uint16_t blank = _strFindChar(line.drop(from), ' ', true);
  if (blank == kNotFound) return Str();
  return _strTrim(line.drop(from + blank + 1u), 3);
}

// The arguments are pushed only for the lookup; _stackReturn releases the stack to the mark while
// keeping the value v.
Str _cmdLineValue(Str name) noexcept {
  if (name.isError()) return name;
  Mark m = _stackMark();
  Str v = _optValue(_cmdLineArgs(), name,
                    opt::kToggleCase | opt::kSlashInValue | opt::kQuotedValue | opt::kUnquote);
  return _stackReturn(m, v);
}

}  // namespace wl
