// The string stack: the per-context area of temporary texts.
//
// Every operation that builds text takes a mark on entry, pushes what it
// needs, and returns through _stackReturn(mark, result), which releases
// everything above the mark and leaves only the result. Rules that follow:
//  - a Str on the stack stays valid until the stack is released to a mark at
//    or below its entry; callers keep results only as long as they hold
//    their own mark;
//  - inputs are never modified; the only in-place writes are into entries
//    the operation itself pushed;
//  - exhaustion (entries or bytes) is error 145; the stack keeps what was
//    below the failed push, so a release to the caller's mark recovers all.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/str.h"

namespace wl {

using Mark = std::uint16_t;

class StringStack {
 public:
  // capacity entries (of which capacity - 1 can be pushed) over capacity x 1024 bytes.
  explicit StringStack(std::uint16_t capacity);

  std::uint16_t capacity() const { return capacity_; }
  Mark top() const { return top_; }
  std::size_t freeOffset() const { return free_; }
  std::size_t areaSize() const { return area_size_; }
  Mark highestTop() const { return high_top_; }
  std::size_t highestBytes() const { return high_bytes_; }

  // Pushes n bytes (filled with fill unless fill is 255); nullptr on 145.
  char* alloc(std::size_t n, int fill);
  Str entry(Mark i) const;
  // Shortens the top entry in place (a builder that wrote less than it asked for).
  void shrinkTop(std::uint16_t n);
  void release(Mark mark);

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint16_t length;
  };
  std::uint16_t capacity_;
  std::size_t area_size_;
  std::unique_ptr<char[]> area_;
  std::unique_ptr<Entry[]> entries_;
  Mark top_ = 0;
  std::size_t free_ = 0;
  Mark high_top_ = 0;
  std::size_t high_bytes_ = 0;
};

[[nodiscard]] Mark _stackMark() noexcept;
// Top := mark; a mark not below the capacity changes nothing. Returns the top.
Mark _stackRelease(Mark mark) noexcept;
// Releases to mark and pushes a copy of s (s may lie in the released area).
// An error value is returned unchanged after the release.
Str _stackReturn(Mark mark, Str s) noexcept;
[[nodiscard]] Code _stackReturnCode(Mark mark, Code code) noexcept;
// Pushes n bytes, filled with fill unless it is 255; returns the status.
[[nodiscard]] Code _stackAlloc(std::size_t n, int fill) noexcept;
// The same, returning the new entry's bytes (nullptr on 145).
char* _stackAllocPtr(std::size_t n, int fill = 255) noexcept;
// The same, returning the new entry (error 145 when full).
Str _stackAllocStr(std::size_t n, int fill = 255) noexcept;
[[nodiscard]] Str _stackTop() noexcept;
// Bytes left in the text area, minus 4.
[[nodiscard]] std::size_t _stackSpace() noexcept;
// Shortens the top entry to n bytes (n not above its length).
void _stackShrinkTop(std::uint16_t n) noexcept;

// A mark held for one scope: taken on construction, released to on
// destruction, whatever the exit (early return, break, continue).
// Stack effect on leaving the scope: nothing above the mark, unless the
// scope returns through ret(), which leaves exactly the result above it.
//   StackScope sc;
//   ...pushes...
//   if (bad) return sc.retCode(kErrType);  // releases
//   return sc.ret(result);                  // releases, pushes a copy of result
class StackScope {
 public:
  StackScope() noexcept : mark_(_stackMark()) {}
  ~StackScope() {
    if (!kept_) _stackRelease(mark_);
  }
  StackScope(const StackScope&) = delete;
  StackScope& operator=(const StackScope&) = delete;

  [[nodiscard]] Mark mark() const noexcept { return mark_; }
  // Drops everything pushed since the mark; the scope goes on.
  void release() noexcept { _stackRelease(mark_); }
  // _stackReturn through the mark: the result survives the scope.
  [[nodiscard]] Str ret(Str s) noexcept {
    kept_ = true;
    return _stackReturn(mark_, s);
  }
  // Releases and passes code on.
  [[nodiscard]] Code retCode(Code code) noexcept { return _stackReturnCode(mark_, code); }

 private:
  Mark mark_;
  bool kept_ = false;
};

// Pushing operations.
Str _strCopy(Str s) noexcept;
Str _strConcat(Str a, Str b) noexcept;
Str _strChar(char c) noexcept;
Str _strRepeat(Str s, std::size_t n) noexcept;
// Pushes the bytes of v (146 when longer than 65535 bytes).
Str _strPush(std::string_view v) noexcept;

// Reserves the rest of the area (at most max bytes) for a builder that
// writes in place, then commits what it wrote.
class StackWriter {
 public:
  explicit StackWriter(std::size_t max = kMaxText);
  bool ok() const { return buf_ != nullptr; }
  // Appends; false (and the writer fails with code()) when it does not fit.
  bool put(std::string_view v);
  bool put(Str s);
  bool put(char c) { return put(std::string_view(&c, 1)); }
  std::size_t size() const { return len_; }
  [[nodiscard]] Code code() const { return code_; }
  // Shrinks the reserved entry to what was written and returns it (or the error).
  Str finish();

 private:
  char* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
  Code code_ = 0;
};

}  // namespace wl
