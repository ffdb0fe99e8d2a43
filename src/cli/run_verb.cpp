/*
 * Runs a script file, or the procedure named by the second word, and writes the value the run
 * pushes on the result table to out. A failure writes its place, when known, and the error to err,
 * and returns the error's exit code.
 */
#include <ostream>
#include <string>

#include "cli/verbs.h"
#include "runtime/script.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "services/errors.h"

namespace wl::cli {
namespace {

constexpr int kResultTable = 30;

}  // namespace

int runScriptVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  if (words.empty() || words.size() > 2)
    return usageError("run", "expected a script file and optionally a procedure", err);
  _scriptInstall();
  // Counted before the run, so only a value pushed by this run is printed and popped.
  std::size_t results = _tabCount(kResultTable);
  Str proc = words.size() == 2 ? Str::of(words[1]) : Str();
  Code c = _scriptRun(proc, Str::of(words[0]), scriptflag::kResult);
  if (c) {
    std::string where = _scriptFailedAt();
    if (!where.empty()) err << where << ": ";
    printError(c, err);
    return exitCode(c);
  }
  if (_tabCount(kResultTable) > results) {
    if (!_tabTop(kResultTable).empty()) out << _tabTop(kResultTable).view() << '\n';
    (void)_tabPop(kResultTable);  // not empty: just counted
  }
  return 0;
}

}  // namespace wl::cli
