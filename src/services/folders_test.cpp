/*
 * Checks the folder services in a fresh per-test folder given by the fixture. It covers existence
 * with and without wildcards and backslashes, nested creation and its refusals, and unique
 * temporary files. It also covers sorted listings with their records, filtering by attribute,
 * entry records for each kind under both views, and the cap on listed names.
 */
#include "services/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "runtime/error.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::spit;
using testing::text;

class FoldersTest : public testing::ServicesTest {
 protected:
  static std::vector<std::string> names(const DirListing& l) {
    std::vector<std::string> out;
    std::string_view v = l.names.view();
    // Splits the NUL-joined names into exactly count pieces; the last name has no NUL after it.
    for (std::size_t i = 0; i < l.count; ++i) {
      std::size_t nul = v.find('\0');
      out.emplace_back(v.substr(0, nul));
      v = nul == v.npos ? std::string_view() : v.substr(nul + 1);
    }
    return out;
  }
};

TEST_F(FoldersTest, ExistsWithAndWithoutWildcards) {
  spit("page.html", "x");
  EXPECT_EQ(_pathExists("page.html"_s), 0);
  // A backslash is accepted as a separator.
  EXPECT_EQ(_pathExists(Str::of(dir_ + "\\page.html")), 0);
  EXPECT_EQ(_pathExists("*.html"_s), 0);
  EXPECT_EQ(_pathExists("*.css"_s), 164);
  EXPECT_EQ(_pathExists("nope/page.html"_s), 164);
  // A name part without wildcards is checked as that entry, so the folder itself exists.
  EXPECT_EQ(_pathExists(Str::of(dir_)), 0);
}

TEST_F(FoldersTest, CreateMakesParentsFirst) {
  // Mixed separators; "a" and "a/b" are created before "a/b/c".
  EXPECT_EQ(_pathCreate("a\\b/c"_s), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path("a/b/c")));
  // The trailing separator is dropped, and an existing folder gives 124.
  EXPECT_EQ(_pathCreate("a/b/c/"_s), 124);
  EXPECT_EQ(_pathCreate(""_s), 163);
  EXPECT_EQ(_pathCreate("/"_s), 163);
  // A lone separator of either form is refused with 163.
  EXPECT_EQ(_pathCreate("\\"_s), 163);
  spit("file", "x");
  EXPECT_EQ(_pathCreate("file"_s), 175);  // a file is no folder
  _errorDetailClear();
  // The parent "file" is not a folder, so mkdir fails without ENOENT, gives 175, and records the
  // name as given.
  EXPECT_EQ(_pathCreate("file/sub"_s), 175);
  EXPECT_EQ(text(_errorDetailText()), "file/sub");
}

