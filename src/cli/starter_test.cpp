/*
 * Runs the new and settings verbs through runCli and checks the starter site they produce, in a
 * temporary folder with the site at dir_/s. StarterTest reads files relative to that site, and
 * recordNumbers returns the last line of config.txt, which holds the comma-separated numbers.
 * Tests build the starter in one or more languages and check pages, flag images and the log. They
 * also check which planted links and newcomer mistakes stop the run or just warn, and that
 * settings changes persist in the record or, when refused, leave it unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cli/test_support.h"
#include "services/test_support.h"

namespace wl::cli {
namespace {

using testing::Result;
using testing::runCli;
using wl::testing::slurp;

class StarterTest : public testing::InTempFolder {
 protected:
  std::string file(const std::string& rel) { return slurp(dir_ + "/s/" + rel); }
  std::string recordNumbers() {
    std::string r = file("config/Webloom/config.txt");
    // When the record has no newline at all, rfind gives npos, npos + 1 wraps to 0, and the whole
    // text is returned.
    return r.substr(r.rfind('\n') + 1);
  }
};

TEST_F(StarterTest, EveryLanguageBuildsWithoutAWarningOrABrokenImage) {
  Result n = runCli({"new", "s", "--lang", "EN,es,IT"});
  ASSERT_EQ(n.rc, 0) << n.err;
  EXPECT_NE(n.out.find("webloom serve s"), std::string::npos) << n.out;
  EXPECT_EQ(recordNumbers(), "19,128,0,65535,0");
  Result b = runCli({"build", "s"});
  ASSERT_EQ(b.rc, 0) << b.err;
  // Nothing missing: no dictionary entry, file or macro was looked for in vain.
  std::string log = file("config/Webloom/Webloom.log");
  // A log line starting with "--- " would mark something looked for and not found.
  EXPECT_EQ(log.find("--- "), std::string::npos) << log;
  const struct {
    const char* code;
    const char* home;
    const char* alt;
  } kPages[] = {{"en", "Welcome.", "English"},
                {"es", "Bienvenido.", "Español"},
                {"it", "Benvenuti.", "Italiano"}};
  for (const auto& p : kPages) {
    std::string page = file(std::string("index_") + p.code + ".html");
    EXPECT_NE(page.find(p.home), std::string::npos) << p.code << page;
    EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
    // Each flag the selector shows is there, and named in its own language.
    std::string gif = file(std::string("res/img/lang_") + p.code + ".gif");
    // A valid GIF has at least 20 bytes, so a shorter file fails here before the header and
    // trailer checks run on it.
    ASSERT_GE(gif.size(), 20u) << p.code;
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    // The GIF trailer byte is ';', so a truncated image fails this check.
    EXPECT_EQ(gif.back(), ';');
    // Every check looks at the English home page, which must carry each language's name as that
    // language writes it.
    EXPECT_NE(file("index_en.html").find(std::string("alt=\"") + p.alt + "\""), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/s/index_fr.html"));
  // Only the languages given to new get a page and a flag.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/s/res/img/lang_fr.gif"));
  EXPECT_NE(file("about_us/contact_us_es.html").find("Cómo encontrarnos."), std::string::npos);
}

TEST_F(StarterTest, OneLanguageShowsNoSelector) {
  ASSERT_EQ(runCli({"new", "s"}).rc, 0);
  ASSERT_EQ(runCli({"build", "s"}).rc, 0);
  EXPECT_EQ(file("index_en.html").find("lang_en.gif"), std::string::npos);
  EXPECT_EQ(runCli({"new", "t", "--lang", "XX"}).rc, 2);
  // An unknown language is refused before the site folder is made.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/t"));
}

// A link planted where the starter writes is never written through: a
// dangling one counts as a file already there, a folder link out of the
// site stops the site before anything lands outside.
TEST_F(StarterTest, LinksInTheWayAreNotWrittenThrough) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ + "/s/config/Webloom");
  // The link dangles: outside.txt does not exist, so writing through the link would create it.
  fs::create_symlink(dir_ + "/outside.txt", dir_ + "/s/config/Webloom/config.txt");
  Result a = runCli({"new", "s"});
  EXPECT_NE(a.rc, 0);
  EXPECT_NE(a.err.find("config.txt"), std::string::npos) << a.err;
  EXPECT_FALSE(fs::exists(dir_ + "/outside.txt"));

  fs::create_directories(dir_ + "/elsewhere");
  fs::create_directories(dir_ + "/t");
  // The templates folder of the new site is a link to a folder outside it.
  fs::create_directory_symlink(dir_ + "/elsewhere", dir_ + "/t/templates");
  Result b = runCli({"new", "t"});
  EXPECT_NE(b.rc, 0);
  EXPECT_NE(b.err.find("templates"), std::string::npos) << b.err;
  // Nothing was written through the folder link before new stopped.
  EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
}

// The mistakes a newcomer makes first: each is told on the terminal, and
// --strict makes a warning fail the run.
TEST_F(StarterTest, CommonMistakesAreToldAndStrictFailsOnThem) {
  const struct {
    const char* what;
    std::function<void(const std::string& site)> make;
    // 131 marks a hard failure, and 1 a warning that only --strict turns into a failure.
    int rc;            // of build --strict
    const char* said;  // on stderr
  } cases[] = {
      {"a missing dictionary",
       [](const std::string& s) { std::filesystem::remove(s + "/config/Webloom/Webloom_es.txt"); },
       1, "Webloom_es.txt is missing or empty"},
      {"a missing sub-page",
       [](const std::string& s) {
         wl::testing::spit(s + "/templates/frames/pages/default.sub.html", "[INCLUDE('nothere.sub.html')]\n");
       },
       1, "missing file nothere.sub.html"},
      {"an undefined macro",
       [](const std::string& s) {
         wl::testing::spit(s + "/templates/frames/pages/default.sub.html", "<p>[SITE_NAMES]</p>\n");
       },
       1, "undefined macro SITE_NAMES"},
      {"an unclosed directive",
       [](const std::string& s) {
         wl::testing::spit(s + "/templates/frames/pages/default.sub.html", "<p>[LANG('x'</p>\n");
       },
       1, "default.sub.html:1: [LANG('x'</p> (unclosed directive)"},
      {"a text that is not UTF-8",
       [](const std::string& s) {
         wl::testing::spit(s + "/templates/frames/texts/en/index_en.txt", "caf\xE9\n");
       },
       1, "index_en.txt: not UTF-8 at byte 3"},
      {"a missing dictionary entry",
       [](const std::string& s) {
         wl::testing::spit(s + "/config/Webloom/Webloom_en.txt", "Site_title=s\n");
       },
       1, "index_en.html: missing dictionary entry Menu"},
      {"a label used twice",
       [](const std::string& s) {
         wl::testing::spit(s + "/config/Webloom/Webloom.txt",
                           "index\r\nabout_us\r\n\tcontact_us\r\n\tcontact_us\r\nsitemap\r\n");
       },
       1, "Webloom.txt:4: label \"contact_us\" is used twice under one branch (first at "},
      {"a tree indented with spaces",
       [](const std::string& s) {
         wl::testing::spit(s + "/config/Webloom/Webloom.txt", "index\r\nabout_us\r\n    contact_us\r\n");
       },
       131, "Webloom.txt:3: indented with spaces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh two-language starter, so the damage from earlier cases does
    // not carry over.
    std::filesystem::remove_all(dir_ + "/s");
    ASSERT_EQ(runCli({"new", "s", "--lang", "EN,ES"}).rc, 0);
    c.make(dir_ + "/s");
    Result plain = runCli({"build", "s"});
    // Warnings and errors alike must reach stderr on a plain run.
    EXPECT_NE(plain.err.find(c.said), std::string::npos) << plain.err;
    if (c.rc == 1) {
      EXPECT_EQ(plain.rc, 0) << "a warning alone fails only a strict run";
    }
    Result strict = runCli({"build", "s", "--strict", "--overwrite"});
    EXPECT_EQ(strict.rc, c.rc) << strict.err;
  }
  // A tree saved with a byte-order mark builds as if it had none.
  std::filesystem::remove_all(dir_ + "/s");
  ASSERT_EQ(runCli({"new", "s"}).rc, 0);
  const std::string tree = dir_ + "/s/config/Webloom/Webloom.txt";
  // The UTF-8 byte-order mark EF BB BF is put in front of the tree's own text.
  wl::testing::spit(tree, "\xEF\xBB\xBF" + slurp(tree));
  Result bom = runCli({"build", "s", "--strict"});
  EXPECT_EQ(bom.rc, 0) << bom.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/s/index_en.html"));
}

TEST_F(StarterTest, SettingsRoundTripEveryField) {
  ASSERT_EQ(runCli({"new", "s"}).rc, 0);
  Result shown = runCli({"settings", "s"});
  ASSERT_EQ(shown.rc, 0) << shown.err;
  EXPECT_NE(shown.out.find("Languages:        EN\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("Overwrite:        on\n"), std::string::npos);
  EXPECT_NE(shown.out.find("Max pages:        no limit\n"), std::string::npos);
  EXPECT_NE(shown.out.find("Frame page:       main.html ("), std::string::npos);

  Result set = runCli({"settings", "s", "--languages", "fr,DE", "--overwrite", "off", "--window",
                       "1h", "--max-pages", "40", "--frame-page", "other.html"});
  ASSERT_EQ(set.rc, 0) << set.err;
  // The current language follows the languages when it is no longer one of them.
  EXPECT_EQ(recordNumbers(), "12,0,4,40,2");
  // The frame page is the first line of the record.
  EXPECT_EQ(file("config/Webloom/config.txt").substr(0, 12), "other.html\r\n");
  for (const char* row : {"Languages:        FR,DE\n", "Overwrite:        off\n",
                          "Time window:      1 Hour\n", "Max pages:        40\n",
                          "Current language: FR\n"})
    EXPECT_NE(set.out.find(row), std::string::npos) << row << set.out;

  ASSERT_EQ(runCli({"settings", "s", "--max-pages", "none", "--overwrite", "on"}).rc, 0);
  // Compared with the row before it, overwrite on turns the second field from 0 to 128, and "none"
  // turns the fourth from 40 to 65535.
  EXPECT_EQ(recordNumbers(), "12,128,4,65535,2");

  // A bad value changes nothing, not even the fields given rightly beside it.
  const std::vector<std::vector<const char*>> bad = {
      {"settings", "s", "--languages", "EN,XX"},
      {"settings", "s", "--overwrite", "yes"},
      {"settings", "s", "--window", "5min", "--overwrite", "off"},
      {"settings", "s", "--max-pages", "0"},
      {"settings", "s", "--colour", "red"},
      {"settings"},
  };
  for (const auto& args : bad) {
    Result r = runCli(args);
    EXPECT_EQ(r.rc, 2) << args.back();
    EXPECT_NE(r.err.find("webloom settings: "), std::string::npos) << r.err;
  }
  // The record is exactly what it was before the refused runs.
  EXPECT_EQ(recordNumbers(), "12,128,4,65535,2");
  EXPECT_NE(runCli({"settings", "nowhere"}).rc, 0);
}

}  // namespace
}  // namespace wl::cli
