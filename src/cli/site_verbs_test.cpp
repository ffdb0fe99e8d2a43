/*
 * Drives the webloom command line end to end through runCli and checks the new, build and page
 * verbs against a starter site created in a temporary folder. SiteVerbsTest puts the site at
 * dir_/shop and points TMPDIR at the same folder, so that emulated builds leave their copies and
 * log where a test can read them. Most tests first run "new shop" and then inspect exit codes,
 * stdout, stderr and the files on disk. The expected exit codes are: 2 for a bad command line, 163
 * for bad input, 164 when a file is not found, 165 when a site already exists, 131 for tree I/O,
 * 147 for a syntax error and 175 for permission denied.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "cli/test_support.h"
#include "services/test_support.h"

namespace wl::cli {
namespace {

using testing::Result;
using testing::runCli;

using wl::testing::slurp;

class SiteVerbsTest : public testing::InTempFolder {
 protected:
  void SetUp() override {
    InTempFolder::SetUp();
    // If the base class could not make the temporary folder, the setup stops here rather than
    // building paths under it.
    if (HasFatalFailure()) return;
    site_ = dir_ + "/shop";
    // The override lasts as long as the ScopedEnv held in tmp_.
    tmp_.emplace("TMPDIR", dir_);  // where emulation puts its copies
  }
  void TearDown() override {
    // The ScopedEnv is destroyed before the base teardown runs, which undoes SetUp in reverse
    // order.
    tmp_.reset();
    InTempFolder::TearDown();
  }
  // The file is written in binary mode so that the "\r\n" line ends given by the tests reach the
  // disk unchanged. An existing file is truncated, and the parent folder must already exist.
  void write(const std::string& rel, const std::string& text) {
    std::ofstream(site_ + "/" + rel, std::ios::binary) << text;
  }
  bool has(const std::string& rel) { return std::filesystem::exists(site_ + "/" + rel); }

  std::string site_;
  // This is held in an optional so that it can be created after the base SetUp has made dir_, and
  // ended before the base TearDown.
  std::optional<wl::testing::ScopedEnv> tmp_;
};

TEST_F(SiteVerbsTest, NewThenBuild) {
  Result n = runCli({"new", "shop"});
  ASSERT_EQ(n.rc, 0) << n.err;
  EXPECT_NE(n.out.find("webloom build shop"), std::string::npos);
  EXPECT_TRUE(has("config/Webloom/config.txt"));
  EXPECT_TRUE(has("templates/frames/main.html"));

  // A site is never written over, not even in part.
  std::string frame = slurp(site_ + "/templates/frames/main.html");
  write("templates/frames/main.html", "mine");
  Result again = runCli({"new", "shop"});
  // 165 is the code for a site that already exists.
  EXPECT_EQ(again.rc, 165);
  EXPECT_NE(again.err.find("a site already exists here"), std::string::npos) << again.err;
  EXPECT_EQ(slurp(site_ + "/templates/frames/main.html"), "mine");
  // The starter frame is put back so that the build below renders the real template.
  write("templates/frames/main.html", frame);

  Result b = runCli({"build", "shop"});
  ASSERT_EQ(b.rc, 0) << b.err;
  // The starter yields five pages in English. The Log line names the site's own log, because this
  // is not an emulated run.
  EXPECT_EQ(b.out, "Written: 5\nAvoids: 0\n5 pages: 5 written, 0 unchanged\nLog: " + site_ +
                       "/config/Webloom/Webloom.log\n");
  EXPECT_EQ(b.err, "");  // the starter gives no warning
  std::string contact = slurp(site_ + "/about_us/contact_us_en.html");
  EXPECT_NE(contact.find("<title>shop</title>"), std::string::npos) << contact;
  EXPECT_NE(contact.find("<a href=\"/about_us/contact_us_en.html\">Contact us</a>"),
            std::string::npos) << contact;
  EXPECT_NE(contact.find("How to reach us."), std::string::npos) << contact;
  EXPECT_EQ(std::filesystem::current_path(), dir_);  // the verb went back

  // The starter record overwrites; nothing changed, so nothing is written.
  // An absolute site folder is taken as it stands.
  Result same = runCli({"build", site_.c_str()});
  // The 54 characters run up to the "L" of "Log:", so the log path is left out of the comparison.
  EXPECT_EQ(same.out.substr(0, 54), "Written: 5\nAvoids: 5\n5 pages: 0 written, 5 unchanged\nL");
}

TEST_F(SiteVerbsTest, BuildOptionsOverrideTheRecordForOneRun) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  std::string record = slurp(site_ + "/config/Webloom/config.txt");
  // A language code given in upper case still yields lower-case file suffixes: only the first
  // language, ES, is expected to appear on disk. "--max-pages=2" caps the count at two.
  Result es = runCli({"build", "shop", "--lang", "ES,fr", "--max-pages=2"});
  ASSERT_EQ(es.rc, 0) << es.err;
  EXPECT_EQ(es.out.substr(0, 10), "Written: 2");
  EXPECT_TRUE(has("index_es.html"));
  EXPECT_FALSE(has("index_en.html"));
  // The record holds the site's saved settings, and options on the command line must not write
  // back into it.
  EXPECT_EQ(slurp(site_ + "/config/Webloom/config.txt"), record);

  Result none = runCli({"build", "shop", "--lang", "none", "--emulate"});
  ASSERT_EQ(none.rc, 0) << none.err;
  // With "none" an unsuffixed index.html would be the output. Emulation keeps it off the disk.
  EXPECT_FALSE(has("index.html"));

  Result window = runCli({"build", "shop", "--lang", "ES", "--overwrite", "--window", "10 Min"});
  ASSERT_EQ(window.rc, 0) << window.err;
  // "--overwrite" forces a rewrite, and a ten-minute window still counts every freshly built page
  // as new.
  EXPECT_EQ(window.out.substr(0, 10), "Written: 5");  // all young enough
}

TEST_F(SiteVerbsTest, NoCacheLeavesTheBuildCacheAsItWas) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  ASSERT_EQ(runCli({"build", "shop"}).rc, 0);
  const std::string cache = site_ + "/config/Webloom/build.cache";
  ASSERT_TRUE(has("config/Webloom/build.cache"));
  const std::string bytes = slurp(cache);
  const auto time = std::filesystem::last_write_time(cache);
  Result full = runCli({"build", "shop", "--no-cache"});
  ASSERT_EQ(full.rc, 0) << full.err;
  // Pages are still found unchanged, so the skip comes from comparing content and not from the
  // cache.
  EXPECT_EQ(full.out.substr(0, 54), "Written: 5\nAvoids: 5\n5 pages: 0 written, 5 unchanged\nL");
  EXPECT_EQ(slurp(cache), bytes);
  // The file is checked for both its bytes and its modification time, so a rewrite with identical
  // bytes would also fail the test.
  EXPECT_EQ(std::filesystem::last_write_time(cache), time);
}

TEST_F(SiteVerbsTest, PruneListsWithEmulateThenDeletesOnlyWhatTheTreeLost) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  ASSERT_EQ(runCli({"build", "shop"}).rc, 0);
  // The new tree keeps index and about_us but drops their child contact_us.
  write("config/Webloom/Webloom.txt", "index\r\nabout_us\r\n");
  // A file the build never made, used to check that pruning only removes pages the tree used to
  // produce.
  write("mine.html", "by hand");
  const std::string gone = site_ + "/about_us/contact_us_en.html";

  Result listed = runCli({"build", "shop", "--prune", "--emulate"});
  ASSERT_EQ(listed.rc, 0) << listed.err;
  EXPECT_NE(listed.out.find("Would prune: " + gone + "\n"), std::string::npos) << listed.out;
  // Emulation lists the file it would remove but leaves it in place.
  EXPECT_TRUE(has("about_us/contact_us_en.html"));

  Result pruned = runCli({"build", "shop", "--prune"});
  ASSERT_EQ(pruned.rc, 0) << pruned.err;
  EXPECT_NE(pruned.out.find("Pruned: " + gone + "\n"), std::string::npos) << pruned.out;
  EXPECT_FALSE(has("about_us/contact_us_en.html"));
  // Without its child about_us is a page of its own, no longer its folder's index.
  EXPECT_FALSE(has("about_us/index_en.html"));
  EXPECT_TRUE(has("about_us_en.html"));
  EXPECT_TRUE(has("mine.html"));
}

TEST_F(SiteVerbsTest, TwoJobsGiveTheBytesAndLogOfOne) {
  namespace fs = std::filesystem;
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  const std::string pristine = dir_ + "/pristine";
  // A copy of the unbuilt site, so that the second build starts from exactly the same files as the
  // first.
  fs::copy(site_, pristine, fs::copy_options::recursive);
  // Every file of the site, the log without the time and host before each line.
  auto built = [&] {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(site_)) {
      // The build cache is left out of the comparison. Every other regular file must match.
      if (!e.is_regular_file() || e.path().filename() == "build.cache") continue;
      std::string text = slurp(e.path().string());
      if (e.path().filename() == "Webloom.log") {
        std::string bare;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
          std::size_t at = 0;
          // The loop skips past the first six space-separated fields. For example, with "a b c d e
          // f rest", "at" ends on the space before "rest". A line with fewer than six spaces
          // drives "at" to npos and is kept whole.
          for (int k = 0; k < 6 && at != std::string::npos; ++k) at = line.find(' ', at + 1);
          bare += (at == std::string::npos ? line : line.substr(at + 1)) + "\n";
        }
        text = bare;
      }
      // Keys are paths relative to the site folder, such as "/index_en.html", so the two runs can
      // be compared.
      files[e.path().string().substr(site_.size())] = text;
    }
    return files;
  };
  Result one = runCli({"build", "shop", "--lang", "EN,ES,FR", "--jobs", "1"});
  ASSERT_EQ(one.rc, 0) << one.err;
  const auto serial = built();
  fs::remove_all(site_);
  fs::copy(pristine, site_, fs::copy_options::recursive);
  Result two = runCli({"build", "shop", "--lang", "EN,ES,FR", "--jobs=2"});
  ASSERT_EQ(two.rc, 0) << two.err;
  // Parallel output must be identical to serial output, counters included.
  EXPECT_EQ(two.out, one.out);
  const auto parallel = built();
  EXPECT_EQ(parallel.size(), serial.size());
  for (const auto& [name, text] : serial) EXPECT_EQ(parallel.at(name), text) << name;
  // This guards against an empty log making the comparison pass trivially.
  EXPECT_GT(serial.at("/config/Webloom/Webloom.log").size(), 100u);

  // Zero, 65 and a non-number are each refused with usage code 2, and the message names the
  // option.
  for (const char* bad : {"0", "65", "x"}) {
    Result r = runCli({"build", "shop", "--jobs", bad});
    EXPECT_EQ(r.rc, 2) << bad;
    EXPECT_NE(r.err.find("--jobs"), std::string::npos) << r.err;
  }
}

TEST_F(SiteVerbsTest, BadCommandLinesAndSites) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  // A single name of 300 characters, long enough for the file system to refuse it as a name.
  std::string longName(300, 'a');
  struct Case {
    std::vector<const char*> args;
    int rc;
    const char* err;
  } cases[] = {
      {{"build"}, 2, "expected one site folder"},
      {{"build", "shop", "--window", "5min"}, 2, "'5min' is not a time window"},
      {{"build", "shop", "--window", "2x"}, 2, "not a time window"},
      {{"build", "shop", "--lang", "EN,XX"}, 2, "unknown language 'XX'"},
      {{"build", "shop", "--max-pages", "lots"}, 2, "--max-pages: 'lots' is not a number"},
      // Option values are refused before the site is even looked at.
      {{"build", "nowhere", "--max-pages", "abc"}, 2, "--max-pages: 'abc' is not a number"},
      {{"build", "nowhere", "--max-pages=65536"}, 2, "from 0 to 65535"},
      {{"build", "nowhere", "--lang", "XX"}, 2, "unknown language 'XX'"},
      {{"build", "shop", "--colour"}, 2, "unknown option --colour"},
      {{"build", "shop", "--lang"}, 2, "--lang needs a value"},
      {{"build", "nowhere"}, 164, "not a site folder"},
      {{"page", "shop"}, 2, "expected a site folder and a branch"},
      {{"page", "shop", "/about_us/nobody"}, 163, "no branch /about_us/nobody in"},
      {{"page", "shop", "/index", "--lang", "XX"}, 2, "unknown language 'XX'"},
      {{"new"}, 2, "expected one site folder"},
      {{"new", longName.c_str()}, 163, "Error  Bad input data: File name too long: /"},
  };
  for (const Case& c : cases) {
    Result r = runCli(c.args);
    // The expected text is streamed as the failure message, so a failing case shows which row it
    // came from.
    EXPECT_EQ(r.rc, c.rc) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }

  // Site records that cannot be built from, each told by what is wrong.
  struct Record {
    const char* text;
    int rc;
    const char* err;
  } records[] = {
      {"main.html\r\nWebloom.txt\r\nmacros.txt\r\n1,x,0,65535,0", 163,
       "config.txt: number 2 is not one from 0 to 65535"},
      {"main.html\r\n", 163, "Please set the source files"},
      {"\r\nWebloom.txt\r\nmacros.txt\r\n1,0,0,65535,0", 163, "Please set the source files"},
      {"gone.html\r\nWebloom.txt\r\nmacros.txt\r\n1,0,0,65535,0", 164,
       "templates/frames/gone.html"},
  };
  // Each record overwrites the last one, and the checks run in this order.
  for (const Record& rec : records) {
    write("config/Webloom/config.txt", rec.text);
    Result r = runCli({"build", "shop"});
    EXPECT_EQ(r.rc, rec.rc) << rec.text;
    EXPECT_NE(r.err.find(rec.err), std::string::npos) << r.err;
  }
  // None of the refused records got far enough to write a page.
  EXPECT_FALSE(has("index_en.html"));

  // The site builder's sentences are English, so is the whole line.
  wl::testing::ScopedEnv es("WEBLOOM_LANG", "es");
  std::vector<const char*> args = {"webloom", "build", "nowhere"};
  std::ostringstream out, err;
  // run is called directly with a full argv, including a program name, and with its own streams.
  EXPECT_EQ(run(static_cast<int>(args.size()), args.data(), out, err), 164);
  // rfind with a position of 0 only matches at the very start, so this checks that stderr begins
  // with the English line.
  EXPECT_EQ(err.str().rfind("Error  File Not Found: not a site folder", 0), 0u) << err.str();
}

// A tree that does not load is File I/O with what the loader said.
TEST_F(SiteVerbsTest, TreeLoadFailuresKeepTheirReason) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  std::string tree = site_ + "/config/Webloom/Webloom.txt";
  std::string many;
  // Writes 32768 branches, b0 to b32767: one more than the limit the message names.
  for (int k = 0; k < 32768; ++k) many += "b" + std::to_string(k) + "\n";
  write("config/Webloom/Webloom.txt", many);
  Result r = runCli({"page", "shop", "/index"});
  EXPECT_EQ(r.rc, 131);
  EXPECT_EQ(r.err, "Error  File I/O(TreeIO): " + tree + ": more than 32767 branches\n");
  std::filesystem::remove(tree);
  Result gone = runCli({"page", "shop", "/index"});
  EXPECT_EQ(gone.rc, 131);
  // The removed tree must still be reported as TreeIO, with the path and the loader's own reason
  // after it.
  EXPECT_EQ(gone.err.rfind("Error  File I/O(TreeIO): " + tree + ": ", 0), 0u) << gone.err;
  EXPECT_NE(gone.err.find("File Not Found"), std::string::npos) << gone.err;
}

TEST_F(SiteVerbsTest, RecordNumbersOnLinesOfTheirOwnOrMissing) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  // The record's numbers are on separate lines here, rather than in one comma-separated row.
  write("config/Webloom/config.txt", "main.html\r\nWebloom.txt\r\nmacros.txt\r\n1\r\n0\r\n0\r\n3");
  Result lines = runCli({"build", "shop"});
  ASSERT_EQ(lines.rc, 0) << lines.err;
  EXPECT_EQ(lines.out.substr(0, 20), "Written: 3\nAvoids: 0");  // at most three pages
  // Missing numbers read as 0: no language, and a page limit of 0.
  write("config/Webloom/config.txt", "main.html\r\nWebloom.txt\r\nmacros.txt");
  Result short_ = runCli({"build", "shop", "--max-pages", "9"});
  ASSERT_EQ(short_.rc, 0) << short_.err;
  // With no language the page name has no suffix: index.html rather than index_en.html.
  EXPECT_TRUE(has("index.html"));
}

TEST_F(SiteVerbsTest, ShownErrorsReachTheLogAndOnlyAnExistingLogIsNamed) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  const std::string log = site_ + "/config/Webloom/Webloom.log";
  // "[1+]" is an expression with nothing after the operator, placed in the about_us sub-page.
  write("templates/frames/about_us.sub.html", "[1+]\r\n");
  Result stopped = runCli({"build", "shop"});
  EXPECT_EQ(stopped.rc, 147);
  // The build did start, so its log exists and is named even though the run failed.
  EXPECT_NE(stopped.out.find("Log: " + log + "\n"), std::string::npos) << stopped.out;
  const std::string text = slurp(log);
  EXPECT_NE(text.find("Error  SINTAXERROR(ExpExec): " + site_ + "/about_us/index_en.html"),
            std::string::npos)
      << text;

  // A build refused before it starts has no log of its own to name.
  std::filesystem::remove(log);
  // The frame page line is empty, so the build is refused with 163 before it starts.
  write("config/Webloom/config.txt", "\r\nWebloom.txt\r\nmacros.txt\r\n1,0,0,65535,0");
  Result early = runCli({"build", "shop"});
  EXPECT_EQ(early.rc, 163);
  // Only the two counter lines appear, and no "Log:" line follows them.
  EXPECT_EQ(early.out, "Written: 0\nAvoids: 0\n");
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(SiteVerbsTest, PagesReachOnlyTheSiteUnlessAllowed) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  const std::string other = dir_ + "/other";
  std::filesystem::create_directories(other);
  std::ofstream(other + "/note.txt") << "NOTE";
  // The index sub-page reads a file in a folder beside the site, not inside it.
  write("templates/frames/index.sub.html", "[READ$('" + other + "/note.txt')]\r\n");
  Result refused = runCli({"build", "shop"});
  EXPECT_EQ(refused.rc, 175);
  EXPECT_NE(refused.err.find("outside the site's folders: " + other + "/note.txt"),
            std::string::npos) << refused.err;
  EXPECT_FALSE(has("index_en.html"));

  Result one = runCli({"page", "shop", "/index"});
  // The page verb applies the same limit as build.
  EXPECT_EQ(one.rc, 175) << one.err;

  // "--allow" adds the folder for this one run, and the read then succeeds.
  Result allowed = runCli({"build", "shop", "--allow", other.c_str()});
  ASSERT_EQ(allowed.rc, 0) << allowed.err;
  EXPECT_NE(slurp(site_ + "/index_en.html").find("NOTE"), std::string::npos);
}

// A frames folder that leads out of the site is used only when the user
// names it: the message says which option does.
TEST_F(SiteVerbsTest, FramesLeadingOutOfTheSiteNeedTheUsersWord) {
  namespace fs = std::filesystem;
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  const std::string shared = dir_ + "/shared_frames";
  // The real frames are moved out of the site, and a link pointing at them is left in their place.
  fs::rename(site_ + "/templates/frames", shared);
  fs::create_directory_symlink(shared, site_ + "/templates/frames");
  const std::string told = "Error  Permission Denied(Webloom): the frames folder " + site_ +
                           "/templates/frames leads to " + shared + ", outside the site " +
                           site_ + "; allow it with --frames " + shared + " or --allow " +
                           shared + "\n";
  for (const char* verb : {"build", "page"}) {
    SCOPED_TRACE(verb);
    // The page verb needs a branch, so each verb gets its own argument list.
    Result r = std::string(verb) == "build" ? runCli({"build", "shop"})
                                            : runCli({"page", "shop", "/index"});
    EXPECT_EQ(r.rc, 175);
    EXPECT_EQ(r.err, told);
    // The refusal comes before any log is opened, so none is named.
    EXPECT_EQ(r.out.find("Log:"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(has("index_en.html"));
  EXPECT_FALSE(has("config/Webloom/Webloom.log"));

  // "--frames" names the target of the link, which is enough for the build to use it.
  Result given = runCli({"build", "shop", "--frames", shared.c_str()});
  ASSERT_EQ(given.rc, 0) << given.err;
  EXPECT_TRUE(has("index_en.html"));
}

TEST_F(SiteVerbsTest, EmulationLeavesEverySiteFileAlone) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  ASSERT_EQ(runCli({"build", "shop"}).rc, 0);
  // The new "news" branch gives emulation a page to report as needing an update.
  write("config/Webloom/Webloom.txt", "index\r\nabout_us\r\n\tcontact_us\r\nnews\r\n");
  std::vector<std::pair<std::string, std::string>> before;
  for (auto& e : std::filesystem::recursive_directory_iterator(site_))
    if (e.is_regular_file()) before.emplace_back(e.path().string(), slurp(e.path().string()));
  Result r = runCli({"build", "shop", "--emulate"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::pair<std::string, std::string>> after;
  for (auto& e : std::filesystem::recursive_directory_iterator(site_))
    if (e.is_regular_file()) after.emplace_back(e.path().string(), slurp(e.path().string()));
  // The lists are built in the same iteration order, so equal vectors mean equal paths and bytes.
  EXPECT_EQ(after, before);  // the log and the menu files too
  // The emulated log lies under dir_ because SetUp pointed TMPDIR there.
  const std::size_t log = r.out.find("Log: " + dir_ + "/");
  ASSERT_NE(log, std::string::npos) << r.out;
  // Five is the length of "Log: ". The path runs from there to the end of that line.
  const std::string logFile = r.out.substr(log + 5, r.out.find('\n', log) - log - 5);
  EXPECT_NE(slurp(logFile).find("File must be updated (Emulation On)"), std::string::npos);
}

TEST_F(SiteVerbsTest, PageBuildsOneBranch) {
  ASSERT_EQ(runCli({"new", "shop"}).rc, 0);
  Result p = runCli({"page", "shop", "/about_us/contact_us", "--lang", "ES"});
  ASSERT_EQ(p.rc, 0) << p.err;
  EXPECT_EQ(p.out, "Written: " + site_ + "/about_us/contact_us_es.html\n");
  EXPECT_FALSE(has("index_es.html"));
  EXPECT_FALSE(has("about_us/index_es.html"));
  // A branch given without a leading slash names the same page.
  Result again = runCli({"page", "shop", "about_us/contact_us", "--lang", "ES"});
  EXPECT_EQ(again.out, "Unchanged: " + site_ + "/about_us/contact_us_es.html\n");

  // AVOIDPAGES$ names the index branch, so the page verb declines it but still exits 0.
  write("config/Webloom/WebloomVars.txt", "AVOIDPAGES$='index'\r\n");
  Result avoided = runCli({"page", "shop", "/index"});
  EXPECT_EQ(avoided.rc, 0);
  EXPECT_EQ(avoided.out, "Not built: /index\n");
  EXPECT_FALSE(has("index_en.html"));
}

}  // namespace
}  // namespace wl::cli
