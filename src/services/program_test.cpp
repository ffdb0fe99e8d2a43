#include "services/program.h"

#include <filesystem>
#include <string>

#include "services/test_support.h"

namespace wl {
namespace {

using ProgramTest = testing::ServicesTest;

// An installed copy takes its files from share/webloom beside bin; one that
// lacks a file there (or a build tree) takes the source tree's.
TEST_F(ProgramTest, ResourcesInstalledElseFromTheSourceTree) {
  namespace fs = std::filesystem;
  const std::string prefix = path("usr"), src = path("src");
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/share/webloom/lang");
  fs::create_directories(prefix + "/share/webloom/examples/demo-site");
  const std::string exe = prefix + "/bin/webloom";
  struct Case {
    Resource r;
    std::string want;
  } cases[] = {
      {Resource::kLang, prefix + "/share/webloom/lang"},
      {Resource::kDemoSite, prefix + "/share/webloom/examples/demo-site"},
      {Resource::kGuide, src + "/docs/guide"},  // not installed here
  };
  for (const Case& c : cases) EXPECT_EQ(_resourceFolder(c.r, exe, src), c.want);
  // A build tree: nothing installed beside the program.
  EXPECT_EQ(_resourceFolder(Resource::kLang, path("build/src/cli/webloom"), src),
            src + "/resources/lang");
  EXPECT_EQ(_resourceFolder(Resource::kDemoSite, "", src), src + "/examples/demo-site");
}

TEST_F(ProgramTest, TheRunningProgramFindsItsOwnFiles) {
  EXPECT_EQ(_programPath(), std::filesystem::canonical("/proc/self/exe").string());
  // The tests run from the build tree, so the source tree's texts are found.
  EXPECT_TRUE(std::filesystem::exists(_resourceFolder(Resource::kLang) + "/webloom_de.txt"));
  EXPECT_TRUE(std::filesystem::exists(_resourceFolder(Resource::kGuide) + "/index.html"));
  EXPECT_EQ(std::string(_programVersion()).rfind("webloom 0.", 0), 0u) << _programVersion();
}

}  // namespace
}  // namespace wl
