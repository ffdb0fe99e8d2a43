#include "site/build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/file_replace.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/macro.h"
#include "runtime/pour_record.h"
#include "runtime/script_reader.h"
#include "runtime/stack.h"
#include "runtime/stack_check.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/langtexts.h"
#include "services/log.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/build_cache.h"
#include "site/left_out.h"
#include "site/project.h"

namespace wl {
namespace {

struct Window {
  const char* name;
  int minutes;
};
constexpr Window kWindows[kBuildWindowCount] = {
    {"All Files", 0},  {"2 Min.", 2},     {"10 Min", 10},     {"30 Min.", 30},
    {"1 Hour", 60},    {"2 Hours", 120},  {"6 Hours", 360},   {"12 Hours", 720},
    {"1 Day", 1440},   {"2 Days", 2880},  {"7 Days", 10080},
};

// The branch's folder levels and label, from _treePagePath's checked form.
struct PagePlace {
  std::string_view folder;  // "/"-separated, "" at the top level
  std::string_view label;
};
PagePlace place(Str path) {
  std::string_view p = path.view();
  std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return {{}, p};
  return {p.substr(0, slash), p.substr(slash + 1)};
}

std::string replaced(std::string_view s, char from, char to) {
  std::string out(s);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

// A branch's own frame page: found in the frames folders, else a file of
// that name in the current folder, else where the frames folder would hold
// it (so a missing one is told by its full name, and null.html made there).
Str branchFrame(Str name) {
  StackScope sc;
  Str found = _directiveFramesFind(name);
  if (found.ok()) return sc.ret(found);
  sc.release();
  std::string_view bare = name.view();
  if (bare.find_first_of("/\\") == std::string_view::npos && _pathExists(name) == kOk)
    return sc.ret(_strPush(pathtext::join(pathtext::cwd(), bare)));
  return sc.ret(_framePageResolve(name));
}

// The null frame page, made on first use: the page is its own content.
[[nodiscard]] Code nullFrame(Str frame) {
  Mark m = _stackMark();
  Code c = 0;
  if (_pathSplit(frame, part::kName | part::kExt) == "null.html"_s && _pathExists(frame))
    c = _fileSave(frame, "[INCLUDE]"_s);
  return _stackReturnCode(m, c);
}

thread_local constinit BuildThread t_build{};

}  // namespace

// What a page loop looked at: the page's output as last seen (not following
// a link), shared by the link test, the write decision and the cache; and
// the frame page, whose file is not looked at again while nothing has run
// that could write it (a pour, a page_init that writes).
struct PageLoopMemo {
  std::string path;
  int rc = -1;
  struct stat st {};
  bool fresh(std::string_view p) const { return !path.empty() && p == path; }
  std::string frame;
  std::shared_ptr<const std::string> frameText;
  bool quiet = false;
};

namespace {

// lstat, kept for the rest of the page when a page loop runs.
int lstatKept(const std::string& path, struct stat* st) {
  const int rc = ::lstat(_rtPath(path).c_str(), st);
  if (t_build.memo) {
    t_build.memo->path = path;
    t_build.memo->rc = rc;
    t_build.memo->st = *st;
  }
  return rc;
}

// The memo of a page's output when it stands for stat (which follows links):
// fresh and not a link. nullptr: look again.
const PageLoopMemo* keptStatFor(std::string_view path) {
  if (!t_build.memo || !t_build.memo->fresh(path)) return nullptr;
  if (t_build.memo->rc == 0 && S_ISLNK(t_build.memo->st.st_mode)) return nullptr;
  return t_build.memo;
}

// The output's stat as the loop found it, when it stands for one and the
// file was there.
const struct stat* keptStat(std::string_view path) {
  const PageLoopMemo* memo = keptStatFor(path);
  return memo && memo->rc == 0 ? &memo->st : nullptr;
}

// stat of a page's output, from the loop's memo when it stands for one.
int outputStat(std::string_view path, struct stat* st) {
  if (const PageLoopMemo* memo = keptStatFor(path)) {
    if (memo->rc == 0) *st = memo->st;
    return memo->rc;
  }
  return ::stat(_rtPath(std::string(path)).c_str(), st);
}

std::string realOutput(std::string_view out) {
  const std::size_t slash = out.rfind('/');
  struct stat st {};
  const std::string path(out);
  // A link at the page's own name goes where it points.
  if (!t_build.realFolders || slash == std::string_view::npos || slash == 0 ||
      (lstatKept(path, &st) == 0 && S_ISLNK(st.st_mode)))
    return _fileRealPath(out);
  auto [it, fresh] = t_build.realFolders->try_emplace(path.substr(0, slash));
  if (fresh) it->second = _fileRealPath(it->first);
  if (it->second.empty()) return _fileRealPath(out);
  const std::string_view name = out.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return _fileRealPath(out);
  return (it->second == "/" ? std::string() : it->second) + "/" + std::string(name);
}

// A page's text, in a buffer the thread keeps between pages (a pour that
// builds another page takes a buffer of its own).
struct PageBuffer {
  PageBuffer() {
    text.swap(t_spare);
    text.clear();
  }
  ~PageBuffer() {
    if (text.capacity() > t_spare.capacity() && text.capacity() <= kKeep) text.swap(t_spare);
  }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  static constexpr std::size_t kKeep = 16u << 20;
  static thread_local std::string t_spare;
  std::string text;
};
thread_local std::string PageBuffer::t_spare;

// The build's log is best effort: a line that cannot be written stops nothing.
void logLine(const std::string& text) { (void)_logLine(Str::of(text)); }

// Logs each undefined name of the error detail that is not a variable, once.
void logUndefinedNames() {
  std::string detail = _errorDetailText().str();
  std::vector<std::string_view> seen;
  std::string_view rest = detail;
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\r\n");
    std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    if (_varFind(Str::of(name)).slot == kNoSlot) logLine("--- Macro: " + std::string(name));
  }
}

}  // namespace

Str _buildLangSuffix(int language) noexcept {
  static constexpr const char* kSuffixes[] = {"_en", "_es", "_fr", "_de", "_it"};
  if (language < 0 || language > 4) return ""_s;
  return Str::of(kSuffixes[language]);
}

Code _buildLanguageSet(int language) noexcept {
  int low = _sysInt(sys::kUser01) & 0xFF;
  _sysIntSet(sys::kUser01, static_cast<std::int16_t>((language & 0xFF) << 8 | low));
  return _tabSet(tab::kErr, pagestr::kSuffix, _buildLangSuffix(language));
}

Code _buildLangTextsLoad(Str treeFile, int language) noexcept {
  StackScope sc;
  Str file = _treeLangFileName(treeFile, language);
  if (file.isError()) return file.code();
  LineReader reader;
  std::string set;
  Code c = reader.open(file);
  if (c && c != kErrFileNotFound) return c;
  if (!c) {
    SourceLine line;
    while (reader.next(&line)) {
      std::string_view text = line.text.view();
      // A line that names nothing is kept (lookups pass over it) but told.
      if (text.find_first_not_of(" \t") != std::string_view::npos &&
          (text.find('=') == std::string_view::npos || text.front() == '=')) {
        logLine(line.file.str() + ":" + std::to_string(line.line) + ": not a name=value line");
      }
      set.append(text).push_back('\n');
    }
    // An include that fails would drop the texts after it: stop instead.
    if ((c = reader.status())) return c;
  }
  const bool none = set.empty();
  if (Code p = _langTextsPush(std::move(set))) return p;
  return none ? kErrUndef : kOk;
}

void _buildLangTextsUnload() noexcept { _langTextsPop(); }

Str _buildTranslate(Str name) noexcept {
  StackScope sc;
  if (_tabCount(kBuildLangTable) == 0) return sc.ret(_strPush("[HtmlLang$('" + name.str() + "')]"));
  // Message numbers translate otherwise: HtmlLang$ knows how. A page in
  // page mode takes its texts from the build's language like any other.
  std::string_view key = name.view();
  if (!key.empty() && key.find_first_not_of("0123456789") != std::string_view::npos) {
    std::string_view value;
    if (_langTextsFind(key, &value)) return sc.ret(_strPush(value));
    if (!_sysFlag(sys::kAuxStat, aux::kNoPrint)) logLine("--- LangCode: " + std::string(key));
    return sc.ret(_strReplace(name, "_"_s, " "_s, true));
  }
  Str quoted = _strQuote(name, '\'', true);
  if (quoted.isError()) return sc.ret(quoted);
  return sc.ret(_exprText(_strPush("HtmlLang$(" + quoted.str() + ")")));
}

Code _buildPageStrings(const SiteTree& tree, int node) noexcept {
  StackScope sc;
  Str path = _treePagePath(tree, node);
  if (path.isError()) return path.code();
  PagePlace at = place(path);
  std::string texts;
  std::string_view rest = path.view();
  while (true) {
    std::size_t slash = rest.find('/');
    StackScope innerScope;
    Str t = _buildTranslate(Str::of(rest.substr(0, slash)));
    if (t.isError()) return t.code();
    if (!texts.empty()) texts += ',';
    texts += t.view();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string id = at.folder.empty()
                       ? std::string(at.label)
                       : replaced(at.folder, '/', '_') + "_" + std::string(at.label);
  Code c = 0;
  auto set = [&c](int entry, std::string_view text) {
    if (!c) c = _tabSet(tab::kErr, static_cast<std::size_t>(entry), Str::of(text));
  };
  set(pagestr::kPath, replaced(path.view(), '/', '\\'));
  set(pagestr::kPathText, texts);
  set(pagestr::kLabel, at.label);
  set(pagestr::kFolders, replaced(at.folder, '/', ','));
  set(pagestr::kFileProperty, tree.field(node, branch::kFile).view());
  set(pagestr::kId, id);
  return c;
}

Str _buildOutputPath(const SiteTree& tree, int node, Str siteFolder, int language,
                     bool create) noexcept {
  StackScope sc;
  Str path = _treePagePath(tree, node);
  if (path.isError()) return sc.ret(path);
  std::string rel = path.str();
  if (tree.node(node).child >= 0) {
    if (create) {
      Str folder = _pathJoin(siteFolder, path);
      if (folder.isError()) return sc.ret(folder);
      Code c = _pathCreate(folder);
      if (c && c != kErrUndef) return sc.ret(Str::error(c));
    }
    rel += "/index";
  }
  rel += _buildLangSuffix(language).view();
  rel += ".html";
  return sc.ret(_pathJoin(siteFolder, Str::of(rel)));
}

Code _buildOutputCheck(const BuildJob& job, const SiteTree& tree, int node, Str out) noexcept {
  if (job.sources.empty() || out.isError()) return out.code();
  const std::string real = realOutput(out.view());
  for (const std::string& source : job.sources) {
    if (real != source && !(real.size() > source.size() && real.starts_with(source) &&
                            real[source.size()] == '/'))
      continue;
    Mark m = _stackMark();
    Str branchPath = _treePagePath(tree, node);
    std::string why = "branch /" + (branchPath.ok() ? branchPath.str() : std::string()) +
                      ": its page " + out.str() + " would overwrite the site's sources (" +
                      source + ")";
    return _stackReturnCode(m, _errorDetail(kErrBadInput, Str::of(why)));
  }
  return kOk;
}

Str _buildOutputReady(const BuildJob& job, const SiteTree& tree, int node) noexcept {
  StackScope sc;
  Str out = _buildOutputPath(tree, node, job.siteFolder, job.language, false);
  if (Code c = _buildOutputCheck(job, tree, node, out)) return sc.ret(Str::error(c));
  // A leaf's folder is its parent's, made when the walk passed the parent.
  if (!job.emulation && tree.node(node).child >= 0) {
    Str folder = _pathSplit(out, part::kDrive | part::kFolder);
    if (t_build.journal && folder.ok()) t_build.journal->making(folder.str());
    Code c = _pathCreate(folder);
    if (c && c != kErrUndef) return sc.ret(Str::error(c));
  }
  return sc.ret(out);
}

FileProperty _buildFileProperty(Str property) noexcept {
  FileProperty prop;
  Mark m = _stackMark();
  std::uint16_t n = _listCount(property, ';');
  for (int k = 1; k <= n; ++k) {
    Str item = _strUnquote(_listField(property, ';', k));
    if (item.isError() || item.empty()) continue;
    std::string_view v = item.view();
    if (v.size() == 1 && v[0] >= '1' && v[0] <= '9')
      prop.digit = v[0] - '0';
    else if (v.find('/') != std::string_view::npos)
      prop.link = std::string(v);
    else
      prop.frame = std::string(v);
  }
  _stackRelease(m);
  return prop;
}

void _buildPageMode(const FileProperty& prop) noexcept {
  _sysFlagSet(sys::kAuxStat, aux::kPageMode, prop.digit != 0);
}

Str _buildWindowName(int index) noexcept {
  if (index < 0 || index >= kBuildWindowCount) return ""_s;
  return Str::of(kWindows[index].name);
}

int _buildWindowMinutes(int index) noexcept {
  if (index < 0 || index >= kBuildWindowCount) return -1;
  return kWindows[index].minutes;
}

int _buildDecisionBits(bool overwrite, bool overwriteDeletion, bool emulation,
                       int windowIndex) noexcept {
  int bits = overwriteDeletion ? 0 : decide::kMissing;
  if (overwrite || emulation)
    bits += windowIndex == 0 || emulation ? decide::kExisting : decide::kWindowBits;
  return bits;
}

bool _buildDecide(Str outputPath, int bits, int minutes, BuildCounts* counts,
                  std::int64_t now) noexcept {
  struct stat st {};
  bool write = false;
  if (outputStat(outputPath.view(), &st) != 0) {
    write = bits & decide::kMissing;
  } else if (!(bits & (4 | 8 | 16 | decide::kWindow))) {
    write = bits & decide::kExisting;
  } else if (bits & decide::kWindow) {
    if (now == 0) now = static_cast<std::int64_t>(std::time(nullptr));
    std::int64_t age = (now - static_cast<std::int64_t>(st.st_mtime)) / 60;
    write = age < minutes;
  }
  if (counts) ++(write ? counts->written : counts->avoids);
  return write;
}

bool _buildAvoidListed(Str pagePath) noexcept {
  if (pagePath.empty()) return false;
  return _listFind(_varText("AVOIDPAGES$"_s), pagePath, ',') != 0;
}

PageResult _buildPageWrite(const PageParams& params, Str outputPath, bool emulation,
                           BuildCounts* counts, BuildCache* cache, int language) noexcept {
  Mark m = _stackMark();
  const std::string output = outputPath.str();
  const std::string creating = "Creating File: " + output;
  _errorDetailClear();  // what is told on failure is about this page
  if (emulation) cache = nullptr;
  const std::uint64_t pre = cache ? _buildStateDigest() : 0;
  if (cache) {
    if (const std::vector<std::string>* lines =
            cache->reuse(language, output, pre, t_build.watch ? &t_build.watch->reads : nullptr,
                         keptStat(output))) {
      std::vector<std::string> told;
      told.reserve(lines->size() + 2);
      told.push_back(creating);
      told.insert(told.end(), lines->begin(), lines->end());
      told.emplace_back(32, '.');
      (void)_logLines(told);  // best effort, as every log line
      if (counts) {
        ++counts->avoids;
        ++counts->reused;
      }
      _stackRelease(m);
      return {PageDecision::kUnchanged, kOk};
    }
  }
  logLine(creating);
  if (t_build.memo) t_build.memo->quiet = false;  // a pour may write anything
  // One page at a time is held in memory: an unchanged page then costs one
  // read of the old file and no temporary file at all. The thread's last
  // page buffer is used again, not grown afresh for every page.
  PageBuffer buffer;
  std::string& page = buffer.text;
  Code r;
  PourRecord pour;
  std::uint64_t post = 0;
  {
    PourRecording recording(cache || t_build.watch ? &pour : nullptr);
    // A frame page read once per build is still each page's input.
    if (params.text && params.page.ok()) _pourRead(params.page.view());
    {
      HtmlOutputScope into(&page);
      r = ParsePageEx(params);
    }
    if (r == kErrQuiet) {
      logUndefinedNames();
      r = 0;
    }
    if (cache) post = _buildStateDigest();
  }
  if (t_build.watch) {
    for (const std::string& read : pour.reads)
      t_build.watch->reads.push_back(pathtext::absolute(pathtext::slashes(read)));
    t_build.watch->effects = t_build.watch->effects || pour.effects;
  }
  bool changed = false;
  if (r == 0) {
    changed = !_fileHolds(output, page);
    if (changed && emulation) {
      logLine("File must be updated (Emulation On)");
      Str copy = _buildEmulationPath(outputPath);
      // Anyone may put a link in the temporary folder: it is replaced, not followed.
      r = copy.isError() ? copy.code() : _fileReplace(copy.str(), page, false);
    } else if (changed) {
      r = _hostFileAccess(outputPath, true);
      if (!r) r = _fileReplace(output, page);
    }
  }
  if (r == 0 && !changed && counts) ++counts->avoids;
  if (cache && r == 0) cache->record(language, output, pre, post, std::move(pour));
  logLine(std::string(32, '.'));
  _stackRelease(m);
  if (r) return {PageDecision::kFailed, r};
  return {changed ? PageDecision::kWritten : PageDecision::kUnchanged, kOk};
}

void PageJournal::replacing(const std::string& real) {
  if (real.empty()) return;
  if (!seen_.insert(real).second) return;
  std::string old = _fileReplaceTempName(real);
  if (::link(_rtPath(real).c_str(), _rtPath(old).c_str()) != 0) old.clear();  // none yet
  saved_.emplace_back(real, std::move(old));
}

void PageJournal::making(const std::string& folder) {
  std::vector<std::string> missing;
  struct stat st {};
  for (std::string f = pathtext::absolute(folder); f.size() > 1 && ::lstat(f.c_str(), &st) != 0;
       f = pathtext::folderOf(f))
    missing.push_back(f);
  made_.insert(made_.end(), missing.rbegin(), missing.rend());
}

void PageJournal::undo() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second.empty())
      ::unlink(_rtPath(it->first).c_str());
    else
      ::rename(_rtPath(it->second).c_str(), _rtPath(it->first).c_str());
  }
  // Children before parents; a folder someone else filled stays.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(_rtPath(*it).c_str());
  saved_.clear();
  seen_.clear();
  made_.clear();
}

