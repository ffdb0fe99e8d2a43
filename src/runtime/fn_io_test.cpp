/*
 * Tests the file, script, macro and environment functions by evaluating expressions in a fresh
 * runtime with a temporary folder. SetUp starts the runtime and function library and creates the
 * folder. TearDown removes the host and both hooks before closing the runtime, so no test's fakes
 * reach the next test. Expressions name the folder with "@", which at() replaces. Results are
 * compared as evalText gives them: text errors show as "#code", numeric statuses as bare digits,
 * and a zero number as empty text.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/hooks.h"
#include "runtime/host.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "runtime/test_support.h"

namespace wl {
namespace {

// Reads the whole file as binary.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FnIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_EQ(_rtStart(), kOk);
    _fnStart();
    // mkdtemp fills in the X's in place, so t holds the folder name afterwards.
    char t[] = "/tmp/wl-fn-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    _hostSet(nullptr);
    _hookSet(hook::kScriptRun, nullptr);
    _hookSet(hook::kMacroExpand, nullptr);
    _rtClose();
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static void spit(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string eval(const std::string& e) { return testing::evalText(e); }
  // The expression with every «@» replaced by the temp folder.
  std::string at(std::string e) const {
    // Replaces each "@" in turn until none is left.
    for (std::size_t p; (p = e.find('@')) != std::string::npos;) e.replace(p, 1, dir_);
    return e;
  }

  std::string dir_;
};

// -2 writes, -1 appends and 0 overwrites from the first byte, so "hello", "!" and "J" leave
// "Jello!". Writing at offset 3 in a new file gives a length of 4.
TEST_F(FnIoTest, WriteAndReadAtOffsets) {
  const struct {
    const char* expr;
    const char* want;
  } cases[] = {
      {"WRITE('@/f.txt';-2;'hello')", ""}, {"READ$('@/f.txt')", "hello"},
      {"WRITE('@/f.txt';-1;'!')", ""},     {"WRITE('@/f.txt';0;'J')", ""},
      {"READ$('@/f.txt')", "Jello!"},      {"READ$('@/f.txt';1;3)", "ell"},
      {"READ$('@/f.txt';4)", "o!"},        {"FN#FLEN('@/f.txt')", "6"},
      {"FN#FLEN('@')", ""},                {"FN#FLEN('@/none')", ""},
      {"READ$('@/none')", "#164"},         {"READ$('')", "#163"},
      {"READ$('@/f.txt';-1)", "#163"},     {"WRITE('@/f.txt';-4;'x')", "163"},
      {"WRITE('@/g.txt';3;'x');FN#FLEN('@/g.txt')", "4"},
      {"WRITE('@/f.txt';0;5)", "#128"},
  };
  // Each failure message names its expression.
  for (const auto& c : cases) EXPECT_EQ(eval(at(c.expr)), c.want) << c.expr;
}

TEST_F(FnIoTest, FoldersAndWildcardsList) {
  for (const char* n : {"b.txt", "a.txt", "c.log"}) spit(path(n), "x");
  // Only names matching the pattern are listed, without dot entries; a pattern with no match gives
  // #164.
  EXPECT_EQ(eval(at("READ$('@/*.txt')")), "a.txt,b.txt");
  EXPECT_EQ(eval(at("READ$('@')")), "a.txt,b.txt,c.log");
  EXPECT_EQ(eval(at("READ$('@/?.log')")), "c.log");
  EXPECT_EQ(eval(at("READ$('@/*.none')")), "#164");
}

TEST_F(FnIoTest, SavedVariablesRunAgainThroughExec) {
  // -3 saves the named variables as assignments, and running the file with EXEC$ restores them.
  EXPECT_EQ(eval(at("A$='x';N#=2.5;WRITE('@/vars.txt';-3;'A$,N#')")), "");
  EXPECT_EQ(slurp(path("vars.txt")), "A$='x';N#=2.5");
  EXPECT_EQ(eval(at("A$='y';EXEC$('@/vars.txt');A$")), "x");
  spit(path("bad.txt"), "C=1+'a'\n");
  EXPECT_EQ(eval(at("EXEC$('@/bad.txt')")), "#128");
  // A statements file that runs itself ends with a clear code.
  spit(path("self.txt"), at("EXEC$('@/self.txt')\n"));
  EXPECT_EQ(eval(at("EXEC$('@/self.txt')")), "#145");
  // A file whose save runs it again and which runs itself as well branches
  // at each level; the count of runs is bounded, not only their depth.
  spit(path("fork.txt"), at("A$='x';WRITE('@/fork.txt';-3;'A$');EXEC$('@/fork.txt')\n"));
  EXPECT_EQ(eval(at("EXEC$('@/fork.txt')")), "#129");
}

TEST_F(FnIoTest, SavedStatementsKeepTheirModeAndLinks) {
  spit(path("real.txt"), "B$='old'\n");
  ::chmod(path("real.txt").c_str(), 0600);
  std::filesystem::create_symlink("real.txt", path("vars.txt"));
  // The save goes through the link. The link remains, the target holds the new assignment merged
  // before its old line, and it keeps mode 0600.
  EXPECT_EQ(eval(at("A$='x';WRITE('@/vars.txt';-3;'A$')")), "");
  EXPECT_TRUE(std::filesystem::is_symlink(path("vars.txt")));
  EXPECT_EQ(slurp(path("real.txt")), "A$='x';B$='old'");
  EXPECT_EQ(std::filesystem::status(path("real.txt")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(FnIoTest, ANulInAFileNameIsAnError) {
  spit(path("a"), "secret");
  // All three functions refuse the NUL with 163 instead of cutting the name to "a", whose contents
  // stay unchanged.
  EXPECT_EQ(eval(at("READ$('@/a'+FN$CHRS(0)+'.txt')")), "#163");
  EXPECT_EQ(eval(at("WRITE('@/a'+FN$CHRS(0)+'.txt';-2;'x')")), "163");
  EXPECT_EQ(eval(at("EXEC$('@/a'+FN$CHRS(0)+'.txt')")), "#163");
  EXPECT_EQ(slurp(path("a")), "secret");
}

TEST_F(FnIoTest, AFifoIsRefusedNotWaitedOn) {
  ASSERT_EQ(::mkfifo(path("fifo.txt").c_str(), 0644), 0);
  testing::NeverHangs guard(path("fifo.txt"));
  // READ$ and EXEC$ give #175 as text; WRITE gives 175 as a number.
  EXPECT_EQ(eval(at("READ$('@/fifo.txt')")), "#175");
  EXPECT_EQ(eval(at("EXEC$('@/fifo.txt')")), "#175");
  EXPECT_EQ(eval(at("WRITE('@/fifo.txt';-2;'x')")), "175");
}

std::vector<std::string> g_calls;
// Records each call as proc|file|flags and leaves "result" on table 30, as a script run would.
[[nodiscard]] Code fakeRun(Str proc, Str file, int flags) {
  g_calls.push_back(proc.str() + "|" + file.str() + "|" + std::to_string(flags));
  return _tabPush(30, "result"_s);
}

TEST_F(FnIoTest, ProceduresRunThroughTheScriptHook) {
  // Without the hook, EXEC$ fails with #148.
  EXPECT_EQ(eval("EXEC$('proc')"), "#148");
  _hookSet(hook::kScriptRun, reinterpret_cast<HookFn>(fakeRun));
  g_calls.clear();
  // This entry must survive, because each EXEC$ pops only the result its own run pushed.
  EXPECT_EQ(_tabPush(30, "below"_s), kOk);
  EXPECT_EQ(eval("EXEC$('proc';'lib.prc')"), "result");
  // "x.prc" has an extension, but a file is also given, so it still goes to the hook.
  EXPECT_EQ(eval("EXEC$('x.prc';'lib.prc')"), "result");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"proc|lib.prc|2", "x.prc|lib.prc|2"}));
  EXPECT_EQ(_tabCount(30), 1u);
  EXPECT_EQ(_tabTop(30).view(), "below");
}

int g_flags = -1;
std::string g_macros;
// Records flags and macros and returns the text unchanged.
Str fakeExpand(Str text, int flags, Str macros) {
  g_flags = flags;
  g_macros = macros.str();
  return _strCopy(text);
}

TEST_F(FnIoTest, MacrosExpandThroughTheMacroHook) {
  EXPECT_EQ(eval("MACRO$('a')"), "#148");
  _hookSet(hook::kMacroExpand, reinterpret_cast<HookFn>(fakeExpand));
  EXPECT_EQ(eval("MACRO$('a';4)"), "a");
  EXPECT_EQ(g_flags, 4);
  EXPECT_EQ(eval("MACRO$('a';4;'m=1')"), "a");
  EXPECT_EQ(g_flags, 21);
  EXPECT_EQ(g_macros, "m=1");
  // Bit 8 evaluates the trimmed expansion, so " 1+2 " gives 3.
  EXPECT_EQ(eval("MACRO$(' 1+2 ';8)"), "3");
}

TEST_F(FnIoTest, EnvironmentOptionsAndTableEntries) {
  setenv("WL_FN_TEST", "v", 1);
  EXPECT_EQ(eval("ENVRON$('WL_FN_TEST')"), "v");
  // Command-line options match their name regardless of case ("apname") and accept "=" or ":".
  EXPECT_EQ(_tabSet(tab::kApp, tab::kCmdLine, "prog APNAME=abc path:/x/y"_s), kOk);
  EXPECT_EQ(eval("ENVRON$('APNAME')"), "abc");
  EXPECT_EQ(eval("ENVRON$('apname')"), "abc");
  EXPECT_EQ(eval("ENVRON$('path')"), "/x/y");
  EXPECT_EQ(_tabSet(tab::kApp, 20, "X:1 Y:'two'"_s), kOk);
  // Table and entry arguments read the option from that entry, with quotes removed.
  EXPECT_EQ(eval("ENVRON$('Y';0;20)"), "two");
  EXPECT_EQ(eval("ENVRON$('')"), "#163");
}

// A host that refuses writes and keeps the log.
std::vector<std::string> g_log;
// Refuses every write with 175 and allows every read.
[[nodiscard]] Code refuseWrites(Str, bool write) {
  return write ? 175 : 0;
}
void keepLog(Str line) { g_log.push_back(line.str()); }
// Only handle 5 exists, with a size of 10.
std::int64_t handleSize(int n) { return n == 5 ? 10 : -1; }
// Echoes handle, offset and count, so the test sees what READ$ passed on.
Str handleRead(int n, std::int64_t pos, std::int32_t count) {
  return _strPush(std::to_string(n) + ":" + std::to_string(pos) + ":" + std::to_string(count));
}

TEST_F(FnIoTest, TheHostChecksAccessAndLogs) {
  Host host;
  host.fileAccess = refuseWrites;
  host.logLine = keepLog;
  host.handleSize = handleSize;
  host.handleRead = handleRead;
  _hostSet(&host);
  g_log.clear();
  EXPECT_EQ(eval(at("WRITE('@/f.txt';-2;'x')")), "175");
  EXPECT_FALSE(std::filesystem::exists(path("f.txt")));
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], at("Error #175 \"@/f.txt\""));
  // The access check runs before the statements save, so -3 is refused as well.
  EXPECT_EQ(eval(at("WRITE('@/v.txt';-3;'A$')")), "175");
  EXPECT_EQ(eval("WRITE('';0;'to the log')"), "");
  EXPECT_EQ(g_log.back(), "to the log");
  // Numbered files: the end-of-file test and reads.
  EXPECT_EQ(eval("READ$(5;10;0)"), "\x1A");
  EXPECT_EQ(eval("READ$(5;3;0)"), "");
  EXPECT_EQ(eval("READ$(5;3;4)"), "5:3:4");
  EXPECT_EQ(eval("READ$(6;0;0)"), "#151");
  _hostSet(nullptr);
  // With the host removed, numbered handles give 151.
  EXPECT_EQ(eval("READ$(5;3;4)"), "#151");
  EXPECT_EQ(eval("WRITE(5;0;'x')"), "151");
}

TEST_F(FnIoTest, FileDatesAndTimes) {
  spit(path("d.txt"), "x");
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 11 is the twelfth month.
  tm.tm_mon = 11;
  tm.tm_mday = 5;
  tm.tm_hour = 10;
  tm.tm_min = 20;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  utimbuf times{std::mktime(&tm), std::mktime(&tm)};
  ASSERT_EQ(utime(path("d.txt").c_str(), &times), 0);
  // Bit 128 reads the file's date as set by utime above, as YYYYMMDD.
  EXPECT_EQ(eval(at("FN$DATE('@/d.txt';128)")), "20261205");
  EXPECT_EQ(eval(at("TIME$('@/d.txt';131)")), "10:20:30");
  // The missing file leaves the date invalid, and mode 130 renders as mode 2, ten blanks.
  EXPECT_EQ(eval(at("FN$DATE('@/none';130)")), "          ");
}

}  // namespace
}  // namespace wl
