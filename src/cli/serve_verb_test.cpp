// webloom serve run as a program: it is stopped by a signal, as Ctrl+C does.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/test_support.h"
#include "serve/test_support.h"

extern char** environ;

namespace wl::cli {
namespace {

namespace fs = std::filesystem;
using serve::testing::Client;
using serve::testing::curl;
using serve::testing::EventStream;
using namespace std::chrono_literals;

// The program with its output read as it comes.
class Program {
 public:
  // errFile: where its stderr goes ("": with its stdout).
  explicit Program(std::vector<std::string> args, const std::string& errFile = "") {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (errFile.empty())
      posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    else
      posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads until the output holds text (true), ends or the time runs out.
  bool waitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find(text, from_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    from_ = output_.find(text, from_) + text.size();
    return true;
  }
  // The exit status after sig, -1 when it did not end within limit.
  int stop(int sig, std::chrono::seconds limit) {
    ::kill(pid_, sig);
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    waitFor("\x01", std::chrono::seconds(1));  // the rest of the output
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  [[nodiscard]] const std::string& output() const { return output_; }
  [[nodiscard]] std::string url() const {
    std::size_t at = output_.find("http://127.0.0.1:");
    return at == std::string::npos ? std::string() : output_.substr(at, output_.find('\n', at) - at);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
  std::size_t from_ = 0;
};

class ServeVerbTest : public testing::InTempFolder {
 protected:
  void SetUp() override {
    InTempFolder::SetUp();
    if (HasFatalFailure()) return;
    site_ = dir_ + "/shop";
    ASSERT_EQ(testing::runCli({"new", "shop"}).rc, 0);
  }
  void write(const std::string& rel, const std::string& text) {
    std::ofstream(site_ + "/" + rel, std::ios::binary) << text;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(site_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string site_;
};

TEST_F(ServeVerbTest, AnEditRebuildsAndReloadsAndCtrlCStops) {
  Program serve({WEBLOOM_PROGRAM, "serve", site_, "--port", "0", "--no-open"});
  ASSERT_TRUE(serve.waitFor("Press Ctrl+C to stop")) << serve.output();
  const std::string url = serve.url();
  ASSERT_FALSE(url.empty()) << serve.output();
  EXPECT_NE(serve.output().find("Written: "), std::string::npos) << serve.output();  // the first build
  EXPECT_NE(curl(url).body.find("Welcome. This is the home page"), std::string::npos);

  EventStream events(url + "__webloom/events");
  ASSERT_TRUE(events.waitFor(": connected")) << events.seen();
  write("templates/frames/texts/en/about_us_en.txt", "Edited while served.\r\n");
  EXPECT_TRUE(events.waitFor("event: reload", std::chrono::seconds(10))) << events.seen();
  ASSERT_TRUE(serve.waitFor("Changed: " + fs::canonical(site_).string() +
                            "/templates/frames/texts/en/about_us_en.txt\n"))
      << serve.output();
  // One page of the five is new: the others are left as they were.
  EXPECT_TRUE(serve.waitFor("Written: 5, Avoids: 4 (")) << serve.output();
  EXPECT_NE(curl(url + "about_us/index_en.html").body.find("Edited while served."), std::string::npos);

  // A build that fails is told; the server goes on, and the next edit builds again.
  write("config/Webloom/config.txt", "main.html\r\nMissing.txt\r\nmacros.txt\r\n1,128,0,65535,0");
  ASSERT_TRUE(serve.waitFor("Build failed: ")) << serve.output();
  EXPECT_EQ(curl(url + "about_us/index_en.html").status, 200);
  write("config/Webloom/config.txt", "main.html\r\nWebloom.txt\r\nmacros.txt\r\n1,128,0,65535,0");
  ASSERT_TRUE(serve.waitFor("Written: ")) << serve.output();

  // Only the three edits were changes: what a build writes beside the
  // sources (log, cache, menu files) never starts another build.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(serve.stop(SIGINT, std::chrono::seconds(5)), 0) << serve.output();
  int changes = 0;
  for (std::size_t at = 0; (at = serve.output().find("Changed: ", at)) != std::string::npos; ++at) ++changes;
  EXPECT_EQ(changes, 3) << serve.output();
  EXPECT_NE(serve.output().find("Stopped\n"), std::string::npos) << serve.output();
  // The open stream was ended by the stop (curl would wait 30 s otherwise).
  auto closing = std::chrono::steady_clock::now();
  events.close();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
  EXPECT_EQ(curl(url).status, 0);
}

TEST_F(ServeVerbTest, EveryPublicFileIsWatchedAndFailuresAreShownNotReloaded) {
  const std::string errFile = dir_ + "/serve.err";
  Program serve({WEBLOOM_PROGRAM, "serve", site_, "--port", "0", "--no-open"}, errFile);
  ASSERT_TRUE(serve.waitFor("Press Ctrl+C to stop")) << serve.output();
  const std::string url = serve.url();
  const std::string real = fs::canonical(site_).string();
  EventStream events(url + "__webloom/events");
  ASSERT_TRUE(events.waitFor(": connected")) << events.seen();
  // The first build's pages were no change.
  EXPECT_FALSE(events.waitFor("event:", 300ms)) << events.seen();

  // A style sheet is swapped in place, built nothing.
  write("res/css/style.css", "body { color: teal }\n");
  ASSERT_TRUE(events.waitFor("event: css")) << events.seen();
  ASSERT_TRUE(events.waitFor("data: /res/css/style.css")) << events.seen();
  ASSERT_TRUE(serve.waitFor("Changed: " + real + "/res/css/style.css\n")) << serve.output();
  EXPECT_EQ(serve.output().find("Written: ", serve.output().find("Changed: ")), std::string::npos);
  // Any other public file reloads the page.
  fs::create_directories(site_ + "/res/img");
  write("res/img/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
  EXPECT_TRUE(events.waitFor("event: reload")) << events.seen();

  // Saved as sed -i saves: the console names the file edited.
  write("templates/frames/texts/en/sedi1s9xW", "Edited by sed.\r\n");
  fs::rename(site_ + "/templates/frames/texts/en/sedi1s9xW",
             site_ + "/templates/frames/texts/en/about_us_en.txt");
  ASSERT_TRUE(serve.waitFor("Changed: " + real + "/templates/frames/texts/en/about_us_en.txt\n"))
      << serve.output();
  EXPECT_TRUE(events.waitFor("event: reload")) << events.seen();
  EXPECT_EQ(serve.output().find("sedi1s9xW"), std::string::npos) << serve.output();

  // A failed build: on stderr and over the open page, no reload; the next good one reloads.
  const std::string config = read("config/Webloom/config.txt");
  write("config/Webloom/config.txt", "main.html\r\nMissing.txt\r\nmacros.txt\r\n1,128,0,65535,0");
  ASSERT_TRUE(events.waitFor("event: failed")) << events.seen();
  ASSERT_TRUE(events.waitFor("data: Build failed: ")) << events.seen();
  EXPECT_FALSE(events.waitFor("event: reload", 500ms)) << events.seen();
  std::ifstream errIn(errFile);
  const std::string err(std::istreambuf_iterator<char>(errIn), {});
  EXPECT_NE(err.find("Build failed: "), std::string::npos) << err;
  EXPECT_EQ(serve.output().find("Build failed"), std::string::npos) << serve.output();
  EventStream opened(url + "__webloom/events");
  EXPECT_TRUE(opened.waitFor("event: failed")) << opened.seen();
  write("config/Webloom/config.txt", config);
  EXPECT_TRUE(events.waitFor("event: reload")) << events.seen();
  EXPECT_EQ(serve.stop(SIGINT, std::chrono::seconds(5)), 0) << serve.output();
}

TEST_F(ServeVerbTest, BindListensOnTheAddressGiven) {
  Program serve({WEBLOOM_PROGRAM, "serve", site_, "--port", "0", "--no-open", "--bind", "127.0.0.2"});
  ASSERT_TRUE(serve.waitFor("Press Ctrl+C to stop")) << serve.output();
  const std::size_t at = serve.output().find("http://127.0.0.2:");
  ASSERT_NE(at, std::string::npos) << serve.output();
  const std::string url = serve.output().substr(at, serve.output().find('\n', at) - at);
  EXPECT_EQ(curl(url + "about_us/index_en.html").status, 200);
  // Loopback: nothing to warn of.
  EXPECT_EQ(serve.output().find("Warning"), std::string::npos) << serve.output();
  EXPECT_EQ(serve.stop(SIGINT, std::chrono::seconds(5)), 0) << serve.output();
  testing::Result r = testing::runCli({"serve", "shop", "--bind", "", "--no-open"});
  EXPECT_EQ(r.rc, 2) << r.err;
}

TEST_F(ServeVerbTest, OnlyThePublicFilesAreServed) {
  Program serve({WEBLOOM_PROGRAM, "serve", site_, "--port", "0", "--no-open"});
  ASSERT_TRUE(serve.waitFor("Press Ctrl+C to stop")) << serve.output();
  const std::string url = serve.url();
  // Saved by a publish with Remember after the preview started, and
  // reached under other names in the public part.
  write("config/Webloom/credentials", "NAME_USER$='me'\r\nNAME_PASSW$='secret'\r\n");
  fs::create_symlink("../../config/Webloom/credentials", site_ + "/res/css/pw.txt");
  fs::create_hard_link(site_ + "/config/Webloom/credentials", site_ + "/res/css/notes.txt");
  ASSERT_TRUE(fs::exists(site_ + "/config/Webloom/build.cache"));
  serve::testing::expectStatuses(url, {
      {"config/Webloom/credentials", 404}, {"res/css/pw.txt", 404},
      {"res/css/notes.txt", 404},          {"config/Webloom/config.txt", 404},
      {"config/Webloom/Webloom.txt", 404}, {"config/Webloom/Webloom.log", 404},
      {"config/Webloom/build.cache", 404}, {"config/", 404},
      {"templates/frames/main.html", 404}, {"templates/frames/index.sub.html", 404},
      {"sdk/page_init.txt", 404},          {"res/css/style.css", 200},
      {"about_us/index_en.html", 200},
  });
  EXPECT_EQ(serve.stop(SIGINT, std::chrono::seconds(5)), 0) << serve.output();
}

TEST_F(ServeVerbTest, SigtermDuringARebuildStopsWithinASecond) {
  // Enough pages for a rebuild that lasts a few seconds (their folders
  // made, as a first build in parallel may reach a page before its folder).
  std::string tree = read("config/Webloom/Webloom.txt");
  for (int g = 0; g < 16; ++g) {
    const std::string group = "g" + std::to_string(10 + g);
    tree += group + "\r\n";
    fs::create_directory(site_ + "/" + group);
    for (int p = 0; p < 90; ++p) {
      const std::string page = "p" + std::to_string(100 + p);
      tree += "\t" + page + "\r\n";
    }
  }
  write("config/Webloom/Webloom.txt", tree);
  Program serve({WEBLOOM_PROGRAM, "serve", site_, "--port", "0", "--no-open"});
  ASSERT_TRUE(serve.waitFor("Press Ctrl+C to stop", std::chrono::seconds(60))) << serve.output();
  const std::string url = serve.url();
  const std::string last = site_ + "/g25/p189_en.html";
  ASSERT_TRUE(fs::exists(last)) << serve.output();
  const auto built = fs::last_write_time(last);
  // An open page and a client halfway through its request.
  EventStream events(url + "__webloom/events");
  ASSERT_TRUE(events.waitFor(": connected")) << events.seen();
  Client slow(std::stoi(url.substr(17)));
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  // A new frame page: every page is built again.
  const auto before = fs::last_write_time(site_ + "/index_en.html");
  write("templates/frames/main.html", read("templates/frames/main.html") + "<!-- edited -->\r\n");
  ASSERT_TRUE(serve.waitFor("Changed: ")) << serve.output();
  for (auto until = std::chrono::steady_clock::now() + 10s;
       fs::last_write_time(site_ + "/index_en.html") == before && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(serve.stop(SIGTERM, std::chrono::seconds(5)), 0) << serve.output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << serve.output();
  EXPECT_NE(serve.output().find("Stopped\n"), std::string::npos) << serve.output();
  // The rebuild was cut short, not waited for.
  EXPECT_EQ(fs::last_write_time(last), built);
}

TEST_F(ServeVerbTest, BadPortsAndSites) {
  using testing::runCli;
  testing::Result r = runCli({"serve", "shop", "--port", "70000", "--no-open"});
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.err,
            "webloom serve: --port: '70000' is not a port (0 to 65535, 0 any free)\n"
            "Usage: webloom serve SITE [options]  (webloom serve --help)\n");
  r = runCli({"serve", "nowhere", "--no-open"});
  EXPECT_EQ(r.rc, 164);
  EXPECT_NE(r.err.find("not a site folder"), std::string::npos) << r.err;
  // A port in use: the second server does not start, and says why.
  Program first({WEBLOOM_PROGRAM, "serve", site_, "--port", "0", "--no-open"});
  ASSERT_TRUE(first.waitFor("Press Ctrl+C to stop")) << first.output();
  const std::string url = first.url();
  const std::string port = url.substr(17, url.size() - 18);
  r = runCli({"serve", "shop", "--port", port.c_str(), "--no-open"});
  EXPECT_EQ(r.rc, 163);
  EXPECT_EQ(r.err, "webloom serve: port " + port + " on 127.0.0.1 is in use (choose another with --port)\n");
  EXPECT_EQ(first.stop(SIGTERM, std::chrono::seconds(5)), 0) << first.output();
}

}  // namespace
}  // namespace wl::cli
