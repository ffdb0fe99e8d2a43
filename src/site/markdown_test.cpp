/*
 * Checks _markdownHtml against sample texts. Each case lists fragments the output must contain and
 * fragments it must not, with raw HTML dropped or kept, and a second test traces which targets
 * reach the link hook.
 */
#include "site/markdown.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace wl {
namespace {

// The helper expects success and returns the HTML made without a link hook.
std::string html(const std::string& text, bool rawHtml = false) {
  MarkdownOptions o;
  o.rawHtml = rawHtml;
  std::string out;
  EXPECT_EQ(_markdownHtml(text, o, &out), kOk);
  return out;
}

struct Case {
  const char* what;
  const char* text;
  bool rawHtml;
  // Every fragment in has must appear in the output, and none in lacks may.
  std::vector<const char*> has, lacks;
};

TEST(Markdown, RendersTheFlavour) {
  // The heading case traces the slug: "&" and "*" are dropped, "Río" keeps its bytes, and a blank
  // heading becomes "section".
  const Case cases[] = {
      {"table",
       "| Room | Price |\n|:--|--:|\n| Single | 40 € |\n",
       false,
       {"<table>", "<th align=\"left\">Room</th>", "<td align=\"right\">40 €</td>"},
       {"|"}},
      {"strikethrough", "was ~~50~~ 40", false, {"<del>50</del> 40"}, {"~"}},
      {"autolink",
       "see www.example.org and https://example.org/a?b=1.",
       false,
       {"<a href=\"http://www.example.org\">www.example.org</a>",
        "<a href=\"https://example.org/a?b=1\">https://example.org/a?b=1</a>."},
       {}},
      {"task list",
       "- [x] booked\n- [ ] paid\n",
       false,
       {"<input type=\"checkbox\" checked=\"\" disabled=\"\" /> booked",
        "<input type=\"checkbox\" disabled=\"\" /> paid"},
       {"[x]"}},
      {"heading ids, repeats told apart",
       "# Prices & *rooms*\n## Prices & rooms\n### Río\n#  \n",
       false,
       {"<h1 id=\"prices--rooms\">Prices &amp; <em>rooms</em></h1>",
        "<h2 id=\"prices--rooms-1\">Prices &amp; rooms</h2>", "<h3 id=\"río\">Río</h3>",
        "<h1 id=\"section\"></h1>"},
       {}},
      {"raw HTML dropped",
       "<div onclick=\"x()\">\nblock\n</div>\n\nan <b>inline</b> tag <script>x</script>",
       false,
       {"an inline tag x"},
       {"<div", "<b>", "<script", "raw HTML"}},
      {"raw HTML kept when allowed",
       "<div class=\"box\">\nblock\n</div>\n\nan <b>inline</b> tag",
       true,
       {"<div class=\"box\">", "an <b>inline</b> tag"},
       {}},
      {"targets that run code lose them",
       "[a](javascript:alert(1)) ![i](data:image/png;base64,AA)",
       false,
       {"<a href=\"#\">a</a>", "src=\"data:image/png;base64,AA\""},
       {"javascript"}},
      {"code kept as text",
       "`<b>` and\n\n    <i>\n",
       false,
       {"<code>&lt;b&gt;</code>", "&lt;i&gt;"},
       {"<b>", "<i>"}},
  };
  // SCOPED_TRACE names the case in any failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = html(c.text, c.rawHtml);
    for (const char* s : c.has) EXPECT_NE(out.find(s), std::string::npos) << s << " in\n" << out;
    for (const char* s : c.lacks) EXPECT_EQ(out.find(s), std::string::npos) << s << " in\n" << out;
  }
}

TEST(Markdown, LinksGoThroughTheHookButImagesDoNot) {
  MarkdownOptions o;
  std::vector<std::string> asked;
  // rooms.md is rewritten, gone.md is unlinked and any other target is kept. The image's rooms.md
  // must not reach the hook.
  o.link = [&](std::string_view t) -> std::optional<std::string> {
    asked.emplace_back(t);
    if (t == "rooms.md") return "rooms_es.html";
    if (t == "gone.md") return "";
    return std::nullopt;
  };
  std::string out;
  ASSERT_EQ(
      _markdownHtml("[r](rooms.md) [o](other.md) [*g*](gone.md) ![p](rooms.md) <https://a.org>", o,
                    &out),
      kOk);
  EXPECT_EQ(out,
            "<p><a href=\"rooms_es.html\">r</a> <a href=\"other.md\">o</a> <em>g</em> "
            "<img src=\"rooms.md\" alt=\"p\" /> <a href=\"https://a.org\">https://a.org</a></p>\n");
  // The autolink's target is asked as well, after the three written links, in document order.
  EXPECT_EQ(asked, (std::vector<std::string>{"rooms.md", "other.md", "gone.md", "https://a.org"}));
}

}  // namespace
}  // namespace wl
