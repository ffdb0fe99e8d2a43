// The whole-site build, the one-branch build and the build dialog's Start,
// assembled from the build driver's pieces.
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/host.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/lang.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/program.h"
#include "services/safety.h"
#include "services/ui.h"
#include "site/build.h"
#include "site/build_cache.h"
#include "site/build_jobs.h"
#include "site/directives.h"
#include "site/left_out.h"
#include "site/manifest.h"
#include "site/menus.h"
#include "site/project.h"

namespace wl {
namespace {

constexpr const char* kBuildLog = "Webloom.log";

std::string folderOrCurrent(const std::string& folder) {
  return folder.empty() ? pathtext::cwd() : pathtext::normalize(pathtext::slashes(folder));
}

void logLine(const std::string& text) { (void)_logLine(Str::of(text)); }  // best effort

std::vector<int> buildLanguages(std::uint16_t mask) {
  if (mask == 0) return {kBuildNoLanguage};
  std::vector<int> langs;
  for (int k = 0; k < 5; ++k)
    if (mask & (1 << k)) langs.push_back(k);
  return langs;
}

// Two branches of one parent with one label write one page: the second
// overwrites the first, and the menu links both to it.
void logDuplicateLabels(const SiteTree& tree) {
  std::vector<int> parents{-1};
  for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true))
    if (tree.node(pos.node).child >= 0) parents.push_back(pos.node);
  for (int parent : parents) {
    std::vector<std::pair<std::string, int>> seen;
    for (int n = parent < 0 ? tree.walkFirst().node : tree.node(parent).child; n >= 0;
         n = tree.node(n).next) {
      Mark m = _stackMark();
      const std::string label = tree.field(n, branch::kLabel).str();
      _stackRelease(m);
      if (label.empty()) continue;  // a link of its own: no page
      auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == label; });
      if (first == seen.end()) {
        seen.emplace_back(label, n);
        continue;
      }
      const std::string at = tree.where(n);
      logLine("--- Duplicate: " + (at.empty() ? label : at) + ": label \"" + label +
              "\" is used twice under one branch (first at " + tree.where(first->second) +
              "); both write one page");
    }
  }
}

int branchCount(const SiteTree& tree) {
  int n = 0;
  for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) ++n;
  return n;
}

// Loads a language's texts; a missing file is logged when traced. True when
// a set was pushed (to be unloaded).
bool loadTexts(const std::string& treePath, int language, Code* error) {
  Code c = _buildLangTextsLoad(Str::of(treePath), language);
  if (c == kErrUndef) {
    Mark m = _stackMark();
    Str file = _treeLangFileName(Str::of(treePath), language);
    if (file.ok() && _traceTest(kErrFileNotFound, trace::kErrors))
      logLine(file.str() + " - " + _errorName(kErrFileNotFound).str());
    // Every entry of the language's pages would show its bare name.
    if (file.ok() && language >= 0 && language < kLangCount)
      logLine("--- Dictionary: " + file.str() + " is missing or empty; its pages show the names "
              "of their entries");
    _stackRelease(m);
  }
  if (c == kOk || c == kErrUndef) return true;
  *error = c;
  return false;
}

// The build's error with the page it came from first (when a page failed)
// and its cause after; with neither known the detail stands as it is.
[[nodiscard]] Code recordError(Code error, const std::string& page, const std::string& cause) {
  _errorRecord(error, src::kWebloom);
  if (page.empty() && cause.empty()) return error;
  _errorDetail(error, Str::of(page.empty() ? cause : page));
  if (!page.empty() && !cause.empty() && cause != page) _errorDetail(error, Str::of(cause), true);
  return error;
}

// The site's statements may point framePath$ elsewhere for their own
// build; the next one starts from the user's setting again, since a
// frames folder the user chose may lie outside the site.
class FramePathKept {
 public:
  FramePathKept() {
    Mark m = _stackMark();
    value_ = _varText("framePath$"_s).str();
    _stackRelease(m);
  }
  ~FramePathKept() {
    Mark m = _stackMark();
    (void)_varSetText("framePath$"_s, Str::of(value_));  // it held this text before
    _stackRelease(m);
  }
  FramePathKept(const FramePathKept&) = delete;
  FramePathKept& operator=(const FramePathKept&) = delete;

