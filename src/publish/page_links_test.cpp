/*
 * Checks PageLinkFinder on whole pages and on every split of one page into two pieces. Each
 * finding becomes a line whose first letter tells its kind, so a whole result compares as one
 * vector. Also checks that _readPieces reads a regular file in blocks and refuses a missing file
 * and a FIFO.
 */
#include "publish/page_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "publish/test_support.h"
#include "runtime/error.h"

namespace wl {
namespace {

using testing::spit;

// What the finder reports, one line each: "L url", "R url" or "? context".
std::vector<std::string> findIn(const std::vector<std::string_view>& pieces) {
  std::vector<std::string> got;
  PageLinkFinder finder(
      [&](LinkKind kind, std::string_view v) {
        // kLink gives "L " and kResource gives "R ".
        got.push_back((kind == LinkKind::kLink ? "L " : "R ") + std::string(v));
      },
      [&](std::string_view context) { got.push_back("? " + std::string(context)); });
  // Only the final piece is fed with last set, so earlier pieces may keep a cut attribute back.
  for (std::size_t i = 0; i < pieces.size(); ++i) finder.feed(pieces[i], i + 1 == pieces.size());
  return got;
}

TEST(PageLinkFinder, OnlyHrefAndSrcAttributesAreLinks) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      // The language of a link is no link.
      {"<link rel=\"alternate\" hreflang=\"de\" href=\"index_de.html\">", {"R index_de.html"}},
      {"<a hreflang=\"fr\" href=\"p_fr.html\">", {"L p_fr.html"}},
      {"<img src=\"flag.png\" srcset=\"a.png 2x\"><script src=\"s.js\"></script>",
       {"R flag.png", "R s.js"}},
      {"<link rel=\"stylesheet\" href=\"res/css/styles.css\">", {"R res/css/styles.css"}},
      {"<A\nHREF = \"up.html\">", {"L up.html"}},
      {"<p>an href is a link</p> <img data-src=\"lazy.png\">", {}},
      {"<a href=bare.html>", {"? <a href=bare.html>"}},
      {"<a href=\"\">", {"? <a href=\"\">"}},
      {"<a href=\"never closed>", {"? <a href=\"never closed>"}},
  };
  // The failing case's text is streamed into the failure message.
  for (const Case& c : cases) EXPECT_EQ(findIn({c.text}), c.want) << c.text;
}

TEST(PageLinkFinder, AnAttributeCutBetweenPiecesIsFoundWhole) {
  const std::string page =
      "<html><link href=\"a.css\"><body>\n<a class=\"x\" href=\"p.html\">p</a>"
      "<img alt=\"\" src=\"i.png\"> <a hreflang=\"en\" href=\"q.html\"></html>";
  const std::vector<std::string> want = findIn({page});
  ASSERT_EQ(want, (std::vector<std::string>{"R a.css", "L p.html", "R i.png", "L q.html"}));
  // Every cut from 0 to the page's size is tried, including an empty first or an empty second
  // piece. Each split must give exactly the findings of the whole page.
  for (std::size_t cut = 0; cut <= page.size(); ++cut) {
    std::string_view all(page);
    EXPECT_EQ(findIn({all.substr(0, cut), all.substr(cut)}), want) << cut;
  }
}

class ReadPiecesTest : public testing::PublishTest {};

TEST_F(ReadPiecesTest, RegularFilesOnly) {
  spit(path("p.html"), std::string(70000, 'x'));
  std::vector<std::size_t> sizes;
  auto record = [&](std::string_view piece, bool last) {
    sizes.push_back(piece.size());
    if (last) sizes.push_back(0);
  };
  ASSERT_EQ(_readPieces(path("p.html"), 65535, record), 0);
  // 70000 is 65535 + 4465. The third read finds the end and hands an empty piece with last set, so
  // record pushes 0 for that piece and another 0 for last.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{65535, 4465, 0, 0}));
  EXPECT_EQ(_readPieces(path("gone.html"), 65535, record), kErrFileNotFound);
  ASSERT_EQ(::mkfifo(path("fifo.html").c_str(), 0600), 0);
  // The open does not block on the FIFO, and the regular-file check refuses it without reading.
  EXPECT_EQ(_readPieces(path("fifo.html"), 65535, record), kErrDenied);
  EXPECT_NE(_errorDetailText().str().find("not a regular file"), std::string::npos);
}

}  // namespace
}  // namespace wl