void PageJournal::commit() {
  for (const auto& [page, old] : saved_)
    if (!old.empty()) ::unlink(_rtPath(old).c_str());
  saved_.clear();
  seen_.clear();
  made_.clear();
}

BuildThreadScope::BuildThreadScope(const BuildThread& with) noexcept
    : saved_(t_build),
      writes_(with.watch ? &with.watch->wrote : detail::t_wrote),
      replaced_(with.journal ? with.journal : detail::t_journal) {
  if (with.journal) t_build.journal = with.journal;
  if (with.watch) t_build.watch = with.watch;
  if (with.realFolders) t_build.realFolders = with.realFolders;
  if (with.memo) t_build.memo = with.memo;
}

BuildThreadScope::~BuildThreadScope() { t_build = saved_; }

Str _buildEmulationPath(Str outputPath) noexcept {
  Mark m = _stackMark();
  Str temp = _pathExpand("%TEMP%"_s);
  if (temp.isError()) return _stackReturn(m, temp);
  std::string name = outputPath.str();
  std::size_t start = name.find_first_not_of("/\\");
  name = replaced(replaced(name.substr(start == std::string::npos ? 0 : start), '\\', '_'),
                  '/', '_');
  return _stackReturn(m, _pathJoin(temp, Str::of(name)));
}

