/*
 * Checks the path text functions against tables of inputs and expected results, and the folder
 * roles, placeholder expansion and backup names against settings each test writes first. Every
 * table case streams its inputs into the failure message, so a failing case names itself while the
 * rest still run. Several expected values are built from the fixture's folder dir_.
 */
#include "services/paths.h"

#include <ctime>

#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::text;

class PathsTest : public testing::ServicesTest {};

// Two inputs and the expected text; the Expand table uses only a and leaves b empty.
struct Pair {
  const char* a;
  const char* b;
  const char* want;
};

// Each leading ".." drops one folder of the base, so "C:\\a\\b" with "..\\..\\c" drops b, then a,
// and leaves "C:/c"; "a/b" with three of them has nothing left for the third, which stays as
// "../c".
TEST_F(PathsTest, Resolve) {
  const Pair cases[] = {
      {"C:\\a\\b", "..\\..\\c", "C:/c"},
      {"C:/a/b", "../../c", "C:/c"},
      {"/a/b", "..\\..\\c", "/c"},
      {"/a/b/", "../c", "/a/c"},
      {"/a", "../../c", "/c"},        // nothing above the root
      {"a/b", "../../../c", "../c"},  // above a relative start
      {"C:\\a", ".\\b", "C:/a/b"},    // "." is not consumed; "/./" goes after joining
      {"/a", "b/./c", "/a/b/c"},
      {"/a", "/x/y", "/x/y"},
      {"/a/b", "..", "/a"},
      {"", "x", "x"},
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(text(_pathResolve(_strMake(c.a), _strMake(c.b))), c.want) << c.a << " + " << c.b;
  }
}

// A folder holds a path only when the match ends at a separator or at the path's end, so "/a/bc"
// is outside "/a/b"; an empty folder holds nothing, and a folder given with a trailing separator
// still matches.
TEST_F(PathsTest, WithinAFolderOnlyAtASeparator) {
  const struct {
    const char* path;
    const char* folder;
    bool want;
  } cases[] = {
      {"/a/b", "/a/b", true},    {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},     {"/etc/x", "/", true},    {"/a/b", "", false},
      {"/a/b/c", "/a/b/", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pathtext::within(c.path, c.folder), c.want) << c.path << " in " << c.folder;
}

// A bare drive gets no separator before the name ("C:" with "file.txt" gives "C:file.txt"), and a
// name with its own root or drive ignores the folder.
TEST_F(PathsTest, Join) {
  const Pair cases[] = {
      {"C:\\site", "index.html", "C:/site/index.html"},
      {"/site/", "index.html", "/site/index.html"},
      {"C:", "file.txt", "C:file.txt"},
      {"/site", "/etc/x", "/etc/x"},  // absolute names are kept
      {"/site", "D:\\x\\y.txt", "D:/x/y.txt"},
      {"/site", "R&D: x.html", "/site/R&D: x.html"},  // a drive is one letter
      {"/site/pages", "..\\img\\a.png", "/site/img/a.png"},
      {"/site", "sub/a.txt", "/site/sub/a.txt"},
      {"", "a.txt", "a.txt"},  // no folder: still relative
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(text(_pathJoin(_strMake(c.a), _strMake(c.b))), c.want) << c.a << " + " << c.b;
  }
}

// parts is a mask of part:: bits, so 3 asks for drive and folder, 12 for name and extension, 6 for
// folder and name; the extension starts at the last dot and is empty without one.
TEST_F(PathsTest, Split) {
  struct Case {
    const char* path;
    int parts;
    const char* want;
  } cases[] = {
      {"C:\\site\\pages\\index.html", 1, "C:"},
      {"C:\\site\\pages\\index.html", 2, "/site/pages/"},
      {"C:\\site\\pages\\index.html", 3, "C:/site/pages/"},
      {"C:/site/pages/index.html", 4, "index"},
      {"C:/site/pages/index.html", 8, ".html"},
      {"C:/site/pages/index.html", 12, "index.html"},
      {"/site/pages/index.html", 6, "/site/pages/index"},
      {"/site/a.b.txt", 8, ".txt"},
      {"/site/README", 8, ""},
      {"C:file", 1, "C:"},
      {"C:file", 12, "file"},
      {"file.txt", 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(_pathSplit(_strMake(c.path), c.parts)), c.want) << c.path << " " << c.parts;
  }
}

TEST_F(PathsTest, Roles) {
  _cmdSetLine("\"/opt/web loom/bin/webloom\" site.tree"_s);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, "/srv/default"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDocDir, "/home/u/docs"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDbConn, " db.host , sales ,user,pw"_s), kOk);
  EXPECT_EQ(text(_pathRole(1)), "/opt/web loom/bin");
  EXPECT_EQ(text(_pathRole(2 | 8)), "/srv/default,/home/u/docs");
  EXPECT_EQ(text(_pathRole(4)), "/home/u/data");  // "../data" against the documents folder
  // With this flag set, the data folder becomes "lists" under the documents folder instead of
  // "../data".
  _sysFlagSet(sys::kAuxStat, 16384, true);
  EXPECT_EQ(text(_pathRole(4)), "/home/u/docs/lists");
  EXPECT_EQ(text(_pathRole(16)), "/srv/default/Help");
  EXPECT_EQ(text(_pathRole(32)), "/home/u/docs/Backups");
  // The relative backup folder takes the first two fields of the database connection, trimmed of
  // spaces: " db.host , sales ,user,pw" gives db.host/sales.
  EXPECT_EQ(text(_pathRole(64)), dir_ + "/Backups/db.host/sales");
  EXPECT_EQ(_tabSet(tab::kApp, tab::kHelpDir, "/usr/share/help"_s), kOk);
  // With the documents setting cleared, role 8 falls back to dir_, and the help folder now follows
  // its own setting instead of default/Help.
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDocDir, Str()), kOk);
  EXPECT_EQ(text(_pathRole(8 | 16)), dir_ + ",/usr/share/help");
}

