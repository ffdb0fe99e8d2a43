// A build that leaves pages alone on the cache's word must give what a full
// pour of the same sources gives: pages, menu files, type map, log, counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/sysbits.h"
#include "runtime/vars.h"
#include "services/htmlfn.h"
#include "services/test_support.h"
#include "site/build.h"
#include "site/build_cache.h"
#include "site/build_jobs.h"
#include "site/site_fixture.h"

namespace wl {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

constexpr const char* kSite = R"(-- config/Webloom/Webloom.txt --
index
about_us
	contact_us
	dated
news
tools
-- config/Webloom/WebloomVars.txt --
PHONE$='+00 1'
g$=''
-- config/Webloom/macros.txt --
SITE_NAME=Larch
-- config/Webloom/Webloom_en.txt --
Hello=Hello
-- config/Webloom/Webloom_es.txt --
Hello=Hola
-- templates/frames/main.html --
<title>[SITE_NAME] [LANG('Hello')]</title>
<p>[PHONE$] [LANG_ID]</p>
[INCLUDE]
<div>[TEXT]</div>
-- templates/frames/index.sub.html --
home [g$] [INCLUDE('inc.txt')]
-- templates/frames/tools.sub.html --
tools [SCRIPT('greet','x')]
-- templates/frames/scripts/greet.prx --
LOCALVARS a$
g$=a$+'0'

-- templates/frames/about_us.sub.html --
about
-- templates/frames/news.sub.html --
today [FN$DATE('';1)]
-- templates/frames/inc.txt --
included
-- templates/frames/texts/en/about_us_en.txt --
About text
-- templates/frames/texts/es/about_us_es.txt --
Texto
)";

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

struct Result {
  Code code = 0;
  BuildCounts counts;
  std::map<std::string, std::string> files;  // what the build writes, by relative path
};

class BuildCacheTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    site_ = path("site");
    testing::writeSiteFiles(site_, kSite);
  }

  // One build of folder in a fresh runtime, as one run of the program.
  Result build(const std::string& folder, bool cache, bool overwrite = true, int jobs = 1) {
    EXPECT_EQ(_rtStart(), kOk);
    EXPECT_EQ(_htmlFunctionsRegister(), kOk);
    _sysFlagSet(sys::kTrace, trace::kBare, true);  // no clock in the log
    const std::string config = folder + "/config/Webloom";
    fs::current_path(config);
    EXPECT_EQ(_varSetText("framePath$"_s, Str::of(folder + "/templates/frames")), kOk);
    SiteBuild in;
    in.framePage = folder + "/templates/frames/main.html";
    in.treeFile = "Webloom.txt";
    in.siteFolder = folder;
    in.configFolder = config;
    in.macros = _buildMacroList(Str::of(config + "/macros.txt")).str();
    in.langMask = langMask_;
    in.bits = _buildDecisionBits(overwrite, false, false, 0);
    in.minutes = _buildWindowMinutes(0);
    in.cache = cache;
    in.jobs = jobs;
    in.stats = &stats_;
    stats_ = LanguageRunStats{};
    Result r;
    r.code = _buildSite(in, nullptr, &r.counts);
    fs::current_path(dir_);
    for (auto& e : fs::recursive_directory_iterator(folder)) {
      std::string rel = e.path().string().substr(folder.size() + 1);
      if (!e.is_regular_file() || rel.starts_with("templates/") || rel.ends_with(".cache"))
        continue;
      if (rel.starts_with("config/") && !rel.ends_with(".log") && rel.find("_menu") == std::string::npos)
        continue;
      r.files[rel] = slurp(e.path().string());
    }
    return r;
  }

  // A cached build of the site (by jobs threads) against a full serial pour
  // of a copy of it as it stood before (outputs included, the cache left out).
  void expectSameAsFullPour(const std::string& step, int jobs = 1) {
    const std::string copy = path("copy");
    fs::remove_all(copy);
    fs::copy(site_, copy, fs::copy_options::recursive);
    fs::remove(copy + "/config/Webloom/" + BuildCache::kFileName);
    Result cached = build(site_, true, true, jobs);
    const LanguageRunStats stats = stats_;
    Result full = build(copy, false);
    stats_ = stats;
    SCOPED_TRACE(step + " (" + std::to_string(jobs) + " jobs)");
    EXPECT_EQ(cached.code, full.code);
    EXPECT_EQ(cached.counts.written, full.counts.written);
    EXPECT_EQ(cached.counts.avoids, full.counts.avoids);
    std::map<std::string, std::string> expected;
    for (auto& [name, text] : full.files) expected[name] = replaceAll(text, copy, site_);
    for (const auto& [name, text] : expected) EXPECT_EQ(cached.files[name], text) << name;
    EXPECT_EQ(cached.files.size(), expected.size());
    last_ = cached;
  }

  // A count page_init carries from page to page, shown by one sub-page: a
  // pass poured ahead starts from another count.
  void countPages(const std::string& subPage, const std::string& label) {
    spit(site_ + "/config/Webloom/WebloomVars.txt", "PHONE$='+00 1'\nn=0\n");
    fs::create_directories(site_ + "/sdk");
    spit(site_ + "/sdk/page_init.txt", "n=n+1\n");
    spit(site_ + "/templates/frames/" + subPage, label + " [n]\n");
  }

  std::string site_;
  Result last_;
  LanguageRunStats stats_;
  int langMask_ = 0b11;
};

