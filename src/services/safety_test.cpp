/*
 * Tests safetyIo with the default folder /srv/site and _SAFE bit 256 set by the fixture. Under the
 * _SAFE rules it checks the flag mask, the default-folder rule with its exception folder, the two
 * access lists and the trace lines. It also checks a SafetyConfinement, which binds every request
 * to its folders even while _SAFE is off, and nested confinements. detail() reads the reason that
 * was left for the last refusal.
 */
#include "services/safety.h"

#include <filesystem>

#include "runtime/error.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::bytes;
using testing::slurp;
using testing::text;

class SafetyTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, "/srv/site"_s), kOk);
    EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WB"_s), kOk);
    _sysIntSet(sys::kSafe, safe::kActive);
  }
  static std::string detail() { return text(_errorDetailText()); }
};

// Without bit 256 nothing is checked, even with 512 set in _SAFE.
TEST_F(SafetyTest, InactiveWithoutBit256) {
  _sysIntSet(sys::kSafe, 512);
  EXPECT_EQ(safetyIo(512, "/etc/passwd"_s), 0);
}

// The permitted mask is _SAFE plus 2048 and 4096: 256 + 2048 + 4096 = 6400. A request for 512
// shares no bit with it, so it is refused, and the detail names both numbers.
TEST_F(SafetyTest, RequestOfAFlagNotPermitted) {
  EXPECT_EQ(safetyIo(512, "/srv/site/a.html"_s), 175);
  EXPECT_EQ(detail(), "flag: 512, safetyIo: 6400");
}

TEST_F(SafetyTest, UnderTheDefaultFolder) {
  const int flags = 4608;  // 4096 + 512, as the file functions ask
  struct Case {
    const char* path;
    Code result;
  } cases[] = {
      {"/srv/site/pages/a.html", 0},
      {"\\srv\\site\\a.html", 0},
      {"/srv/site", 0},
      {"pages/a.html", 0},  // relative: under the current folder
      {"/etc/passwd", 175},
      {"/srv/siteother/a.html", 175},       // a prefix is no folder
      {"/srv/site/../other/a.html", 175},   // ".." is resolved first
      {"pages/../../x/a.html", 175},        // climbs out of the current folder
      {"W:\\0_global\\temp\\a.txt", 0},     // the exception folder
      {"W:/0_global/temp/sub/a.txt", 175},  // only that folder itself
  };
  // No access list is set, so only the default-folder rule decides here. Backslashes count as
  // slashes. The exception folder is compared with the folder holding the file, so a file in a
  // subfolder of it fails.
  for (const Case& c : cases) {
    EXPECT_EQ(safetyIo(flags, _strMake(c.path)), c.result) << c.path;
  }
  // The detail holds the path without its file name.
  EXPECT_EQ(safetyIo(flags, "/etc/passwd"_s), 175);
  EXPECT_EQ(detail(), "not chrooted to /etc/");
}

// Paths that start with "." are made absolute against the current folder, here also the default
// folder, so "../a.txt" lands in its parent.
TEST_F(SafetyTest, DotPathsResolveAgainstTheCurrentFolder) {
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, Str::of(dir_)), kOk);
  EXPECT_EQ(safetyIo(4608, "./a.txt"_s), 0);
  EXPECT_EQ(safetyIo(4608, "../a.txt"_s), 175);
}

// Only the folder that is set now counts as the exception, and an error string puts back
// kSafeExceptionDefault.
TEST_F(SafetyTest, ExceptionFolderIsASetting) {
  _safetySetException("/tmp/shared"_s);
  EXPECT_EQ(safetyIo(4608, "/tmp/shared/a.txt"_s), 0);
  EXPECT_EQ(safetyIo(4608, "W:\\0_global\\temp\\a.txt"_s), 175);
  _safetySetException(Str::error(163));
  EXPECT_EQ(_safetyException(), kSafeExceptionDefault);
}

// The two comma lists are joined by a NUL. With 2048 the file's folder must equal an entry of the
// first list after ".." is resolved. With 4608 the 512 bit turns on list checking and 4096 picks
// the second list. 4096 alone has neither 512 nor 2048, so no list and no default rule apply.
TEST_F(SafetyTest, AccessLists) {
  EXPECT_EQ(_tabSet(tab::kApp, tab::kAccess, bytes("/srv/site/a,/srv/site/b\0/srv/site/up")), kOk);
  EXPECT_EQ(safetyIo(2048, "/srv/site/b/x.txt"_s), 0);
  EXPECT_EQ(safetyIo(2048, "/elsewhere/b/x.txt"_s), 175);
  EXPECT_EQ(detail(), "/elsewhere/b/x.txt");
  EXPECT_EQ(safetyIo(2048, "/srv/site/a/../b/x.txt"_s), 0);
  EXPECT_EQ(safetyIo(2048, "/srv/site/a/sub/x.txt"_s), 175);  // the folder itself only
  EXPECT_EQ(safetyIo(4608, "/srv/site/up/x.txt"_s), 0);
  EXPECT_EQ(safetyIo(4608, "/srv/site/a/x.txt"_s), 175);
  EXPECT_EQ(safetyIo(4096, "/anywhere/x.txt"_s), 0);  // the lists apply with 512 or 2048
}

