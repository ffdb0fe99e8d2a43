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
#include "runtime/expr.h"
#include "runtime/html.h"
#include "runtime/page.h"
#include "runtime/sysbits.h"
#include "runtime/vars.h"
#include "services/htmlfn.h"
#include "services/program.h"
#include "services/test_support.h"
#include "services/ui.h"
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
framePath$='../../templates/frames'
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

// The site variables: the frames folder is the site's own choice (the
// build starts from another one), then extra.
std::string siteVars(const std::string& extra) {
  return "framePath$='../../templates/frames'\n" + extra;
}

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
    // Not the folder the site's variables choose.
    EXPECT_EQ(_varSetText("framePath$"_s, Str::of(folder + "/templates/unused")), kOk);
    SiteBuild in(_ui());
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
    spit(site_ + "/config/Webloom/WebloomVars.txt", siteVars("PHONE$='+00 1'\nn=0\n"));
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
  // A page that reads what page_init writes, a file named through the
  // environment and one the frames lookup finds: what changes them
  // changes no file the page read before.
  spit(frames + "about_us_contact_us.sub.html",
       "contact [READ$('%TEMP%/x.txt')]\n[INCLUDE('shadow.txt')]\n");
  spit(frames + "about_us_dated.sub.html", "dated [READ$('stamp.txt')]\n");
  spit(config + "stamp.txt", "none\n");
  for (const char* folder : {"templates/frames/a", "templates/frames/deep", "tmpA", "tmpB"})
    fs::create_directories(site_ + "/" + folder);
  spit(frames + "deep/shadow.txt", "deep\n");
  spit(site_ + "/tmpA/x.txt", "temp A\n");
  spit(site_ + "/tmpB/x.txt", "temp B\n");
  std::string temp = "tmpA";
  std::optional<testing::ScopedEnv> env;
  // Relative: each site (the copy too) reads its own.
  env.emplace("TMPDIR", "../../" + temp);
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
      {"a variable",
       [&] { spit(config + "WebloomVars.txt", siteVars("PHONE$='+00 " + std::to_string(++n) + "'\n")); }},
      {"a file found before an included one in the frames folder the site chose",
       [&] {
         if (fs::exists(frames + "a/shadow.txt"))
           fs::remove(frames + "a/shadow.txt");
         else
           bump(frames + "a/shadow.txt", "first ");
       }},
      {"the temporary folder",
       [&] {
         temp = temp == "tmpA" ? "tmpB" : "tmpA";
         env.emplace("TMPDIR", "../../" + temp);
       }},
      {"page_init writes what a page reads, or no more",
       [&] {
         // Every page is poured while it writes: it is taken away again.
         const std::string init = site_ + "/sdk/page_init.txt";
         fs::create_directories(site_ + "/sdk");
         if (fs::exists(init))
           fs::remove(init);
         else
           spit(init, "w=WRITE('stamp.txt';-2;_$(9;0)+'" + std::to_string(++n) + "')\n");
       }},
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
  // Every page left alone: the calling thread may be done before a worker
  // starts, and then pours the second language itself.
  EXPECT_EQ(stats_.kept, stats_.ahead);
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

TEST_F(BuildCacheTest, TheStateDigestSeesWhatModulesKeepForLaterPages) {
  std::string page;
  HtmlOutputScope into(&page);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"the last heading level", [] { (void)_htmlWord(hw::kH, 3); }},
      {"an element left open", [] { (void)_htmlOpen(hw::kDiv, HtmlElement{}); }},
      {"the element closed again", [] { (void)_htmlClose(-1); }},
      {"a SORT$ list", [] { (void)_exprText("SORT$('NEW';8;4)"_s); }},
  };
  for (const auto& [what, change] : changes) {
    const std::uint64_t before = _buildStateDigest();
    EXPECT_EQ(_buildStateDigest(), before) << what;
    change();
    EXPECT_NE(_buildStateDigest(), before) << what;
  }
}

TEST_F(BuildCacheTest, AnotherProgramFindsNothingToReuse) {
  // What the program is: its version and the build of its code.
  EXPECT_EQ(_programStamp().rfind(_programVersion(), 0), 0u);
  EXPECT_GT(_programStamp().size(), std::string(_programVersion()).size() + 1);
  const std::string file = path("build.cache"), page = path("page.html");
  spit(page, "page\n");
  {
    BuildCache cache;
    cache.open(file, 7, "webloom 1");
    cache.record(0, page, 1, 1, PourRecord{});
    ASSERT_EQ(cache.save(), kOk);
  }
  for (const auto& [program, entries] : {std::pair{"webloom 1", 1u}, std::pair{"webloom 2", 0u}}) {
    BuildCache cache;
    cache.open(file, 7, program);
    EXPECT_EQ(cache.loaded(), entries) << program;
  }
}

