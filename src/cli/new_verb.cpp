// webloom new SITE: a starter site that builds as it is.
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "runtime/error.h"
#include "site/site.h"

namespace wl::cli {

int newVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  if (words.size() != 1 || words[0].empty() || words[0].rfind("--", 0) == 0) {
    err << "webloom new: expected one site folder\n";
    return exitCode(kErrBadInput);
  }
  std::string site;
  if (Code c = createStarterSite(words[0], &site)) {
    printError(c, err);
    return exitCode(c);
  }
  out << "Created the site " << site << "\nBuild it with: webloom build " << words[0] << '\n';
  return 0;
}

}  // namespace wl::cli
