// webloom scan: the broken-link scanner from one page, for a CI job.
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "publish/scanner.h"
#include "services/ui.h"

namespace wl::cli {
namespace {

// Exit code when the scan found a broken link, a broken resource or a failure.
constexpr int kBrokenFound = 1;

// The scan's console is the verb's output stream; nobody is asked anything.
class ReportUi : public NullUi {
 public:
  explicit ReportUi(std::ostream& out) : out_(out) {}
  // Writes the scan's console text as given and ignores the two position arguments.
  void consoleWrite(Str text, int, int) override { out_.write(text.data(), text.size()); }

 private:
  std::ostream& out_;
};

}  // namespace

int scanVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {"verbose", "links-only"}, {"exclude"}, &args, &why))
    return usageError("scan", why, err);
  if (args.positional.size() > 1)
    return usageError("scan", "expected at most one START (a page of the built site)", err);
  bool verbose = false, resources = true;
  std::string exclusions;
  // Each --exclude value is appended with a trailing comma, so two of them give a list such as
  // "a,b,".
  for (const auto& [name, value] : args.options) {
    if (name == "verbose") verbose = true;
    else if (name == "links-only") resources = false;
    else exclusions += value + ',';
  }
  ReportUi ui(out);
  ScanCounts n;
  // With no START an empty text is passed on to the scanner.
  const std::string start = args.positional.empty() ? std::string() : args.positional[0];
  Code c = _scanOnce(ui, Str::of(start), Str::of(exclusions), verbose, &n, resources);
  if (c) {
    printError(c, err);
    return exitCode(c);
  }
  // A scan that met external links names the log file they are listed in.
  if (n.externs) out << "External links: " << kHtmlLogFile << '\n';
  return n.broken || n.resources || n.failed ? kBrokenFound : 0;
}

}  // namespace wl::cli
