/*
 * Scans and replaces bracket macros in one pass. Each scanner's buffer holds the output growing
 * from the front and the unread input packed at the back, with a gap between. next() moves runs of
 * characters across the gap, records each "[" with its generation in opens, and stops at a "]"
 * that has one. replace() cuts the output back to that "[" and pushes the value, or only its last
 * character, in front of the input. A stack of segments records where each pushed generation of
 * input ends. Buffers come from a thread-local pool indexed by t_used: the constructor takes one
 * and the destructor only decrements t_used, so scanner lifetimes on a thread must nest.
 */
#include "runtime/macro_scan.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/context.h"

namespace wl::macro {

struct Scanner::Work {
  std::string buf;  // output at the front, unread input at the back
  std::vector<Open> opens;
};

namespace {
// Counts pool entries in use; entries below it belong to live scanners, innermost last.
thread_local std::size_t t_used = 0;  // pool entries held by live scanners
thread_local std::uint64_t t_poolContext = 0;  // serial of the context that filled it

bool isQuote(unsigned char c) { return c == '\'' || c == '"'; }

// The first "[" or "]" in b[from, end), or end. Most template lines hold
// none, and two library searches beat a loop over every character.
std::size_t bracketAt(const char* b, std::size_t from, std::size_t end) {
  if (from >= end) return end;
  // '[' is found first and ']' is searched only before it, so the earlier of the two wins: in
  // "a]b[c" the result is 1.
  const void* open = std::memchr(b + from, '[', end - from);
  const std::size_t stop = open ? static_cast<std::size_t>(static_cast<const char*>(open) - b) : end;
  const void* close = std::memchr(b + from, ']', stop - from);
  return close ? static_cast<std::size_t>(static_cast<const char*>(close) - b) : stop;
}
}  // namespace

Scanner::Work* Scanner::acquire() {
  // One entry per nesting level; entries keep their capacity between uses.
  // A per-thread cache: each scan starts its entry empty, so what an entry
  // held never reaches a result. It stays outside the context because a
  // scanner may outlive a restart; it is dropped at the first scan after one.
  static thread_local std::vector<std::unique_ptr<Work>> t_pool;
  // The pool is cleared only when no scanner is live, since live scanners hold pointers into its
  // entries; a new context serial triggers the clear.
  if (t_used == 0 && t_poolContext != _ctx().serial) {
    t_pool.clear();
    t_poolContext = _ctx().serial;
  }
  // unique_ptr keeps each Work at a fixed address when the vector reallocates.
  if (t_used == t_pool.size()) t_pool.push_back(std::make_unique<Work>());
  return t_pool[t_used++].get();
}

void Scanner::release() { --t_used; }

Scanner::Scanner(Quotes quotes) noexcept : quotes_(quotes), w_(acquire()) {}

Scanner::~Scanner() { release(); }

void Scanner::load(Str text) noexcept {
  const std::size_t n = text.size();
  // For n = 100, need is 406: the input sits at 306..405, leaving 306 bytes of gap before
  // ensureGap must grow the buffer.
  const std::size_t need = n + n / 2 + 256;
  if (w_->buf.size() < need) w_->buf.resize(need);
  b_ = w_->buf.data();
  cap_ = w_->buf.size();
  in_ = cap_ - n;
  if (n) std::memcpy(b_ + in_, text.data(), n);
  out_ = 0;
  w_->opens.clear();
  // One segment covering the whole input with generation 0: the text's own characters.
  nsegs_ = 1;
  segs_[0] = {cap_, 0};
  replaced_ = 0;
  budget_ = n + kMacroMaxExtra;
}

// A "[" opens a new entry. Any other character raises the innermost open entry to its generation,
// so Found.gen is the highest generation inside the macro.
void Scanner::append(char c, std::uint8_t gen) {
  std::vector<Open>& opens = w_->opens;
  if (c == '[') {
    opens.push_back({static_cast<std::uint32_t>(out_), gen});
  } else if (!opens.empty() && opens.back().gen < gen) {
    opens.back().gen = gen;
  }
  b_[out_++] = c;
}

bool Scanner::next(Found* f) noexcept {
  std::vector<Open>& opens = w_->opens;
  while (in_ < cap_) {
    while (nsegs_ > 1 && segs_[nsegs_ - 1].end <= in_) --nsegs_;
    const std::uint8_t g = topGen();
    const std::size_t segEnd = segs_[nsegs_ - 1].end;
    const bool quoted = quotes_ == Quotes::kAll || (quotes_ == Quotes::kInMacro && !opens.empty());

    // A run of ordinary characters moves as one block.
    std::size_t i = in_;
    // Runs stop at segEnd as well, so a generation change is noticed before characters of the next
    // segment are copied.
    if (quoted) {
      while (i < segEnd) {
        const unsigned char c = b_[i];
        if (c == '[' || c == ']' || isQuote(c)) break;
        ++i;
      }
    } else {
      i = bracketAt(b_, in_, segEnd);
    }
    if (i > in_) {
      const std::size_t n = i - in_;
      // Source and target can overlap, hence memmove; when there is no gap the bytes are already
      // in place.
      if (out_ != in_) std::memmove(b_ + out_, b_ + in_, n);
      if (!opens.empty() && opens.back().gen < g) opens.back().gen = g;
      out_ += n;
      in_ = i;
      continue;
    }

    const unsigned char c = b_[in_];
    if (c == ']' && !opens.empty()) {
      ++in_;
      const Open o = opens.back();
      opens.pop_back();
      f->open = o.pos;
      // The macro's generation is the higher of its own characters' and those of the "]".
      f->gen = o.gen > g ? o.gen : g;
      return true;
    }
    // Without open entries a "]" is plain text; a "[" is recorded through append.
    if (c == '[' || c == ']') {
      append(static_cast<char>(c), g);
      ++in_;
      continue;
    }
    // A quoted span is copied whole; an unclosed one takes the rest.
    const void* close = std::memchr(b_ + in_ + 1, c, cap_ - in_ - 1);
    const std::size_t stop = close ? static_cast<std::size_t>(static_cast<const char*>(close) - b_) + 1 : cap_;
    const std::size_t n = stop - in_;
    if (out_ != in_) std::memmove(b_ + out_, b_ + in_, n);
    if (!opens.empty() && opens.back().gen < g) opens.back().gen = g;
    out_ += n;
    in_ = stop;
  }
  return false;
}

Str Scanner::content(const Found& f) const noexcept {
  // The "]" was consumed from input without being copied, so the content runs from just after "["
  // to out_.
  return Str(b_ + f.open + 1, static_cast<std::uint16_t>(out_ - f.open - 1));
}

Str Scanner::out() const noexcept { return Str(b_, static_cast<std::uint16_t>(out_)); }

Str Scanner::rest() const noexcept { return Str(b_ + in_, static_cast<std::uint16_t>(cap_ - in_)); }

// Grows to double the capacity, or to what is needed plus 256, and moves the input to the new end.
// Every input position shifts by delta, and views from content, out and rest become invalid
// because b_ may move.
void Scanner::ensureGap(std::size_t n) {
  if (in_ - out_ >= n) return;
  const std::size_t inLen = cap_ - in_;
  std::size_t newCap = cap_ * 2;
  if (newCap < out_ + inLen + n + 256) newCap = out_ + inLen + n + 256;
  w_->buf.resize(newCap);
  b_ = w_->buf.data();
  const std::size_t delta = newCap - cap_;
  std::memmove(b_ + in_ + delta, b_ + in_, inLen);
  in_ += delta;
  for (int k = 0; k < nsegs_; ++k) segs_[k].end += delta;
  cap_ = newCap;
}

void Scanner::pushInput(Str text, std::uint8_t gen) {
  while (nsegs_ > 1 && segs_[nsegs_ - 1].end <= in_) --nsegs_;
  // A new segment is pushed only for a higher generation; otherwise the text merges into the top
  // segment and takes its generation. This keeps segs_ within kMacroMaxNesting + 2.
  if (gen > topGen()) segs_[nsegs_++] = {in_, gen};
  in_ -= text.size();
  std::memcpy(b_ + in_, text.data(), text.size());
}

Code Scanner::replace(const Found& f, Str value, bool rescan) noexcept {
  if (value.isError()) return value.code();
  // The count check stops a chain of values that keep producing new macros; the generation check
  // stops values that nest more than 64 deep.
  if (++replaced_ > budget_ || f.gen + 1 > kMacroMaxNesting) return kErrLoop;
  const auto gen = static_cast<std::uint8_t>(f.gen + 1);
  out_ = f.open;
  const std::size_t n = value.size();
  // Output so far plus unread input plus value must fit in kMaxText, or 146.
  if (out_ + (cap_ - in_) + n > kMaxText) return kErrTooLong;
  ensureGap(n);
  if (rescan) {
    pushInput(value, gen);
    return kOk;
  }
  if (n == 0) {
    // The character before the macro goes back to the input and is read again. When it was a "["
    // whose entry is on top, that entry is dropped because rereading records it again. In "[[a]]"
    // with "[a]" empty, the outer "[" is reread and then pairs with the final "]" as "[]".
    if (out_ > 0) {
      --out_;
      std::vector<Open>& opens = w_->opens;
      if (!opens.empty() && opens.back().pos == out_) opens.pop_back();
      const char c = b_[out_];
      pushInput(Str(&c, 1), f.gen);
    }
    return kOk;
  }
  // All characters but the last go to the output, each "[" recorded by append. The last is reread,
  // so a value ending in "]" can close an earlier "[": in "[a[b]", with "[b]" giving "c]", the
  // contents become "ac".
  for (std::size_t i = 0; i + 1 < n; ++i) append(value.data()[i], gen);
  pushInput(value.drop(n - 1), gen);
  return kOk;
}

void Scanner::dropOut() noexcept {
  out_ = 0;
  w_->opens.clear();
}

Code Scanner::setRest(Str text) noexcept {
  if (text.isError()) return text.code();
  // The output plus the new input must fit in kMaxText, or 146.
  if (out_ + text.size() > kMaxText) return kErrTooLong;
  while (nsegs_ > 1 && segs_[nsegs_ - 1].end <= in_) --nsegs_;
  const std::uint8_t g = topGen();
  // The generation in effect is kept, and the new input becomes a single segment of it at the
  // buffer's end.
  in_ = cap_;
  nsegs_ = 1;
  segs_[0] = {cap_, g};
  ensureGap(text.size());
  in_ -= text.size();
  if (!text.empty()) std::memcpy(b_ + in_, text.data(), text.size());
  return kOk;
}

// Clamped so in_ never passes cap_.
void Scanner::skipInput(std::size_t n) noexcept { in_ = n < cap_ - in_ ? in_ + n : cap_; }

Str trimmed(Str s) noexcept {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.slice(a, b - a);
}

// open is the first "(" outside quotes and close the last ")" after it. An unclosed quote ends the
// scan, so parentheses after it are not seen. "f(a) x" gives name "f" and arguments "a"; "f(a"
// gives 147.
Code split(Str content, Parts* parts) noexcept {
  const std::size_t n = content.size();
  std::size_t open = n, close = n;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = content[i];
    if (isQuote(c)) {
      const void* q = std::memchr(content.data() + i + 1, c, n - i - 1);
      if (!q) break;
      i = static_cast<std::size_t>(static_cast<const char*>(q) - content.data());
    } else if (c == '(' && open == n) {
      open = i;
    } else if (c == ')' && open != n) {
      close = i;
    }
  }
  if (open == n) {
    *parts = {content, Str()};
    return kOk;
  }
  if (close == n) return kErrSyntax;
  *parts = {trimmed(content.take(open)), content.slice(open + 1, close - open - 1)};
  return kOk;
}

// For raw "X" only the value "[X]" matches: two bytes longer, bracketed, with raw between the
// brackets.
bool reproduces(Str raw, Str value) noexcept {
  return value.size() == raw.size() + 2u && value[0] == '[' && value[value.size() - 1] == ']' &&
         std::memcmp(value.data() + 1, raw.data(), raw.size()) == 0;
}

}  // namespace wl::macro