 private:
  std::string value_;
};

// The parts of the build that hold between its start and end: the
// running flag, the directives' memory of the build.
class BuildScope {
 public:
  BuildScope() {
    (void)_directiveFunctionsRegister();  // the built-ins always fit
    _directiveReset();
  }
  ~BuildScope() {
    _directiveReset();
    _buildRunningSet(false);
  }
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;
};

bool strictlyBelow(const std::string& path, const std::string& folder) {
  return path != folder && pathtext::within(path, folder);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(_rtPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The refusal of a source that lies outside the site: what it is, where it
// really leads and the options that would let the build use it.
[[nodiscard]] Code outsideSite(const std::string& what, const std::string& name, const std::string& real,
                 const std::string& site, const std::string& options) {
  std::string why = what + " " + name;
  if (real.empty()) why += " leads round a loop of links";
  else if (real == name) why += " lies outside the site " + site + "; allow it with " + options;
  else why += " leads to " + real + ", outside the site " + site + "; allow it with " + options;
  _errorRecord(kErrDenied, src::kWebloom);
  return _errorDetail(kErrDenied, _strPush(why));
}

}  // namespace

BuildFolders _buildFolders(const std::string& siteFolder, const std::string& configFolder,
                           const std::string& framePage,
                           const std::vector<std::string>& allowed) noexcept {
  Mark m = _stackMark();
  BuildFolders f;
  const std::string site = pathtext::absolute(siteFolder);
  const std::string config = pathtext::absolute(configFolder);
  std::vector<std::string> open{_fileRealPath(site)};  // where the sources may lie
  for (const std::string& a : allowed)
    if (std::string real = _fileRealPath(pathtext::slashes(a)); !real.empty()) open.push_back(real);
  auto inOpen = [&open](const std::string& real) {
    return !real.empty() && std::any_of(open.begin(), open.end(), [&real](const std::string& o) {
      return pathtext::within(real, o);
    });
  };
  // The frames folder as the user set it (framePath$ or its default), not
  // the site record's frame page, which may name any file. One the user
  // chose is theirs wherever it lies; the site's own must stay in the site.
  const std::string frames = pathtext::absolute(pathtext::folderOf(_framePageResolve("x"_s).str()));
  const bool chosen = frames != pathtext::normalize(site + "/templates/frames");
  const std::string realFrames = _fileRealPath(frames);
  const std::string page = framePage.empty() ? std::string() : pathtext::absolute(framePage);
  const std::string realPage = page.empty() ? std::string() : _fileRealPath(page);
  const bool pageInChosen = chosen && !realPage.empty() && pathtext::within(realPage, realFrames);
  const std::string sdk = _sdkFolder(Str::of(page.empty() ? frames + "/x" : page)).str();
  const std::string realSdk = _fileRealPath(sdk);
  const std::string realConfig = _fileRealPath(config);

  const bool configOk = inOpen(realConfig);
  const bool framesOk = chosen || inOpen(realFrames);
  const bool pageOk = page.empty() || pageInChosen || inOpen(realPage);
  // A missing SDK folder gives nothing to read.
  const bool sdkOk = !isFolder(sdk) || inOpen(realSdk) || (chosen && (page.empty() || pageInChosen));
  if (!configOk) {
    f.refused = outsideSite("the configuration folder", config, realConfig, site,
                            "--allow " + realConfig);
  } else if (!framesOk) {
    f.refused = outsideSite("the frames folder", frames, realFrames, site,
                            "--frames " + realFrames + " or --allow " + realFrames);
  } else if (!pageOk) {
    // Allowed alone, the page's folder would leave its SDK folder out.
    const std::string folder = pathtext::folderOf(realPage);
    std::string allow = "--allow " + folder;
    if (isFolder(sdk) && !inOpen(realSdk)) allow += " --allow " + realSdk;
    f.refused = outsideSite("the site record's frame page", page, realPage, site,
                            "--frames " + folder + " or " + allow);
  } else if (!sdkOk) {
    f.refused = outsideSite("the SDK folder", sdk, realSdk, site, "--allow " + realSdk);
  }

  f.frames = frames;
  f.safe.write = {site};
  if (configOk) f.safe.write.push_back(config);
  f.safe.write.insert(f.safe.write.end(), allowed.begin(), allowed.end());
  if (framesOk) f.safe.read.push_back(frames);
  if (sdkOk) f.safe.read.push_back(sdk);
  f.safe.read.push_back(_tabGet(tab::kApp, tab::kDefaultDir).str());
  const std::string& realSite = open.front();
  for (const std::string& real : {realConfig, _fileRealPath(pathtext::folderOf(config)), realFrames,
                                  _fileRealPath(pathtext::folderOf(frames)), realSdk, realPage}) {
    if (!real.empty() && strictlyBelow(real, realSite)) f.sources.push_back(real);
  }
  _stackRelease(m);
  return f;
}

namespace {

// The job of pages poured through the directives of ctx; the strings must
// outlive it.
BuildJob pageJob(Ui& ui, const std::string& siteFolder, const std::string& framePage,
                 DirectiveContext* ctx, const std::string& pageInit) {
  BuildJob job(ui);
  job.siteFolder = Str::of(siteFolder);
  job.framePage = Str::of(framePage);
  job.page = _directiveParams(ctx);
  job.pageInit = Str::of(pageInit);
  job.ctx = ctx;
  return job;
}

}  // namespace

Code _buildTreeLoadFailure(Code c, const std::string& treeFile) noexcept {
  Mark m = _stackMark();
  std::string why = _errorDetailText().str();
  if (why.empty() || why == treeFile) why = _errorName(c).str();
  if (why.rfind(treeFile, 0) != 0) why = treeFile + ": " + why;
  _errorRecord(kErrFileIo, src::kWebloom);
  return _stackReturnCode(m, _errorDetail(kErrFileIo, _strPush(why)));
}

Str _buildLogPath(Str configFolder, bool emulation) noexcept {
  Mark m = _stackMark();
  Str log = _pathJoin(configFolder, Str::of(kBuildLog));
  return _stackReturn(m, emulation ? _buildEmulationPath(log) : log);
}

Str _buildMacroList(Str file) noexcept {
  Mark m = _stackMark();
  Str text = _hostFileLoad(file);
  if (text.isError()) return _stackReturn(m, _strCopy(""_s));
  text = _strReplace(text, "\r\n"_s, ":"_s, true);
  return _stackReturn(m, _strReplace(text, "\n"_s, ":"_s, true));
}

namespace {

// What every page of a build depends on besides its own reads and the
// runtime's state when it is poured. Taken after the site's own statements
// ran, as they may set framePath$.
std::uint64_t cacheKey(const SiteBuild& in, const std::string& config,
                       const std::string& treePath, const SiteTree& tree,
                       const BuildFolders& folders) {
  std::string key = pathtext::cwd();
  for (const std::string* s : {&in.siteFolder, &config, &in.framePage, &treePath, &in.macros})
    key += '\0' + *s;
  for (const std::string& s : in.allowed) key += '\0' + s;
  for (const std::string& s : folders.safe.read) key += '\0' + s;
  // Overwrite, the time window and Max.pages choose which pages are poured,
  // not what a pour gives, so they are left out.
  for (long v : {long{in.langMask}, long{in.flags}}) key += '\0' + std::to_string(v);
  key += '\0' + std::to_string(_buildTreeDigest(tree));
  // The folder the frames lookup indexes: a file added there can change
  // which file a name finds.
  const std::string frames = _directiveFramesRoot();
  key += '\0' + frames + '\0' + std::to_string(_buildFolderDigest(frames));
  return _buildTextDigest(key);
}

}  // namespace

namespace {

// A whole-site build in three phases, each stopping the build at its first
// error (but a missing file): prepare (the folders judged, the log, the
// clean-up, the tree, the build initialisation, the cache and the type map
// records), languages (the passes) and finish (the type map, sitemap and
// manifest, the cache). The log tells in which phase a build stopped.
class SiteBuildRun {
 public:
  SiteBuildRun(const SiteBuild& in, SiteTree* tree, BuildCounts* counts)
      : in_(in), tree_(tree), counts_(counts), config_(folderOrCurrent(in.configFolder)),
        treePath_(pathtext::resolve(config_, in.treeFile)),
        emulation_(in.flags & buildflag::kEmulation),
        job_(*in.ui), progress_(_msgText(msg::kProgress).str()) {}

  [[nodiscard]] Code run() {
    // Judged before the log, which lands in the configuration folder.
    const BuildFolders folders = _buildFolders(in_.siteFolder, config_, in_.framePage, in_.allowed);
    if (folders.refused) return recordError(folders.refused, "", "");
    _logStart(_buildLogPath(Str::of(config_), emulation_));
    SafetyConfinement confined(folders.safe);
    // A killed build leaves its temporary pages: they are never published.
    if (!emulation_) _fileReplaceCleanup(_fileRealPath(in_.siteFolder));
    bool ownTree = false;
    if (tree_->empty()) {
      if (Code c = tree_->load(Str::of(treePath_))) return _buildTreeLoadFailure(c, treePath_);
      ownTree = true;
    }
    Code error = 0;
    {
      BuildScope scope;
      error = prepare(folders);
      if (error) logStopped("prepare", error);
      // A missing file is told and the pages go on: the build did not stop.
      if (!error && (error = languages()) && error != kErrFileNotFound)
        logStopped("languages", error);
      error = finish(error);
      in_.ui->progressClose();
    }
    if (ownTree) tree_->clear();
    if (error) (void)recordError(error, failedPage_, cause_);  // kept for the report; error goes on
    return error;
  }

 private:
  // The phase a build stopped in, and why, for the log.
  static void logStopped(const char* phase, Code error) {
    Mark m = _stackMark();
    logLine(std::string("Build stopped in its ") + phase + " phase: " + _errorName(error).str());
    _stackRelease(m);
  }

  [[nodiscard]] Code prepare(const BuildFolders& folders) {
    logDuplicateLabels(*tree_);
    langs_ = buildLanguages(in_.langMask);
    branches_ = branchCount(*tree_);
    ctx_.tree = tree_;
    ctx_.langMask = in_.langMask;
    if (in_.ui->progressShow(Str::of(progress_)) == kErrCanceled) _ctx().cancel = true;
    Code error = _buildInit(Str::of(in_.framePage), Str::of(treePath_), &pageInit_, &ctx_,
                            Str::of(in_.siteFolder), Str::of(in_.macros));
    // Walked once here, where a cancel or a folder too big to walk stops
    // the build before any page.
    if (!error) error = _directiveFramesIndex();
    if (!error)
      for (const std::string& item : _navAvoidUnknown(*tree_))
        logLine("--- AVOIDPAGES$: \"" + item + "\" names no branch of the tree");

    job_ = pageJob(*in_.ui, in_.siteFolder, in_.framePage, &ctx_, pageInit_);
    job_.bits = in_.bits;
    job_.minutes = in_.minutes;
    job_.emulation = emulation_;
    job_.deletion = in_.flags & buildflag::kDeletion;
    job_.maxPages = in_.maxPages;
    job_.progressRange = static_cast<int>(langs_.size()) * branches_;
    job_.sources = folders.sources;
    job_.step = in_.step;
    job_.progressText = progress_;
    // An emulation writes its menu files where its pages go.
    menuFolder_ = config_;
    if (job_.emulation) {
      menuFolder_ = _buildEmulationPath(Str::of(config_)).str();
      Code made = _pathCreate(Str::of(menuFolder_));
      if (!error && made && made != kErrUndef) error = made;
    }
    if (in_.cache && !error && !job_.emulation && !job_.deletion) {
      cache_.open(pathtext::join(config_, BuildCache::kFileName),
                  cacheKey(in_, config_, treePath_, *tree_, folders), _programStamp());
      job_.cache = &cache_;
    }
    if (!error) prepareTypeMaps();
    return error;
  }

  // The type map: each language moves its record to the end, and the file
  // is written once after the loop with the records of the languages the
  // build reached, so a rebuild over the same languages leaves it alone.
  // A record depends on nothing a pass does, so all are made first.
  void prepareTypeMaps() {
    typeMaps_.assign(langs_.size(), std::nullopt);
    typeErrors_.assign(langs_.size(), kOk);
    std::optional<std::string> typeMap;
    for (std::size_t i = 0; i < langs_.size() && !job_.emulation; ++i) {
      if (langs_[i] == kBuildNoLanguage) continue;
      Mark tm = _stackMark();
      Str old = typeMap ? Str::of(*typeMap) : _typeMapRead(Str::of(in_.siteFolder));
      Str next = _typeMapApplied(*tree_, old, langs_[i]);
      if (next.isError()) {
        typeErrors_[i] = next.code();
        _stackRelease(tm);
        break;
      }
      typeMaps_[i] = typeMap = next.str();
      _stackRelease(tm);
    }
  }

  // One language's pass (or part of it): its texts, its menu files (the
  // first part), its page loop.
  [[nodiscard]] Code pass(std::size_t i, const BuildJob& j, BuildCounts* c, std::string* page,
            std::string* why) {
    const int lang = langs_[i];
    const bool first = j.walkFrom == 0;  // a later part finds the menu files written
    if (first) reached_[i] = 0;
    Mark lm = _stackMark();
    Code e = _buildLanguageSet(lang);
    bool loaded = false;
    if (!e) {
      // The first part has told what was missing.
      std::vector<std::string> told;
      std::optional<LogCapture> quiet;
      if (!first) quiet.emplace(&told);
      loaded = loadTexts(treePath_, lang, &e);
    }
    if (e || !loaded) {
      _stackRelease(lm);
      return e;
    }
    if (first && _ctx().cancel.load())
      e = _errorDetail(kErrCanceled, "the build was cancelled"_s);
    if (first && !e) {
      e = _menuFilesWrite(*tree_, Str::of(menuFolder_), Str::of(treePath_), lang, _buildTranslate);
      if (j.cache) j.cache->forget();  // a page before may have read an old menu file
      if (j.menusWritten) j.menusWritten();
    }
    if (!e) e = typeErrors_[i];
    if (!e) {
      if (first) reached_[i] = 1;  // the halves run at once: the first one tells
      BuildJob pages = j;
      pages.language = lang;
      pages.progressBase = static_cast<int>(i) * branches_;
      e = _buildLanguagePages(*tree_, pages, c, page, why);
    }
    _buildLangTextsUnload();
    _stackRelease(lm);
    return e;
  }

  [[nodiscard]] Code languages() {
    reached_.assign(langs_.size(), 0);
    LanguageRuns runs;
    runs.tree = tree_;
    runs.langs = langs_;
    runs.treePath = treePath_;
    runs.jobs = in_.jobs > 0 ? in_.jobs : _buildCoreCount();
    runs.cache = job_.cache;
    LanguageRunStats localStats;
    LanguageRunStats& stats = in_.stats ? *in_.stats : localStats;
    const LanguagePass pass = [this](std::size_t i, const BuildJob& j, BuildCounts* c,
                                     std::string* page, std::string* why) {
      return this->pass(i, j, c, page, why);
    };
    const Code error = _buildLanguageRuns(runs, job_, pass, counts_, &failedPage_, &cause_, &stats);
    // The records of the languages up to the last one whose pass got that far.
    for (std::size_t i = std::min(stats.last + 1, langs_.size()); i-- > 0 && !typeMap_;)
      if (reached_[i] || i < stats.last) typeMap_ = typeMaps_[i];
    return error;
  }

  // Runs whatever the phases before left: the first error stands.
  [[nodiscard]] Code finish(Code error) {
    Code own = 0;
    if (typeMap_) own = _typeMapWrite(Str::of(in_.siteFolder), Str::of(*typeMap_));
    const BuildOutputs outputs{in_.siteFolder, config_,          treePath_,
                               in_.langMask,   job_.emulation,   in_.prune,
                               &counts_->pruned, &counts_->pages};
    if (Code c = _buildOutputsFinish(*tree_, outputs, error ? error : own); !own) own = c;
    // A cache that cannot be written only costs the next build its speed.
    if (job_.cache) (void)cache_.save();
    if (!error && own) logStopped("finish", error = own);
    return error;
  }

  const SiteBuild& in_;
  SiteTree* tree_;
  BuildCounts* counts_;
  const std::string config_, treePath_;
  const bool emulation_;
  BuildJob job_;
  const std::string progress_;
  DirectiveContext ctx_;
  std::string pageInit_, menuFolder_;
  std::vector<int> langs_;
  int branches_ = 0;
  BuildCache cache_;
  std::vector<std::optional<std::string>> typeMaps_;
  std::vector<Code> typeErrors_;
  std::optional<std::string> typeMap_;
  std::vector<char> reached_;
  std::string failedPage_, cause_;
};

}  // namespace

Code _buildSite(const SiteBuild& in, SiteTree* tree, BuildCounts* counts) noexcept {
  BuildCounts localCounts;
  SiteTree localTree;
  FramePathKept framePath;
  Mark m = _stackMark();
  SiteBuildRun build(in, tree ? tree : &localTree, counts ? counts : &localCounts);
  return _stackReturnCode(m, build.run());
}

Code _buildBranch(const BranchBuild& in, const SiteTree& tree, int node, BuildCounts* counts,
                  std::string* avoided) noexcept {
  BuildCounts localCounts;
  if (!counts) counts = &localCounts;
  FramePathKept framePath;
  Mark m = _stackMark();
  const std::string config = folderOrCurrent(in.configFolder);
  const std::string treePath = pathtext::resolve(config, in.treeFile);
  if (_sysInt(sys::kTrace) != 0) {
    Str path = _treePagePath(tree, node);
    logLine("WebloomPageHi.Begin frame: " + in.framePage +
            ", page: " + (path.ok() ? path.str() : std::string()) +
            ", relpalth: " + _varText("RELPATH$"_s).str() +
            ", label: " + tree.field(node, branch::kLabel).str());
  }
  const BuildFolders folders = _buildFolders(in.siteFolder, config, in.framePage, in.allowed);
  if (folders.refused) return _stackReturnCode(m, recordError(folders.refused, "", ""));
  SafetyConfinement confined(folders.safe);
  Str macros = in.macroFile.empty()
                   ? ""_s
                   : _buildMacroList(Str::of(pathtext::resolve(config, in.macroFile)));

  Code r = 0;
  std::string output;
  {
    BuildScope scope;
    DirectiveContext ctx;
    ctx.tree = &tree;
    ctx.langMask = in.langMask;
    std::string pageInit;
    r = _buildInit(Str::of(in.framePage), Str::of(treePath), &pageInit, &ctx,
                   Str::of(in.siteFolder), macros);
    if (!r) r = _directiveFramesIndex();
    if (!r) r = _buildLanguageSet(in.language);
    bool texts = !r && loadTexts(treePath, in.language, &r);
    const bool emulation = in.flags & buildflag::kEmulation;
    if (!r) r = _buildPageStrings(tree, node);
    NullUi none;  // one page shows no progress
    BuildJob job = pageJob(none, in.siteFolder, in.framePage, &ctx, pageInit);
    job.language = in.language;
    job.emulation = emulation;
    job.sources = folders.sources;
    Str out = r ? Str::error(r) : _buildOutputReady(job, tree, node);
    if (out.isError()) {
      r = out.code();
    } else if (_buildAvoidListed(_tabGet(tab::kErr, pagestr::kPath)) ||
               _navLeftOut(_tabGet(tab::kErr, pagestr::kPath), in.language)) {
      if (avoided) *avoided = _tabGet(tab::kErr, pagestr::kPath).str();
    } else {
      output = out.str();
      // Built alone, a page may be the first one in its folder.
      if (!emulation) {
        Code made = _pathCreate(_pathSplit(out, part::kDrive | part::kFolder));
        if (made && made != kErrUndef) r = made;
      }
      if (!r) {
        const PageResult page = _buildPage(tree, node, job, out, counts);
        r = page.decision == PageDecision::kUnchanged ? 1 : page.code;
        if (page.decision == PageDecision::kWritten) ++counts->written;
      }
    }
    if (texts) _buildLangTextsUnload();
  }
  if (r > 1) (void)recordError(r, output, _errorDetailText().str());  // kept for the report
  return _stackReturnCode(m, r);
}

Code _buildStart(const BuildSettings& s, Str configFolder, BuildCounts* counts, Ui& ui,
                 PageStep step) noexcept {
  BuildCounts localCounts;
  if (!counts) counts = &localCounts;
  *counts = BuildCounts{};
  Mark m = _stackMark();
  SiteBuild in(ui);
  in.bits = _buildDecisionBits(s.overwrite, s.deletion, s.emulation, s.window);
  in.minutes = _buildWindowMinutes(s.window);
  if (in.minutes < 0)
    return _stackReturnCode(m, _errorDetail(kErrBadInput, "time window: no such entry"_s));
  const std::uint8_t options = static_cast<std::uint8_t>(
      (s.cssBits & 0x1F) | (s.parseCss ? 0x20 : 0) | (s.emulation ? 0x40 : 0) |
      (s.overwrite ? 0x80 : 0));
  in.configFolder = folderOrCurrent(configFolder.ok() ? configFolder.str() : std::string());
  // The configuration folder is <site folder>/config/Webloom.
  in.siteFolder = pathtext::folderOf(pathtext::folderOf(in.configFolder));
  if (s.framePage.empty() || s.treeFile.empty())
    return _stackReturnCode(m, _errorDetail(kErrBadInput, "Please set the source files"_s));
  Str frame = _framePageResolve(Str::of(s.framePage));
  if (frame.isError()) return _stackReturnCode(m, frame.code());
  // Nothing of the site is read or written before its folders are judged.
  const BuildFolders folders = _buildFolders(in.siteFolder, in.configFolder, frame.str(), s.allowed);
  if (folders.refused) return _stackReturnCode(m, recordError(folders.refused, "", ""));
  if (!s.macroFile.empty()) {
    SafetyConfinement confined(folders.safe);
    in.macros = _buildMacroList(Str::of(pathtext::resolve(in.configFolder, s.macroFile))).str();
  }

  std::uint16_t maxPages = 65535;
  std::string_view max = s.maxPages;
  while (!max.empty() && max.front() == ' ') max.remove_prefix(1);
  while (!max.empty() && max.back() == ' ') max.remove_suffix(1);
  if (!max.empty() && !_recordNumber(max, &maxPages)) {
    Str why = _strConcat("Max.pages: not a number from 0 to 65535: "_s, Str::of(max));
    return _stackReturnCode(m, _errorDetail(kErrBadInput, why));
  }
  in.maxPages = maxPages;

  SiteRecord rec;
  rec.framePage = s.framePage;
  rec.treeFile = s.treeFile;
  rec.macroFile = s.macroFile;
  rec.langMask = s.langMask;
  rec.options = options;
  rec.window = static_cast<std::uint16_t>(s.window);
  rec.maxPages = maxPages;
  rec.language = s.language;
  if (s.writeRecord) {
    if (Code c = _siteRecordWrite(Str::of(pathtext::resolve(in.configFolder, kConfigFile)), rec))
      return _stackReturnCode(m, c);
  }
  // An emulated build changes no file of the site, its style sheets included.
  if (s.parseCss && !s.emulation) {
    const CssUpdateFn update = s.cssUpdate;
    if (!update)
      return _stackReturnCode(m, _errorDetail(kErrBadInput, "Parse CSS when needed: no CSS parser"_s));
    Str macros = s.macroFile.empty()
                     ? Str()
                     : _strPush(pathtext::resolve(in.configFolder, s.macroFile));
    Code c = update(macros, frame, Str::of(in.siteFolder));
    if (c > kErrUndef) return _stackReturnCode(m, c);
    _errorDetailClear();
  }
  in.framePage = frame.str();
  in.treeFile = s.treeFile;
  in.langMask = s.langMask;
  in.flags = buildflag::kAlways | (s.deletion ? buildflag::kDeletion : 0) |
             (s.emulation ? buildflag::kEmulation : 0);
  in.cssBits = s.cssBits;
  in.allowed = s.allowed;
  in.step = std::move(step);
  in.cache = s.cache;
  in.prune = s.prune;
  in.jobs = s.jobs;
  return _stackReturnCode(m, _buildSite(in, nullptr, counts));
}

}  // namespace wl