TEST_F(BuildCacheTest, RandomEditsGiveWhatAFullPourGives) {
  const std::string config = site_ + "/config/Webloom/";
  const std::string frames = site_ + "/templates/frames/";
  int n = 0;
  auto bump = [&n](const std::string& file, const std::string& prefix) {
    spit(file, prefix + std::to_string(++n) + "\n");
  };
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"nothing", [] {}},
      {"a text", [&] { bump(frames + "texts/en/about_us_en.txt", "About "); }},
      {"a new text", [&] { bump(frames + "texts/es/news_es.txt", "Noticias "); }},
      {"a Markdown text (new, then edited)",
       [&] { bump(frames + "texts/en/news_en.md", "# News "); }},
      {"a Markdown text beside a plain one",
       [&] { bump(frames + "texts/es/about_us_es.md", "Texto *"); }},
      {"a sub-page", [&] { bump(frames + "about_us.sub.html", "about "); }},
      {"the frame page", [&] { bump(frames + "main.html", "[INCLUDE] frame "); }},
      {"an included file", [&] { bump(frames + "inc.txt", "inc "); }},
      {"a script that sets what later pages show",
       [&] {
         spit(frames + "scripts/greet.prx",
              "LOCALVARS a$\ng$=a$+'" + std::to_string(++n) + "'\n");
       }},
      {"a dictionary entry", [&] { bump(config + "Webloom_es.txt", "Hello=Hola "); }},
      {"a macro value", [&] { bump(config + "macros.txt", "SITE_NAME=Larch "); }},
      {"a variable", [&] { bump(config + "WebloomVars.txt", "PHONE$='+00 '+"); }},
      {"the tree",
       [&] {
         spit(config + "Webloom.txt", "index\nabout_us\n\tcontact_us\n\tdated\nnews\ntools\nx" +
                                          std::to_string(++n) + "\n");
       }},
      {"same bytes, new time",
       [&] {
         const std::string f = frames + "about_us.sub.html";
         fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(5));
       }},
      {"a page removed", [&] { fs::remove(site_ + "/about_us/contact_us_en.html"); }},
      {"a page edited by hand", [&] { bump(site_ + "/index_es.html", "hand "); }},
      {"a build with Overwrite off between", [&] { (void)build(site_, true, false); }},
      {"the cache damaged",
       [&] {
         const std::string f = config + BuildCache::kFileName;
         std::string bytes = slurp(f);
         if (!bytes.empty()) bytes[bytes.size() / 2] ^= 0x20;
         spit(f, bytes);
       }},
      {"the cache cut short",
       [&] {
         const std::string f = config + BuildCache::kFileName;
         spit(f, slurp(f).substr(0, 40));
       }},
  };
  expectSameAsFullPour("cold");
  // Each edit once against a cache that vouches for every page, then at
  // random, the rebuilds by one thread or by two (or three).
  int k = 0;
  for (const auto& [what, edit] : edits) {
    edit();
    expectSameAsFullPour(what, 1 + (k++ % 2));
  }
  std::mt19937 random(18);
  for (int step = 0; step < 12; ++step) {
    const auto& [what, edit] = edits[random() % edits.size()];
    edit();
    expectSameAsFullPour(std::to_string(step) + ": " + what, 1 + static_cast<int>(random() % 3));
    if (HasFailure()) break;
  }
}

TEST_F(BuildCacheTest, AnUnchangedSiteIsNotPouredAgainButTheDatedPageIs) {
  Result cold = build(site_, true);
  ASSERT_EQ(cold.code, kOk);
  EXPECT_EQ(cold.counts.reused, 0u);
  expectSameAsFullPour("no change");
  // Six pages in two languages; news uses the clock and tools runs a
  // script: they are poured each time.
  EXPECT_EQ(last_.counts.avoids, 12u);
  EXPECT_EQ(last_.counts.reused, 8u);
  Result again = build(site_, false);
  EXPECT_EQ(again.counts.reused, 0u);
}

