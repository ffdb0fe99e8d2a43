// webloom publish: the site sent to its server, as the desktop's Publish does.
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "publish/publisher.h"
#include "services/ui.h"
#include "site/site.h"

namespace wl::cli {

int publishVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {}, {"mode"}, &args, &why)) return usageError("publish", why, err);
  if (args.positional.size() != 1) return usageError("publish", "expected a site folder", err);
  int mode = pubmode::kAsk;
  // Each --mode replaces the one before it. Any value but the three is a usage error, as "all" is
  // in the tests.
  for (const auto& [name, value] : args.options) {
    if (value == "count") mode = pubmode::kCount;
    else if (value == "list") mode = pubmode::kList;
    else if (value == "publish") mode = pubmode::kPublish;
    else return usageError("publish", "--mode: count, list or publish, not '" + value + "'", err);
  }
  Site site = Site::open(args.positional[0]);
  if (Code c = site.status()) {
    printError(c, err);
    return exitCode(c);
  }
  Code c = _publishSite(_ui(), site, mode);
  // Text the publisher wrote to out is flushed before any error goes to err.
  out.flush();
  // A cancel is not printed, but it still gives its exit code.
  if (c && c != kErrCanceled) {
    printError(c, err);
    return exitCode(c);
  }
  return c ? exitCode(c) : 0;
}

}  // namespace wl::cli
