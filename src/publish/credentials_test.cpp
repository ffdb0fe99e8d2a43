#include "publish/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "publish/test_support.h"
#include "runtime/error.h"
#include "runtime/vars.h"

namespace wl {
namespace {

using testing::slurp;
using testing::spit;

// The permission bits masked to 0777 so the file-type bits drop out; -1 when stat fails, which the
// tests read as "no file was written".
int modeOf(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(CredScrambleTest, FollowsTheKeyedBase32Rule) {
  // "a" sums to 97: 'A' is 97+65 = 162 = "52"; the key becomes
  // (97 << 1 | 97) & 255 = 227, and 'B' is (227+66) & 255 = 37 = "15".
  EXPECT_EQ(_credScramble("a", "AB"), "5215");
  // The key wraps at 8 bits; 255 is "7v".
  EXPECT_EQ(_credScramble("\x01", "\xfe"), "7v");
  // An empty password scrambles to empty text whatever the user, matching the two-digits-per-byte
  // length rule checked below.
  EXPECT_EQ(_credScramble("bob", ""), "");
  struct Case {
    std::string user, password;
  };
  // The cases cover an empty user, quotes, backslash and separators in the password, and bytes
  // with the high bit set; the last password is built with an explicit length of 3 so its leading
  // NUL byte is kept.
  for (const Case& c : std::vector<Case>{{"bob", "hunter2"},
                                         {"", "x"},
                                         {"root", "p@ss w0rd,;'\"\\"},
                                         {"\xff\xfe", std::string("\x00\x80\xff", 3)}}) {
    std::string s = _credScramble(c.user, c.password), back;
    EXPECT_EQ(s.size(), c.password.size() * 2);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdefghijklmnopqrstuv"), std::string::npos);
    EXPECT_TRUE(_credUnscramble(c.user, s, &back));
    EXPECT_EQ(back, c.password);
  }
  std::string out;
  EXPECT_FALSE(_credUnscramble("a", "521", &out));  // odd length
  // The largest pair is "7v" (255), so a first digit of 8 already passes a byte, and 'z' is
  // outside the 32-digit alphabet.
  EXPECT_FALSE(_credUnscramble("a", "8z", &out));   // not a digit pair of a byte
}

TEST(CredNamesTest, VariablesLabelsHostsAndUsers) {
  EXPECT_EQ(_credUserVar("bob@example.org"), "bob_example.org_USER$");
  EXPECT_EQ(_credPasswordVar("bob@example.org"), "bob_example.org_PASSW$");
  EXPECT_EQ(_credHostLabel("bob_example.org_USER$"), "example.org");
  EXPECT_EQ(_credHostOf("bob@example.org"), "example.org");
  EXPECT_EQ(_credUserOf("bob@example.org"), "bob");
  EXPECT_EQ(_credHostOf("a@b@c"), "c");
  EXPECT_EQ(_credUserOf("a@b@c"), "");  // two "@": no user
  EXPECT_EQ(_credUserOf("host"), "");
  struct Case {
    const char* destination;
    int kind;
    const char* field;
  };
  // Kind 5 takes the ":" field numbered by the colon count: "a:bob@web:/srv" has two colons,
  // giving field 2 "bob@web"; "ssl:/var/www/site1" has one, giving "ssl". Kind 4 keeps the port in
  // the field; kind 3 gives "".
  for (const Case& c : std::vector<Case>{{"\\\\server\\share", 1, "server"},
                                         {"w:\\host\\x", 2, "host"},
                                         {"ftp://bob@example.org:21/site", 4, "bob@example.org:21"},
                                         {"bob@web:/srv/www", 5, "bob@web"},
                                         {"ssl:/var/www/site1", 5, "ssl"},
                                         {"a:bob@web:/srv", 5, "bob@web"},
                                         {"ftp://host", 3, ""}}) {
    EXPECT_EQ(_credHostField(c.destination, c.kind), c.field) << c.destination;
  }
}

class CredentialsTest : public testing::PublishTest {
 protected:
  [[nodiscard]] Code get(int flags, Credentials* c) {
    return _credGet(flags, Str::of(path("credentials")), "bob@example.org"_s, c);
  }
  // Both variables set to empty text, so the next get cannot answer from them.
  void forget() {
    ASSERT_EQ(_varSetText("bob_example.org_USER$"_s, Str()), 0);
    ASSERT_EQ(_varSetText("bob_example.org_PASSW$"_s, Str()), 0);
  }
};

TEST_F(CredentialsTest, RememberedOnceTheyAreReadWithoutAsking) {
  // The user, the password typed twice, then Y for Remember; the blanks around " bob " are dropped
  // from the stored user.
  answers(" bob \nsecret\nsecret\nY\n");
  Credentials c;
  ASSERT_EQ(get(0, &c), 0) << _errorDetailText().str();
  EXPECT_EQ(c.user, "bob");
  EXPECT_EQ(c.password, _credScramble("bob", "secret"));
  const std::string file = path("credentials");
  EXPECT_EQ(modeOf(file), 0600);
  std::string text = slurp(file);
  EXPECT_NE(text.find("bob_example.org_PASSW$='" + _credScramble("bob", "secret") + "'"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(_varText("_CREDRETYPE$"_s).str(), "");  // no plain copy left behind
  // A later run reads the file; the answers file has nothing more to give.
  forget();
  Credentials again;
  ASSERT_EQ(get(0, &again), 0);
  EXPECT_EQ(again.user, "bob");
  EXPECT_EQ(again.password, c.password);
}

TEST_F(CredentialsTest, AFileOthersCouldReadIsClosedToThem) {
  // CRLF line ends are read as plain line ends.
  spit(path("credentials"), "bob_example.org_USER$='bob'\r\nbob_example.org_PASSW$='" +
                                _credScramble("bob", "pw") + "'\r\n");
  ::chmod(path("credentials").c_str(), 0644);
  Credentials c;
  ASSERT_EQ(get(0, &c), 0);
  EXPECT_EQ(modeOf(path("credentials")), 0600);
  EXPECT_EQ(c.user, "bob");
}

TEST_F(CredentialsTest, WithoutRememberNothingIsWritten) {
  answers("bob\npw\npw\nN\n");
  Credentials c;
  ASSERT_EQ(get(0, &c), 0);
  EXPECT_EQ(modeOf(path("credentials")), -1);
  // Flag 1 offers no Remember and asks even when the variables are known.
  answers("alice\npw2\npw2\n");
  // No fourth answer is queued: without Remember the form asks only for the user and the password
  // twice.
  ASSERT_EQ(get(credflag::kNoRemember, &c), 0);
  EXPECT_EQ(c.user, "alice");
  EXPECT_EQ(modeOf(path("credentials")), -1);
}

// The file is data: a line that is not NAME_USER$='...' or NAME_PASSW$='...'
// is refused with the file and line, and nothing of it runs.
TEST_F(CredentialsTest, TheFileIsReadAsDataNeverRun) {
  const std::string ok = "bob_example.org_USER$='bob'\r\n";
  // Each bad line is written third, after a valid line and a blank one; the expected ":3:" shows
  // the blank line is accepted and the valid one is read before the refusal.
  const std::string cases[] = {
      "WRITE('" + path("pwned.txt") + "';-2;'x')",
      "X$=WRITE('" + path("pwned.txt") + "';-2;'x')",
      "bob_example.org_PASSW$=WRITE('" + path("pwned.txt") + "';-2;'x')",
      "bob_example.org_PASSW$='a'+'b'",
      "bob_example.org_PASSW$='a';WRITE('" + path("pwned.txt") + "';-2;'x')",
      "SSH_HOSTKEY$='SHA256:mine'",
      "bob_example.org_USER$=\"bob\"",
  };
  for (const std::string& line : cases) {
    spit(path("credentials"), ok + "\r\n" + line + "\r\n");
    ::chmod(path("credentials").c_str(), 0600);
    Credentials c;
    _errorDetailClear();
    // kNoAsk keeps the form away, so only the file decides the result.
    EXPECT_EQ(get(credflag::kNoAsk, &c), kErrBadInput) << line;
    EXPECT_EQ(_errorDetailText().str(), path("credentials") +
                                            ":3: only NAME_USER$='...' and NAME_PASSW$='...' lines are read")
        << line;
    EXPECT_FALSE(std::filesystem::exists(path("pwned.txt"))) << line;
    EXPECT_EQ(_varText("SSH_HOSTKEY$"_s).str(), "");
  }
  // Remember keeps the other machines' lines and rewrites only its own.
  spit(path("credentials"), "alice_h_USER$='alice'\r\nbob_example.org_USER$='old'\r\n");
  answers("bob\npw\npw\nY\n");
  Credentials c;
  ASSERT_EQ(get(0, &c), 0) << _errorDetailText().str();
  EXPECT_EQ(slurp(path("credentials")),
            "alice_h_USER$='alice'\r\nbob_example.org_USER$='bob'\r\nbob_example.org_PASSW$='" +
                _credScramble("bob", "pw") + "'\r\n");
}

TEST_F(CredentialsTest, CancelMismatchAndNoAsking) {
  Credentials c;
  // Flag 2: not asked; the user is preset from the machine.
  EXPECT_EQ(get(credflag::kNoAsk, &c), kErrCanceled);
  EXPECT_EQ(_varText("bob_example.org_USER$"_s).str(), "bob");
  answers("bob\none\ntwo\nY\n");
  // The two passwords differ, so even with Y the password variable stays empty and no file is
  // written.
  EXPECT_EQ(get(0, &c), kErrBadUserData);
  EXPECT_EQ(_varText("bob_example.org_PASSW$"_s).str(), "");
  EXPECT_EQ(modeOf(path("credentials")), -1);
  // An Escape as the first answer cancels the form.
  answers("\x1b\n");
  EXPECT_EQ(get(0, &c), kErrCanceled);
}

}  // namespace
}  // namespace wl
