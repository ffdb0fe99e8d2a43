#include <string>
#include <string_view>

#include "runtime/stack.h"
#include "services/files.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/menus.h"

namespace wl {

Code _typeMapUpdate(const SiteTree& tree, Str siteFolder, int language) noexcept {
  Str suffix = _buildLangSuffix(language);
  if (suffix.empty() || tree.empty()) return kOk;
  Mark m = _stackMark();
  Str home = tree.field(tree.walkFirst().node, branch::kLabel);
  if (Code c = _treeLabelCheck(home)) return _stackReturnCode(m, c);
  Str file = _pathJoin(siteFolder, "index.html.var"_s);
  if (file.isError()) return _stackReturnCode(m, file.code());
  Str old = _fileLoad(file);
  if (old.code() == kErrFileNotFound) old = "URI: index\n\n"_s;
  if (old.isError()) return _stackReturnCode(m, old.code());

  std::string variant = suffix.str() + ".html";
  std::string out;
  std::string_view rest = old.view();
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
  out += "Content-language: " + suffix.str().substr(1) + "\n\n";
  Str text = Str::of(out);
  if (text.isError()) return _stackReturnCode(m, text.code());
  return _stackReturnCode(m, _navFileReplace(file, text));
}

}  // namespace wl