void _buildRunningSet(bool on) noexcept {
  VarRef compat = _varFind("_SYSCOMPAT"_s);
  if (compat.slot != kNoSlot) _sysFlagSet(compat.slot, 2, on);
}

Code _buildInit(Str framePage, Str treeFile, std::string* pageInit, DirectiveContext* ctx,
                Str siteFolder, Str macros) noexcept {
  StackScope sc;
  _buildRunningSet(true);
  if (framePage.empty()) return _errorDetail(kErrFileNotFound, "FramePage not defined"_s);
  if (Code c = _pathExists(framePage)) return _errorDetail(c, framePage);
  if (pageInit) {
    Str init = _sdkPageInit(framePage);
    if (init.isError()) return init.code();
    *pageInit = init.str();
  }
  // Before _sdk_assign.txt, which is looked up through the data folder too.
  std::string frames = pathtext::folderOf(pathtext::slashes(framePage.view()));
  if (Code c = _pathSetData(Str::of(pathtext::folderOf(frames)))) return c;
  if (ctx) {
    ctx->siteFolder = siteFolder.ok() ? siteFolder.str() : std::string();
    ctx->macros = macros.ok() ? macros.str() : std::string();
  }
  if (Code c = _sdkAssignRun(framePage)) return c;
  if (_sysInt(sys::kCount) == 0) {
    if (Code c = _siteVarsRead(treeFile, framePage)) return c;
    _sysIntSet(sys::kCount, 16);
  }
  return kOk;
}

