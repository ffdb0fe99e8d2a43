/*
 * Tests the command line through runCli, which returns the exit code, stdout and stderr, and calls
 * desktopProgram directly. They cover expression values, error exit codes, per-verb help, "--",
 * verb suggestions, where runtime options may stand, arguments that look like options, unattended
 * mode, the language taken from the environment, the log file name, and run-file output. Tests
 * that change environment variables, the working folder or temporary folders restore or remove
 * them.
 */
#include "cli/cli.h"
#include "cli/test_support.h"
#include "services/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wl::cli {
namespace {

using testing::Result;
using testing::runCli;

TEST(CliTest, EvalPrintsValues) {
  struct {
    const char* expr;
    const char* out;
  } cases[] = {{"2+3*4", "14\n"}, {"10-4-3", "3\n"}, {"7/2", "3.5\n"}, {"1/3*3", ".99\n"},
               {"2*-3", "-6\n"},  {"'Index.html'=='index*'", "1\n"}, {"5|3", "0\n"},
               {"4|3", "7\n"},    {"'a'+'b'", "ab\n"}};
  for (auto& c : cases) {
    Result r = runCli({"eval", c.expr});
    EXPECT_EQ(r.rc, 0) << c.expr;
    EXPECT_EQ(r.out, c.out) << c.expr;
  }
}

TEST(CliTest, EvalErrorsExitWithTheirCode) {
  Result r = runCli({"eval", "(1+2"});
  // The error's code is the exit code, and its text goes to stderr with nothing on stdout.
  EXPECT_EQ(r.rc, 129);
  EXPECT_EQ(r.err, "Error  Loop Failure(ExpExec): (1+2\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(runCli({"eval", "'5'+5"}).rc, 128);
  // A missing expression and an unknown verb are both usage errors, exit code 2.
  EXPECT_EQ(runCli({"eval"}).rc, 2);
  EXPECT_EQ(runCli({"frobnicate"}).rc, 2);
  // Without a verb and without a display the usage is an error, told on stderr.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Result none = runCli({});
  EXPECT_EQ(none.rc, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("Usage: webloom"), std::string::npos);
}

TEST(CliTest, VerbHelpDoubleDashAndNearMisses) {
  // A verb's help is that verb's usage only.
  Result h = runCli({"build", "--help"});
  EXPECT_EQ(h.rc, 0);
  EXPECT_EQ(h.out.rfind("Usage: webloom build SITE [options]\n", 0), 0u) << h.out;
  EXPECT_NE(h.out.find("--prune"), std::string::npos);
  EXPECT_EQ(h.out.find("sync LEFT RIGHT"), std::string::npos);
  EXPECT_EQ(runCli({"help", "sync"}).out.rfind("Usage: webloom sync LEFT RIGHT", 0), 0u);
  EXPECT_EQ(runCli({"eval", "--help"}).out.rfind("Usage: webloom eval EXPR", 0), 0u);

  // After "--" a word is an argument even when it looks like an option.
  Result dashed = runCli({"eval", "--", "-2*3"});
  EXPECT_EQ(dashed.out, "-6\n") << dashed.err;
  // build keeps the "--", so its own option reader takes "--no-such-site" as the site folder, not
  // as an option.
  Result folder = runCli({"build", "--", "--no-such-site"});
  EXPECT_NE(folder.err.find("--no-such-site"), std::string::npos) << folder.err;
  EXPECT_EQ(folder.err.find("unknown option"), std::string::npos) << folder.err;

  // A slip of the keyboard is named; a word far from every verb is not.
  Result verb = runCli({"bulid", "site"});
  EXPECT_EQ(verb.rc, 2);
  EXPECT_NE(verb.err.find("did you mean 'build'?"), std::string::npos) << verb.err;
  EXPECT_EQ(runCli({"frobnicate"}).err.find("did you mean"), std::string::npos);
  // An unknown option of a verb is also matched to the nearest known one, and that verb's usage
  // follows.
  Result option = runCli({"build", "site", "--overwirte"});
  EXPECT_NE(option.err.find("unknown option --overwirte; did you mean --overwrite?"),
            std::string::npos) << option.err;
  EXPECT_NE(option.err.find("Usage: webloom build SITE [options]"), std::string::npos);
}

TEST(CliTest, TheDesktopIsFoundBesideTheProgramThenOnPath) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs from sharing one folder.
  fs::path root = fs::temp_directory_path() / ("wl_desktop_" + std::to_string(getpid()));
  fs::create_directories(root / "bin");
  fs::create_directories(root / "other");
  auto make = [](const fs::path& p, bool runnable) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, runnable ? fs::perms::owner_all : fs::perms::owner_read);
  };
  const std::string self = (root / "bin" / "webloom").string();
  // The PATH holds a folder that does not exist and an empty entry; both are skipped.
  const std::string path = "/nonexistent::" + (root / "other").string();
  EXPECT_EQ(desktopProgram(self.c_str(), path.c_str()), "");
  // A file present but not executable is not chosen.
  make(root / "other" / "webloom-desktop", false);
  EXPECT_EQ(desktopProgram(self.c_str(), path.c_str()), "") << "not executable";
  make(root / "other" / "webloom-desktop", true);
  EXPECT_EQ(desktopProgram(self.c_str(), path.c_str()), (root / "other" / "webloom-desktop").string());
  // The copy beside the program wins over the one on PATH.
  make(root / "bin" / "webloom-desktop", true);
  EXPECT_EQ(desktopProgram(self.c_str(), path.c_str()), (root / "bin" / "webloom-desktop").string());
  EXPECT_EQ(desktopProgram(nullptr, nullptr), "");
  fs::remove_all(root);
}

