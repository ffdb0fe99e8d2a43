#include "serve/watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace wl::serve {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wl-watch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ + "/frames/pages");
    ASSERT_EQ(::pipe(stop_), 0);
  }
  void TearDown() override {
    ::close(stop_[0]);
    ::close(stop_[1]);
    fs::remove_all(dir_);
  }
  void write(const std::string& rel, const std::string& text = "x") {
    std::ofstream(dir_ + "/" + rel) << text;
  }
  std::string dir_;
  int stop_[2] = {-1, -1};
};

TEST_F(WatcherTest, ChangesBelowEveryFolderOnceTheyAreQuiet) {
  SourceWatcher w;
  w.counts = [](const std::string& p) { return p.find("_menu") == std::string::npos; };
  std::string why;
  ASSERT_TRUE(w.open({dir_ + "/frames", dir_ + "/missing"}, &why)) << why;
  EXPECT_EQ(w.folders(), 2u);
  std::vector<std::string> changed;

  // A burst of saves is one change; scratch files and files left out are not seen.
  write("frames/pages/a.sub.html");
  write("frames/pages/.a.sub.html.swp");
  write("frames/pages/a.sub.html~");
  write("frames/Webloom_menu_en.txt");
  write("frames/main.html");
  write("frames/main.html");
  ASSERT_TRUE(w.wait(stop_[0], milliseconds(100), &changed));
  EXPECT_EQ(changed, (std::vector<std::string>{dir_ + "/frames/pages/a.sub.html",
                                               dir_ + "/frames/main.html"}));

  // A folder made later is watched, and so are the folders copied into it.
  fs::create_directories(dir_ + "/frames/texts/es");
  changed.clear();
  ASSERT_TRUE(w.wait(stop_[0], milliseconds(100), &changed));
  write("frames/texts/es/index_es.txt");
  changed.clear();
  ASSERT_TRUE(w.wait(stop_[0], milliseconds(100), &changed));
  EXPECT_EQ(changed, std::vector<std::string>{dir_ + "/frames/texts/es/index_es.txt"});

  // A rename into place (an atomic save) counts; the stop pipe ends the wait.
  write("frames/.tmp");
  fs::rename(dir_ + "/frames/.tmp", dir_ + "/frames/pages/b.sub.html");
  changed.clear();
  ASSERT_TRUE(w.wait(stop_[0], milliseconds(100), &changed));
  EXPECT_EQ(changed, std::vector<std::string>{dir_ + "/frames/pages/b.sub.html"});

  // What an editor writes under a name of its own is told by the name the
  // user edited: renamed into place (sed -i), or made and removed again.
  write("frames/sedi1s9xW");
  fs::rename(dir_ + "/frames/sedi1s9xW", dir_ + "/frames/main.html");
  write("frames/pages/kate-swap");
  fs::remove(dir_ + "/frames/pages/kate-swap");
  changed.clear();
  ASSERT_TRUE(w.wait(stop_[0], milliseconds(100), &changed));
  EXPECT_EQ(changed, std::vector<std::string>{dir_ + "/frames/main.html"});

  // A change already known is waited on no longer than quiet.
  changed = {dir_ + "/frames/main.html"};
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.wait(stop_[0], milliseconds(50), &changed));
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1000));
  std::thread stopper([this] {
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_EQ(::write(stop_[1], "x", 1), 1);
  });
  EXPECT_FALSE(w.wait(stop_[0], milliseconds(100), &changed));
  stopper.join();
}

}  // namespace
}  // namespace wl::serve