Code _buildPageEnter(const SiteTree& tree, int node, const BuildJob& job, bool runInit,
                     bool* effects) noexcept {
  _buildPageMode(_buildFileProperty(tree.field(node, branch::kFile)));
  if (job.ctx) job.ctx->node = node;
  if (!runInit) return kOk;  // the page failed before: its detail stands
  _errorDetailClear();       // what is told on failure is about this page
  if (job.pageInit.empty()) return kOk;
  // A page_init that writes files may have changed the output since the
  // loop looked at it.
  PourRecord init;
  const bool outer = detail::t_pour != nullptr;  // a recording already runs: it keeps its reads
  Code r;
  {
    std::optional<PourRecording> recording;
    if (!outer) recording.emplace(&init);
    r = _exprRun(job.pageInit);
  }
  if (t_build.memo && (outer || init.effects)) {
    t_build.memo->path.clear();
    t_build.memo->quiet = false;
  }
  if (init.effects) {
    // What it wrote other pages may read: passes poured at once are poured
    // again.
    if (t_build.watch) t_build.watch->effects = true;
    *effects = true;
  }
  return r;
}

PageResult _buildPage(const SiteTree& tree, int node, const BuildJob& job, Str out,
                      BuildCounts* counts) noexcept {
  StackBalanced bal;  // a page that leaks grows the stack until a large site fails
  Mark m = _stackMark();
  FileProperty prop = _buildFileProperty(tree.field(node, branch::kFile));
  PageParams params = job.page;
  params.page = prop.frame.empty() ? job.framePage : branchFrame(Str::of(prop.frame));
  Code r = params.page.isError() ? params.page.code() : nullFrame(params.page);
  // The frame page is read once per build, not once per page. One that
  // cannot be read is left to the pour, which tells why.
  std::shared_ptr<const std::string> frame;
  std::string_view frameText;
  Code read = kOk;
  PageLoopMemo* memo = t_build.memo;
  if (!r && memo && memo->quiet && memo->frameText && memo->frame == params.page.view()) {
    frame = memo->frameText;
    _pourRead(params.page.view());
  } else if (!r) {
    frame = _directiveTemplate(params.page, &read);
    if (memo) {
      memo->frame = params.page.str();
      memo->frameText = frame;
      memo->quiet = true;
    }
  }
  if (!r && frame) {
    frameText = *frame;
    params.text = &frameText;
  } else if (read == 175) {
    r = read;  // refused: the detail says which file and why
  }
  bool initEffects = false;
  const Code entered = _buildPageEnter(tree, node, job, !r, &initEffects);
  if (!r) r = entered;
  // This page is not vouched for: its pour would not see what page_init did.
  if (initEffects && job.cache) job.cache->forget();
  PageResult result{PageDecision::kFailed, r};
  if (!r)
    result = _buildPageWrite(params, out, job.emulation, counts,
                             initEffects ? nullptr : job.cache, job.language);
  _stackRelease(m);
  return result;
}

