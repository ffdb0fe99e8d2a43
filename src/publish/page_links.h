// The links a page's text holds: the href and src attributes, found in text
// that arrives in pieces, so that a page of any length is read in bounded
// blocks and an attribute cut by a block's end is still found whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/str.h"

namespace wl {

// What an attribute names: a link a visitor follows, or a file the page
// itself loads (src of any element, href of <link>).
enum class LinkKind : std::uint8_t { kLink, kResource };

class PageLinkFinder {
 public:
  // value is the attribute's double-quoted value.
  using Found = std::function<void(LinkKind kind, std::string_view value)>;
  // context is the page text from 6 bytes before the attribute (64 bytes
  // at most) of a value not in double quotes, or empty.
  using Unreadable = std::function<void(std::string_view context)>;

  PageLinkFinder(Found found, Unreadable unreadable)
      : found_(std::move(found)), unreadable_(std::move(unreadable)) {}

  // The next piece of the page; last when no more follows. An attribute
  // that the piece's end may cut is kept back until the next one.
  void feed(std::string_view piece, bool last);

 private:
  Found found_;
  Unreadable unreadable_;
  std::string text_;  // what was kept back, then the new piece
  std::string tag_;   // the element open where text_ begins
};

// Reads a regular file in blocks of at most block bytes, handing each to
// piece (last set on the final one, which may be empty). FIFOs, sockets and
// devices are refused without being read. 0, 164 when the file is missing,
// 175 when it is no regular file or cannot be opened, 131 on a read error;
// the path is the error detail.
[[nodiscard]] Code _readPieces(const std::string& path, std::size_t block,
                               const std::function<void(std::string_view, bool)>& piece) noexcept;

}  // namespace wl
