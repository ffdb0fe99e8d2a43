// Two sites opened from their folders and built the way the front ends
// build them, at once on two threads, each in its own working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/workdir.h"
#include "services/htmlfn.h"
#include "services/ui.h"
#include "site/site.h"
#include "site/site_fixture.h"

namespace wl {
namespace {

class SiteApiThreadsTest : public testing::ServicesTest {
 protected:
  // Builds folder's site on a registered thread of its own, as a build window
  // does: its record's names are relative to its configuration folder.
  static void build(const std::string& folder, Code* code, std::string* why) {
    *code = _rtThreadRegister();
    if (*code) return;
    (void)_htmlFunctionsRegister();
    NullUi ui;
    Site site = Site::open(folder);
    BuildOptions o;
    o.overwrite = true;
    o.cache = false;
    o.jobs = 2;  // its languages poured on threads of their own too
    BuildReport r = site.status() ? BuildReport{} : buildSite(site, o, ui);
    *code = site.status() ? site.status() : r.code;
    *why = _errorDetailText().str();
    if (_ctx().folder != "") *code = 1;  // the build left its folder behind
    _rtThreadUnregister();
  }
};

TEST_F(SiteApiThreadsTest, TwoSitesBuildAtOnceAsEachAlone) {
  const std::string one = path("one"), two = path("two");
  ASSERT_EQ(createStarterSite(one, nullptr, 0b011), kOk);
  ASSERT_EQ(createStarterSite(two, nullptr, 0b101), kOk);
  _rtEnableThreads(true);
  Code codes[2];
  std::string whys[2];
  testing::SiteFiles sources[2], alone[2];
  const std::string* folders[2] = {&one, &two};
  for (int i = 0; i < 2; ++i) {
    sources[i] = testing::sitePages(*folders[i]);
    std::thread t(build, *folders[i], &codes[i], &whys[i]);
    t.join();
    ASSERT_EQ(codes[i], kOk) << whys[i];
    alone[i] = testing::sitePages(*folders[i], sources[i], true);
    ASSERT_GE(alone[i].size(), 10u);
  }
  ASSERT_NE(alone[0], alone[1]);
  for (int round = 0; round < 2; ++round) {
    std::thread a(build, one, &codes[0], &whys[0]), b(build, two, &codes[1], &whys[1]);
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(codes[i], kOk) << whys[i];
      EXPECT_EQ(testing::sitePages(*folders[i], sources[i], true), alone[i]) << round;
    }
  }
  _rtEnableThreads(false);
  // Nothing landed in the process's working folder.
  for (auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_TRUE(e.path() == one || e.path() == two || e.path() == dir_ + "/config") << e.path();
}

}  // namespace
}  // namespace wl
