/*
 * Maps a request target to a file under the site folder and decides whether it may be sent.
 * requestTarget checks and decodes the raw target into a clean path. findFile then resolves that
 * path with realpath against the root, redirects folders asked without "/", picks an index (a type
 * map, index.html, or language pages from languagePages), and asks SiteFiles whether the real path
 * is public. openFound opens the chosen file and checks that its device and inode still match what
 * findFile recorded. mediaType and withReloadScript shape what is sent.
 */
#include "serve/site_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <utility>

#include "runtime/workdir.h"
#include "serve/negotiate.h"

namespace wl::serve {
namespace {

// Returns -1 for any character that is not a hex digit, so callers can treat a short or bad escape
// the same way.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// tag -> alpha{2,8} { "-" alnum{1,8} }
bool languageTag(std::string_view tag) {
  // The loop splits on '-' and runs one step past the last part, because end == size sets start to
  // size + 1. For example, "pt-br" passes; "x" fails as a first part under two letters; "en-"
  // fails on its empty last part; "" fails at once.
  std::size_t start = 0;
  for (bool first = true; start <= tag.size(); first = false) {
    std::size_t end = std::min(tag.find('-', start), tag.size());
    std::string_view part = tag.substr(start, end - start);
    // The first subtag must be 2 to 8 letters. Each later subtag must be 1 to 8 letters or digits.
    if (part.empty() || part.size() > 8 || (first && part.size() < 2)) return false;
    for (char c : part)
      if (!(std::isalpha(static_cast<unsigned char>(c)) ||
            (!first && std::isdigit(static_cast<unsigned char>(c)))))
        return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Returns a status other than 0 for a target that must not be looked up. Bad form gets 400, and a
// segment starting with '.' gets 404. Checks run on decoded bytes, so "%2e%2e" is refused as "..".
Target requestTarget(std::string_view target) {
  Target t;
  // The query and the fragment never take part in the path.
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target[0] != '/') return {400, "", false};
  std::string segment;
  // Empty segments, from "//" or a trailing "/", are dropped. A hidden name such as ".git", or
  // "%2egit" once decoded, is reported as missing rather than malformed.
  auto close = [&t, &segment]() {
    if (segment.empty()) return 0;
    if (segment == "." || segment == "..") return 400;
    if (segment[0] == '.') return 404;
    t.path += '/' + segment;
    segment.clear();
    return 0;
  };
  // i runs up to size inclusive so that the last segment is closed too.
  for (std::size_t i = 1; i <= target.size(); ++i) {
    if (i == target.size() || target[i] == '/') {
      if (int status = close()) return {status, "", false};
      continue;
    }
    char c = target[i];
    if (c == '%') {
      // An escape needs two characters after '%'. "/%4" and "/%zz" both end with lo < 0 and give
      // 400.
      int hi = i + 2 < target.size() ? hexDigit(target[i + 1]) : -1;
      int lo = hi >= 0 ? hexDigit(target[i + 2]) : -1;
      if (lo < 0) return {400, "", false};
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
      // A decoded '/' is refused, so no segment can carry a separator of its own.
      if (c == '/') return {400, "", false};
    }
    // Backslashes, control bytes (including a decoded %00 or %0a) and DEL give 400. Bytes from
    // 0x80 up pass through.
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {400, "", false};
    segment += c;
  }
  t.folder = target.size() > 1 && target.back() == '/';
  // A target made only of slashes maps to the root, served as a folder.
  if (t.path.empty()) t.path = "/", t.folder = true;
  return t;
}

// Gives an empty string when realpath fails, for example when nothing exists at p. Callers treat
// that as 404.
std::string realPath(const std::string& p) {
  char* real = ::realpath(_rtPath(p).c_str(), nullptr);
  if (!real) return std::string();
  std::string out(real);
  ::free(real);
  return out;
}

// Opens without following any symlink in the path. O_NONBLOCK keeps the open from waiting on a
// FIFO. The fstat check refuses anything that is not a regular file, or that is not the file
// findFile saw. *size is set only on success.
int openFound(const Found& found, std::int64_t* size) {
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, found.file.c_str(), &how, sizeof how));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != found.dev ||
      st.st_ino != found.ino) {
    ::close(fd);
    return -1;
  }
  *size = st.st_size;
  return fd;
}

