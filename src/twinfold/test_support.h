// Test helpers of the twinfold tests: small folder trees with chosen
// modification times in a fresh temp folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "services/test_support.h"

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
  void touch(const std::string& rel, long ms) {
    std::time_t base = noon();
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = base + ms / 1000;
    t[0].tv_nsec = t[1].tv_nsec = (ms % 1000) * 1000000L;
    ASSERT_EQ(utimensat(AT_FDCWD, path(rel).c_str(), t, 0), 0) << rel;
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
