// The bracket scanner shared by _macroExpand and the page macroprocessor.
//
// One pass over a text finds its macros innermost first, left to right: it
// copies the text into its output and remembers the open "[" positions, so
// the first "]" that has a "[" before it pairs with the last one. Replacing a
// macro cuts the output back to its "[" and puts the value in front of the
// rest of the input, where it is read again (whole, or only its last
// character). Searching again from the start of the text would find the same
// macros in the same order, so one pass does the work of the rescans.
//
// Each character carries an expansion generation: the text's own are 0, a
// value's are one more than the macro it replaces. A value past
// kMacroMaxNesting generations, or more replacements than the text's length
// plus kMacroMaxExtra, is a loop (129).
//
// The working buffer comes from a per-thread pool, one per nesting level of
// scanners, so a macro costs no heap allocation once the pool is warm.
#pragma once

#include <cstdint>
#include "runtime/macro.h"
#include "runtime/str.h"

namespace wl::macro {

enum class Quotes : std::uint8_t {
  kPlain,     // brackets only
  kAll,       // quoted spans are skipped everywhere
  kInMacro,   // only inside an open "[": quotes in the text around macros
              // (HTML attributes, apostrophes) are plain text
};

// A macro found: its "[" sits at open in the output, the content follows it.
struct Found {
  std::uint32_t open;
  std::uint8_t gen;
};

class Scanner {
 public:
  explicit Scanner(Quotes quotes) noexcept;
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Starts over on text; its length sets the replacement budget.
  void load(Str text) noexcept;
  // Reads on to the next macro; false when the input is used up.
  bool next(Found* f) noexcept;
  // The text between the brackets of f (a view, valid until the next change).
  [[nodiscard]] Str content(const Found& f) const noexcept;
  // What was read so far, macros replaced (a view).
  [[nodiscard]] Str out() const noexcept;
  // The input not read yet (a view).
  [[nodiscard]] Str rest() const noexcept;
  // Replaces f by value: with rescan the value is read again whole, else
  // only its last character (the character before the macro when it is
  // empty). 129 for a loop, 146 when the text would pass 65535 bytes.
  [[nodiscard]] Code replace(const Found& f, Str value, bool rescan) noexcept;
  // Forgets the output (it was written) and the open brackets.
  void dropOut() noexcept;
  // Replaces the unread input by text (keeping its generation); text must
  // not lie in the scanner's own buffer.
  [[nodiscard]] Code setRest(Str text) noexcept;
  // Passes over n characters of the input without reading them.
  void skipInput(std::size_t n) noexcept;

 private:
  struct Open {
    std::uint32_t pos;
    std::uint8_t gen;  // the highest generation of the macro's characters so far
  };
  struct Segment {
    std::size_t end;  // input before end has generation gen
    std::uint8_t gen;
  };
  struct Work;

  static Work* acquire();
  static void release();
  void ensureGap(std::size_t n);
  void pushInput(Str text, std::uint8_t gen);
  void append(char c, std::uint8_t gen);
  std::uint8_t topGen() const { return segs_[nsegs_ - 1].gen; }

  Quotes quotes_;
  Work* w_;
  char* b_ = nullptr;
  std::size_t cap_ = 0, out_ = 0, in_ = 0;
  std::size_t replaced_ = 0, budget_ = 0;
  // Generations only rise towards the top, so the stack stays shallow.
  Segment segs_[kMacroMaxNesting + 2];
  int nsegs_ = 0;
};

// A view of s without leading and trailing blanks and tabs.
[[nodiscard]] Str trimmed(Str s) noexcept;

// The parts of a trimmed macro content.
struct Parts {
  Str name;  // right-trimmed
  Str args;
};
// content -> name [ "(" args ")" tail ]: the name ends at the first "("
// outside quotes, the arguments at the last ")" outside quotes after it.
// 147 for a "(" without a later ")".
[[nodiscard]] Code split(Str content, Parts* parts) noexcept;

// Whether value is the macro itself, brackets included (raw: its content).
[[nodiscard]] bool reproduces(Str raw, Str value) noexcept;

}  // namespace wl::macro
