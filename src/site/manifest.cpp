/*
 * Keeps the list of files that site builds wrote below the site folder, so that a later build can
 * delete what the tree no longer produces. The list is a text file whose first line holds a magic
 * word and the version. BuildManifest is used in order: open loads the earlier list into old_,
 * produce adds each file of this build to now_, orphans and remove compare and delete, and save
 * writes now_ plus the earlier entries still on disk. _buildOutputsFinish drives these calls at
 * the end of a build, writing sitemap.xml first and pruning only when both the build and the
 * sitemap succeeded. Entries are kept relative to the site folder and checked with plainRelative.
 */
#include "site/manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/hreflang.h"
#include "site/left_out.h"
#include "site/menus.h"
#include "site/project.h"
#include "site/sitemap_xml.h"

namespace wl {
namespace {

// The first line is this text followed by the version, for example "webloom-manifest 1". open
// treats a file with any other first line as an empty list.
constexpr const char* kMagic = "webloom-manifest ";

// A path below the site folder as the manifest keeps it: "/" separated
// levels, none empty, "." or "..".
bool plainRelative(std::string_view p) {
  // Absolute paths and backslashes are rejected outright, so an entry such as "/etc/x" or "a\b"
  // never reaches a join with the site folder.
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos) return false;
  std::size_t i = 0;
  // The loop runs while i <= size so that the level after the final slash is checked too: "a/"
  // ends in an empty level and fails, while "a/b" passes.
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view level = p.substr(i, j - i);
    if (level.empty() || level == "." || level == "..") return false;
    i = j + 1;
  }
  return true;
}

// lstat does not follow the last component, so a symbolic link counts as no regular file and is
// neither reported as an orphan nor deleted through.
bool regularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(_rtPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Checking the character after folder stops "/site2" from counting as inside "/site". The root
// folder "/" is a prefix of every absolute path.
bool inside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) &&
          (folder == "/" || path[folder.size()] == '/'));
}

}  // namespace

// Both sets are cleared first, so reopening forgets earlier produce and remove calls.
void BuildManifest::open(const std::string& file, const std::string& siteFolder) {
  file_ = file;
  site_ = pathtext::absolute(siteFolder);
  old_.clear();
  now_.clear();
  std::ifstream in(_rtFsPath(file), std::ios::binary);
  std::string line;
  // A missing file fails getline and another version fails the comparison. Both leave old_ empty,
  // so nothing earlier can be pruned.
  if (!std::getline(in, line) || line != kMagic + std::to_string(kVersion)) return;
  // Lines that fail plainRelative are dropped one by one; they do not fail the open.
  while (std::getline(in, line))
    if (plainRelative(line)) old_.insert(line);
}

std::string BuildManifest::relative(const std::string& path) const {
  const std::string abs = pathtext::absolute(path);
  // The path needs at least one character past the folder and its slash, so the site folder itself
  // gives an empty result. With site "/s" and path "/s/a/b.html", rel is "a/b.html"; with site "/"
  // only the leading slash is cut.
  if (abs.size() <= site_.size() + 1 || !inside(abs, site_)) return {};
  std::string rel = abs.substr(site_ == "/" ? 1 : site_.size() + 1);
  return plainRelative(rel) ? rel : std::string();
}

void BuildManifest::produce(const std::string& path) {
  std::string rel = relative(path);
  // Paths outside the site folder give an empty rel and are ignored.
  if (!rel.empty()) now_.insert(std::move(rel));
}

std::vector<std::string> BuildManifest::orphans() const {
  std::vector<std::string> out;
  for (const std::string& rel : old_) {
    const std::string abs = pathtext::join(site_, rel);
    // An entry counts only while it is a regular file on disk, so entries already gone, or
    // replaced by links or folders, are not reported. Walking the std::set yields sorted output.
    if (!now_.count(rel) && regularFile(abs)) out.push_back(abs);
  }
  return out;
}

Code BuildManifest::remove(const std::string& path) {
  const std::string rel = relative(path);
  const std::string abs = pathtext::join(site_, rel);
  // A folder on the way may be a link out of the site: its real place counts.
  const std::string realSite = _fileRealPath(site_);
  const std::string realFolder = _fileRealPath(pathtext::folderOf(abs));
  // Removal is refused unless the path was listed earlier, is not produced now, lies in a folder
  // whose real place is under the real site folder, and is a regular file itself. An unresolvable
  // site folder (empty realSite) refuses every removal.
  if (rel.empty() || !old_.count(rel) || now_.count(rel) || realSite.empty() ||
      !inside(realFolder, realSite) || !regularFile(abs))
    return _errorDetail(kErrDenied, Str::of("not removed (not a file the builds wrote): " + path));
  // A file that vanished between the check and the unlink still counts as removed.
  if (::unlink(_rtPath(abs).c_str()) != 0 && errno != ENOENT)
    return _errorDetail(kErrDenied, Str::of(abs));
  // Erasing the entry keeps it out of the saved list.
  old_.erase(rel);
  return kOk;
}

