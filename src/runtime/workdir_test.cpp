// Relative names are taken from the calling context's working folder.
#include "runtime/workdir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/context.h"
#include "runtime/file_replace.h"
#include "runtime/host.h"
#include "runtime/stack.h"
#include "runtime/test_support.h"

namespace wl {
namespace {

namespace fs = std::filesystem;

// Reads a file whole and byte for byte, so the checks see what really landed at an absolute path,
// whatever folder a context has.
std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh temporary tree with process, a and b folders, and the process sits in
// process, so any relative name that slips past a context's folder would land there.
class WorkFolderTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // mkdtemp fills the Xs in place, so the template must be a writable array, not a literal.
    char tmpl[] = "/tmp/wl-workdir-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ + "/process");
    fs::create_directories(dir_ + "/a");
    fs::create_directories(dir_ + "/b");
    std::error_code ec;
    old_ = fs::current_path(ec);  // "" when an earlier test removed it
    fs::current_path(dir_ + "/process");
  }
  void TearDown() override {
    std::error_code ec;
    // The process leaves dir_ before it is removed; "/" stands in when the old folder was already
    // gone, and ec keeps a failed change from stopping the removal.
    fs::current_path(old_.empty() ? fs::path("/") : old_, ec);
    fs::remove_all(dir_);
    RuntimeTest::TearDown();
  }
  std::string dir_;
  fs::path old_;
};

// The folder is set on the context directly, so /s/c need not exist; joining is plain text, so
// "../f" is kept, not folded.
TEST_F(WorkFolderTest, NamesAreTakenFromTheContextsFolderOnlyWhenItHasOne) {
  struct {
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {"", "a.txt", "a.txt"},  // the process's folder, left to the system
      {"", "/x/a.txt", "/x/a.txt"},
      {"/s/c", "a.txt", "/s/c/a.txt"},
      {"/s/c", "../f/a.txt", "/s/c/../f/a.txt"},
      {"/s/c", "/x/a.txt", "/x/a.txt"},
      {"/s/c", "", ""},  // an empty name stays an error for the system
      {"/", "a.txt", "/a.txt"},
  };
  for (const auto& c : cases) {
    _ctx().folder = c.folder;
    EXPECT_EQ(_rtPath(c.name), c.path) << c.folder << " + " << c.name;
    EXPECT_EQ(_rtFsPath(c.name), fs::path(c.path)) << c.folder << " + " << c.name;
  }
  // With no folder of its own the context reports the process's, which SetUp made dir_/process.
  _ctx().folder.clear();
  EXPECT_EQ(_rtFolder(), dir_ + "/process");
}

TEST_F(WorkFolderTest, AScopeEntersOnlyAFolderAndGivesTheOldOneBack) {
  {
    WorkingFolder here(dir_ + "/a");
    ASSERT_TRUE(here.ok());
    EXPECT_EQ(_rtFolder(), dir_ + "/a");
    {
      // Resolved from dir_/a and reported as its real path, dir_/b, not dir_/a/../b.
      WorkingFolder rel("../b");  // taken from the folder entered
      ASSERT_TRUE(rel.ok());
      EXPECT_EQ(_rtFolder(), dir_ + "/b");
      // A failed scope leaves the folder as the one around it set it.
      WorkingFolder none("missing");
      EXPECT_FALSE(none.ok());
      EXPECT_EQ(_rtFolder(), dir_ + "/b");
    }
    EXPECT_EQ(_rtFolder(), dir_ + "/a");
  }
  fs::create_directory_symlink(dir_ + "/a", dir_ + "/link");
  {
    WorkingFolder linked(dir_ + "/link");  // its real path, as the system reports it
    ASSERT_TRUE(linked.ok());
    EXPECT_EQ(_rtFolder(), dir_ + "/a");
  }
  // Every scope gave its folder back, and none of them moved the process.
  EXPECT_EQ(_ctx().folder, "");
  EXPECT_EQ(fs::current_path(), dir_ + "/process");  // the process never moved
}

TEST_F(WorkFolderTest, TwoContextsOnTwoThreadsWorkInTheirOwnFolders) {
  _rtEnableThreads(true);
  std::string real[2], listed[2], read[2];
  Code codes[2] = {1, 1};
  auto run = [&](int i) {
    // Registering gives this thread its own context; without one it stops before touching any
    // file.
    if ((codes[i] = _rtThreadRegister())) return;
    const std::string mine = dir_ + (i ? "/b" : "/a");
    _rtSetFolder(mine);
    // Releasing to the mark after each round keeps fifty rounds from growing the runtime stack.
    Mark m = _stackMark();
    const std::string text = i ? "B" : "A";
    for (int k = 0; k < 50 && !codes[i]; ++k) {
      codes[i] = _hostFileWrite("note.txt"_s, Str::of(text), -2);
      // The name passes through sub, made at 174 in both folders, and lands beside note.txt.
      if (!codes[i]) codes[i] = _fileReplace("sub/../page.html", text + text);
      _stackRelease(m);
    }
    Str r = _hostFileRead("note.txt"_s, 0, 100);
    read[i] = r.ok() ? r.str() : "?";
    Str l = _hostFileList("*.*"_s);
    listed[i] = l.ok() ? l.str() : "?";
    real[i] = _fileRealPath("page.html");
    _stackRelease(m);
    _rtThreadUnregister();
  };
  fs::create_directories(dir_ + "/a/sub");
  fs::create_directories(dir_ + "/b/sub");
  std::thread ta(run, 0), tb(run, 1);
  ta.join();
  tb.join();
  _rtEnableThreads(false);
  for (int i = 0; i < 2; ++i) {
    const std::string mine = dir_ + (i ? "/b" : "/a"), text = i ? "B" : "A";
    EXPECT_EQ(codes[i], kOk) << i;
    EXPECT_EQ(read[i], text);
    // The length is given because the literal holds a NUL between the two names.
    EXPECT_EQ(listed[i], std::string("note.txt\0page.html", 18));
    EXPECT_EQ(real[i], mine + "/page.html");
    EXPECT_EQ(slurp(mine + "/note.txt"), text);
    EXPECT_EQ(slurp(mine + "/page.html"), text + text);
  }
  // Nothing either thread wrote reached the process's folder.
  EXPECT_TRUE(fs::is_empty(dir_ + "/process"));
}

}  // namespace
}  // namespace wl
