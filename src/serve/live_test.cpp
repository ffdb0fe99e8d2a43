// A preview's rebuild of one site while a build window builds another, at
// once in one process: each gives the pages it gives alone.
#include "serve/live.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/context.h"
#include "runtime/error.h"
#include "services/htmlfn.h"
#include "services/ui.h"
#include "site/site_fixture.h"

namespace wl::serve {
namespace {

namespace fs = std::filesystem;

class LiveRebuildTest : public wl::testing::ServicesTest {
 protected:
  struct Run {
    Code code = 1;
    std::string why, summary;
  };
  // On a registered thread of its own: a build of folder's site as the
  // build window runs it (its languages on two threads), or as the preview
  // rebuilds it.
  static void build(const std::string& folder, bool preview, Run* run) {
    if ((run->code = _rtThreadRegister())) return;
    (void)_htmlFunctionsRegister();
    NullUi ui;
    Site site = Site::open(folder);
    if ((run->code = site.status())) {
      run->why = _errorDetailText().str();
    } else if (preview) {
      std::ostringstream out;
      run->code = rebuildSite(site, ui, out).code;
      run->summary = out.str();
    } else {
      BuildOptions o;
      o.jobs = 2;
      run->code = buildSite(site, o, ui).code;
      run->why = _errorDetailText().str();
    }
    _rtThreadUnregister();
  }
};

TEST_F(LiveRebuildTest, APreviewRebuildsDuringABuildAsEachAlone) {
  const std::string alone = path("alone"), together = path("together");
  ASSERT_EQ(createStarterSite(alone + "/shop", nullptr, 0b011), kOk);
  ASSERT_EQ(createStarterSite(alone + "/news", nullptr, 0b110), kOk);
  fs::copy(alone, together, fs::copy_options::recursive);
  const auto shopSources = wl::testing::sitePages(alone + "/shop");
  const auto newsSources = wl::testing::sitePages(alone + "/news");
  _rtEnableThreads(true);
  Run shop, news;
  std::thread(build, alone + "/shop", false, &shop).join();
  std::thread(build, alone + "/news", true, &news).join();
  ASSERT_EQ(shop.code, kOk) << shop.why;
  ASSERT_EQ(news.code, kOk) << news.summary;

  Run shop2, news2;
  std::thread a(build, together + "/shop", false, &shop2);
  std::thread b(build, together + "/news", true, &news2);
  a.join();
  b.join();
  _rtEnableThreads(false);
  EXPECT_EQ(shop2.code, kOk) << shop2.why;
  EXPECT_EQ(news2.code, kOk) << news2.summary;
  EXPECT_NE(news2.summary.find("Written: 10,"), std::string::npos) << news2.summary;
  const auto shopPages = wl::testing::sitePages(alone + "/shop", shopSources);
  ASSERT_GE(shopPages.size(), 10u);
  EXPECT_EQ(wl::testing::sitePages(together + "/shop", shopSources), shopPages);
  EXPECT_EQ(wl::testing::sitePages(together + "/news", newsSources),
            wl::testing::sitePages(alone + "/news", newsSources));
}

}  // namespace
}  // namespace wl::serve
