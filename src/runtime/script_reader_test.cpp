/*
 * Checks LineReader against real files in a temporary folder: includes that take the place of
 * their line and tell their own file and line, text held in memory, the detail texts of failures,
 * files larger than one text and the include depth bound. Each test starts the runtime, because
 * the reader sets the error detail text through it. readAll turns every line into
 * "name:line:text", so one vector comparison checks both content and origin. The failure cases
 * also check that the reader never records a first error itself.
 */
#include "runtime/script_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"

namespace wl {
namespace {

class ScriptReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    // mkdtemp fills in the XXXXXX in place and returns null on failure.
    char tmpl[] = "/tmp/wl-reader-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    _rtClose();
  }

  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // Binary, so CR LF line ends reach the reader unchanged.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Every line as "file-name:line:text" (file names without the folder).
  std::vector<std::string> readAll(LineReader& r) {
    std::vector<std::string> out;
    SourceLine l;
    while (r.next(&l)) {
      std::string f = l.file.str();
      // rfind gives npos for a name without a folder, and npos + 1 is 0, so "mem" stays whole.
      f = f.substr(f.rfind('/') + 1);
      out.push_back(f + ":" + std::to_string(l.line) + ":" + l.text.str());
    }
    return out;
  }

  std::string dir_;
};

TEST_F(ScriptReaderTest, IncludesAreReplacedByTheirLinesWithTheirOrigin) {
  file("inc.prc", "I1\r\n#include\t" + dir_ + "/deep.prc\r\nI3");
  file("deep.prc", "D1\n");
  std::string main =
      file("main.prc", "M1\r\n#include\t" + dir_ + "/inc.prc  \r\n#include x.prc\n\nM5");
  LineReader r;
  ASSERT_EQ(r.open(Str::of(main)), 0);
  // "#include" with a blank instead of a TAB is an ordinary line (a remark to scripts).
  EXPECT_EQ(readAll(r), (std::vector<std::string>{"main.prc:1:M1", "inc.prc:1:I1", "deep.prc:1:D1",
                                                  "inc.prc:3:I3", "main.prc:3:#include x.prc",
                                                  "main.prc:4:", "main.prc:5:M5"}));
  EXPECT_EQ(r.status(), 0);
}

TEST_F(ScriptReaderTest, TextInMemoryReadsLikeAFile) {
  LineReader r;
  ASSERT_EQ(r.openText("mem"_s, "a\r\nb\n"_s), 0);
  EXPECT_EQ(readAll(r), (std::vector<std::string>{"mem:1:a", "mem:2:b"}));
}

TEST_F(ScriptReaderTest, FailuresNameTheFileAndLine) {
  std::string self = file("self.prc", "x\n#include\t" + dir_ + "/self.prc\n");
  std::string a = file("a.prc", "#include\t" + dir_ + "/b.prc\n");
  file("b.prc", "b\n#include\t" + dir_ + "/a.prc\n");
  std::string missing = file("m.prc", "1\n2\n#include\t" + dir_ + "/none.prc\n");
  struct {
    std::string path;
    Code code;
    std::string detail;
  } cases[] = {
      {self, kErrLoop, self + ":2: #include " + self + ": include cycle"},
      {a, kErrLoop, dir_ + "/b.prc:2: #include " + a + ": include cycle"},
      {missing, kErrFileNotFound, missing + ":3: #include " + dir_ + "/none.prc"},
      {dir_ + "/absent.prc", kErrFileNotFound, dir_ + "/absent.prc"},
  };
  for (auto& c : cases) {
    LineReader r;
    Code opened = r.open(Str::of(c.path));
    // When open fails its code is the result; otherwise reading to the end leaves the failure in
    // status().
    if (!opened) readAll(r);
    EXPECT_EQ(opened ? opened : r.status(), c.code) << c.path;
    EXPECT_EQ(_errorDetailText().str(), c.detail) << c.path;
    // The caller records the first error with its own source.
    EXPECT_EQ(_errorFirstCode(), 0);
  }
}

TEST_F(ScriptReaderTest, FilesLargerThanOneTextAreReadWhole) {
  // 5,000 lines of 30 bytes: past 65535 bytes, every line under it.
  std::string big;
  // 5000 lines of 30 bytes (24 x's, "line " and the newline) make 150000 bytes.
  for (int i = 0; i < 5000; ++i) big += "line " + std::string(24, 'x') + "\n";
  LineReader r;
  ASSERT_EQ(r.open(Str::of(file("big.txt", big))), 0);
  std::vector<std::string> lines = readAll(r);
  EXPECT_EQ(r.status(), 0);
  ASSERT_EQ(lines.size(), 5000u);
  EXPECT_EQ(lines.back(), "big.txt:5000:line " + std::string(24, 'x'));

  // One line that cannot be a text fails where it stands.
  std::string longLine = file("long.txt", "a\n" + std::string(kMaxText + 1, 'y') + "\nb\n");
  LineReader l;
  ASSERT_EQ(l.open(Str::of(longLine)), 0);
  EXPECT_EQ(readAll(l), std::vector<std::string>{"long.txt:1:a"});
  EXPECT_EQ(l.status(), kErrTooLong);
  EXPECT_EQ(_errorDetailText().str(), longLine + ":2: line longer than 65535 bytes");
}

TEST_F(ScriptReaderTest, IncludeDepthIsBounded) {
  // f0 includes f1 ... includes f17: one level more than allowed.
  int n = LineReader::kMaxIncludeDepth + 1;
  for (int i = 0; i <= n; ++i) {
    std::string body = "line" + std::to_string(i) + "\n";
    if (i < n) body += "#include\t" + dir_ + "/f" + std::to_string(i + 1) + ".prc\n";
    file("f" + std::to_string(i) + ".prc", body);
  }
  LineReader r;
  ASSERT_EQ(r.open(Str::of(dir_ + "/f0.prc")), 0);
  std::vector<std::string> lines = readAll(r);
  EXPECT_EQ(r.status(), kErrMemory);
  // f0 to f16 each give one line (17 lines), then f16's include of f17 fails.
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(n));
  EXPECT_NE(_errorDetailText().str().find("f16.prc:2: #include"), std::string::npos);
  EXPECT_NE(_errorDetailText().str().find("nested deeper than 16"), std::string::npos);
  // Exactly the allowed depth reads to the end.
  file("f16.prc", "line16\n");
  ASSERT_EQ(r.open(Str::of(dir_ + "/f0.prc")), 0);
  EXPECT_EQ(readAll(r).size(), static_cast<std::size_t>(n));
  EXPECT_EQ(r.status(), 0);
}

}  // namespace
}  // namespace wl
