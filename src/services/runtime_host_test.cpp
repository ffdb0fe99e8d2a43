/*
 * Tests the function library's file expressions with the services installed as the runtime's host.
 * SetUp names the application "WB", which is why the log read back is WBlog.txt, and makes the
 * temp folder the default folder. TearDown removes the host before the base fixture closes the
 * runtime. eval writes "@" for that folder in expressions.
 */
#include "services/runtime_host.h"

#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/host.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/files.h"
#include "services/safety.h"
#include "services/test_support.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;
using testing::text;

// Expressions of the function library against the services' host.
class RuntimeHostTest : public testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    _fnStart();
    _servicesInstallHost();
    EXPECT_EQ(_tabSet(tab::kApp, tab::kApName, "WB"_s), kOk);
    EXPECT_EQ(_tabSet(tab::kApp, tab::kDefaultDir, Str::of(dir_)), kOk);
  }
  void TearDown() override {
    // The host table is static, so it would stay installed for later tests unless it is cleared
    // here.
    _hostSet(nullptr);
    ServicesTest::TearDown();
  }
  // The expression with every «@» replaced by the temp folder.
  std::string eval(std::string e) const {
    for (std::size_t p; (p = e.find('@')) != std::string::npos;) e.replace(p, 1, dir_);
    // The expression's result lives on the runtime stack, so text() copies it before the mark is
    // released.
    Mark m = _stackMark();
    std::string r = text(_exprText(Str::of(e)));
    _stackRelease(m);
    return r;
  }
};

// "@-outside.txt" becomes dir_ + "-outside.txt", a sibling whose name starts with the folder's
// name: a prefix is not enough, so it is refused with 175 and never created.
TEST_F(RuntimeHostTest, FileFunctionsPassTheSafeAccessCheck) {
  _sysIntSet(sys::kSafe, safe::kActive);
  EXPECT_EQ(eval("WRITE('@/a.txt';-2;'x')"), "");
  EXPECT_EQ(eval("READ$('@/a.txt')"), "x");
  EXPECT_EQ(eval("WRITE('@-outside.txt';-2;'x')"), "175");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "-outside.txt"));
  EXPECT_EQ(eval("WRITE('@/../x.txt';-3;'A$')"), "175");
  // The refusal is logged with the error's name and the path.
  EXPECT_NE(slurp(path("WBlog.txt")).find("\"" + dir_ + "-outside.txt\""), std::string::npos);
}

// The file is opened directly, and its number is then written into the expressions.
TEST_F(RuntimeHostTest, NumberedFilesListingsAndPlaceholders) {
  Code n = _fileOpen(Str::of(path("h.txt")), fileflag::kCreate);
  ASSERT_LT(n, 40);
  const std::string h = std::to_string(n);
  EXPECT_EQ(eval("WRITE(" + h + ";0;'abc')"), "");
  // Offset 1 with length 2 reads "bc", and with no length it reads to the end.
  EXPECT_EQ(eval("READ$(" + h + ";1;2)"), "bc");
  EXPECT_EQ(eval("READ$(" + h + ";1)"), "bc");
  EXPECT_EQ(eval("READ$(" + h + ";3;0)"), "\x1A");
  EXPECT_EQ(eval("READ$(" + h + ";0;0)"), "");
  EXPECT_EQ(_fileClose(n), kOk);
  // Once the file is closed, the same number gives this error text instead of data.
  EXPECT_EQ(eval("READ$(" + h + ";0;0)"), "#151");
  spit(path("b.txt"), "bee");
  // The placeholder expands to the default folder, here the temp folder.
  EXPECT_EQ(eval("READ$('%APPPATH_DEFAULT%\\b.txt')"), "bee");
  // A wildcard path lists the matching names, joined by commas.
  EXPECT_EQ(eval("READ$('@/*.txt')"), "b.txt,h.txt");
  EXPECT_EQ(eval("FN#FLEN('@/b.txt')"), "3");
  // An empty path sends the text to the run log.
  EXPECT_EQ(eval("WRITE('';0;'to the log')"), "");
  EXPECT_NE(slurp(path("WBlog.txt")).find("to the log"), std::string::npos);
}

}  // namespace
}  // namespace wl
