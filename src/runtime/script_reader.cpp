/*
 * Reads a file, or text in memory, as lines through a stack of frames, each holding one whole
 * file's text and the position reached in it. next serves lines from the top frame, pops a frame
 * at its end and pushes a new one on each include line, so the included lines come in place of
 * that line. Any failure clears every frame and keeps its code as the status, so each later next
 * returns false until open or openText starts over.
 */
#include "runtime/script_reader.h"

#include <string_view>

#include "runtime/error.h"
#include "runtime/host.h"
#include "runtime/stack.h"

namespace wl {
namespace {

// Only a TAB after the word counts: "#include" followed by a blank is an ordinary line.
constexpr std::string_view kIncludeWord = "#include\t";

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string resolve(Str name) { return _hostResolvedPath(name); }

// Whole files, larger than one text: a tree or a dictionary of a big site
// passes 65535 bytes long before any of its lines does.
[[nodiscard]] Code load(const std::string& path, std::string* data) {
  return _hostFileText(path, data);
}

}  // namespace

// With no frames left, next returns false from now on.
Code LineReader::fail(Code code) noexcept {
  frames_.clear();
  status_ = code;
  return code;
}

Code LineReader::open(Str file) noexcept {
  frames_.clear();
  status_ = 0;
  if (file.isError()) return fail(file.code());
  Frame f;
  f.name = resolve(file);
  // A refusal (175) names the file and says why already.
  if (Code c = load(f.name, &f.data)) return fail(c == 175 ? c : _errorDetail(c, Str::of(f.name)));
  frames_.push_back(std::move(f));
  return kOk;
}

Code LineReader::openText(Str name, Str text) noexcept {
  frames_.clear();
  status_ = 0;
  if (name.isError()) return fail(name.code());
  if (text.isError()) return fail(text.code());
  frames_.push_back(Frame{name.str(), text.str(), 0, 0});
  return kOk;
}

// include -> "#include" TAB name
Code LineReader::include(const Frame& from, Str name) noexcept {
  // Built first because from is an element of frames_, which the push below may move.
  std::string where = from.name + ":" + std::to_string(from.line) + ": #include " + name.str();
  auto failWith = [&](Code c, std::string_view why) {
    std::string detail = where;
    if (!why.empty()) detail.append(": ").append(why);
    return fail(_errorDetail(c, Str::of(detail)));
  };
  // frames_.size() counts the top file, so seventeen open frames may still include: with f0 to f16
  // open (17 frames), f16's include fails.
  if (frames_.size() > kMaxIncludeDepth) {
    return failWith(kErrMemory, "includes nested deeper than " + std::to_string(kMaxIncludeDepth));
  }
  Frame f;
  f.name = resolve(name);
  // Compared by resolved path, so a file anywhere on the open chain is a cycle; including the same
  // file twice one after the other is allowed, since its frame is popped in between.
  for (const Frame& open : frames_) {
    if (open.name == f.name) return failWith(kErrLoop, "include cycle");
  }
  // On a 175, the refusal's own detail text is added after the include line.
  if (Code c = load(f.name, &f.data)) return failWith(c, c == 175 ? _errorDetailText().view() : "");
  frames_.push_back(std::move(f));  // from (and name) may move: used no more
  return kOk;
}

bool LineReader::next(SourceLine* out) noexcept {
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    // The include line was already passed, so reading resumes in the including file on the line
    // after it.
    if (f.pos >= f.data.size()) {
      frames_.pop_back();
      continue;
    }
    std::string_view rest = std::string_view(f.data).substr(f.pos);
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line with no newline moves the position to the end.
    f.pos = nl == rest.npos ? f.data.size() : f.pos + nl + 1;
    // Removes the CR of a CR LF line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++f.line;
    // Checked after the CR is removed, so the limit applies to the text alone.
    if (line.size() > kMaxText) {
      std::string where = f.name + ":" + std::to_string(f.line) + ": line longer than " +
                          std::to_string(kMaxText) + " bytes";
      (void)fail(_errorDetail(kErrTooLong, Str::of(where)));  // kept as the reader's status
      return false;
    }
    if (line.substr(0, kIncludeWord.size()) == kIncludeWord) {
      // A failed include ends reading; after a good one the loop goes on in the new top frame.
      if (include(f, Str::of(trimBlanks(line.substr(kIncludeWord.size()))))) return false;
      continue;
    }
    *out = SourceLine{Str::of(line), Str::of(f.name), f.line};
    return true;
  }
  return false;
}

}  // namespace wl