SiteFiles::SiteFiles(const std::string& siteFolder, std::vector<std::string> sources)
    : rules_(siteFolder, sources), sources_(std::move(sources)) {}

// A file with a single link needs no second look. One with more links is judged again by a
// PublicFiles built now over the same folder and sources.
bool SiteFiles::file(const std::string& real) const {
  if (!rules_.isPublic(real)) return false;
  struct stat st {};
  if (::stat(_rtPath(real).c_str(), &st) != 0) return false;
  // The rules know the second names of private files as they were taken.
  return st.st_nlink <= 1 || PublicFiles(rules_.folder(), sources_).isPublic(real);
}

// The root itself is always a folder that may be served.
bool SiteFiles::folder(const std::string& real) const {
  return real == root() || rules_.judge(real) == PublicKind::kFolder;
}

// Returns 404, 301 with the target plus "/", or 200 with the real path. For a folder with language
// pages but no index, the 200 carries the folder and the languages flag.
Found findFile(const SiteFiles& site, const Target& target) {
  const std::string& root = site.root();
  if (root.empty()) return {404, "", ""};
  // "/" maps to the root itself, not root + "/".
  std::string real = realPath(target.path == "/" ? root : root + target.path);
  if (real.empty()) return {404, "", ""};
  struct stat st {};
  if (::stat(_rtPath(real).c_str(), &st) != 0) return {404, "", ""};
  if (S_ISDIR(st.st_mode)) {
    if (!site.folder(real)) return {404, "", ""};
    if (!target.folder) return {301, "", target.path + "/"};
    bool indexed = false;
    // index.html.var is tried before index.html. The first one that exists and is public wins.
    for (const char* index : {"index.html.var", "index.html"}) {
      std::string file = realPath(real + "/" + index);
      if (!file.empty() && ::stat(_rtPath(file).c_str(), &st) == 0 && site.file(file)) {
        real = std::move(file);
        indexed = true;
        break;
      }
    }
    if (!indexed && !languagePages(site, real, "index").empty()) {
      Found f{200, real, ""};
      f.languages = true;
      return f;
    }
  }
  if (!S_ISREG(st.st_mode) || !site.file(real)) return {404, "", ""};
  // Device and inode are kept so that openFound can refuse a file swapped in after this check.
  return {200, real, "", static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Lists the public pages stem_TAG.html in the folder, sorted by name. If the folder cannot be
// read, the list stays empty or ends where reading stopped.
std::vector<Variant> languagePages(const SiteFiles& site, const std::string& real,
                                   std::string_view stem) {
  std::vector<Variant> out;
  const std::string start = std::string(stem) + "_";
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(_rtFsPath(real), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(start) || !name.ends_with(".html")) continue;
    // The tag sits between the prefix and ".html". For "index_en.html" that is 13 - 6 - 5 = 2
    // characters, "en". "index_.html" gives an empty tag, which languageTag refuses.
    const std::string tag = name.substr(start.size(), name.size() - start.size() - 5);
    if (!languageTag(tag) || !site.file(realPath(real + "/" + name))) continue;
    out.push_back({name, "text/html", tag});
  }
  std::sort(out.begin(), out.end(), [](const Variant& a, const Variant& b) { return a.uri < b.uri; });
  return out;
}

std::string mediaType(std::string_view name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"txt", "text/plain"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"pdf", "application/pdf"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},
      {"wasm", "application/wasm"},
  };
  // The extension counts only when its dot comes after the last '/'. "a.b/file" has no extension,
  // so it gets application/octet-stream.
  std::size_t dot = name.rfind('.');
  std::size_t slash = name.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

std::string withReloadScript(std::string page, std::string_view script) {
  static constexpr std::string_view kClose = "</body>";
  std::size_t at = std::string::npos;
  // Scans backward for the last "</body>", in any case. The first i checked is size - 7. A page
  // shorter than the tag, or one without it, gets the script appended at its end.
  for (std::size_t i = page.size() >= kClose.size() ? page.size() - kClose.size() + 1 : 0; i-- > 0;) {
    if (strncasecmp(page.data() + i, kClose.data(), kClose.size()) == 0) {
      at = i;
      break;
    }
  }
  page.insert(at == std::string::npos ? page.size() : at, script);
  return page;
}

}  // namespace wl::serve
