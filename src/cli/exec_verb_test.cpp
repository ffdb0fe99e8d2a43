/*
 * Tests the exec and run verbs through the command line while standard output is captured to a
 * file, so the terminal text can be compared. Local runs check output and exit codes. A script run
 * checks that PRINT reaches the terminal, but inside a page reaches only the page. A remote run
 * against a test sshd checks that the password from the credentials file appears neither on any
 * process command line nor in the logs.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "cli/test_support.h"
#include "publish/credentials.h"
#include "publish/sshd_fixture.h"
#include "services/test_support.h"

namespace wl::cli {
namespace {

using testing::Result;
using wl::testing::slurp;

class ExecVerbTest : public testing::InTempFolder {
 protected:
  // The result of the command line and what it wrote to standard output.
  Result cli(std::vector<const char*> args, std::string* terminal) {
    testing::CapturedStdout capture(dir_ + "/stdout.txt");
    // Whatever is written while runCli runs is read back by take().
    Result r = testing::runCli(std::move(args));
    *terminal = capture.take();
    return r;
  }
};

TEST_F(ExecVerbTest, ALocalCommandGivesItsOutputAndExitCode) {
  std::string terminal;
  Result r = cli({"exec", "echo one=1; exit 3"}, &terminal);
  EXPECT_EQ(r.rc, 3) << r.err;
  EXPECT_EQ(terminal, "one=1\n");
  r = cli({"exec", "/nonexistent/tool"}, &terminal);
  // A program that does not exist ends with 172 and DEVICEIOERROR on err.
  EXPECT_EQ(r.rc, 172);
  EXPECT_NE(r.err.find("DEVICEIOERROR"), std::string::npos) << r.err;
  // An unknown option is a usage error, 2.
  EXPECT_EQ(cli({"exec", "true", "--bogus", "1"}, &terminal).rc, 2);
}

TEST_F(ExecVerbTest, ScriptsPrintToTheTerminalAndPagesGetWhatTheirScriptPrints) {
  std::ofstream("s.prx") << "PRINT 'Hello'\nLOCATE 2,3\nPRINT 'World'\n";
  std::string terminal;
  Result r = cli({"run", "s.prx"}, &terminal);
  EXPECT_EQ(r.rc, 0) << r.err;
  // LOCATE 2,3 gives a newline and two spaces, which puts World in column 3.
  EXPECT_EQ(terminal, "Hello\n  World");

  ASSERT_EQ(testing::runCli({"new", "shop"}).rc, 0);
  std::ofstream("shop/templates/frames/about_us.sub.html") << "<p>[SCRIPT('greet','you')]</p>\n";
  std::ofstream("shop/templates/frames/greet.prx")
      << "LOCALVARS WHO$\nPRINT 'Printed for '+WHO$\n";
  r = cli({"build", "shop"}, &terminal);
  ASSERT_EQ(r.rc, 0) << r.err << r.out;
  std::string page = slurp("shop/about_us/index_en.html");
  EXPECT_NE(page.find("<p>Printed for you</p>"), std::string::npos) << page;
  // The script's text goes into the page and none of it reaches the terminal.
  EXPECT_EQ(terminal.find("Printed"), std::string::npos);
}

// webloom exec against the test sshd, the password in the credentials file.
TEST_F(ExecVerbTest, ARemoteCommandRunsWithTheRememberedPasswordOnNoCommandLine) {
  wl::testing::SshdFixture server;
  std::string why = server.start();
  if (!why.empty()) {
    server.stop();
    GTEST_SKIP() << "no sshd: " << why;
  }
  const std::string machine = std::string(wl::testing::SshdFixture::kUser) + "@127.0.0.1";
  const std::string user = wl::testing::SshdFixture::kUser;
  // The password is stored scrambled and keyed by machine, and the file is made private with 0600.
  std::ofstream("credentials") << _credUserVar(machine) << "='" << user << "'\r\n"
                               << _credPasswordVar(machine) << "='"
                               << _credScramble(user, server.password) << "'\r\n";
  ::chmod("credentials", 0600);
  // Watches every command line while the command runs.
  std::atomic<bool> done{false}, plinkSeen{false}, passwordSeen{false};
  // Polls all command lines every 5 ms until done, to catch plink and any command line that
  // carries the password.
  std::thread watch([&] {
    while (!done) {
      for (const std::string& line : wl::testing::processCommandLines()) {
        if (line.find("plink") != std::string::npos) plinkSeen = true;
        if (line.find(server.password) != std::string::npos) passwordSeen = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::string request = machine + ",sleep 0.3; echo remote; exit 5";
  std::string port = std::to_string(server.port);
  std::string terminal;
  // The request's last part exits 5, and that becomes rc.
  Result r = cli({"exec", request.c_str(), "--hostkey", server.fingerprint.c_str(), "--port",
                  port.c_str()},
                 &terminal);
  done = true;
  watch.join();
  server.stop();
  EXPECT_EQ(r.rc, 5) << r.err << terminal;
  EXPECT_EQ(terminal, "remote\n");
  EXPECT_TRUE(plinkSeen);
  EXPECT_FALSE(passwordSeen);
  for (const char* f : {"plink.log", "plinklog.txt", "stdout.txt"})
    EXPECT_EQ(slurp(f).find(server.password), std::string::npos) << f;
  struct stat st {};
  ASSERT_EQ(::stat("credentials", &st), 0);
  // The run leaves the credentials file at mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace wl::cli
