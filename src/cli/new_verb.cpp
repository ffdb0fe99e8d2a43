// webloom new SITE: a starter site that builds as it is.
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "site/site.h"

namespace wl::cli {

int newVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {}, {"lang"}, &args, &why)) return usageError("new", why, err);
  // Exactly one non-empty folder is required.
  if (args.positional.size() != 1 || args.positional[0].empty())
    return usageError("new", "expected one site folder", err);
  // One language unless --lang says otherwise; each --lang value goes through parseLanguages.
  std::uint16_t languages = 1;
  for (const auto& [name, value] : args.options)
    if (!parseLanguages(value, &languages, &why)) return usageError("new", why, err);
  const std::string& folder = args.positional[0];
  std::string site;
  // site receives what the message names as the created site; on failure the error is printed
  // instead.
  if (Code c = createStarterSite(folder, &site, languages)) {
    printError(c, err);
    return exitCode(c);
  }
  // The next steps repeat folder as it was typed.
  out << "Created the site " << site << "\n\nNext:\n"
      << "  webloom build " << folder << "    write its pages\n"
      << "  webloom serve " << folder << "    see it in the browser; each save rebuilds it\n"
      << "Edit the page texts in " << folder << "/templates/frames/texts/, the tree in " << folder
      << "/config/Webloom/Webloom.txt.\n";
  return 0;
}

}  // namespace wl::cli
