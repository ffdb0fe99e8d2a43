// The CSS verb of the command line: the CSS tools of a site.
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "css/map.h"
#include "css/parser.h"
#include "css/tools.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/project.h"
#include "site/site.h"

namespace wl::cli {
namespace {

int usage(const std::string& why, std::ostream& err) { return usageError("css", why, err); }

// The report of a tool run: the files written, or why there are none. The
// tool has shown its own messages and errors.
int reported(const CssToolReport& r, std::ostream& out, std::ostream& err) {
  // Written files are listed first, so they show even when the undefined-macro branch below
  // decides the exit.
  for (const std::string& f : r.written) out << "Written: " << f << '\n';
  // Undefined macros stop the run only when it is pending or cancelled. The names go to err on one
  // line, and the quiet code is returned so no further error text follows.
  if (!r.undefined.empty() && (r.pending || r.cancelled)) {
    err << "webloom css: undefined macros, nothing was written:";
    for (const std::string& n : r.undefined) err << ' ' << n;
    err << '\n';
    return exitCode(kErrQuiet);
  }
  if (r.cancelled) out << "Cancelled\n";
  return exitCode(r.code);
}

int update(const Site& site, const std::string& filter, std::ostream& out, std::ostream& err) {
  WorkingFolder here(site.configFolder());
  // The mark frees the stack text of the frame page once its folder has been copied into the
  // std::string defaults. A failed resolution gives an empty folder.
  Mark m = _stackMark();
  Str frame = _framePageResolve(Str::of(site.record().framePage));
  const std::string defaults = _cssDefaultsFolder(frame.ok() ? frame.str() : std::string());
  _stackRelease(m);
  // Templates come from the defaults folder and go into the site's res/css, narrowed by filter.
  CssUpdateResult r = _cssSiteUpdate(site.macroFile(), defaults, site.folder() + "/res/css",
                                     filter, site.folder());
  out << "Files: " << r.listed << "\nUpdated: " << r.updated << '\n';
  if (!r.failures.empty()) out << "Failed: " << r.failures.size() << '\n';
  if (r.missing) out << "Templates missing: " << r.missing << '\n';
  for (const std::string& f : r.failures) err << "webloom css: " << f << '\n';
  for (const std::string& n : r.missingNames) err << "webloom css: no template for " << n << '\n';
  // Codes above kErrUndef are printed and returned. Lower ones, such as undefined macros in a
  // template, are left to the failures list.
  if (r.code > kErrUndef) {
    printError(r.code, err);
    return exitCode(r.code);
  }
  // One failed template is enough for the quiet error: with a.css failing and b.css updated, the
  // tests expect 121.
  return r.failures.empty() ? 0 : exitCode(kErrQuiet);
}

int map(const Site& site, const std::string& folder, std::ostream& out, std::ostream& err) {
  WorkingFolder here(site.configFolder());
  const std::string css = folder.empty() ? site.folder() + "/res/css" : pathtext::absolute(folder);
  Code c = _cssManage(css);
  // A cancelled map run is not an error: the map line is still printed and 0 is returned.
  if (c && c != kErrCanceled) {
    printError(c, err);
    return exitCode(c);
  }
  out << "Map: " << site.configFolder() << '/' << kCssMapFile << '\n';
  return 0;
}

}  // namespace

int cssVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  if (words.size() < 2) return usage("expected a tool (menu, images, parse, update, map) and a site folder", err);
  const std::string& tool = words[0];
  CssGiven given;
  std::string frames, filter, folder;
  for (std::size_t i = 2; i < words.size(); ++i) {
    const std::string& w = words[i];
    // compare(0, 9, ...) is 0 only when the word starts with the option, so "--frames=x" gives x
    // and a bare "--frames" falls to the next branch.
    if (w.compare(0, 9, "--frames=") == 0) frames = w.substr(9);
    else if (w.compare(0, 9, "--filter=") == 0) filter = w.substr(9);
    else if (w == "--frames" || w == "--filter") {
      if (i + 1 == words.size()) return usage(w + " needs a value", err);
      (w == "--frames" ? frames : filter) = words[++i];
    } else if (std::size_t eq = w.find('='); eq != std::string::npos && eq > 0 && w[0] != '-')
      given.emplace_back(w.substr(0, eq), w.substr(eq + 1));
    else if (tool == "map" && folder.empty()) folder = w;
    else return usage("unexpected argument " + w, err);
  }
  // kind stays 0 for update, map and unknown tools.
  const int kind = tool == "menu" ? csskind::kMenu : tool == "images" ? csskind::kImages
                   : tool == "parse" ? csskind::kParse : 0;
  if (!kind && tool != "update" && tool != "map")
    return usage("unknown tool '" + tool + "' (menu, images, parse, update or map)", err);
  if (!kind && !given.empty()) return usage("the " + tool + " tool has no form", err);
  Site site = Site::open(words[1], {frames});
  if (Code c = site.status()) {
    printError(c, err);
    return exitCode(c);
  }
  if (tool == "update") return update(site, filter, out, err);
  if (tool == "map") return map(site, folder, out, err);
  // Nobody to ask: the form's defaults stand for what is not given.
  const bool asking = given.empty() && (_uiUnattended() || isatty(0));
  return reported(runCssTool(site, kind, asking ? nullptr : &given), out, err);
}

}  // namespace wl::cli
