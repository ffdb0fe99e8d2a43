/*
 * Checks requestTarget against a table of targets, each with the status, decoded path and folder
 * flag it must give, then checks where withReloadScript puts the script and what mediaType finds
 * by extension.
 */
#include "serve/site_files.h"

#include <gtest/gtest.h>

namespace wl::serve {
namespace {

TEST(SiteFiles, RequestTargetsAsPlainPaths) {
  struct Case {
    const char* target;
    int status;
    const char* path;
    bool folder;
  } cases[] = {
      {"/", 0, "/", true},
      {"/a/b.html?x=/../y#z", 0, "/a/b.html", false},
      {"//a///b/", 0, "/a/b", true},
      {"/caf%C3%A9%20menu.html", 0, "/caf\xC3\xA9 menu.html", false},
      {"a.html", 400, "", false},
      {"/a/../b", 400, "", false},
      {"/a/%2E%2e/b", 400, "", false},
      {"/a%2Fb", 400, "", false},
      {"/a\\b", 400, "", false},
      {"/a%5Cb", 400, "", false},
      {"/a%00", 400, "", false},
      {"/a%1", 400, "", false},
      {"/.well-known/x", 404, "", false},
  };
  // Each row is checked on its own with its target printed on failure, so one bad row does not
  // hide the others; every 400 or 404 row expects an empty path and folder false.
  for (const Case& c : cases) {
    Target t = requestTarget(c.target);
    EXPECT_EQ(t.status, c.status) << c.target;
    EXPECT_EQ(t.path, c.path) << c.target;
    EXPECT_EQ(t.folder, c.folder) << c.target;
  }
}

// The script lands before the last </body> whatever its case, at the end of a page with none, and
// alone in an empty page; the extension is taken from the last segment only, so "/a.b/c" has none.
TEST(SiteFiles, ReloadScriptGoesBeforeTheLastBodyEnd) {
  EXPECT_EQ(withReloadScript("<p></body>x</BODY>\n", "S"), "<p></body>xS</BODY>\n");
  EXPECT_EQ(withReloadScript("<p>no end", "S"), "<p>no endS");
  EXPECT_EQ(withReloadScript("", "S"), "S");
  EXPECT_EQ(mediaType("/a/b.PNG"), "image/png");
  EXPECT_EQ(mediaType("/a.b/c"), "application/octet-stream");
}

}  // namespace
}  // namespace wl::serve
