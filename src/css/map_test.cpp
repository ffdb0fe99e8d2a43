/*
 * Checks the block scanner on comments, quotes, statements and nesting, then the map, the map file
 * and the editor on a fixture folder, including the refusal to overwrite a file that changed.
 */
#include "css/map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "css/test_support.h"

namespace wl {
namespace {

using testing::CssTest;
using testing::slurp;
using testing::spit;
namespace fs = std::filesystem;

TEST(CssBlocks, SelectorsBodiesAndPositions) {
  // The comment, the quoted @import name and the @import statement open no block, so only h1/h2,
  // the @media block and div count.
  const std::string text =
      "/* head { x } */\n@import 'a{b}.css';\nh1,\n  h2 { a: \"}\"; }\n"
      "@media (max-width: 9px) { p { c: 1 } q[x=\"]\"] { } }\n;;div{[{}]}";
  std::vector<CssBlock> b = _cssBlocks(text);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].selector, "h1, h2");
  // The block text keeps the original line break and indent; only the selector is squeezed.
  EXPECT_EQ(text.substr(b[0].start, b[0].end - b[0].start), "h1,\n  h2 { a: \"}\"; }");
  EXPECT_EQ(text.substr(b[0].bodyStart, b[0].bodyEnd - b[0].bodyStart), " a: \"}\"; ");
  EXPECT_EQ(b[1].selector, "@media (max-width: 9px)");
  std::vector<CssBlock> inner =
      _cssBlocks(std::string_view(text).substr(b[1].bodyStart, b[1].bodyEnd - b[1].bodyStart));
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[0].selector, "p");
  EXPECT_EQ(inner[1].selector, "q[x=\"]\"]");
  EXPECT_EQ(b[2].selector, "div");  // "[" and "{" nest inside a body
  EXPECT_EQ(b[2].end, text.size());
  // An unclosed block runs to the end; nothing is lost or read twice.
  EXPECT_EQ(_cssBlocks("a { b").size(), 1u);
  EXPECT_TRUE(_cssBlocks("  ;, ").empty());
}

class CssMapTest : public CssTest {
 protected:
  void SetUp() override {
    CssTest::SetUp();
    fs::create_directories(path("css/sub.css"));  // a folder, left out
    spit(path("css/a.css"), ".x { color: red; }\nbody { margin: 0; }\n");
    spit(path("css/b.css"),
         "@media print { .y { } }\n@media (max-width: 600px) {\n  .x { color: blue; }\n}\n"
         ".y { top: 0; }\n");
    spit(path("css/a2.css"), ".z { }\n");  // beside a.css: left out
    // c3.css is kept, as no c.css exists beside it.
    spit(path("css/c3.css"), ".w { }\n");
  }
};

TEST_F(CssMapTest, MapLinesAndFile) {
  CssMap map;
  ASSERT_EQ(_cssMapBuild(path("css"), &map), 0) << detail();
  EXPECT_EQ(map.files, (std::vector<std::string>{"a.css", "b.css", "c3.css"}));
  // Media are numbered in their order in b.css; .y lists b.css for its top-level rule and b.css(1)
  // for the one inside @media print.
  EXPECT_EQ(_cssMapText(map),
            "(1) @media print=b.css\r\n"
            "(2) @media (max-width: 600px)=b.css\r\n"
            ".w=c3.css\r\n"
            ".x=a.css,b.css(2)\r\n"
            ".y=b.css,b.css(1)\r\n"
            "body=a.css");
  CssMap none;
  // The subfolder holds no .css files, so the build reports not found.
  EXPECT_EQ(_cssMapBuild(path("css/sub.css"), &none), kErrFileNotFound);
}

TEST_F(CssMapTest, EditorRewritesTheChangedRulesInPlace) {
  // The answers pick item 2 of the sorted list, .x, fill its panes for a.css and b.css(2), then
  // the escape character ends the next choice.
  answers("2\n.x { color: green; }\n.x { color: navy; }\n\x1b\n");
  ASSERT_EQ(_cssManage(path("css")), 0) << detail();
  EXPECT_EQ(slurp(path("cssMap.txt")).substr(0, 22), "(1) @media print=b.css");
  EXPECT_EQ(slurp(path("css/a.css")), ".x { color: green; }\nbody { margin: 0; }\n");
  // The rule inside @media keeps its indent, since the replaced range starts at its selector.
  EXPECT_EQ(slurp(path("css/b.css")),
            "@media print { .y { } }\n@media (max-width: 600px) {\n  .x { color: navy; }\n}\n"
            ".y { top: 0; }\n");
  // A rule found earlier is not written over a file that changed since.
  CssRule rule;
  ASSERT_TRUE(_cssRuleFind(path("css"), "a.css", "", "body", &rule));
  EXPECT_EQ(rule.text, "body { margin: 0; }");
  // After this the file is 22 bytes, so the recorded range 21 to 40 of body holds only a line end
  // and no longer matches.
  spit(path("css/a.css"), "body { margin: 1px; }\n");
  EXPECT_EQ(_cssRuleReplace(path("css"), rule, "body { }"), kErrFileExists);
  EXPECT_EQ(_cssManage(""), kErrCanceled);
}

}  // namespace
}  // namespace wl
