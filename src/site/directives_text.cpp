// Texts written into the page: LANG (a translated name), TEXT (a page's
// text file, or its Markdown), UPLOADABLE (an image element).
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/hooks.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/menubar.h"
#include "runtime/script.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/log.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/directives_internal.h"
#include "site/hreflang.h"
#include "site/left_out.h"
#include "site/markdown.h"
#include "site/menus.h"

namespace wl::dirs {

Code lang(Str args) {
  StackScope sc;
  std::vector<Str> parts = splitArgs(args);
  Str key = argValue(parts.empty() ? Str() : parts[0]);
  if (key.isError()) return key.code();
  Str text = translate(key);
  if (parts.size() > 1 && !trimmed(parts[1]).empty()) {
    const int flags = _exprInt(trimmed(parts[1]));
    if (flags > 0 && flags < 32768) text = _htmlEncode(text, flags);
  }
  if (text.isError()) return text.code();
  return _pageWrite(text, false);
}

namespace {

// A branch's page path with "/" between levels, or "" when it has none.
std::string pagePathOf(const SiteTree& tree, int node) {
  Mark m = _stackMark();
  Str p = _treePagePath(tree, node);
  std::string out = p.ok() ? p.str() : std::string();
  _stackRelease(m);
  return out;
}

// The page a Markdown link names, by identifier or by path; -1 for none.
int pageNamed(const SiteTree& tree, const std::string& name) {
  DirectiveState& st = dirState();
  if (st.pagesTree != &tree) {
    st.pages.clear();
    for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) {
      const std::string path = pagePathOf(tree, pos.node);
      if (path.empty()) continue;
      st.pages.emplace(path, pos.node);
      std::string id = path;
      std::replace(id.begin(), id.end(), '/', '_');
      st.pages.emplace(std::move(id), pos.node);
    }
    st.pagesTree = &tree;
  }
  auto it = st.pages.find(name);
  return it == st.pages.end() ? -1 : it->second;
}

// A page's file below the site folder in the current language.
std::string pageFileOf(const SiteTree& tree, int node) {
  std::string rel = pagePathOf(tree, node);
  if (tree.node(node).child >= 0) rel += "/index";
  return rel + pageString(pagestr::kSuffix).str() + ".html";
}

// A page with no file in the language being poured.
bool leftOut(const SiteTree& tree, int node) {
  const int language = currentLanguage();
  return language != kBuildNoLanguage && LeftOutPages::fromSite().out(tree, node, language);
}

// A link of a Markdown text that names a page of the site, in the language
// of the page poured: "/rooms/" (site-relative, stays so) or "rooms.md",
// "rooms.txt", "rooms" or "rooms_es.md" (a page's text by its identifier,
// made relative to the page); "" for a page left out of the language (its
// text stays, unlinked). None leaves any other link as written.
std::optional<std::string> pageLink(std::string_view target) {
  const DirectiveContext* ctx = dirState().ctx;
  if (!ctx || !ctx->tree || target.empty()) return std::nullopt;
  const std::size_t cut = std::min(target.find_first_of("?#"), target.size());
  std::string_view where = target.substr(0, cut), rest = target.substr(cut);
  const SiteTree& tree = *ctx->tree;
  if (where.starts_with('/') && !where.starts_with("//")) {
    std::string path(where.substr(1));
    while (path.ends_with('/')) path.pop_back();
    const int node = path.empty() ? (tree.empty() ? -1 : tree.walkFirst().node)
                                  : pageNamed(tree, path);
    if (node < 0) return std::nullopt;
    if (leftOut(tree, node)) return std::string();
    return "/" + pageFileOf(tree, node) + std::string(rest);
  }
  if (where.empty() || where.find_first_of(":/\\") != std::string_view::npos) return std::nullopt;
  std::string name(where);
  for (const char* ext : {".md", ".txt"})
    if (name.ends_with(ext)) name.resize(name.size() - std::string_view(ext).size());
  if (name.find('.') != std::string::npos) return std::nullopt;
  int node = pageNamed(tree, name);
  if (node < 0 && name.size() > 3 && name[name.size() - 3] == '_' &&
      _listFind("_en,_es,_fr,_de,_it"_s, Str::of(std::string_view(name).substr(name.size() - 3)), ','))
    node = pageNamed(tree, name.substr(0, name.size() - 3));
  if (node < 0) return std::nullopt;
  if (leftOut(tree, node)) return std::string();
  // Relative, so the site works from any folder and from the disk.
  std::string here = ctx->node >= 0 ? pagePathOf(tree, ctx->node) : std::string();
  if (ctx->node >= 0 && tree.node(ctx->node).child < 0) {
    const std::size_t slash = here.rfind('/');
    here = slash == std::string::npos ? std::string() : here.substr(0, slash);
  }
  std::string file = pageFileOf(tree, node);
  // Folders the two share are not climbed.
  while (!here.empty()) {
    const std::size_t slash = here.find('/');
    const std::string first = here.substr(0, slash);
    if (!file.starts_with(first + "/")) break;
    file.erase(0, first.size() + 1);
    here.erase(0, slash == std::string::npos ? here.size() : slash + 1);
  }
  std::string up;
  if (!here.empty()) up = "../";
  for (char c : here)
    if (c == '/') up += "../";
  return up + file + std::string(rest);
}

// Writes a text into the page at depth a line run at a time (encoded for
// HTML by flags when encode is set): a text may be longer than one counted
// string.
[[nodiscard]] Code writePieces(std::string_view rest, int depth, int flags, bool encode) {
  Code c = kOk;
  while (!rest.empty() && c == kOk) {
    std::size_t cut = rest.size();
    if (cut > 16384) {
      const std::size_t lf = rest.rfind('\n', 16384);
      cut = lf == std::string_view::npos ? 16384 : lf + 1;
    }
    StackScope piece;
    Str text = Str::of(rest.substr(0, cut));
    if (encode) text = _htmlEncode(text, flags);
    c = text.isError() ? text.code() : _htmlPrint(depth, text);
    rest.remove_prefix(cut);
  }
  return c;
}

// Lines that begin with blanks keep them as entities: the page writer
// re-indents leading blanks.
std::string blanksKept(std::string_view block) {
  std::string out;
  out.reserve(block.size());
  bool lineStart = false;
  for (char ch : block) {
    if (lineStart && ch == ' ') {
      out += "&#32;";
      continue;
    }
    if (lineStart && ch == '\t') {
      out += "&#9;";
      continue;
    }
    lineStart = ch == '\n';
    out += ch;
  }
  return out;
}

// Rendered Markdown at the page's indentation, but a code block as it
// stands: indenting its lines would change what it shows.
[[nodiscard]] Code writeRendered(std::string_view html) {
  const int depth = _pageIndent();
  Code c = kOk;
  while (!html.empty() && c == kOk) {
    const std::size_t pre = std::min(html.find("<pre"), html.size());
    c = writePieces(html.substr(0, pre), depth, 0, false);
    html.remove_prefix(pre);
    if (html.empty() || c) break;
    const std::size_t close = html.find("</pre>");
    const std::size_t end = close == std::string_view::npos ? html.size() : close + 6;
    if (!c) c = writePieces(blanksKept(html.substr(0, end)), 0, 0, false);
    html.remove_prefix(end);
  }
  return c;
}

[[nodiscard]] Code writeMarkdown(const std::string& file, std::string_view body) {
  MarkdownOptions options;
  options.rawHtml = _varNum("MARKDOWN_HTML"_s) == _numScale();
  options.link = pageLink;
  std::string html;
  if (Code c = _markdownHtml(body, options, &html)) return _errorDetail(c, Str::of(file));
  return writeRendered(html);
}

}  // namespace

