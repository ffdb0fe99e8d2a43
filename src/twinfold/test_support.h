// Test helpers of the twinfold tests: small folder trees with chosen
// modification times in a fresh temp folder.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <ctime>
#include <filesystem>
#include <string>

#include "services/test_support.h"
#include "twinfold/fileops.h"

namespace wl::testing {

class TwinTest : public ServicesTest {
 protected:
  // Yesterday at noon, local time: moments around it stay on one date and
  // lie in the past whatever the hour of the run.
  static std::time_t noon() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_mday -= 1;
    tm.tm_isdst = -1;
    tm.tm_hour = 12;
    tm.tm_min = tm.tm_sec = 0;
    return std::mktime(&tm);
  }
  // Writes the file (folders made) and sets its modification time to noon
  // plus ms milliseconds.
  void put(const std::string& rel, const std::string& text, long ms = 0) {
    std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    spit(p, text);
    touch(rel, ms);
  }
  // A small site in L: a page, a style sheet and a page in a subfolder.
  void putSmallSite() {
    put("L/index.html", "home", 0);
    put("L/a.css", "css", 0);
    put("L/sub/page.html", "page", 0);
  }
  void touch(const std::string& rel, long ms) {
    std::time_t base = noon();
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = base + ms / 1000;
    t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1000000L;
    ASSERT_EQ(utimensat(AT_FDCWD, path(rel).c_str(), t, 0), 0) << rel;
  }
  // Copies from to to in a child stopped by the file size limit half way;
  // the name of the temporary file it leaves in to's folder.
  std::string killedCopy(const std::string& from, const std::string& to) {
    pid_t child = fork();
    if (child == 0) {
      rlimit small{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &small);
      _exit(_fileCopy(path(from), path(to), syncflag::kNoCompare));
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::filesystem::path folder = std::filesystem::path(path(to)).parent_path();
    std::string prefix = "." + std::filesystem::path(to).filename().string() + ".";
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().starts_with(prefix)) return e.path().filename().string();
    return std::string();
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }
  std::string read(const std::string& rel) const { return slurp(path(rel)); }
  // Milliseconds of the file's modification time after noon.
  long mtimeMs(const std::string& rel) const {
    struct stat st;
    if (stat(path(rel).c_str(), &st) != 0) return -1;
    return (st.st_mtim.tv_sec - noon()) * 1000 + st.st_mtim.tv_nsec / 1000000;
  }
};

}  // namespace wl::testing