TEST(CliTest, HelpVersionAndOptions) {
  Result h = runCli({"--help"});
  EXPECT_EQ(h.rc, 0);
  EXPECT_NE(h.out.find("eval EXPR"), std::string::npos);
  EXPECT_EQ(runCli({"--version"}).out.rfind("webloom ", 0), 0u);
  // A runtime option is read from the command line, before the verb or after
  // its argument, and its value is taken whole.
  EXPECT_EQ(runCli({"TRACE=48", "eval", "_TRACE"}).out, "48\n");
  // An option placed after eval's argument is still read as an option.
  EXPECT_EQ(runCli({"eval", "_TRACE", "trace:48"}).out, "48\n");
  // The option value is taken whole, including its ':' characters.
  EXPECT_EQ(runCli({"eval", "ENVRON$('DPATH')", "DPATH=/srv/a:b"}).out, "/srv/a:b\n");
}

TEST(CliTest, TheArgumentOfAVerbIsNeverAnOption) {
  // The expression is not read as an option, nor is it a command-line value
  // that a macro could reach.
  Result t = runCli({"eval", "TRACE=48"});
  EXPECT_EQ(t.rc, 0) << t.err;
  EXPECT_EQ(runCli({"eval", "TRACE=48", "_TRACE"}).rc, 2);  // two expressions
  Result m = runCli({"eval", "C$='x';MACRO$('<[C$]>';0;'B=1')"});
  EXPECT_EQ(m.rc, 0) << m.err;
  EXPECT_EQ(m.out, "<x>\n");

  char tmpl[] = "/tmp/wl-cli-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // A file name containing "=" is still run-file's argument, while the TRACE=16 after it is an
  // option; only N is printed.
  std::string file = dir + "/trace=9.txt";
  std::ofstream(file) << "N=2\n";
  Result r = runCli({"run-file", file.c_str(), "TRACE=16"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "N=2\n");
  std::ofstream(dir + "/mode=x.prc") << "'done'\n";
  Result s = runCli({"run", (dir + "/mode=x.prc").c_str()});
  EXPECT_EQ(s.rc, 0) << s.err;
  EXPECT_EQ(s.out, "done\n");
  std::system(("rm -rf " + dir).c_str());
}

TEST(CliTest, TrackModeNeedsItsAnswers) {
  // Boot fails on the unreadable answers before eval runs, so stdout stays empty and the message
  // names the file.
  Result r = runCli({"MODE=TRACK", "INPUT=/nonexistent/answers.txt", "eval", "1"});
  EXPECT_EQ(r.rc, 164);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("/nonexistent/answers.txt"), std::string::npos) << r.err;
}

