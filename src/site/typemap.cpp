/*
 * Keeps the site's index.html.var type map, the per-language variants of the home page.
 * _typeMapRead gives the current text, with a missing file read as "". _typeMapApplied rewrites
 * the record for one language. _typeMapWrite stores the result through _navFileReplace. Each step
 * passes an error Str on, so the three can be chained without checks in between.
 */
#include <string>
#include <string_view>

#include "runtime/stack.h"
#include "services/files.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/menus.h"

namespace wl {

// Without a language suffix or any branch there is no variant to record, so the old map comes back
// as a copy.
Str _typeMapApplied(const SiteTree& tree, Str old, int language) noexcept {
  if (old.isError()) return old;
  Str suffix = _buildLangSuffix(language);
  if (suffix.empty() || tree.empty()) return _strCopy(old);
  Mark m = _stackMark();
  // The home page's path is its label: checked, with its tree line on failure.
  Str home = _treePagePath(tree, tree.walkFirst().node);
  if (home.isError()) return _stackReturn(m, home);
  // With no map yet, the new record follows a base record for "index".
  if (old.empty()) old = "URI: index\n\n"_s;

  std::string variant = suffix.str() + ".html";
  std::string out;
  std::string_view rest = old.view();
  // A line naming this language's variant starts a four-line skip: that line and the three after
  // it, the URI, type, language and blank lines of the old record. The fresh record appended at
  // the end replaces it.
  int skip = 0;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(variant) != std::string_view::npos) skip = 4;
    if (skip > 0) {
      --skip;
      continue;
    }
    (out += line) += '\n';
  }
  out += "URI: " + home.str() + variant + "\nContent-type: text/html\n";
  // The language tag is the suffix without its first character.
  out += "Content-language: " + suffix.str().substr(1) + "\n\n";
  return _stackReturn(m, _strPush(out));
}

Str _typeMapRead(Str siteFolder) noexcept {
  Mark m = _stackMark();
  Str file = _pathJoin(siteFolder, "index.html.var"_s);
  if (file.isError()) return _stackReturn(m, file);
  Str old = _fileLoad(file);
  return _stackReturn(m, old.code() == kErrFileNotFound ? ""_s : old);
}

Code _typeMapWrite(Str siteFolder, Str text) noexcept {
  Mark m = _stackMark();
  if (text.isError()) return _stackReturnCode(m, text.code());
  Str file = _pathJoin(siteFolder, "index.html.var"_s);
  return _stackReturnCode(m, _navFileReplace(file, text.view()));
}

}  // namespace wl
