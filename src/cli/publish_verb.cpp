// webloom publish: the site sent to its server, as the desktop's Publish does.
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "publish/publisher.h"
#include "runtime/stack.h"
#include "services/safety.h"
#include "services/ui.h"
#include "site/build.h"
#include "site/project.h"
#include "site/site.h"

namespace wl::cli {

int publishVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {}, {"mode"}, &args, &why)) return usageError("publish", why, err);
  if (args.positional.size() != 1) return usageError("publish", "expected a site folder", err);
  int mode = pubmode::kAsk;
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
  // The credentials file and the FTP state files live in the site's
  // configuration folder.
  WorkingFolder here(site.configFolder());
  Code c = kOk;
  {
    StackScope sc;
    Str frame = _framePageResolve(Str::of(site.record().framePage));
    std::string framePage = frame.ok() ? frame.str() : std::string();
    // The site's statements reach only the site's folders, as in a build.
    SafetyConfinement confined(_buildFolders(site.folder(), site.configFolder(), framePage, {}).safe);
    c = _siteVarsRead(Str::of(site.treeFile()), frame.ok() ? frame : Str());
  }
  if (c < 128) c = _publishCommand(_ui(), Str::of(site.folder()), mode);
  out.flush();
  if (c && c != kErrCanceled) {
    printError(c, err);
    return exitCode(c);
  }
  return c ? exitCode(c) : 0;
}

}  // namespace wl::cli