TEST_F(BuildCacheTest, APageAfterAPageInitThatWritesIsPouredAgain) {
  // page_init copies each page's own source into one file, which the pages
  // show: the file a page reads changes under the build, by no pour.
  const std::string config = site_ + "/config/Webloom/";
  spit(config + "Webloom.txt", "a\nb\n");
  spit(site_ + "/templates/frames/main.html", "[READ$('stamp.txt')]\n");
  spit(config + "stamp.txt", "");
  spit(config + "a.src", "one a");
  spit(config + "b.src", "one b");
  fs::create_directories(site_ + "/sdk");
  spit(site_ + "/sdk/page_init.txt", "w=WRITE('stamp.txt';-2;READ$(_$(9;3)+'.src'))\n");
  langMask_ = 0;
  expectSameAsFullPour("cold");
  expectSameAsFullPour("again");
  spit(config + "b.src", "two b");
  expectSameAsFullPour("b's source");
  EXPECT_NE(last_.files["b.html"].find("two b"), std::string::npos);
}

// Every page appends to a file of the site and shows what it holds: each
// sees what the pages before it in the serial order wrote, and no more.
TEST_F(BuildCacheTest, PagesSharingAFileGiveTheSerialPagesWhateverTheJobs) {
  std::string tree = "index\n";
  for (int k = 0; k < 70; ++k) tree += "p" + std::to_string(k) + "\n";
  spit(site_ + "/config/Webloom/Webloom.txt", tree);
  spit(site_ + "/templates/frames/main.html",
       "<p>[LANG_ID]</p>[WRITE('../../shared.txt';-1;_$(9;6)+_$(9;2)+' ')]\n"
       "<pre>[READ$('../../shared.txt')]</pre>\n");
  spit(site_ + "/shared.txt", "");
  langMask_ = 0b111;  // three languages: the middle one goes in halves
  const std::string fresh = path("fresh");
  fs::copy(site_, fresh, fs::copy_options::recursive);
  std::map<std::string, std::string> serial;
  for (int jobs : {1, 2, 3, 2}) {
    fs::remove_all(site_);
    fs::copy(fresh, site_, fs::copy_options::recursive);
    Result r = build(site_, false, true, jobs);
    ASSERT_EQ(r.code, kOk) << jobs;
    ASSERT_GT(r.files["shared.txt"].size(), 100u);
    if (serial.empty()) {
      serial = r.files;
      continue;
    }
    EXPECT_EQ(stats_.kept, 0) << jobs;  // every language was poured in turn
    for (const auto& [name, text] : serial) EXPECT_EQ(r.files[name], text) << jobs << " " << name;
    EXPECT_EQ(r.files.size(), serial.size()) << jobs;
  }
}

// Everything below folder: files with their bytes, folders as such.
std::map<std::string, std::string> everything(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = e.path().string().substr(folder.size() + 1);
    if (e.is_directory())
      out[rel + "/"] = "";
    else if (!rel.ends_with(BuildCache::kFileName))
      out[rel] = slurp(e.path().string());
  }
  return out;
}

TEST_F(BuildCacheTest, ABuildFailingOnItsFirstPageLeavesTheSameFilesWhateverTheJobs) {
  // The first page of the first language cannot be written; the others
  // could be, and a thread may have poured them ahead.
  std::string tree = "index\n";
  for (int k = 0; k < 40; ++k) tree += "f" + std::to_string(k) + "\n\tp" + std::to_string(k) + "\n";
  spit(site_ + "/config/Webloom/Webloom.txt", tree);
  fs::create_directories(site_ + "/index_en.html");
  langMask_ = 0b111;
  const std::string fresh = path("fresh");
  fs::copy(site_, fresh, fs::copy_options::recursive);
  std::map<std::string, std::string> serial;
  for (int jobs : {1, 2, 3}) {
    fs::remove_all(site_);
    fs::copy(fresh, site_, fs::copy_options::recursive);
    Result r = build(site_, true, true, jobs);
    EXPECT_EQ(r.code, kErrDenied) << jobs;
    EXPECT_EQ(r.counts.written, 0u) << jobs;
    const auto files = everything(site_);
    if (serial.empty()) {
      serial = files;
      EXPECT_EQ(serial.count("f0/"), 0u);
      continue;
    }
    EXPECT_EQ(files, serial) << jobs;
  }
}

}  // namespace
}  // namespace wl
