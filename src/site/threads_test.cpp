// Two runtime contexts on two threads build two sites at once, each
// pouring its two languages on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/script.h"
#include "runtime/vars.h"
#include "services/htmlfn.h"
#include "services/test_support.h"
#include "services/ui.h"
#include "site/build.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

struct Site {
  std::string folder, tree, frame, sub;
  std::string script = {};  // scripts/say.prx when given
};

// PRINT as the application's console module does it: into the print hook
// when one is installed (a page's script), else onto the console.
std::atomic<int> g_consolePrints{0};
bool knowsPrint(int number) { return number == 34; }
[[nodiscard]] Code print(const ScriptCommand& c) {
  if (auto hook = _hookAs<hook::PrintFn>(hook::kPrint))
    return hook(c.count > 0 && c.operands[0].text ? c.operands[0].value : Str());
  ++g_consolePrints;
  return kOk;
}
const ScriptModule kPrintModule{"print", knowsPrint, print};

class SiteThreadsTest : public testing::ServicesTest {
 protected:
  void make(const Site& s) {
    namespace fs = std::filesystem;
    fs::create_directories(s.folder + "/config/Webloom");
    fs::create_directories(s.folder + "/templates/frames");
    spit(s.folder + "/config/Webloom/Webloom.txt", s.tree);
    spit(s.folder + "/templates/frames/main.html", s.frame);
    spit(s.folder + "/templates/frames/index.sub.html", s.sub);
    if (!s.script.empty()) {
      fs::create_directories(s.folder + "/templates/frames/scripts");
      spit(s.folder + "/templates/frames/scripts/say.prx", s.script);
    }
  }

  // Builds the site in the calling thread's context, with absolute paths only:
  // the two builds cannot share a working folder.
  [[nodiscard]] static Code build(const Site& s) {
    // 124: already registered by an earlier build in this context.
    if (Code c = _htmlFunctionsRegister(); c && c != kErrUndef) return c;
    std::string frames = s.folder + "/templates/frames";
    if (Code c = _varSetText("framePath$"_s, Str::of(frames))) return c;
    SiteBuild in(_ui());
    in.framePage = frames + "/main.html";
    in.treeFile = s.folder + "/config/Webloom/Webloom.txt";
    in.siteFolder = s.folder;
    in.configFolder = s.folder + "/config/Webloom";
    in.langMask = 0b11;
    in.bits = _buildDecisionBits(true, false, false, 0);
    in.minutes = _buildWindowMinutes(0);
    in.cache = true;  // each thread records its own pours
    in.jobs = 2;      // and pours its second language on a thread of its own
    BuildCounts counts;
    return _buildSite(in, nullptr, &counts);
  }

  // Builds a and b at once, each on a thread of its own.
  static void buildBoth(const Site& a, const Site& b) {
    Code codes[2] = {1, 1};
    std::string details[2];
    auto run = [&](int i, const Site& s) {
      codes[i] = _rtThreadRegister();
      if (codes[i] == kOk) codes[i] = build(s);
      details[i] = _errorDetailText().str();
      _rtThreadUnregister();
    };
    std::thread ta(run, 0, std::cref(a)), tb(run, 1, std::cref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(codes[0], kOk) << details[0];
    EXPECT_EQ(codes[1], kOk) << details[1];
  }

  // The pages below the site folder and their text; removes them when asked.
  static std::map<std::string, std::string> pages(const Site& s, bool remove) {
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(s.folder)) {
      std::string rel = e.path().string().substr(s.folder.size() + 1);
      if (!e.is_regular_file() || rel.rfind("config/", 0) == 0 || rel.rfind("templates/", 0) == 0)
        continue;
      out[rel] = slurp(e.path().string());
    }
    if (remove) {
      for (auto& [rel, text] : out) std::filesystem::remove(s.folder + "/" + rel);
    }
    return out;
  }
};

TEST_F(SiteThreadsTest, TwoSitesBuildAtOnceAsEachAlone) {
  const Site a{path("a"), "index\r\nabout_us\r\n\tcontact_us\r\n",
               "<p>[LANG_ID] A</p>\n[INCLUDE]\n", "home of a\n"};
  const Site b{path("b"), "index\r\nnews\r\n\tweather\r\n\tsport\r\n",
               "<div>[LANG_ID] B</div>\n[INCLUDE]\n", "home of b\n"};
  make(a);
  make(b);
  ASSERT_EQ(build(a), kOk) << _errorDetailText().str();
  ASSERT_EQ(build(b), kOk) << _errorDetailText().str();
  const auto aloneA = pages(a, true), aloneB = pages(b, true);
  ASSERT_GE(aloneA.size(), 3u);
  ASSERT_GE(aloneB.size(), 4u);
  ASSERT_NE(aloneA, aloneB);

  _rtEnableThreads(true);
  // Twice: the second round leaves its pages alone on the caches' word.
  for (int round = 0; round < 2; ++round) {
    buildBoth(a, b);
    EXPECT_EQ(pages(a, false), aloneA);
    EXPECT_EQ(pages(b, false), aloneB);
  }
  _rtEnableThreads(false);
}

TEST_F(SiteThreadsTest, ScriptsOfTwoBuildsPrintIntoTheirOwnPages) {
  // Every page runs a script that PRINTs; two builds at once must each get
  // their own prints, none on the console, and leave no hook behind.
  _scriptInstall();
  ASSERT_EQ(_scriptModuleAdd(&kPrintModule), kOk);
  std::string tree = "index\n";
  for (int k = 0; k < 40; ++k) tree += "p" + std::to_string(k) + "\n";
  const std::string frame = "<p>[LANG_ID]</p>\n[SCRIPT('say')]\n";
  const Site a{path("a"), tree, frame, "home\n", "PRINT 'A:'+_$(9;0)\n"};
  const Site b{path("b"), tree, frame, "home\n", "PRINT 'B:'+_$(9;0)\n"};
  make(a);
  make(b);
  _rtEnableThreads(true);
  for (int round = 0; round < 3; ++round) {
    (void)pages(a, true);
    (void)pages(b, true);
    buildBoth(a, b);
    for (const auto& [site, mark] : {std::pair{&a, "A:"}, std::pair{&b, "B:"}}) {
      int html = 0;
      for (const auto& [rel, text] : pages(*site, false)) {
        if (!rel.ends_with(".html")) continue;
        ++html;
        std::string label = rel.substr(0, rel.find('_'));
        EXPECT_NE(text.find(mark + label), std::string::npos) << rel << ": " << text;
      }
      EXPECT_EQ(html, 82);
    }
    EXPECT_EQ(g_consolePrints.load(), 0);
    EXPECT_EQ(_hookGet(hook::kPrint), nullptr);
    if (HasFailure()) break;
  }
  _rtEnableThreads(false);
  _scriptModuleRemove(&kPrintModule);
}

}  // namespace
}  // namespace wl