// The program speaks WEBLOOM_LANG, else the locale's messages language.
TEST(CliTest, ProgramLanguageFromTheEnvironment) {
  // The cases check that the first set variable wins, that "C" and a language without texts give
  // English even with a Spanish LANG, and that a lowercase WEBLOOM_LANG is accepted.
  struct {
    const char *webloom, *all, *messages, *lang, *name;
  } cases[] = {
      {"", "", "", "es_ES.UTF-8", "Fallo de bucle"},
      {"", "", "fr_FR.UTF-8", "es_ES.UTF-8", "Échec de boucle"},
      {"", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "Schleifenfehler"},
      {"it", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "Errore di ciclo"},
      {"en", "de_DE.UTF-8", "", "", "Loop Failure"},
      {"", "C", "", "es_ES.UTF-8", "Loop Failure"},
      {"", "ja_JP.UTF-8", "", "es_ES.UTF-8", "Loop Failure"},
      {"", "", "", "", "Loop Failure"},
  };
  for (auto& c : cases) {
    // The ScopedEnv objects restore the locale variables at the end of each iteration;
    // WEBLOOM_LANG is set directly.
    wl::testing::ScopedEnv a("LC_ALL", c.all), b("LC_MESSAGES", c.messages), l("LANG", c.lang);
    std::vector<const char*> args = {"webloom", "eval", "(1+2"};
    std::ostringstream out, err;
    setenv("WEBLOOM_LANG", c.webloom, 1);
    int rc = run(static_cast<int>(args.size()), args.data(), out, err);
    EXPECT_EQ(rc, 129);
    EXPECT_NE(err.str().find(c.name), std::string::npos) << err.str();
  }
  // Left at English so that later tests see English messages.
  setenv("WEBLOOM_LANG", "en", 1);
}

TEST(CliTest, TheRuntimeLogIsNamedAfterTheApplicationCode) {
  char tmpl[] = "/tmp/wl-cli-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::filesystem::path old = std::filesystem::current_path();
  // The working folder is switched so the log lands in the temporary folder, and it is restored
  // before any assertion can return early.
  std::filesystem::current_path(dir);
  Result r = runCli({"eval", "WRITE('';0;'hello')"});
  std::filesystem::current_path(old);
  EXPECT_EQ(r.rc, 0) << r.err;
  std::string log = wl::testing::slurp(dir + "/WLlog.txt");
  EXPECT_NE(log.find(" WebloomPro none hello\r\n"), std::string::npos) << log;
  std::system(("rm -rf " + dir).c_str());
}

TEST(CliTest, RunFilePrintsWhatTheFileSet) {
  char tmpl[] = "/tmp/wl-cli-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string file = dir + "/s.txt";
  // Lines end in a mix of CR LF and LF. The output is grouped by list, integers N and Z, then P#,
  // then T$, not in file order.
  std::ofstream(file) << "N=2\r\nT$='it''s'\nP#=N*1.5\nZ=0\n";
  Result r = runCli({"run-file", file.c_str()});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "N=2\nZ=0\nP#=3\nT$='it''s'\n");
  std::ofstream(file) << "A=1\nB='x'\n";
  // The failing second line exits with its error code, and stderr names the file and line as
  // "file:2".
  Result bad = runCli({"run-file", file.c_str()});
  EXPECT_EQ(bad.rc, 128);
  EXPECT_NE(bad.err.find(file + ":2"), std::string::npos);
  EXPECT_EQ(runCli({"run-file", (dir + "/missing").c_str()}).rc, 164);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace wl::cli
