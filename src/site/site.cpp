// The site object and the build operation of the front ends.
#include "site/site.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/log.h"
#include "services/paths.h"
#include "services/safety.h"
#include "services/ui.h"

namespace wl {

namespace {

// Two programs building one site (a `webloom serve` and a `webloom build`)
// would write the same pages and cache: the second waits for the first.
class SiteBuildLock {
 public:
  explicit SiteBuildLock(const std::string& configFolder)
      : fd_(::open(_rtPath(configFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~SiteBuildLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SiteBuildLock(const SiteBuildLock&) = delete;
  SiteBuildLock& operator=(const SiteBuildLock&) = delete;

 private:
  int fd_;
};

}  // namespace

Site Site::open(const std::string& folder, const SiteOptions& options) {
  Site s;
  Mark m = _stackMark();
  s.folder_ = pathtext::absolute(folder);
  while (s.folder_.size() > 1 && s.folder_.back() == '/') s.folder_.pop_back();
  s.config_ = s.folder_ + "/config/Webloom";
  s.frames_ = options.frames.empty() ? s.folder_ + "/templates/frames"
                                     : pathtext::absolute(options.frames);
  const std::string file = s.config_ + "/" + kConfigFile;
  if (!std::filesystem::is_directory(_rtFsPath(s.config_))) {
    Str why = _strPush("not a site folder (no config/Webloom inside): " + s.folder_);
    s.status_ = _stackReturnCode(m, _errorDetail(kErrFileNotFound, why));
    return s;
  }
  s.record_ = _siteRecordRead(Str::of(file));
  if (s.record_.status == kErrFileNotFound)
    s.status_ = _errorDetail(kErrFileNotFound, Str::of(file));
  else if (s.record_.status)
    s.status_ = s.record_.status;
  else
    s.status_ = _varSetText("framePath$"_s, Str::of(s.frames_));
  if (!s.status_) {
    s.treeFile_ = pathtext::resolve(s.config_, s.record_.treeFile);
    Str vars = _treeDerivedName(Str::of(s.treeFile_), "Vars"_s);
    s.varsFile_ = vars.ok() ? vars.str() : std::string();
    s.macroFile_ = s.record_.macroFile.empty()
                       ? std::string()
                       : pathtext::resolve(s.config_, s.record_.macroFile);
  }
  _stackRelease(m);
  return s;
}

BuildSettings buildSettingsOf(const SiteRecord& rec) {
  BuildSettings s;
  s.framePage = rec.framePage;
  s.treeFile = rec.treeFile;
  s.macroFile = rec.macroFile;
  // Bits above the five languages name none; left in, a mask of only such
  // bits would select no pass at all and every bit would part cache keys.
  s.langMask = rec.langMask & 0x1F;
  s.cssBits = rec.options & 0x1F;
  s.parseCss = rec.options & 0x20;
  s.emulation = rec.options & 0x40;
  s.overwrite = rec.options & 0x80;
  s.window = rec.window;
  s.maxPages = rec.maxPages == 65535 ? std::string() : std::to_string(rec.maxPages);
  s.language = rec.status ? kLangNone : rec.language;
  return s;
}

BuildSettings Site::settings() const {
  BuildSettings s = buildSettingsOf(record_);
  s.writeRecord = false;
  return s;
}

Code Site::loadTree(const std::vector<std::string>& allowed) {
  if (treeLoaded_) return kOk;
  Mark m = _stackMark();
  _errorDetailClear();
  const BuildFolders folders = _buildFolders(folder_, config_, "", allowed);
  if (folders.refused) return _stackReturnCode(m, folders.refused);
  Code c;
  {
    // The site record may name any file as its tree.
    SafetyConfinement confined(folders.safe);
    c = tree_.load(Str::of(treeFile_));
  }
  if (c) return _stackReturnCode(m, _buildTreeLoadFailure(c, treeFile_));
  treeLoaded_ = true;
  return _stackReturnCode(m, kOk);
}

int Site::branch(const std::string& labelPath) const {
  std::string path = labelPath;
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  return tree_.find(Str::of(path)).node;
}

namespace {

// The log a build started ("" while none); the name of an earlier one is
// forgotten first (no file is touched), so a build that fails before
// starting its log is told apart.
std::string runLog() { return _tabGet(tab::kErr, tab::kLogName).str(); }
void forgetLog() { (void)_tabSet(tab::kErr, tab::kLogName, ""_s); }  // "" always fits

// The end of every build: its code, its error in its log, the log's name.
void finish(Code c, BuildReport* r) {
  r->code = c;
  r->cancelled = c == kErrCanceled;
  r->logPath = runLog();
  // A label path that names no branch is the caller's mistake, not the build's.
  if (c >= 128 && !r->noBranch && !r->logPath.empty()) {
    Mark m = _stackMark();
    // A log that cannot take the line changes nothing: the caller shows the error.
    (void)_logLine(_errorText(c));
    _stackRelease(m);
  }
  r->logExists = !r->logPath.empty() && std::filesystem::exists(_rtFsPath(r->logPath));
  // The next build starts afresh.
  _ctx().cancel = false;
}

// The report's side of each branch: progress, failures, the caller's events.
PageStep recorder(BuildReport* r, const BuildEvents* events) {
  return [r, events](const PageEvent& e) {
    r->pagesDone = e.done;
    r->pagesTotal = e.total;
    if (e.decision == PageDecision::kWritten) ++r->changed;
    if (e.decision == PageDecision::kUnchanged) ++r->unchanged;
    if (e.decision == PageDecision::kSkipped && !e.output.empty()) ++r->skipped;
    if (e.decision == PageDecision::kFailed && e.code != kErrCanceled)
      r->failed.push_back({e.output, e.code, e.reason});
    if (events && events->page) events->page(e, *r);
  };
}

// The setting that kept every page as it was, in words.
std::string idleReason(const BuildSettings& s, const BuildReport& r) {
  std::uint16_t limit = 0;
  if (!s.maxPages.empty() && _recordNumber(s.maxPages, &limit) && r.pagesDone < r.pagesTotal)
    return "stopped at the page limit (" + std::to_string(limit) +
           ", the record's Max. pages or --max-pages)";
  if (r.skipped == 0) return std::string();
  if (!s.overwrite)
    return "overwrite is off, so existing pages are kept (build with --overwrite, or "
           "webloom settings SITE --overwrite on)";
  if (s.window > 0)
    return "only pages written within " + _buildWindowName(s.window).str() +
           " are rewritten (the time window; --window all for every page)";
  return std::string();
}

[[nodiscard]] Code notInFolder(const std::string& folder) {
  return _errorDetail(kErrFileNotFound, Str::of(folder));
}

}  // namespace

BuildReport buildSite(Site& site, const BuildOptions& options, Ui& ui, const BuildEvents* events) {
  BuildReport report;
  forgetLog();
  if (site.status()) {
    finish(site.status(), &report);
    return report;
  }
  BuildSettings s = site.settings();
  if (options.languages) s.langMask = *options.languages;
  if (options.window) s.window = *options.window;
  if (options.overwrite) s.overwrite = *options.overwrite;
  if (options.emulate) s.emulation = *options.emulate;
  if (options.parseCss) s.parseCss = *options.parseCss;
  s.deletion = options.deletion;
  if (options.maxPages) s.maxPages = *options.maxPages;
  s.allowed = options.allowed;
  s.writeRecord = options.writeRecord;
  s.cache = options.cache;
  s.prune = options.prune;
  s.jobs = options.jobs;
  s.cssUpdate = options.cssUpdate;

  WorkingFolder here(site.configFolder());
  SiteBuildLock only(site.configFolder());
  if (!here.ok()) {
    finish(notInFolder(site.configFolder()), &report);
    return report;
  }
  BuildCounts counts;
  Mark m = _stackMark();
  Code c = _buildStart(s, Str::of(site.configFolder()), &counts, ui, recorder(&report, events));
  _stackRelease(m);
  report.written = counts.written;
  report.avoids = counts.avoids;
  report.pruned = std::move(counts.pruned);
  finish(c, &report);
  if (!c && report.changed == 0) report.idle = idleReason(s, report);
  // Each build starts its log afresh: every line of it is this build's.
  if (!report.logPath.empty()) report.warnings = _buildWarningsRead(report.logPath);
  return report;
}

BuildReport buildBranch(Site& site, const std::string& labelPath, const BuildOptions& options,
                        const BuildEvents* events) {
  BuildReport report;
  forgetLog();
  if (site.status()) {
    finish(site.status(), &report);
    return report;
  }
  const SiteRecord& rec = site.record();
  const int language = options.language ? *options.language
                       : rec.language <= 4 ? rec.language
                                           : kBuildNoLanguage;
  const bool emulate = options.emulate.value_or(false);
  WorkingFolder here(site.configFolder());
  SiteBuildLock only(site.configFolder());
  if (!here.ok()) {
    finish(notInFolder(site.configFolder()), &report);
    return report;
  }
  Mark m = _stackMark();
  // The log lands in the configuration folder: judged first.
  Code early = _buildFolders(site.folder(), site.configFolder(), "", options.allowed).refused;
  if (!early) _logStart(_buildLogPath(Str::of(site.configFolder()), emulate));
  if (!early) early = site.loadTree(options.allowed);
  if (early) {
    _stackRelease(m);
    finish(early, &report);
    return report;
  }
  const int node = site.branch(labelPath);
  if (node < 0) {
    report.noBranch = true;
    std::string path = labelPath.empty() || labelPath[0] != '/' ? "/" + labelPath : labelPath;
    Code c = _errorDetail(kErrBadInput, _strPush("no branch " + path + " in " + site.treeFile()));
    _stackRelease(m);
    finish(c, &report);
    return report;
  }
  Str frame = _framePageResolve(Str::of(rec.framePage));
  BranchBuild in;
  in.framePage = frame.ok() ? frame.str() : std::string();
  in.treeFile = rec.treeFile;
  in.siteFolder = site.folder();
  in.configFolder = site.configFolder();
  in.macroFile = rec.macroFile;
  in.langMask = rec.langMask;
  in.language = language;
  in.flags = buildflag::kAlways | (emulate ? buildflag::kEmulation : 0);
  in.allowed = options.allowed;
  BuildCounts counts;
  Code c = _buildBranch(in, site.tree(), node, &counts, &report.avoided);
  Str output = _buildOutputPath(site.tree(), node, Str::of(site.folder()), language, false);
  report.output = output.ok() ? output.str() : std::string();
  report.written = counts.written;
  report.avoids = counts.avoids;
  report.decision = c > 1            ? PageDecision::kFailed
                    : counts.written ? PageDecision::kWritten
                    : counts.avoids  ? PageDecision::kUnchanged
                                     : PageDecision::kSkipped;
  PageEvent e;
  Str path = _treePagePath(site.tree(), node);
  e.path = path.ok() ? path.str() : std::string();
  e.output = report.output;
  e.language = language;
  e.decision = report.decision;
  e.code = c;
  if (c > 1) e.reason = _errorDetailText().str();
  e.done = e.total = 1;
  _stackRelease(m);
  recorder(&report, events)(e);
  finish(c > 1 ? c : kOk, &report);
  return report;
}

}  // namespace wl
