// Markdown page texts: a text in the flavour readers know from code hosts
// (tables, strikethrough, autolinks, task lists) turned into HTML for a page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/codes.h"

namespace wl {

struct MarkdownOptions {
  // Keep HTML written in the text; otherwise it is dropped, and links whose
  // scheme can run code (javascript: and the like) lose their target.
  bool rawHtml = false;
  // A link's target as written -> the target written into the page: none
  // keeps the target as written, an empty one leaves the link's text
  // without a link. Images are not links.
  std::function<std::optional<std::string>(std::string_view)> link;
};

// The HTML of text. Every heading gets an id made of its words (lower case,
// blanks as "-", punctuation dropped; "-1", "-2"... on repeats), so a page
// can link to its sections. 145 when memory runs out.
[[nodiscard]] Code _markdownHtml(std::string_view text, const MarkdownOptions& options,
                                 std::string* html) noexcept;

// The id a heading of these words gets (before repeats are told apart).
[[nodiscard]] std::string _markdownSlug(std::string_view words);

}  // namespace wl