// With trace 16 a refusal is logged with its error number in front and the reason after it, ending
// in CRLF.
TEST_F(SafetyTest, LogLines) {
  _sysIntSet(sys::kTrace, 16 | 1);
  EXPECT_EQ(safetyIo(4608, "/etc/passwd"_s), 175);
  EXPECT_EQ(slurp("WBlog.txt"),
            "Error #175.SafetyIoPermission: resource: /etc/passwd, not chrooted to /etc/\r\n");
  _sysIntSet(sys::kTrace, 1);
  // Clearing the detail leaves the logged pass line with an empty reason.
  _errorDetailClear();
  EXPECT_EQ(safetyIo(4608, "/srv/site/a.txt"_s), kOk);  // a pass is logged only with bit 32
  _sysIntSet(sys::kTrace, 16 | 32);
  EXPECT_EQ(safetyIo(4608, "/srv/site/b.txt"_s), kOk);
  EXPECT_NE(slurp("WBlog.txt").find("\r\nSafetyIoPermission: resource: /srv/site/b.txt, \r\n"),
            std::string::npos);
  // No line mentions a.txt, so the pass at trace 1 wrote nothing.
  EXPECT_EQ(slurp("WBlog.txt").find("a.txt"), std::string::npos);
}

// The confinement of a build: every request held to the site's folders,
// whatever _SAFE says, and links judged by the file they name.
TEST_F(SafetyTest, AConfinementHoldsEveryRequestToItsFolders) {
  namespace fs = std::filesystem;
  // _SAFE is off, so from here on only the confinement can refuse. site/away links to outside, and
  // site/pages/main.html links to frames/main.html.
  _sysIntSet(sys::kSafe, 0);
  fs::create_directories(path("site/pages"));
  fs::create_directories(path("frames"));
  fs::create_directories(path("outside"));
  fs::create_symlink(path("outside"), path("site/away"));
  fs::create_symlink(path("frames/main.html"), path("site/pages/main.html"));
  EXPECT_EQ(safetyIo(safe::kFirstList, Str::of(path("outside/a.txt"))), 0);  // no confinement yet
  {
    // frames may only be read and site may be read and written. Each link is judged by the file it
    // names. A relative path is resolved against the current folder, the temp folder, so it falls
    // outside site.
    SafetyConfinement confined({{path("frames")}, {path("site")}});
    const int read = safe::kFirstList, write = safe::kSecondList | safe::kUnderDefault;
    struct Case {
      std::string path;
      int flags;
      Code result;
    } cases[] = {
        {path("site/pages/a.html"), write, 0},
        {path("site/new/b.html"), write, 0},
        {path("frames/main.html"), read, 0},
        {path("frames/main.html"), write, 175},  // read only
        {path("site/pages/main.html"), write, 175},  // a link into a read-only folder
        {path("outside/a.txt"), read, 175},
        {path("site/away/a.txt"), write, 175},  // a link leading out
        {path("site/../outside/a.txt"), read, 175},
        {path("siteother/a.txt"), read, 175},
        {"/etc/passwd", read, 175},
        {"pages/a.html", write, 175},  // relative: to the current folder, not the site
    };
    for (const Case& c : cases)
      EXPECT_EQ(safetyIo(c.flags, Str::of(c.path)), c.result) << c.path << " " << c.flags;
    // The detail shows the link and the real file it leads to.
    EXPECT_EQ(safetyIo(write, Str::of(path("site/away/a.txt"))), 175);
    EXPECT_EQ(detail(), "outside the site's folders: " + path("site/away/a.txt") +
                            " (a link to " + path("outside/a.txt") + ")");
    EXPECT_EQ(safetyIo(read, "/etc/passwd"_s), 175);
    EXPECT_EQ(detail(), "outside the site's folders: /etc/passwd");
    // A path holding a NUL fails the name check before any folder is looked at.
    EXPECT_EQ(safetyIo(read, Str("/srv/site/a\0b", 13)), kErrBadInput);
    {
      // The inner confinement replaces the outer one while it lives, so outside becomes writable.
      // Its destructor brings back the outer folders.
      SafetyConfinement wider({{}, {path("site"), path("outside")}});
      EXPECT_EQ(safetyIo(write, Str::of(path("site/away/a.txt"))), 0);
    }
    EXPECT_EQ(safetyIo(write, Str::of(path("site/away/a.txt"))), 175);  // the outer one again
  }
  // Once the last confinement ends, the same request passes again.
  EXPECT_EQ(safetyIo(safe::kFirstList, Str::of(path("outside/a.txt"))), 0);
}

}  // namespace
}  // namespace wl