// text -> file [ "," extension [ "," alternative [ "," format ] ] ]
// A txt text may be written in Markdown instead: name.md beside or in place
// of name.txt, and the .md wins where both are found.
Code text(Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  auto part = [&](std::size_t k) { return k < a.size() ? a[k] : Str(); };
  Str extArg = argValue(part(1));
  if (extArg.isError()) return extArg.code();
  const std::string ext = extArg.empty() ? "txt" : extArg.str();
  const std::string suffix = pageString(pagestr::kSuffix).str();
  std::string tried, found;
  for (std::size_t k : {std::size_t{0}, std::size_t{2}}) {
    if (k == 2 && a.size() < 3) break;
    Str value = argValue(part(k));
    if (value.isError()) return value.code();
    if (k == 2 && value.empty()) break;
    bool named = false;
    std::string base = pageBase(value, &named);
    if (!named) base = identifier(base);
    if (pathtext::nameOf(base) == "NONE") continue;
    if (ext == "txt") {
      tried = base + suffix + ".md";
      found = framesFind(Str::of(tried));
      if (!found.empty()) break;
    }
    tried = base + suffix + "." + ext;
    found = framesFind(Str::of(tried));
    if (!found.empty()) break;
  }
  if (found.empty()) {
    if (!tried.empty()) logText("--- File: " + tried);
    return kOk;
  }
  int flags = 0;
  if (!trimmed(part(3)).empty()) {
    flags = _exprInt(trimmed(part(3)));
    if (flags < 0 || flags >= 32768) flags = 0;
  }
  Code c = kOk;
  // A page's text is poured once per build: it is not kept.
  const Text body = fileText(found, false, &c);
  if (!body) {
    logText("--- File: " + tried);
    return sc.retCode(c == kErrDenied ? c : kOk);  // a refusal is no missing text
  }
  if (tried.ends_with(".md")) return sc.retCode(writeMarkdown(found, *body));
  return sc.retCode(writePieces(*body, _pageIndent(), flags, true));
}

// uploadable -> image "," element [ "," style [ "," attributes ] ]
Code uploadable(const DirectiveContext* ctx, Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  Str v[4];
  for (std::size_t k = 0; k < 4; ++k) {
    v[k] = argValue(k < a.size() ? a[k] : Str());
    if (v[k].isError()) return v[k].code();
  }
  if (_strCase(trimmed(v[1]), 2) != _htmlWord(hw::kImg)) {
    _errorRecord(kErrBadInput, src::kWebloom);
    return _errorDetail(kErrBadInput, "UPLOADABLE"_s);
  }
  std::string site = ctx ? ctx->siteFolder : std::string();
  const std::size_t rel = _varText("RELPATH$"_s).size();
  site.resize(site.size() > rel ? site.size() - rel : 0);
  std::string image = v[0].str();
  const std::string_view bare =
      std::string_view(image).substr(image.empty() || !pathtext::isSep(image[0]) ? 0 : 1);
  std::string src = "/res/img/noimg.png";
  for (const char* ext : {"png", "gif", "jpg", "bmp"}) {
    if (fileExists(pathtext::join(site, bare) + "." + ext)) {
      src = image + "." + ext;
      break;
    }
  }
  HtmlElement img;
  img.src = Str::of(src);
  std::string extra;
  if (!v[2].empty()) extra = "style=\"" + _htmlEncode(v[2], henc::kQuotes).str() + "\"";
  if (!v[3].empty()) extra += (extra.empty() ? "" : " ") + v[3].str();
  img.extra = Str::of(extra);
  Str open = _htmlElementText(hw::kImg, img);
  if (open.isError()) return open.code();
  return _pageWrite(open, true);
}

}  // namespace wl::dirs
