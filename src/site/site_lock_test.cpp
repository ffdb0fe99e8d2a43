// A build waits while another program builds the same site.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/error.h"
#include "services/htmlfn.h"
#include "services/test_support.h"
#include "services/ui.h"
#include "site/site.h"

namespace wl {
namespace {

class SiteLockTest : public testing::ServicesTest {};

TEST_F(SiteLockTest, ABuildWaitsForTheOtherBuildOfTheSite) {
  ASSERT_EQ(_htmlFunctionsRegister(), kOk);
  const std::string folder = path("site");
  ASSERT_EQ(createStarterSite(folder), kOk);
  Site site = Site::open(folder);
  ASSERT_EQ(site.status(), kOk);

  // The other program: holds the site's lock for a while, then ends.
  int other = ::open(site.configFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // The exclusive flock on the configuration folder stands for the other program's build. Only the
  // thread's close after kHeld releases it.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  constexpr auto kHeld = std::chrono::milliseconds(300);
  std::thread ends([&] {
    std::this_thread::sleep_for(kHeld);
    ::close(other);
  });

  NullUi ui;
  const auto start = std::chrono::steady_clock::now();
  BuildReport r = buildSite(site, BuildOptions{}, ui);
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the checks, so the descriptor is closed and the lambda's reference to other has
  // ended before the test returns.
  ends.join();
  EXPECT_EQ(r.code, kOk) << (r.failed.empty() ? std::string() : r.failed[0].reason)
                         << _errorDetailText().str();
  EXPECT_GT(r.written, 0u);
  // The clock started while the lock was held. A build that waited for the lock therefore takes at
  // least kHeld.
  EXPECT_GE(took, kHeld);
}

}  // namespace
}  // namespace wl
