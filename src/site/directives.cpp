#include "site/directives.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/menubar.h"
#include "runtime/pour_record.h"
#include "runtime/script.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/form_html.h"
#include "services/log.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/hreflang.h"
#include "site/left_out.h"
#include "site/markdown.h"
#include "site/menus.h"

namespace wl {
namespace {

// Whatever _COUNT says, includes never nest deeper than this: a template
// that includes itself must end with 168, not exhaust the thread's stack.
constexpr int kMaxNesting = 64;

// Templates kept for the build stay below this many bytes; past it further
// files are read for each use (a site's own sources rarely come near it).
constexpr std::size_t kTemplateBudget = 64u << 20;

// What the directives keep between the pages of a build. A pour holds its
// text by a shared pointer, so a file rewritten while it is poured (a page
// that includes itself) never pulls the text from under it.
using Text = std::shared_ptr<const std::string>;
struct Cached {
  Text text;
  std::int64_t mtime = 0;
  std::int64_t size = -1;
};
// The arguments a call (SCRIPT, Include) put on table 35, and the table's
// count then: LOCALVARS binds them while nothing else lies above them.
struct ArgFrame {
  std::vector<long> slots;
  std::size_t top = 0;
};
struct DirectiveState {
  DirectiveContext* ctx = nullptr;  // the page being poured
  std::string indexRoot;            // the frames folder the index was made from
  bool indexed = false;
  Code indexStatus = kOk;           // 168: the walk stopped at its bound
  std::unordered_map<std::string, std::string> index;  // file name -> first path
  std::unordered_map<std::string, Cached> templates;   // path -> text
  std::size_t templateBytes = 0;
  std::vector<ArgFrame> frames;
  int nesting = 0;
  // Pages by identifier (about_us_contact_us) and by path (about_us/contact_us),
  // for links in Markdown texts; made for pagesTree at the first use.
  const SiteTree* pagesTree = nullptr;
  std::unordered_map<std::string, int> pages;
  // Caches of files (their reads are told) and what lasts one page.
  static constexpr bool kUnseen = true;
};
DirectiveState& dirState() { return _ctxState<DirectiveState>(); }

bool traceDetail() { return _traceTest(0, trace::kDetail); }

void logText(const std::string& s) { (void)_logLine(Str::of(s)); }  // best effort

Str trimmed(Str s) { return _strTrim(s, 3); }

// The frames folder: framePath$, else the runtime's data folder.
std::string framesRoot() {
  Mark m = _stackMark();
  Str root = _varText("framePath$"_s);
  std::string out = root.empty() ? _pathRole(role::kData).str() : root.str();
  _stackRelease(m);
  return pathtext::slashes(out);
}

// A frames folder holds a site's templates: a walk that meets more names
// than this is in the wrong folder.
constexpr std::size_t kIndexMaxEntries = 500000;
constexpr int kIndexMaxDepth = 32;

// Each folder's files, then its subfolders (sorted, so the order is the same
// on every machine), depth first; the first path of a name wins. A link to
// a folder is not descended: it may lead out of the frames, or round.
Code indexFolder(const std::filesystem::path& folder, int depth, std::size_t* entries) {
  if (_ctx().cancel.load()) return kErrCanceled;
  std::error_code ec;
  std::vector<std::string> files, folders;
  for (std::filesystem::directory_iterator it(_rtFsPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (++*entries > kIndexMaxEntries) return kErrDataBound;
    if (*entries % 4096 == 0 && _ctx().cancel.load()) return kErrCanceled;
    std::error_code te;
    if (!it->is_directory(te))
      files.push_back(it->path().filename().string());
    else if (!it->is_symlink(te))
      folders.push_back(it->path().filename().string());
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& f : files) dirState().index.emplace(f, (folder / f).string());
  if (depth >= kIndexMaxDepth) return kOk;
  for (const std::string& f : folders)
    if (Code c = indexFolder(folder / f, depth + 1, entries)) return c;
  return kOk;
}

std::string indexTooBig(const std::string& root) {
  return "the frames folder " + root + " holds more than " + std::to_string(kIndexMaxEntries) +
         " files and folders; give the folder of the site's templates with --frames DIR";
}

// The index of the frames folder, made once per folder; a walk past its
// bound is told once and leaves the names it found.
Code ensureIndex() {
  std::string root = framesRoot();
  if (dirState().indexed && root == dirState().indexRoot) return dirState().indexStatus;
  dirState().index.clear();
  dirState().indexRoot = root;
  dirState().indexed = true;
  std::size_t entries = 0;
  Code c = root.empty() ? kOk : indexFolder(root, 0, &entries);
  if (c == kErrCanceled) {
    dirState().indexed = false;  // not a fact about the folder
    return c;
  }
  dirState().indexStatus = c;
  if (c) logText("--- Frames: " + indexTooBig(root));
  return c;
}

bool fileExists(const std::string& path) {
  _pourRead(path);  // a file looked for is an input even while it is missing
  struct stat st {};
  return ::stat(_rtPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The page strings the directives read.
Str pageString(int entry) { return _tabGet(tab::kErr, static_cast<std::size_t>(entry)); }

int currentLanguage() {
  const int k = _listFind("_en,_es,_fr,_de,_it"_s, pageString(pagestr::kSuffix), ',');
  return k ? k - 1 : kBuildNoLanguage;
}

bool hasChildren(const DirectiveContext* ctx) {
  return ctx && ctx->tree && ctx->node >= 0 && ctx->tree->node(ctx->node).child >= 0;
}

// The value of an argument expression as text (pushed); "" for none.
Str argValue(Str arg) {
  StackScope sc;
  Str t = trimmed(arg);
  if (t.isError() || t.empty()) return sc.ret(t.isError() ? t : _strCopy(Str()));
  return sc.ret(_exprText(t));
}

// Whether an argument reads as true; empty counts as def.
Code argTrue(Str arg, bool def, bool* out) {
  StackScope sc;
  Str t = trimmed(arg);
  if (t.empty()) {
    *out = def;
    return kOk;
  }
  const Code c = _exprTest(t);
  if (c > 1) return c;
  *out = c == 1;
  return kOk;
}

struct Lookup {
  Code status = kOk;  // 164: not found
  std::string path;   // the file found
  std::string name;   // the name looked for (the last one tried)
};

std::vector<Str> splitArgs(Str args) { return _listArgs(args, ","); }

Str argsFrom(Str args, std::size_t k) {
  std::vector<Str> parts = splitArgs(args);
  if (k >= parts.size()) return Str();
  return args.drop(static_cast<std::size_t>(parts[k].data() - args.data()));
}

std::string framesFind(Str name) {
  if (name.isError() || name.empty()) return std::string();
  std::string n = pathtext::slashes(name.view());
  if (pathtext::isAbsolute(n)) return fileExists(n) ? n : std::string();
  (void)ensureIndex();  // told once; the names found still serve
  if (n.find('/') != std::string::npos) {
    std::string p = pathtext::join(dirState().indexRoot, n);
    return fileExists(p) ? p : std::string();
  }
  auto it = dirState().index.find(n);
  return it == dirState().index.end() ? std::string() : it->second;
}

// A file's text: kept for the build when keep is set (templates poured on
// many pages), read afresh when it changed on disk.
Text fileText(const std::string& path, bool keep, Code* code) {
  _pourRead(path);
  struct stat st {};
  if (::stat(_rtPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *code = kErrFileNotFound;
    return nullptr;
  }
  const std::int64_t size = static_cast<std::int64_t>(st.st_size);
  const std::int64_t mtime =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  auto it = dirState().templates.find(path);
  if (it != dirState().templates.end() && it->second.size == size && it->second.mtime == mtime)
    return it->second.text;
  std::string bytes;
  if (Code c = _hostFileText(path, &bytes)) {
    *code = c == kErrDenied ? c : _errorDetail(c, Str::of(path));
    return nullptr;
  }
  auto text = std::make_shared<const std::string>(std::move(bytes));
  if (it != dirState().templates.end()) {
    dirState().templateBytes -= it->second.text->size();
    dirState().templates.erase(it);
  }
  if (keep && dirState().templateBytes + text->size() <= kTemplateBudget) {
    dirState().templates.emplace(path, Cached{text, mtime, size});
    dirState().templateBytes += text->size();
  }
  return text;
}

// The first argument of the page name rule: a name of its own (*named), or
// the page path ("\\"-separated), cut to its first n levels by BRANCHLEVEL=n.
std::string pageBase(Str value, bool* named) {
  Mark m = _stackMark();
  const bool hasLevel = _optFind(value, "BRANCHLEVEL"_s, 0).offset != kNotFound;
  *named = !value.empty() && !hasLevel;
  std::string out = *named ? value.str() : pageString(pagestr::kPath).str();
  if (hasLevel) {
    const int levels = std::atoi(_optValue(value, "BRANCHLEVEL"_s, opt::kUnquote).str().c_str());
    std::size_t cut = 0;
    for (int k = 0; k < levels && cut != std::string::npos; ++k)
      cut = out.find('\\', k == 0 ? 0 : cut + 1);
    if (levels > 0 && cut != std::string::npos) out.resize(cut);
  }
  _stackRelease(m);
  return out;
}

std::string identifier(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '_');
  return path;
}

// The page name rule: a name of its own, else the page's identifier, cut
// back to each ancestor's in turn, else "default".
Lookup pageFile(Str value, const std::string& ext, bool search, bool addExt) {
  Lookup r;
  bool named = false;
  const std::string base = pageBase(value, &named);
  if (named) {
    r.name = base;
    if (addExt && pathtext::nameOf(base).find('.') == std::string_view::npos) r.name += "." + ext;
    r.path = search ? framesFind(Str::of(r.name)) : pathtext::slashes(r.name);
    if (!search && !fileExists(r.path)) r.path.clear();
    if (r.path.empty()) r.status = kErrFileNotFound;
    return r;
  }
  for (std::size_t cut = base.size(); cut != 0 && cut != std::string::npos;
       cut = base.rfind('\\', cut - 1)) {
    r.name = identifier(base.substr(0, cut)) + "." + ext;
    if (traceDetail()) logText("--- File: " + r.name);
    r.path = framesFind(Str::of(r.name));
    if (!r.path.empty()) return r;
  }
  r.name = "default." + ext;
  r.path = framesFind(Str::of(r.name));
  if (r.path.empty()) r.name.clear();  // no own file and no default: nothing to do
  return r;
}

// Pours a file into the page with the directives.
Code pour(DirectiveContext* ctx, const std::string& path, Str directiveList) {
  Code c = kOk;
  const Text text = fileText(path, true, &c);
  if (!text) return c;
  std::string_view view(*text);
  PageParams p = _directiveParams(ctx);
  p.page = Str::of(path);
  if (p.page.isError()) return p.page.code();
  p.directives = directiveList;
  p.depth = dirState().nesting;
  p.text = &view;
  return ParsePageEx(p);
}

// include -> page [ "," list-variable [ "," sub-page-switch [ "," condition ] ] ]
Code include(DirectiveContext* ctx, Str args, bool missingIsError) {
  StackScope sc;
  if (traceDetail()) {
    logText("_webloomInclude.Begin Include: curdir: " + pathtext::cwd() +
            "   Root: " + _pathRole(role::kData).str() + "   params: " + args.str());
  }
  std::vector<Str> parts = splitArgs(args);
  auto part = [&](std::size_t k) { return k < parts.size() ? parts[k] : Str(); };
  Code c = kOk;
  if (parts.size() > 3) {
    bool go = true;
    c = argTrue(argsFrom(args, 3), true, &go);
    if (c || !go) return c;
  }
  if (_sysFlag(sys::kAuxStat, aux::kNoPrint)) return kOk;
  bool search = true;
  if ((c = argTrue(part(2), true, &search))) return c;
  Str value = argValue(part(0));
  if (value.isError()) return value.code();
  Lookup file = pageFile(value, "sub.html", search, false);
  if (file.status == kOk && file.name.empty()) return kOk;
  if (file.status == kErrFileNotFound) {
    if (search) {
      logText(_hostErrorName(kErrFileNotFound).str() + ". framePath$:" +
              _varText("framePath$"_s).str());
    }
    logText("--- File: " + file.name);
    if (!missingIsError) return kOk;
    return _errorDetail(kErrFileNotFound, Str::of(file.name));
  }
  const int depth = _sysInt(sys::kCount);
  if (depth <= 0 || dirState().nesting >= kMaxNesting) {
    _errorRecord(kErrDataBound, src::kWebloom);
    return _errorDetail(kErrDataBound, _strConcat("INCLUDE"_s, args));
  }
  Str listName = trimmed(part(1));
  Str listValue = listName.empty() ? Str() : _varText(listName);
  const std::string list = listValue.empty() ? std::string(kDirectiveList) : listValue.str();
  // Nothing of this level stays on the string stack while the file is
  // poured: includes nest as deep as _COUNT allows.
  sc.release();
  const std::size_t level = _tabCount(tab::kFnArgs);
  _sysIntSet(sys::kCount, depth - 1);
  ++dirState().nesting;
  c = pour(ctx, file.path, Str::of(list));
  --dirState().nesting;
  _sysIntSet(sys::kCount, depth);
  if (c < 128 && _tabCount(tab::kFnArgs) != level) {
    (void)_tabTruncate(tab::kFnArgs,
                       std::min(level, _tabCount(tab::kFnArgs)));  // shrinks: cannot fail
    c = _errorDetail(kErrBadInput, _strConcat("INCLUDE"_s, _strWrap(args, '[')));
  }
  if (c >= 128 && _traceTest(c, trace::kErrors | trace::kDetail))
    logText("_webloomInclude.: " + _hostErrorName(c).str());
  return c;
}

// The translated text of a name, or its deferred form without texts (pushed).
// Written into the page itself, so the deferred form has plain brackets.
Str translate(Str name) { return _buildTranslate(name); }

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

// One breadcrumb link: <a href="target" attributes>text</a>.
std::string anchor(const std::string& target, Str attributes, Str label) {
  Mark m = _stackMark();
  HtmlElement a;
  a.href = _htmlEncode(Str::of(target), henc::kQuotes);
  a.extra = attributes;
  Str open = _htmlElementText(hw::kA, a);
  Str text = _htmlEncode(translate(label));
  std::string out = open.ok() && text.ok() ? open.str() + text.str() + "</a>" : std::string();
  _stackRelease(m);
  return out;
}

// The page-mode target of ancestor level m (1-based): BRANCHTARS$ at the
// place of its label in BRANCHIDS$, else its branch's link item.
std::string pageModeTarget(const DirectiveContext* ctx, const std::vector<std::string>& parts,
                           std::size_t m) {
  Mark mk = _stackMark();
  std::string out;
  const Str label = Str::of(parts[m - 1]);
  const std::uint16_t at = _listFind(_varText("BRANCHIDS$"_s), label, ',');
  if (at) out = trimmed(_listField(_varText("BRANCHTARS$"_s), ',', at)).str();
  if (out.empty() && ctx && ctx->tree) {
    std::string labelPath;
    for (std::size_t k = 0; k < m; ++k) labelPath += "/" + parts[k];
    const int node = ctx->tree->find(Str::of(labelPath)).node;
    if (node >= 0) out = _navLinkItem(*ctx->tree, node).str();
  }
  _stackRelease(mk);
  return out;
}

// curbranch -> [ separator [ "," levels [ "," attributes [ "," absolute ] ] ] ]
Code curBranch(const DirectiveContext* ctx, Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  auto part = [&](std::size_t k) { return k < a.size() ? a[k] : Str(); };
  Str sep = argValue(part(0));
  if (sep.isError()) return sep.code();
  if (sep.empty()) sep = " | "_s;
  const std::string separator = sep.str();
  Str levelsArg = trimmed(part(1));
  const int limit = levelsArg.empty() ? 0 : _exprInt(levelsArg);
  Str attrs = argValue(part(2));
  if (attrs.isError()) return attrs.code();
  bool absolute = false;
  if (Code c = argTrue(part(3), false, &absolute)) return c;
  const bool pageMode = _sysFlag(sys::kAuxStat, aux::kPageMode);

  std::vector<std::string> parts;
  {
    std::string_view p = pageString(pagestr::kPath).view();
    while (!p.empty()) {
      const std::size_t cut = p.find('\\');
      parts.emplace_back(p.substr(0, cut));
      if (cut == std::string_view::npos) break;
      p.remove_prefix(cut + 1);
    }
  }
  const std::size_t n = parts.size();
  if (n == 0) return kOk;
  std::string home = "index";
  if (ctx && ctx->tree) {
    TreePos first = ctx->tree->walkFirst();
    if (first.node >= 0) home = ctx->tree->field(first.node, branch::kLabel).str();
  }
  const std::string index = "index" + pageString(pagestr::kSuffix).str() + ".html";
  const std::size_t c = hasChildren(ctx) ? 0 : 1;
  std::size_t linked = n;
  if (limit > 0 && static_cast<std::size_t>(limit) < linked) linked = static_cast<std::size_t>(limit);
  const LeftOutPages leftOut = LeftOutPages::fromSite();
  const int language = currentLanguage();
  std::string out;
  std::string levelPath;  // the page path of level j
  for (std::size_t j = 0; j < linked; ++j) {
    const std::size_t levelM = j == 0 ? 1 : j;
    if (j > 0) levelPath += (j > 1 ? "\\" : "") + parts[j - 1];
    std::string target;
    if (!pageMode && leftOut.out(j == 0 ? home : levelPath, language)) {
      // An ancestor with no page in this language is named, not linked.
      Str name = _htmlEncode(translate(Str::of(j == 0 ? home : parts[j - 1])));
      if (name.isError()) return name.code();
      out += name.str() + separator;
      continue;
    }
    if (pageMode) {
      target = pageModeTarget(ctx, parts, levelM);
      if (target.empty()) continue;
    } else if (absolute) {
      target = "/";
      for (std::size_t k = 0; k < j; ++k) target += _navUrlPath(parts[k]) + "/";
      target += index;
    } else {
      for (std::size_t k = j + c; k < n; ++k) target += "../";
      target += index;
    }
    const std::string label = j == 0 ? home : parts[j - 1];
    out += anchor(target, attrs, Str::of(label)) + separator;
  }
  Str last = _htmlEncode(translate(Str::of(parts[n - 1])));
  if (last.isError()) return last.code();
  out += last.view();
  return _pageWrite(Str::of(out), false);
}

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
Code writePieces(std::string_view rest, int depth, int flags, bool encode) {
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
Code writeRendered(std::string_view html) {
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

Code writeMarkdown(const std::string& file, std::string_view body) {
  MarkdownOptions options;
  options.rawHtml = _varNum("MARKDOWN_HTML"_s) == _numScale();
  options.link = pageLink;
  std::string html;
  if (Code c = _markdownHtml(body, options, &html)) return _errorDetail(c, Str::of(file));
  return writeRendered(html);
}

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

Code printIntoPage(Str text) {
  return _pageWrite(text, false);
}

// While a page's script runs, what it PRINTs goes into the page; other
// threads' scripts print where they did.
class PrintIntoPage {
 public:
  PrintIntoPage()
      : saved_(_hookSetLocal(hook::kPrint, reinterpret_cast<HookFn>(&printIntoPage))) {}
  ~PrintIntoPage() { (void)_hookSetLocal(hook::kPrint, saved_); }
  PrintIntoPage(const PrintIntoPage&) = delete;
  PrintIntoPage& operator=(const PrintIntoPage&) = delete;

 private:
  HookFn saved_;
};

// The frame of the argument stack (table 35) a call put there.
class FrameScope {
 public:
  explicit FrameScope(std::vector<long> slots) {
    dirState().frames.push_back({std::move(slots), _tabCount(tab::kFnArgs)});
  }
  ~FrameScope() { dirState().frames.pop_back(); }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

// script -> name { "," argument }
Code script(Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  Str value = argValue(a.empty() ? Str() : a[0]);
  if (value.isError()) return value.code();
  Lookup file = pageFile(value, "prx", true, true);
  if (file.path.empty()) {
    Str detail = _fmtBrackets("Script [$] not found in [$]"_s,
                              {Str::of(file.name.empty() ? value.str() : file.name),
                               _varText("framePath$"_s)});
    _errorRecord(kErrFileNotFound, src::kWebloom);
    _errorDetail(kErrFileNotFound, detail);
    if (_traceTest(kErrFileNotFound, trace::kErrors)) (void)_logLine(detail);  // best effort
    return kErrFileNotFound;
  }
  const std::size_t base = _tabCount(tab::kFnArgs);
  std::vector<long> slots;
  Code c = kOk;
  for (std::size_t k = 1; k < a.size() && k <= kFnMaxArgs && !c; ++k) {
    Str v = argValue(a[k]);
    if (v.isError()) {
      c = v.code();
      break;
    }
    slots.push_back(static_cast<long>(_tabCount(tab::kFnArgs)));
    c = _tabPush(tab::kFnArgs, v);
  }
  if (!c) {
    FrameScope frame(slots);
    PrintIntoPage print;
    c = _scriptCall(Str(), Str::of(file.path), 0, slots.size());
  }
  const std::size_t after = _tabCount(tab::kFnArgs);
  (void)_tabTruncate(tab::kFnArgs, std::min(base, after));  // shrinks: cannot fail
  if (!c && after < base) {
    _errorRecord(kErrInternal, src::kWebloom);
    c = _errorDetail(kErrInternal, "SCRIPT"_s);
  }
  return c;
}

// localvars -> name { "," name }
Code localVars(Str args) {
  StackScope sc;
  std::vector<Str> names;
  for (Str n : splitArgs(args)) names.push_back(trimmed(n));
  const ArgFrame* frame =
      dirState().frames.empty() || dirState().frames.back().top != _tabCount(tab::kFnArgs)
          ? nullptr
          : &dirState().frames.back();
  if (!frame || frame->slots.size() != names.size()) {
    Str detail = _fmtBrackets("Localvars: [$], [%n] parameters expected"_s,
                              {_strWrap(trimmed(args), '['), static_cast<long long>(names.size())});
    _errorRecord(kErrBadInput, src::kWebloom);
    return _errorDetail(kErrBadInput, detail);
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    StackScope perName;
    Str value = _strCopy(_tabGet(tab::kFnArgs, static_cast<std::size_t>(frame->slots[k])));
    const bool isText = _varType(names[k]) == VarType::Text;
    Code c;
    if (isText) {
      c = _varSetText(names[k], value);
    } else {
      std::int64_t num = 0;
      c = value.empty() || _numParseChecked(value, &num) ? _varSetNum(names[k], num)
                                                         : _errorDetail(kErrType, names[k]);
    }
    if (c) return c;
  }
  return kOk;
}

// Lines written while an ACCEPT form is poured start at the directive's column.
struct Indented {
  HtmlOutput next;
  std::string prefix;
  bool lineStart = true;
};
Code indentedWrite(void* user, Str bytes) {
  auto* s = static_cast<Indented*>(user);
  std::string out;
  if (s->lineStart && !bytes.empty() && bytes[0] != '\n') out = s->prefix;
  out.append(bytes.view());
  s->lineStart = !bytes.empty() && bytes[bytes.size() - 1] == '\n';
  return s->next.write(s->next.user, Str::of(out));
}

// accept -> kind { "," argument }
Code accept(Str macros, Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  auto part = [&](std::size_t k) { return k < a.size() ? a[k] : Str(); };
  const Str kindText = _strCase(trimmed(part(0)), 1);
  const int kind = _listFind("MACROS,FILE,CUSTOM,FLOAT"_s, kindText, ',');
  Str values, description = args;
  int n = 0;
  switch (kind) {
    case kFormHtmlMacros: {
      Str col = trimmed(part(1));
      const int column = col.empty() ? 0 : _exprInt(col);
      values = column > 0 ? _listColumn(macros, ':', '=', column, 65535)
                          : _strReplace(macros, ":"_s, ","_s, true);
      description = argsFrom(args, 2);
      break;
    }
    case kFormHtmlFile: {
      Str name = argValue(part(1));
      if (name.isError()) return name.code();
      Str body = _hostFileLoad(_hostResolve(name));
      if (body.isError()) return _errorDetail(body.code(), name);
      Str col = trimmed(part(2));
      const int column = col.empty() ? 1 : _exprInt(col);
      std::string lines(body.view());
      lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
      values = _listColumn(Str::of(lines), '\n', ',', column, 65535);
      description = argsFrom(args, 3);
      break;
    }
    case kFormHtmlCustom:
      values = argValue(part(1));
      description = argsFrom(args, 2);
      break;
    case kFormHtmlFloat: {
      Str spec = trimmed(part(1));
      const std::uint16_t semi = _strFind(spec, ";"_s, true);
      Str num = semi == kNotFound ? spec : spec.take(semi);
      n = num.empty() ? 0 : _exprInt(num);
      values = semi == kNotFound ? Str() : argValue(spec.drop(semi + 1u));
      description = argsFrom(args, 2);
      break;
    }
    default:
      break;
  }
  if (values.isError()) return values.code();
  // The form writer indents by its own element depth; the page's column is
  // put in front of every line it writes.
  Indented state;
  state.next = _htmlGetOutput();
  const int column = _pageIndent();
  state.prefix = std::string(static_cast<std::size_t>(column / 4), '\t') +
                 std::string(static_cast<std::size_t>(column % 4) * 2, ' ');
  Code c;
  if (state.next.write && column > 0) {
    HtmlOutputScope scope(indentedWrite, &state);
    c = _formHtml(description, values, kind, n);
  } else {
    c = _formHtml(description, values, kind, n);
  }
  return c;
}

// iter -> label-path [ "," include-list ]
Code iter(DirectiveContext* ctx, Str args) {
  StackScope sc;
  std::vector<Str> a = splitArgs(args);
  Str path = argValue(a.empty() ? Str() : a[0]);
  if (path.isError()) return path.code();
  Str list = argValue(a.size() > 1 ? a[1] : Str());
  if (list.isError()) return list.code();
  if (!ctx || !ctx->tree || path.empty())
    return _errorDetail(kErrBadInput, _strConcat("ITER "_s, path));
  std::string labelPath = pathtext::slashes(path.view());
  if (labelPath[0] != '/') labelPath.insert(labelPath.begin(), '/');
  const SiteTree& tree = *ctx->tree;
  const int node = tree.find(Str::of(labelPath)).node;
  if (node < 0 || tree.node(node).child < 0)
    return _errorDetail(kErrBadInput, _strConcat("ITER "_s, path));
  const std::string sets = list.str();
  const std::uint16_t count = _listCount(Str::of(sets), ',');
  // Each child is included as the page being built, then the page's own
  // strings come back.
  std::string saved[7];
  for (int k = 0; k < 7; ++k) saved[k] = pageString(k).str();
  const int savedNode = ctx->node;
  Code c = kOk;
  int k = 0;
  const LeftOutPages leftOut = LeftOutPages::fromSite();
  const int language = currentLanguage();
  for (int child = tree.node(node).child; child >= 0 && !c; child = tree.node(child).next) {
    ++k;  // a child keeps its argument set when one before it is left out
    // A child with no page in this language gets no card or link here.
    if (leftOut.out(tree, child, language)) continue;
    StackScope perChild;
    c = _buildPageStrings(tree, child);
    ctx->node = child;
    Str set = count <= 1 ? Str::of(sets) : _listField(Str::of(sets), ',', (k - 1) % count + 1);
    if (!c) c = include(ctx, set, true);
  }
  ctx->node = savedNode;
  for (int e = 0; e < 7; ++e)
    if (e != pagestr::kSuffix)  // back to what they held: they fit then
      (void)_tabSet(tab::kErr, static_cast<std::size_t>(e), Str::of(saved[e]));
  return c;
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

constexpr const char* kNames[] = {"MENU", "LANG", "CURBRANCH", "INCLUDE", "LANG_SEL",
                                  "LANG_ID", "TEXT", "SITEMAP", "LOGSTAT", "SCRIPT",
                                  "ACCEPT", "LOCALVARS", "ITER", "UPLOADABLE"};

// Sets the page context of the thread; the opener runs when a page starts.
Str opener(Str page, void* user) {
  if (user) dirState().ctx = static_cast<DirectiveContext*>(user);
  return _hostResolve(page);
}

}  // namespace

PageParams _directiveParams(DirectiveContext* ctx) noexcept {
  dirState().ctx = ctx;
  PageParams p;
  p.macros = ctx ? Str::of(ctx->macros) : Str();
  p.directives = Str::of(kDirectiveList);
  p.handler = _directiveDispatch;
  p.opener = opener;
  p.user = ctx;
  p.includeDirective = directive::kInclude;
  return p;
}

Code _directiveDispatch(int number, Str args, Str macros, int flags, void* user) noexcept {
  if (number < directive::kMenu || number > directive::kUploadable)
    return _pageDirectiveDefault(number, args, macros, flags, user);
  auto* ctx = static_cast<DirectiveContext*>(user);
  if (ctx) dirState().ctx = ctx;
  if (traceDetail()) logText(std::string(kNames[number - 1]) + ": " + args.str());
  StackScope sc;
  Code c = kOk;
  switch (number) {
    case directive::kMenu:
      c = _menuBar(args);
      break;
    case directive::kLang:
      c = lang(args);
      break;
    case directive::kCurBranch:
      c = curBranch(ctx, args);
      break;
    case directive::kInclude:
      c = include(ctx, args, false);
      break;
    case directive::kLangSel: {
      LangSelPage page;
      page.pagePath = pageString(pagestr::kPath);
      page.hasChildren = hasChildren(ctx);
      page.language = currentLanguage();
      page.tree = ctx ? ctx->tree : nullptr;
      Str list = trimmed(args);
      c = _langSelWrite(list, ctx ? ctx->langMask : 0, page, _sysFlag(sys::kAuxStat, aux::kPageMode));
      break;
    }
    case directive::kLangId:
      c = _pageWrite(pageString(pagestr::kSuffix), false);
      break;
    case directive::kText:
      c = text(args);
      break;
    case directive::kSitemap:
      if (!ctx || !ctx->tree) break;
      c = _sitemapWrite(*ctx->tree, args, ctx->node, currentLanguage(), translate);
      break;
    case directive::kLogStat:
      c = kErrRemoved;
      break;
    case directive::kScript:
      c = script(args);
      break;
    case directive::kAccept:
      c = accept(macros, args);
      break;
    case directive::kLocalVars:
      c = localVars(args);
      break;
    case directive::kIter:
      c = iter(ctx, args);
      break;
    case directive::kUploadable:
      c = uploadable(ctx, args);
      break;
  }
  return c;
}

void _directiveReset() noexcept {
  dirState().ctx = nullptr;
  dirState().index.clear();
  dirState().indexRoot.clear();
  dirState().indexed = false;
  dirState().indexStatus = kOk;
  dirState().templates.clear();
  dirState().pagesTree = nullptr;
  dirState().pages.clear();
  dirState().templateBytes = 0;
}

Code _directiveFramesIndex() noexcept {
  Mark m = _stackMark();
  const Code c = ensureIndex();
  if (c == kErrCanceled) return _stackReturnCode(m, _errorDetail(c, "the build was cancelled"_s));
  if (c) return _stackReturnCode(m, _errorDetail(c, _strPush(indexTooBig(dirState().indexRoot))));
  return _stackReturnCode(m, kOk);
}

Str _directiveFramesFind(Str name) noexcept {
  std::string p = framesFind(name);
  return p.empty() ? Str::error(kErrFileNotFound) : _strPush(p);
}

std::shared_ptr<const std::string> _directiveTemplate(Str path, Code* code) noexcept {
  Code local = kOk;
  if (!code) code = &local;
  *code = kOk;
  if (path.isError()) {
    *code = path.code();
    return nullptr;
  }
  return fileText(path.str(), true, code);
}

// ---- page functions ----

namespace {

// Include(page; list; switch; condition): INCLUDE in the page being poured,
// its arguments forming the call's frame for LOCALVARS.
Code fnInclude(FnArgs& a) {
  std::string joined;
  std::vector<std::string> values;
  for (int k = 1; k <= a.count; ++k) {
    StackScope sc;
    if (k > 1) joined += ',';
    Str t;
    const ArgKind kind = _fnArgKind(a, k);
    if (Code c = _fnArgTextOf(a, k, &t)) return c;
    if (kind == ArgKind::Number && t.empty()) t = "0"_s;
    values.push_back(t.str());
    Str shown = kind == ArgKind::Text ? _strQuote(_strCopy(t), '\'') : t;
    if (shown.isError()) return shown.code();
    joined += shown.view();
  }
  // The values as texts form the frame that LOCALVARS binds.
  const std::size_t base = _tabCount(tab::kFnArgs);
  std::vector<long> slots;
  Code c = kOk;
  for (const std::string& v : values) {
    slots.push_back(static_cast<long>(_tabCount(tab::kFnArgs)));
    if ((c = _tabPush(tab::kFnArgs, Str::of(v)))) break;
  }
  if (!c) {
    FrameScope frame(slots);
    c = include(dirState().ctx, Str::of(joined), false);
  }
  (void)_tabTruncate(tab::kFnArgs,
                     std::min(base, _tabCount(tab::kFnArgs)));  // shrinks: cannot fail
  if (c >= 128) return c;
  std::int64_t scaled = c;
  for (int k = _sysInt(sys::kPrecis); k > 0; --k) scaled *= 10;
  return _numPush(scaled).code();
}

Code fnIncludeFile(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 1)) return c;
  StackScope sc;
  Str page;
  if (Code c = _fnArgTextOf(a, 1, &page)) return c;
  page = _strCopy(page);
  Lookup file = pageFile(page, "sub.html", true, false);
  if (!file.path.empty()) return sc.ret(_strPush(file.path)).code();
  return sc.ret(_strCopy(_hostErrorName(kErrFileNotFound))).code();
}

Code fnCgiName(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 1)) return c;
  StackScope sc;
  Str path;
  if (Code c = _fnArgTextOf(a, 1, &path)) return c;
  return sc.ret(_strPush(pathtext::slashes(path.view()))).code();
}

// LoginLink$(format; pattern; format; pattern; ...)
Code fnLoginLink(FnArgs& a) {
  StackScope sc;
  std::string page = pageString(pagestr::kPath).str();
  if (hasChildren(dirState().ctx)) page += "\\index";
  const std::string code = pageString(pagestr::kSuffix).str().substr(
      pageString(pagestr::kSuffix).empty() ? 0 : 1);
  for (int k = 1; k + 1 <= a.count; k += 2) {
    Str format, pattern;
    if (Code c = _fnArgTextOf(a, k, &format)) return c;
    const std::string f = format.str();
    if (Code c = _fnArgTextOf(a, k + 1, &pattern)) return c;
    const std::string p = pattern.str();
    if (::fnmatch(p.c_str(), page.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) != 0) continue;
    if (f.empty() || f[0] == '(') break;
    // The format comes from the page: the runtime's own formatter reads only
    // the one argument given.
    Str out = _fmtPrintf(kMaxText, Str::of(f), {Str::of(code)});
    return sc.ret(out).code();
  }
  return sc.ret(_strCopy(Str())).code();
}

}  // namespace

const DirectiveContext* _directiveCurrent() noexcept { return dirState().ctx; }

std::string _directiveFramesRoot() noexcept { return framesRoot(); }

Code _directiveFunctionsRegister() noexcept {
  struct Entry {
    Str name;
    FnHandler handler;
    FnTouch touch;
  };
  const Entry entries[] = {
      {"cgiName$"_s, fnCgiName, FnTouch::kTold},
      {"Include"_s, fnInclude, FnTouch::kTold},
      {"IncludeFile$"_s, fnIncludeFile, FnTouch::kTold},
      {"LoginLink$"_s, fnLoginLink, FnTouch::kTold},
  };
  for (const Entry& e : entries) {
    Code c = _fnRegister(e.name, e.handler, kFnArgsAll, e.touch);
    if (c && c != kErrUndef) return c;
  }
  return _hreflangRegister();
}

}  // namespace wl
