/*
 * Tests the scan verb through the command line on a two-page site that SetUp writes into a
 * temporary folder, with one external link and one link to a missing page. The exit code is 1
 * while anything is broken and 0 once the missing page exists. A scan writes its START to
 * scancfg.txt, and a later scan without START is checked against it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/test_support.h"
#include "services/test_support.h"

namespace wl::cli {
namespace {

using testing::Result;
using testing::runCli;
using wl::testing::slurp;
using wl::testing::spit;

class ScanVerbTest : public testing::InTempFolder {
 protected:
  void SetUp() override {
    InTempFolder::SetUp();
    // Stops when the temporary folder could not be set up, so no files are written elsewhere.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("site/sub");
    spit("site/index.html", "<a href=\"sub/a.html\"> <a href=\"https://example.org/\">\n");
    spit("site/sub/a.html", "<a href=\"/index.html\"> <a href=\"gone.html\">\n");
  }
};

TEST_F(ScanVerbTest, TheExitCodeSaysWhetherALinkIsBroken) {
  Result r = runCli({"scan", "site/index.html"});
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.out.find("Broken Link: gone.html called from sub/a.html"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Scanned Pages:2, Broken Links:1, Externs:1, Broken Resources:0, Fails:0\n"),
            std::string::npos);
  EXPECT_NE(slurp("htmllog.html").find("https://example.org/"), std::string::npos);
  EXPECT_EQ(slurp("scancfg.txt"), "site/index.html");

  // With the missing page created nothing is broken, so the exit code turns to 0; --verbose adds
  // the scanned page names to the output.
  spit("site/sub/gone.html", "");
  r = runCli({"scan", "site/index.html", "--verbose"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\ngone.html\n"), std::string::npos) << r.out;
}

TEST_F(ScanVerbTest, WithoutStartTheLastOneIsScannedFromWhereItWasGiven) {
  spit("site/sub/gone.html", "<img src=\"flag.png\">");
  std::filesystem::current_path("site");
  Result r = runCli({"scan", "./index.html"});
  EXPECT_EQ(r.rc, 1) << r.out << r.err;  // the missing image
  EXPECT_NE(r.out.find("Broken Resource: flag.png called from gone.html"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Scanned Pages:3, Broken Links:0"), std::string::npos) << r.out;
  r = runCli({"scan", "--links-only"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Scanned Pages:3, Broken Links:0"), std::string::npos) << r.out;
  std::filesystem::current_path("..");
  r = runCli({"scan", "--exclude", "gone"});
  EXPECT_EQ(r.rc, 163);
  EXPECT_NE(r.err.find("scancfg.txt"), std::string::npos) << r.err;
}

TEST_F(ScanVerbTest, BadArgumentsAreRefused) {
  EXPECT_EQ(runCli({"scan", "site/nope.html"}).rc, 164);
  EXPECT_NE(runCli({"scan", "a", "b"}).rc, 0);
  EXPECT_NE(runCli({"scan", "site/index.html", "--bogus"}).rc, 0);
}

}  // namespace
}  // namespace wl::cli
