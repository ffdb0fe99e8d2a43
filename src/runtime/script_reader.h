// A line reader for the system's text files (scripts, and later the site tree
// and language texts): lines end in CR LF or LF, and a line "#include" TAB
// name is replaced by the lines of that file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/str.h"

namespace wl {

// One line and where it came from. text and file stay valid until the next
// call of LineReader::next (or the reader's end).
struct SourceLine {
  Str text;            // without its line end
  Str file;            // the file it came from, as resolved
  std::uint32_t line;  // 1-based within that file
};

// Reads one file, or text held in memory, line by line. Included names are
// resolved like the file itself (_hostResolve) and read whole with
// _hostFileText, so the safe access rules apply to them.
//
// Failures set the error detail text to "file:line: ..." naming the
// "#include" line (the top file alone gives its name) and leave recording
// the first error to the caller, which knows its error source:
//  - 164 a file that does not exist;
//  - 129 an include cycle (a file that includes itself, directly or not);
//  - 145 includes nested deeper than kMaxIncludeDepth;
//  - 146 a line longer than 65535 bytes, or a file over kMaxTextFile;
//  - any other read error (175 refused by the safe access check...).
class LineReader {
 public:
  static constexpr int kMaxIncludeDepth = 16;

  // Starts with file. Returns 0 or the load error.
  [[nodiscard]] Code open(Str file) noexcept;
  // Starts with text (copied), named name in messages.
  [[nodiscard]] Code openText(Str name, Str text) noexcept;

  // The next line: true with *out set; false at the end or on a failure
  // (status() tells which).
  bool next(SourceLine* out) noexcept;
  // 0 while reading and at the end; the failure code otherwise.
  [[nodiscard]] Code status() const noexcept { return status_; }

 private:
  struct Frame {
    std::string name;  // as resolved; compared to find cycles
    std::string data;
    std::size_t pos = 0;
    std::uint32_t line = 0;
  };
  [[nodiscard]] Code include(const Frame& from, Str name) noexcept;
  [[nodiscard]] Code fail(Code code) noexcept;

  std::vector<Frame> frames_;
  Code status_ = 0;
};

}  // namespace wl