TEST_F(FoldersTest, TempFileIsCreatedWithItsExtension) {
  Str t = _pathTemp(Str::of(dir_ + "/sid%s"), "txt"_s);
  ASSERT_TRUE(t.ok());
  std::string name = t.str();
  // The folder, "/", "sid", six unique characters and ".txt".
  EXPECT_EQ(name.size(), dir_.size() + 1 + 3 + 6 + 4);
  EXPECT_TRUE(name.ends_with(".txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(name));
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  EXPECT_NE(text(_pathTemp(Str::of(dir_ + "/sid%s"), "txt"_s)), name);

  testing::ScopedEnv tmp("TMPDIR", dir_);
  // The empty template expands "%TEMP%"; the test expects that folder to follow TMPDIR.
  EXPECT_TRUE(text(_pathTemp(Str(), "log"_s)).starts_with(dir_ + "/"));
  // A template not ending in "%s" gives 163, and a missing folder makes creation fail with 131.
  EXPECT_EQ(_pathTemp("sid"_s, "txt"_s).code(), 163);
  EXPECT_EQ(_pathTemp("missing/%s"_s, "txt"_s).code(), 131);
}

TEST_F(FoldersTest, ListingWithRecords) {
  std::filesystem::create_directory(path("img"));
  spit("b.html", "12345");
  spit("a.html", "1");
  spit(".hidden", "");
  spit("notes.txt", "");
  // Mode 0444 clears the owner write bit, so a.html carries kReadOnly.
  chmod(path("a.html").c_str(), 0444);
  DirListing l;
  ASSERT_EQ(_dirList("*.*"_s, 0, &l), 0);
  // "*.*" matches names without a dot as well, "." and ".." included, in bytewise order.
  EXPECT_EQ(names(l), (std::vector<std::string>{".", "..", ".hidden", "a.html", "b.html", "img",
                                                "notes.txt"}));
  ASSERT_EQ(_dirList("*.html"_s, 0, &l), 0);
  ASSERT_EQ(l.count, 2);
  // a.html sorts first, and its bits are kFile | kReadOnly = 33.
  EXPECT_EQ(l.entries[0].attributes, attr::kFile | attr::kReadOnly);
  EXPECT_EQ(l.entries[1].size, 5u);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::uint32_t today =
      static_cast<std::uint32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
  EXPECT_EQ(l.entries[1].written.date, today);
  // The default view keeps whole seconds, so the milliseconds end in 000.
  EXPECT_EQ(l.entries[1].written.ms % 1000, 0u);
  // 86400000 is the number of milliseconds in a day.
  EXPECT_LT(l.entries[1].written.ms, 86400000u);
}

TEST_F(FoldersTest, ListingByAttribute) {
  std::filesystem::create_directory(path("img"));
  spit("a.html", "");
  DirListing l;
  // "." and ".." are folders too, so they pass kFolder.
  ASSERT_EQ(_dirList(Str::of(dir_ + "\\*"), attr::kFolder, &l), 0);
  EXPECT_EQ(names(l), (std::vector<std::string>{".", "..", "img"}));
  // The files-only mask drops "img", "." and "..".
  ASSERT_EQ(_dirList("*"_s, attr::kFile | 256, &l), 0);  // 256 is no attribute
  EXPECT_EQ(names(l), (std::vector<std::string>{"a.html"}));
  // A name without wildcards lists that entry alone.
  ASSERT_EQ(_dirList(Str::of(dir_ + "/img/"), attr::kFolder, &l), 0);
  EXPECT_EQ(names(l), (std::vector<std::string>{"img"}));
  EXPECT_EQ(_dirList("*.css"_s, 0, &l), 164);
  // A missing folder in a wildcard pattern gives 164, like a pattern that matches nothing.
  EXPECT_EQ(_dirList("missing/*"_s, 0, &l), 164);
  EXPECT_EQ(_dirEntry("missing"_s).status, 164);
}

// One record for the runtime's listing and the synchroniser's: each kind of
// entry as each view tells it.
TEST_F(FoldersTest, EntryRecordsByKindAndView) {
  // The five cases: a plain file, a folder, a FIFO that gets kDevice only in the synchroniser's
  // view, a link that reports its target, and a dangling link that is missing yet still marked
  // link.
  spit("page.html", "12345");
  std::filesystem::create_directory(path("img"));
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(path("page.html"), path("to_page"));
  std::filesystem::create_symlink(path("gone"), path("dangling"));
  const DirEntryView sync{.devices = true, .milliseconds = true};
  struct Case {
    const char* name;
    Code status;
    std::uint8_t plain, synced;  // attributes in the runtime's view and the synchroniser's
    bool link;
  };
  for (const Case& c : {Case{"page.html", 0, attr::kFile, attr::kFile, false},
                        Case{"img", 0, attr::kFolder, attr::kFolder, false},
                        Case{"pipe", 0, 0, attr::kDevice, false},
                        Case{"to_page", 0, attr::kFile, attr::kFile, true},
                        Case{"dangling", 164, 0, 0, true}}) {
    const std::string p = path(c.name);
    DirEntry plain = _dirEntryAt(AT_FDCWD, p.c_str());
    DirEntry synced = _dirEntryAt(AT_FDCWD, p.c_str(), sync);
    EXPECT_EQ(plain.status, c.status) << c.name;
    EXPECT_EQ(synced.status, c.status) << c.name;
    EXPECT_EQ(plain.attributes, c.plain) << c.name;
    EXPECT_EQ(synced.attributes, c.synced) << c.name;
    EXPECT_EQ(synced.link, c.link) << c.name;
    // _dirEntry uses the default view, so it must agree with the plain column.
    EXPECT_EQ(_dirEntry(Str::of(p)).attributes, c.plain) << c.name;
  }
  // The link's size is its target's 5 bytes.
  EXPECT_EQ(_dirEntryAt(AT_FDCWD, path("to_page").c_str()).size, 5u);

  // A relative name is taken in the open folder; milliseconds only when asked.
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
  // UTIME_OMIT leaves the access time alone, and the write time gets 250000000 ns, that is 250 ms
  // past a whole second.
  ASSERT_EQ(utimensat(AT_FDCWD, path("page.html").c_str(), times, 0), 0);
  const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  DirEntry fine = _dirEntryAt(folder, "page.html", sync);
  DirEntry whole = _dirEntryAt(folder, "page.html");
  close(folder);
  EXPECT_EQ(fine.written.ms % 1000, 250u);
  // Without milliseconds the same moment is 250 ms earlier on the same date.
  EXPECT_EQ(whole.written.ms, fine.written.ms - 250);
  EXPECT_EQ(whole.written.date, fine.written.date);
}

TEST_F(FoldersTest, TooManyNamesIs145) {
  std::string base(200, 'n');
  // Each name has 204 characters. The joined length first passes 32764 at the 160th name, where
  // 160*204 + 159 = 32799.
  for (int i = 0; i < 170; ++i) spit(base + std::to_string(1000 + i), "");
  DirListing l;
  // The overflow returns 145 and leaves count 0.
  EXPECT_EQ(_dirList("*"_s, attr::kFile, &l), 145);
  EXPECT_EQ(l.count, 0);
}

}  // namespace
}  // namespace wl