TEST_F(BuildCacheTest, AnEnvironmentVariableAPageLooksUpIsAnInput) {
  spit(site_ + "/templates/frames/about_us.sub.html", "[WL_CACHE_TEST_NAME]\n");
  std::optional<testing::ScopedEnv> env;
  env.emplace("WL_CACHE_TEST_NAME", "one");
  expectSameAsFullPour("first");
  expectSameAsFullPour("again");
  EXPECT_EQ(last_.counts.reused, 8u);
  env.emplace("WL_CACHE_TEST_NAME", "two");
  expectSameAsFullPour("changed");
  EXPECT_EQ(last_.files["about_us/index_en.html"].find("two") != std::string::npos, true);
}

TEST_F(BuildCacheTest, LanguagesPouredAtOnceGiveWhatOneThreadGives) {
  // Without the script, whose run state outlives its page, the second
  // language poured by another thread is kept.
  spit(site_ + "/templates/frames/tools.sub.html", "tools\n");
  expectSameAsFullPour("cold", 2);
  EXPECT_EQ(stats_.ahead, 1);
  EXPECT_EQ(stats_.kept, 1);
  expectSameAsFullPour("again", 2);
  EXPECT_EQ(stats_.kept, 1);
  EXPECT_EQ(last_.counts.reused, 10u);
  // The language poured ahead started from another count: it is poured
  // again in turn.
  countPages("about_us.sub.html", "about");
  expectSameAsFullPour("a count", 2);
  EXPECT_EQ(stats_.ahead, 1);
  EXPECT_EQ(stats_.kept, 0);
  EXPECT_NE(last_.files["about_us/index_es.html"].find("about 8"), std::string::npos);
  // The script again: what it leaves behind is not foreseen either.
  spit(site_ + "/sdk/page_init.txt", "");
  spit(site_ + "/templates/frames/tools.sub.html", "tools [SCRIPT('greet','x')]\n");
  expectSameAsFullPour("a script", 2);
  EXPECT_EQ(stats_.kept, 0);
}

TEST_F(BuildCacheTest, AMiddleLanguageIsPouredInTwoHalvesByTwoThreads) {
  // Enough branches for a half each; a page of the second half shows the
  // menu file the first half writes, and FR has no dictionary.
  std::string tree = "index\n";
  for (int k = 0; k < 80; ++k) tree += "p" + std::to_string(k) + "\n";
  spit(site_ + "/config/Webloom/Webloom.txt", tree);
  spit(site_ + "/templates/frames/p75.sub.html", "menu [INCLUDE('Webloom_menu'+_$(9;2)+'.txt',,0)]\n");
  for (int mask : {0b01, 0b1101}) {
    langMask_ = mask;
    fs::remove(site_ + "/config/Webloom/" + BuildCache::kFileName);
    const std::string langs = std::to_string(mask);
    expectSameAsFullPour("cold " + langs, 2);
    // One language alone goes to two threads only in halves.
    EXPECT_GE(stats_.ahead, 1) << langs;
    EXPECT_EQ(stats_.kept, stats_.ahead) << langs;
    expectSameAsFullPour("again " + langs, 2);
    EXPECT_EQ(stats_.kept, stats_.ahead) << langs;
    EXPECT_NE(last_.files["p75_en.html"].find("p74_en.html"), std::string::npos) << langs;
    // Every entry kept as it was: the cache file is not written again.
    const std::string cache = site_ + "/config/Webloom/" + BuildCache::kFileName;
    const auto written = fs::last_write_time(cache);
    expectSameAsFullPour("once more " + langs, 2);
    EXPECT_EQ(fs::last_write_time(cache), written) << langs;
    spit(site_ + "/templates/frames/texts/en/p70_en.txt", "seventy " + langs + "\n");
    expectSameAsFullPour("a text of the second half " + langs, 2);
    EXPECT_NE(last_.files["p70_en.html"].find("seventy"), std::string::npos);
    EXPECT_NE(fs::last_write_time(cache), written) << langs;
  }
  // The second half started from another count: it is poured again in turn.
  langMask_ = 0b01;
  countPages("p79.sub.html", "count");
  expectSameAsFullPour("a count", 2);
  EXPECT_EQ(stats_.kept, 0);
  EXPECT_NE(last_.files["p79_en.html"].find("count 81"), std::string::npos);
}

}  // namespace
}  // namespace wl
