#include "publish/page_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "runtime/error.h"
#include "runtime/workdir.h"

namespace wl {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

bool sameWord(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

// A blank, then "href" or "src" as a whole attribute name: the blank's
// position and the name, or npos.
std::size_t nextName(std::string_view text, std::size_t from, std::string_view* name) {
  for (std::size_t at = from; at + 1 < text.size(); ++at) {
    if (!isBlank(text[at])) continue;
    for (std::string_view word : {std::string_view("href"), std::string_view("src")}) {
      if (!sameWord(text, at + 1, word)) continue;
      std::size_t after = at + 1 + word.size();
      // "hreflang" and "srcset" are other attributes.
      if (after < text.size() && isNameChar(text[after])) continue;
      *name = word;
      return at;
    }
  }
  return std::string_view::npos;
}

// The element whose tag holds position at: the name after the last "<"
// before it, lower-cased; fallback when there is none.
std::string tagAt(std::string_view text, std::size_t at, const std::string& fallback) {
  std::size_t open = text.rfind('<', at);
  if (open == text.npos) return fallback;
  std::string tag;
  for (std::size_t i = open + 1; i < text.size() && isNameChar(text[i]); ++i)
    tag += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  return tag;
}

}  // namespace

void PageLinkFinder::feed(std::string_view piece, bool last) {
  text_.append(piece);
  const std::string_view text(text_);
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t from = 0, keep = npos;
  std::string_view name;
  for (std::size_t at; (at = nextName(text, from, &name)) != npos;) {
    std::size_t v = at + 1 + name.size();
    while (v < text.size() && isBlank(text[v])) ++v;
    if (v == text.size() && !last) {
      keep = at;
      break;
    }
    if (v == text.size() || text[v] != '=') {  // a word of the text, not an attribute
      from = v;
      continue;
    }
    ++v;
    while (v < text.size() && isBlank(text[v])) ++v;
    std::size_t end = v < text.size() && text[v] == '"' ? text.find('"', v + 1) : npos;
    if ((v == text.size() || (text[v] == '"' && end == npos)) && !last) {
      keep = at;
      break;
    }
    if (end == npos || end == v + 1) {
      std::size_t context = at >= 6 ? at - 6 : 0;
      unreadable_(text.substr(context, 64));
      from = v;
      continue;
    }
    const bool resource = name == "src" || tagAt(text, at, tag_) == "link";
    found_(resource ? LinkKind::kResource : LinkKind::kLink, text.substr(v + 1, end - v - 1));
    from = end + 1;
  }
  if (last) {
    text_.clear();
    tag_.clear();
    return;
  }
  // Without a cut attribute, only the bytes that may start a name are kept.
  constexpr std::size_t kLongestStart = 4;  // " hre"
  if (keep == npos)
    keep = std::max(from, text.size() > kLongestStart ? text.size() - kLongestStart : 0);
  tag_ = tagAt(text, keep, tag_);
  text_.erase(0, keep);
}

Code _readPieces(const std::string& path, std::size_t block,
                 const std::function<void(std::string_view, bool)>& piece) noexcept {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open.
  int fd = ::open(_rtPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return _errorDetail(errno == ENOENT ? kErrFileNotFound : kErrDenied, Str::of(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return _errorDetail(kErrDenied, Str::of(path + ": not a regular file"));
  }
  std::vector<char> buf(block);
  Code c = kOk;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      c = _errorDetail(kErrFileIo, Str::of(path));
      break;
    }
    const bool last = n == 0;
    piece(std::string_view(buf.data(), static_cast<std::size_t>(n)), last);
    if (last) break;
  }
  ::close(fd);
  return c;
}

}  // namespace wl
