// Counted strings: the runtime's one text type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/codes.h"

namespace wl {

inline constexpr std::size_t kMaxText = 65535;

// A counted string: a pointer to bytes and a 16-bit length, passed by value.
//
// A Str does not own its bytes. It refers to static text, a variable's
// storage, a caller's buffer or an entry of the string stack, and stays valid
// only as long as that storage does: a Str on the string stack dies when the
// stack is released below its entry (see stack.h); a Str read from a system
// string table dies when that entry is written, deleted or popped.
//
// A Str with a null pointer is an error value: its length holds the error
// code. Every operation that receives an error value returns an error value.
class Str {
 public:
  constexpr Str() noexcept : p_(""), n_(0) {}
  constexpr Str(const char* p, std::uint16_t n) noexcept : p_(p ? p : ""), n_(n) {}
  Str(std::nullptr_t) = delete;

  // The error value with the given code (65535 when no particular code applies).
  [[nodiscard]] static constexpr Str error(Code code) noexcept {
    Str s;
    s.p_ = nullptr;
    s.n_ = code;
    return s;
  }
  // A view of at most 65535 bytes of v; longer views give error 146.
  [[nodiscard]] static Str of(std::string_view v) noexcept {
    if (v.size() > kMaxText) return error(kErrTooLong);
    return Str(v.data(), static_cast<std::uint16_t>(v.size()));
  }

  [[nodiscard]] constexpr bool ok() const noexcept { return p_ != nullptr; }
  [[nodiscard]] constexpr bool isError() const noexcept { return p_ == nullptr; }
  // 0 for a valid string, the error code otherwise.
  [[nodiscard]] constexpr Code code() const noexcept { return p_ ? 0 : n_; }

  [[nodiscard]] constexpr const char* data() const noexcept { return p_; }
  // The length; 0 for an error value.
  [[nodiscard]] constexpr std::uint16_t size() const noexcept { return p_ ? n_ : 0; }
  [[nodiscard]] constexpr bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] constexpr std::string_view view() const noexcept {
    return p_ ? std::string_view(p_, n_) : std::string_view();
  }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  [[nodiscard]] constexpr unsigned char operator[](std::size_t i) const noexcept {
    return static_cast<unsigned char>(p_[i]);
  }
  [[nodiscard]] constexpr const char* begin() const noexcept { return p_; }
  [[nodiscard]] constexpr const char* end() const noexcept { return p_ + size(); }

  // Slices; a start past the end gives the empty string.
  [[nodiscard]] constexpr Str drop(std::size_t k) const noexcept {
    if (!p_) return *this;
    if (k > n_) k = n_;
    return Str(p_ + k, static_cast<std::uint16_t>(n_ - k));
  }
  [[nodiscard]] constexpr Str take(std::size_t k) const noexcept {
    if (!p_) return *this;
    return Str(p_, static_cast<std::uint16_t>(k < n_ ? k : n_));
  }
  [[nodiscard]] constexpr Str slice(std::size_t from, std::size_t count) const noexcept {
    return drop(from).take(count);
  }

  friend constexpr bool operator==(Str a, Str b) noexcept {
    if (a.isError() || b.isError()) return a.p_ == b.p_ && a.n_ == b.n_;
    return a.view() == b.view();
  }

 private:
  const char* p_;
  std::uint16_t n_;
};

// "abc"_s: a Str over a literal.
[[nodiscard]] constexpr Str operator""_s(const char* p, std::size_t n) noexcept {
  return Str(p, static_cast<std::uint16_t>(n));
}

// A NUL-terminated text as a Str of its length modulo 65536; null gives error 163.
[[nodiscard]] Str _strMake(const char* c) noexcept;

}  // namespace wl