TEST_F(PathsTest, DataFolderOfAProgramOnALateDrive) {
  _cmdSetLine("F:\\apps\\webloom.exe"_s);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, "F:\\apps"_s), kOk);
  EXPECT_EQ(text(_pathRole(4)), "F:/data");
}

// Expansion replaces placeholders only and leaves separators as written, so
// "%APPPATH_DEFAULT%\\menu.txt" keeps its backslash; an unknown name becomes empty, and a "%"
// without a partner stays.
TEST_F(PathsTest, Expand) {
  testing::ScopedEnv home("HOME", "/home/tester"), tmp("TMPDIR", "/var/tmp");
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, "/srv/default"_s), kOk);
  EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WBuild:Webloom"_s), kOk);
  const Pair cases[] = {
      {"%APPPATH_DEFAULT%\\menu.txt", "", "/srv/default\\menu.txt"},
      {"%LINUX_ROOT%\\x", "", "P:\\test\\Linux_root\\x"},
      {"%USERPROFILE%/a", "", "/home/tester/a"},
      {"%userprofile%/a", "", "/home/tester/a"},  // matched again upper-cased
      {"%TEMP%/t", "", "/var/tmp/t"},
      {"%APNAME%report.ppn", "", "WBreport.ppn"},  // a system name
      {"a%UNKNOWN%b", "", "ab"},
      {"100% sure", "", "100% sure"},
  };
  for (const Pair& c : cases) EXPECT_EQ(text(_pathExpand(_strMake(c.a))), c.want) << c.a;
  EXPECT_EQ(text(_pathExpand("%APPDATA%\\Brume"_s)), dir_ + "/config\\Brume");
  // The new root holds for later expansions until the error value resets it.
  _pathSetLinuxRoot("/srv/linux_root"_s);
  EXPECT_EQ(text(_pathExpand("%LINUX_ROOT%/x"_s)), "/srv/linux_root/x");
  _pathSetLinuxRoot(Str::error(163));  // back to the default
  EXPECT_EQ(_pathLinuxRoot(), kLinuxRootDefault);
}

// The drive's colon is dropped ("C:" becomes the folder C), a rooted path loses only its leading
// separator, and a bare name goes straight into the dated folder.
TEST_F(PathsTest, BackupName) {
  EXPECT_EQ(_tabSet(tab::kApp, tab::kDocDir, "/home/u"_s), kOk);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &tm);
  std::string dated = std::string("Backups(") + day + ")";
  EXPECT_EQ(text(_pathBackup("C:\\site\\pages\\index.html"_s)),
            "/home/u/Backups/C/site/pages/" + dated + "/index.html");
  EXPECT_EQ(text(_pathBackup("/site/pages/index.html"_s)),
            "/home/u/Backups/site/pages/" + dated + "/index.html");
  EXPECT_EQ(text(_pathBackup("index.html"_s)), "/home/u/Backups/" + dated + "/index.html");
}

}  // namespace
}  // namespace wl
