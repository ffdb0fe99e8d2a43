/*
 * Implements a bump-allocated string stack over one fixed byte area plus a table of offset/length
 * entries, where top_ indexes the last pushed entry and free_ is the next free byte, kept on a
 * 4-byte boundary. Entry 0 is a zero-length sentinel at offset 0, so releasing to mark 0 resets
 * free_ to 0. The free functions reach the current context's stack through _ctx() and build every
 * push on alloc. _stackReturn releases to a mark, then copies the result down into the freed
 * space. StackWriter reserves one large entry first, writes into it, then shrinks it back to what
 * was written.
 */
#include "runtime/stack.h"

#include <cstring>

#include "runtime/context.h"

namespace wl {
namespace {
// Rounds up to a multiple of 4, for example 3 to 4, 8 to 8 and 0 to 0.
constexpr std::size_t round4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}
}  // namespace

StringStack::StringStack(std::uint16_t capacity)
    : capacity_(capacity < 2 ? 2 : capacity),
      area_size_(std::size_t{capacity_} * 1024),
      area_(new char[area_size_]),
      entries_(new Entry[capacity_]) {
  // The sentinel lets release(0) compute free_ as round4(0 + 0) = 0, like any other mark.
  entries_[0] = {0, 0};
}

char* StringStack::alloc(std::size_t n, int fill) {
  // Index capacity_ - 1 is the highest usable entry, so with capacity 8 only entries 1 to 7 can be
  // pushed.
  if (n > kMaxText || top_ + 1 > capacity_ - 1) return nullptr;
  std::size_t next = free_ + round4(n);
  // The strict test keeps at least 4 bytes free: with 8192 bytes and free_ at 4, a push of 8184
  // ends at 8188 and succeeds, while 8185 rounds to 8188, ends at 8192 and fails.
  if (next >= area_size_) return nullptr;
  ++top_;
  entries_[top_] = {static_cast<std::uint32_t>(free_), static_cast<std::uint16_t>(n)};
  char* p = area_.get() + free_;
  free_ = next;
  // 255 is the "leave unfilled" value; every other value is written over all n bytes.
  if (fill != 255) std::memset(p, fill, n);
  // The high-water marks only ever rise; release and shrinkTop leave them alone.
  if (top_ > high_top_) high_top_ = top_;
  if (free_ > high_bytes_) high_bytes_ = free_;
  return p;
}

Str StringStack::entry(Mark i) const {
  if (i > top_) return Str::error(kErrOutBound);
  return Str(area_.get() + entries_[i].offset, entries_[i].length);
}

void StringStack::shrinkTop(std::uint16_t n) {
  // Entry 0, the sentinel, is never shortened, and a length above the current one is ignored.
  if (top_ == 0 || n > entries_[top_].length) return;
  entries_[top_].length = n;
  free_ = round4(entries_[top_].offset + n);
}

void StringStack::release(Mark mark) {
  // An out-of-range mark leaves the stack as it is, so top_ can only fall here.
  if (mark >= capacity_ || mark > top_) return;
  top_ = mark;
  // The byte top becomes the rounded end of the entry the mark names, which frees the bytes of
  // every entry above it.
  free_ = round4(entries_[mark].offset + entries_[mark].length);
}

Mark _stackMark() noexcept {
  return _ctx().stack.top();
}

Mark _stackRelease(Mark mark) noexcept {
  StringStack& st = _ctx().stack;
  st.release(mark);
  return st.top();
}

Str _stackReturn(Mark mark, Str s) noexcept {
  StringStack& st = _ctx().stack;
  st.release(mark);
  if (s.isError()) return s;
  // The new entry begins at the offset the release just freed, which is often where s itself lies.
  char* p = st.alloc(s.size(), 255);
  if (!p) return Str::error(kErrMemory);
  // The source may overlap the new entry when it lay in the released area.
  std::memmove(p, s.data(), s.size());
  return Str(p, s.size());
}

Code _stackReturnCode(Mark mark, Code code) noexcept {
  _ctx().stack.release(mark);
  return code;
}

Code _stackAlloc(std::size_t n, int fill) noexcept {
  return _ctx().stack.alloc(n, fill) ? kOk : kErrMemory;
}

char* _stackAllocPtr(std::size_t n, int fill) noexcept {
  return _ctx().stack.alloc(n, fill);
}