Code _buildLanguagePages(const SiteTree& tree, const BuildJob& job, BuildCounts* counts,
                         std::string* failedPage, std::string* cause) noexcept {
  BuildCounts local;
  if (!counts) counts = &local;
  if (Code c = _buildLanguageSet(job.language)) return c;
  Code error = 0;
  // The first missing file is kept unless an error that stops the loop follows.
  auto remember = [&](Code r, const std::string& page) {
    if (error && r == kErrFileNotFound) return;
    error = r;
    if (failedPage) *failedPage = page;
    if (cause) *cause = _errorDetailText().str();
  };
  int step = 0;
  std::unordered_set<std::string> written;
  std::unordered_map<std::string, std::string> realFolders;
  PageLoopMemo memo;
  BuildThreadScope loop({.realFolders = &realFolders, .memo = &memo});
  LogBatch batch;
  int index = -1;  // the position in walk order
  for (TreePos pos = tree.walkFirst(); pos.node >= 0 && counts->written < job.maxPages;
       pos = tree.walkNext(pos, true)) {
    if (++index < job.walkFrom) continue;
    if (index >= job.walkTo) break;
    // Between pages only: the page before is whole, old or new.
    if (!job.progressText.empty()) {
      Ui& ui = *job.ui;
      ui.pump();
      if (ui.progressShow(Str::of(job.progressText)) == kErrCanceled) _ctx().cancel = true;
    }
    if (_ctx().cancel.load() || (job.stop && job.stop->load())) {
      remember(_errorDetail(kErrCanceled, "the build was cancelled"_s), std::string());
      break;
    }
    step = index + 1;
    if (!job.step && job.progressRange > 0)
      job.ui->progressSet(job.progressBase + step, job.progressRange);
    StackScope sc;
    PageEvent event;
    event.language = job.language;
    event.done = job.progressBase + step;
    event.total = job.progressRange;
    auto tell = [&](PageDecision d, Code r) {
      if (!job.step) return;
      event.decision = d;
      event.code = r;
      if (d == PageDecision::kFailed) event.reason = _errorDetailText().str();
      job.step(event);
    };
    if (tree.field(pos.node, branch::kLabel).empty()) {
      tell(PageDecision::kSkipped, 0);
      continue;
    }
    memo.path.clear();
    Code r = _buildPageStrings(tree, pos.node);
    if (!r) event.path = _tabGet(tab::kErr, pagestr::kPath).str();
    Str out = r ? Str::error(r) : _buildOutputReady(job, tree, pos.node);
    if (out.isError()) {
      remember(out.code(), std::string());
      tell(PageDecision::kFailed, out.code());
      break;
    }
    event.output = out.str();
    if (_navLeftOut(_tabGet(tab::kErr, pagestr::kPath), job.language)) {
      // Not a page of this language: neither written nor counted.
      logLine("Skipping File:" + out.str() + " (left out of this language by AVOIDPAGES$)");
      tell(PageDecision::kSkipped, 0);
      continue;
    }
    // Branches that share a label under one parent share a file: the later
    // one wins, and the author should know.
    if (!written.insert(out.str()).second)
      logLine("Duplicate page: " + out.str() + " (another branch has the same label and folder)");
    if (!_buildDecide(out, job.bits, job.minutes, counts)) {
      if (job.cache) job.cache->keep(job.language, out.str());
      logLine("Skipping File:" + out.str() + " (Overwrite Off)");
      tell(PageDecision::kSkipped, 0);
    } else if (job.deletion && !job.emulation) {
      // A page already gone is what a deletion wants.
      if (Code d = _fileDelete(out); d && d != kErrFileNotFound) remember(d, out.str());
      tell(PageDecision::kWritten, 0);
    } else if (_buildAvoidListed(_tabGet(tab::kErr, pagestr::kPath))) {
      if (job.cache) job.cache->keep(job.language, out.str());
      --counts->written;
      tell(PageDecision::kSkipped, 0);
    } else {
      const PageResult page = _buildPage(tree, pos.node, job, out, counts);
      if (page.decision == PageDecision::kFailed) {
        --counts->written;
        remember(page.code, out.str());
        tell(PageDecision::kFailed, page.code);
        if (page.code != kErrFileNotFound) {
          break;
        }
      } else {
        if (page.decision == PageDecision::kWritten && !job.emulation)
          counts->pages.push_back(event.output);
        tell(page.decision, page.decision == PageDecision::kUnchanged ? 1 : 0);
      }
    }
  }
  return error;
}

}  // namespace wl