Code BuildManifest::save() const {
  std::string text = kMagic + std::to_string(kVersion) + "\n";
  // The list starts from now_, so produced files stay listed even before they exist. Earlier
  // entries carry over only while they still exist, which keeps the files of an unpruned or
  // cancelled build listed for a later prune.
  std::set<std::string> all = now_;
  // What this build produced is listed as it is; of the rest, what is gone.
  for (const std::string& rel : old_)
    if (!now_.count(rel) && regularFile(pathtext::join(site_, rel))) all.insert(rel);
  for (const std::string& rel : all) text += rel + "\n";
  StackScope sc;
  // _navFileReplace leaves the file untouched when it already holds this text.
  return _navFileReplace(Str::of(file_), text);
}

namespace {

// Each set bit k, from 0 to 4, adds language index k. A mask with none of these bits set gives a
// single kBuildNoLanguage entry.
std::vector<int> languagesOf(std::uint16_t mask) {
  std::vector<int> langs;
  for (int k = 0; k < 5; ++k)
    if (mask & (1 << k)) langs.push_back(k);
  if (langs.empty()) langs.push_back(kBuildNoLanguage);
  return langs;
}

// The files every build over o's languages writes besides its pages: the
// menu files and the type map.
void producedAlways(const BuildOutputs& o, BuildManifest* m) {
  const std::vector<int> langs = languagesOf(o.langMask);
  for (int lang : langs) {
    // Both the plain and the touch menu file are listed for each language, the same two files
    // _menuFilesWrite writes.
    for (bool touch : {false, true}) {
      StackScope menu;
      Str name = _treeMenuFileName(_pathSplit(Str::of(o.treeFile), 12), touch, lang);
      if (name.ok()) m->produce(pathtext::join(o.configFolder, name.view()));
    }
  }
  // The type map index.html.var is listed only when at least one language bit is set.
  if (langs.front() != kBuildNoLanguage)
    m->produce(pathtext::join(o.siteFolder, "index.html.var"));
}

// Every file the build over o's languages produces, into m.
void produced(const SiteTree& tree, const BuildOutputs& o, bool sitemap, BuildManifest* m) {
  const std::vector<int> langs = languagesOf(o.langMask);
  producedAlways(o, m);
  StackScope sc;
  // Absolute once here rather than for each page.
  const Str site = _strPush(pathtext::absolute(o.siteFolder));
  const LeftOutPages leftOut = LeftOutPages::fromSite();
  // Pages without a label, pages _buildAvoidListed excludes and pages left out for a language
  // produce nothing here, so their old files become orphans.
  for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) {
    StackScope page;
    Str path = _treePagePath(tree, pos.node);
    if (path.isError() || tree.field(pos.node, branch::kLabel).empty()) continue;
    std::string listed = pathtext::slashes(path.view());
    // The page path is given to _buildAvoidListed and leftOut.out with backslashes as separators.
    std::replace(listed.begin(), listed.end(), '/', '\\');
    if (_buildAvoidListed(Str::of(listed))) continue;
    for (int lang : langs) {
      if (leftOut.out(listed, lang)) continue;
      Str out = _buildOutputPath(tree, pos.node, site, lang, false);
      if (out.ok()) m->produce(out.str());
    }
  }
  // sitemap.xml is listed only when a base was set, which is the only case in which it is written.
  if (sitemap) m->produce(pathtext::join(o.siteFolder, kSitemapXmlFile));
}

}  // namespace

Code _buildOutputsFinish(const SiteTree& tree, const BuildOutputs& o, Code buildError) noexcept {
  // A cancelled build only records what it did write, with no tree walk and no sitemap, so it
  // returns quickly. With emulation nothing is recorded.
  if (buildError == kErrCanceled) {
    if (o.emulation) return kOk;
    BuildManifest m;
    m.open(pathtext::join(o.configFolder, BuildManifest::kFileName), o.siteFolder);
    producedAlways(o, &m);
    if (o.pages)
      for (const std::string& page : *o.pages) m.produce(page);
    return m.save();
  }
  const std::string base = _hreflangBase();
  Code error = 0;
  if (!base.empty() && !o.emulation) {
    StackScope sc;
    // The sitemap is written before the manifest. If it fails, pruning is disabled and its error
    // becomes the result.
    error = _sitemapXmlWrite(_strPush(o.siteFolder), _sitemapXmlText(tree, base, o.langMask));
  }
  BuildManifest m;
  m.open(pathtext::join(o.configFolder, BuildManifest::kFileName), o.siteFolder);
  produced(tree, o, !base.empty(), &m);
  // Pruning needs a clean build, because a failed build may not have written every page, and its
  // missing pages would then look like orphans.
  if (o.prune && !buildError && !error) {
    for (const std::string& orphan : m.orphans()) {
      // With emulation nothing is deleted, but each orphan is still reported through pruned. After
      // a failed removal the loop stops, and that file is not reported.
      if (!o.emulation && (error = m.remove(orphan))) break;
      if (o.pruned) o.pruned->push_back(orphan);
    }
  }
  // Emulation saves no manifest, so the next real build still sees the earlier list.
  if (o.emulation) return error;
  Code saved = m.save();
  // The manifest is saved even after a pruning error, and that error takes precedence over the
  // save's result.
  return error ? error : saved;
}

}  // namespace wl