Str _stackAllocStr(std::size_t n, int fill) noexcept {
  if (n > kMaxText) return Str::error(kErrTooLong);
  char* p = _ctx().stack.alloc(n, fill);
  return p ? Str(p, static_cast<std::uint16_t>(n)) : Str::error(kErrMemory);
}

Str _stackTop() noexcept {
  StringStack& st = _ctx().stack;
  return st.entry(st.top());
}

std::size_t _stackSpace() noexcept {
  StringStack& st = _ctx().stack;
  std::size_t left = st.areaSize() - st.freeOffset();
  // Reports 4 bytes fewer than remain because of alloc's strict bound, so a push of exactly this
  // size still fits.
  return left > 4 ? left - 4 : 0;
}

void _stackShrinkTop(std::uint16_t n) noexcept {
  _ctx().stack.shrinkTop(n);
}

Str _strPush(std::string_view v) noexcept {
  if (v.size() > kMaxText) return Str::error(kErrTooLong);
  char* p = _stackAllocPtr(v.size());
  if (!p) return Str::error(kErrMemory);
  if (!v.empty()) std::memmove(p, v.data(), v.size());
  return Str(p, static_cast<std::uint16_t>(v.size()));
}

Str _strCopy(Str s) noexcept {
  if (s.isError()) return s;
  return _strPush(s.view());
}

Str _strConcat(Str a, Str b) noexcept {
  if (a.isError()) return a;
  if (b.isError()) return b;
  std::size_t n = std::size_t{a.size()} + b.size();
  if (n > kMaxText) return Str::error(kErrTooLong);
  char* p = _stackAllocPtr(n);
  if (!p) return Str::error(kErrMemory);
  std::memmove(p, a.data(), a.size());
  std::memmove(p + a.size(), b.data(), b.size());
  return Str(p, static_cast<std::uint16_t>(n));
}

Str _strChar(char c) noexcept {
  return _strPush(std::string_view(&c, 1));
}

Str _strRepeat(Str s, std::size_t n) noexcept {
  if (s.isError()) return s;
  std::size_t total = std::size_t{s.size()} * n;
  // Dividing back detects a wrapped product. An empty s gives 0 whatever n is.
  if (s.size() != 0 && total / s.size() != n) return Str::error(kErrTooLong);
  if (total > kMaxText) return Str::error(kErrTooLong);
  // Space is reserved before any copying, so a failed push writes nothing.
  char* p = _stackAllocPtr(total);
  if (!p) return Str::error(kErrMemory);
  if (s.empty()) n = 0;  // an empty text repeated a huge number of times is still empty
  for (std::size_t i = 0; i < n; ++i) std::memcpy(p + i * s.size(), s.data(), s.size());
  return Str(p, static_cast<std::uint16_t>(total));
}

StackWriter::StackWriter(std::size_t max) {
  std::size_t space = _stackSpace();
  // The reservation is the smallest of the space left, max and kMaxText, so on a default writer it
  // may take the whole rest of the area.
  cap_ = space < max ? space : max;
  if (cap_ > kMaxText) cap_ = kMaxText;
  buf_ = _stackAllocPtr(cap_);
  if (!buf_) code_ = kErrMemory;
}

bool StackWriter::put(std::string_view v) {
  if (!buf_ || code_) return false;
  // Only appends that fit are written, so a failed put leaves len_ and the bytes as they were.
  if (len_ + v.size() > cap_) {
    // When the reservation took all the space that was left, the stack ran
    // out; otherwise the writer's own limit was passed.
    bool stackShort = _stackSpace() == 0 && len_ + v.size() <= kMaxText;
    code_ = stackShort ? kErrMemory : kErrTooLong;
    return false;
  }
  if (!v.empty()) std::memcpy(buf_ + len_, v.data(), v.size());
  len_ += v.size();
  return true;
}

bool StackWriter::put(Str s) {
  if (s.isError()) {
    // Only the first error is kept; later errors do not replace it.
    if (!code_) code_ = s.code();
    return false;
  }
  return put(s.view());
}

Str StackWriter::finish() {
  // A failed reservation reports its own code, or 145 when none was set.
  if (!buf_) return Str::error(code_ ? code_ : kErrMemory);
  if (code_) return Str::error(code_);
  // shrinkTop acts on whatever entry is on top, so nothing may be pushed between construction and
  // finish.
  _stackShrinkTop(static_cast<std::uint16_t>(len_));
  return Str(buf_, static_cast<std::uint16_t>(len_));
}

}  // namespace wl
