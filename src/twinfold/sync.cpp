/*
 * SyncWalk runs the compare-and-copy walk by handing the source tree to _folderParserSub, whose
 * folder and file callbacks come back into the walk. On entering each source folder it lists the
 * matching target folder once into current_, saving and restoring the parent's listing around the
 * recursion. Each file is paired with its target entry and passed to a pair function:
 * _folderSyncCopy plugs in a copy, and _folderTreeCompare a comparison that records findings.
 * Files passed over accumulate in result_, and at the end of run the first failure becomes the
 * walk's status.
 */
#include "twinfold/sync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>
#include <utility>

#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/format.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"

namespace wl {

using namespace pathtext;

namespace {

constexpr std::uint16_t kMsgTargetNewer = 78;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimSeparators(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The folder of a walk path, without its trailing separator.
std::string folderPart(const std::string& p) {
  // "/a/b" gives "/a", and "/b" gives "/" because a cut at 0 keeps the root. "b", which has no
  // separator, gives "".
  std::size_t cut = p.find_last_of('/');
  return cut == std::string::npos ? std::string() : p.substr(0, cut == 0 ? 1 : cut);
}

// The target folder's listing, looked up exactly and then ignoring case.
class TargetListing {
 public:
  WalkListing listing;

  // The indexes are built on the first lookup in a non-empty listing. Returned pointers point into
  // listing.entries and stay valid only while the listing is unchanged.
  const DirEntry* find(const std::string& name) {
    if (exact_.empty() && !listing.names.empty()) index();
    if (auto it = exact_.find(name); it != exact_.end()) return &listing.entries[it->second];
    // emplace keeps the first name for each lower-case form, so when names differ only by case,
    // the earliest listed one is the counterpart.
    if (auto it = folded_.find(lower(name)); it != folded_.end())
      return &listing.entries[it->second];
    return nullptr;
  }

 private:
  void index() {
    for (std::size_t i = 0; i < listing.names.size(); ++i) {
      exact_.emplace(listing.names[i], i);
      folded_.emplace(lower(listing.names[i]), i);
    }
  }
  std::unordered_map<std::string, std::size_t> exact_, folded_;
};

// What a walk does with one file and its counterpart.
using PairFn = std::function<Code(const std::string& source, const std::string& target,
                                  const DirEntry& sourceRecord, const DirEntry& targetRecord)>;

// A target folder as the walk sees it: its listing, and why nothing may be
// written in it ("" when writes may land there).
struct TargetFolder {
  TargetListing files;
  std::string_view refused;
};

class SyncWalk {
 public:
  SyncWalk(std::string_view source, std::string_view target, int flags,
           const TransferOptions* transfer)
      : flags_(flags), transfer_(transfer ? *transfer : TransferOptions{}) {
    sourceRoot_ = _walkRoot(source);
    sourceBase_ = trimSeparators(folderPart(sourceRoot_));
    std::string t = trimSeparators(slashes(target));
    if (t.find_first_of("*?", t.size() - nameOf(t).size()) != std::string::npos) {
      pattern_ = std::string(nameOf(t));
      targetRoot_ = trimSeparators(folderPart(t));
    } else {
      targetRoot_ = t;
    }
    std::string drive = lower(targetRoot_.substr(0, driveLength(targetRoot_)));
    // The target counts as local only with no plugged listing function and no "ftp:" or "rpc:"
    // drive, compared in lower case. Only local targets get the real-path, temporary-file and
    // lstat checks.
    local_ = !transfer_.listFn && drive != "ftp:" && drive != "rpc:";
  }

  const std::string& sourceBase() const { return sourceBase_; }

  WalkResult run(int depth, std::string_view exclusions, PairFn pair) {
    pair_ = std::move(pair);
    if (local_) targetRootReal_ = _fileRealPath(targetRoot_);
    listTarget(targetRoot_, &current_);
    WalkOptions o;
    if (flags_ & syncflag::kProgressPath) o.progressMode = (flags_ & syncflag::kProgressMessage) ? 2 : 1;
    o.filter.masks = _walkMasks(exclusions);
    o.folderFn = [this](const std::string& path, int d) { return folder(path, d); };
    o.fileFn = [this](const std::string& path, const DirEntry& e) { return file(path, e); };
    o.progressFn = transfer_.progressFn;
    o.listFn = transfer_.listFn;
    o.reportFn = [this](const std::string& path, std::string_view why, Code failure) {
      report(path, why, failure);
    };
    options_ = &o;
    result_ = WalkResult{};
    _folderParserSub(sourceRoot_, depth, o, &result_);
    // The root's state file is written only when nothing anywhere was passed over, so any failure
    // leaves the old state for the next walk.
    if (result_.status == kOk && result_.failed == 0) result_.status = finish(sourceRoot_);
    options_ = nullptr;
    // Files passed over make a walk that otherwise went well a failed one.
    if (result_.failed && result_.status < 128 && result_.status != kErrCanceled) {
      StackScope sc;
      result_.status = _errorDetail(failure_, Str::of(failureDetail_));
    }
    return result_;
  }

  // The copy the walk makes when no copy function is plugged in.
  [[nodiscard]] Code defaultCopy(const std::string& s, const std::string& t, const DirEntry& se,
                                 const DirEntry& te) {
    // state_ lets the decision read each folder's state file once per walk. The copy then gets
    // kNoCompare, so it does not decide a second time.
    Code h = _fileCopyDecision(s, t, transfer_.statePrefix, flags_, &se, &te, &state_);
    return h == kOk ? _fileCopy(s, t, syncflag::kNoCompare, &se, &te) : h;
  }

  int flags() const { return flags_; }

 private:
  void listTarget(const std::string& folder, TargetFolder* out) {
    *out = TargetFolder{};
    // If a local folder's real path lies outside the real target root, for example through a link,
    // it gets a refusal reason, and every file bound for it is passed over.
    if (local_ && !_walkInside(_fileRealPath(folder), targetRootReal_)) {
      out->refused = "link out of the target folder";
      return;
    }
    // Joined, not made a root: a folder named "a*" is no mask.
    std::string pattern = join(folder, "*.*");
    int mask = attr::kFile | kTargetSide;
    WalkListing& l = out->files.listing;
    Code rc = transfer_.listFn ? transfer_.listFn(pattern, mask, &l) : _walkDirList(pattern, mask, &l);
    // A listing error empties the listing, so every file in that folder pairs with no entry and is
    // treated as absent on the target.
    if (rc) l = WalkListing{};  // a missing target folder: its files are missing
    else if (local_) _syncDropTemps(folder, &l);
  }

  // Passes a file over with its reason; failures are kept for the end.
  void report(const std::string& path, std::string_view why, Code failure) {
    if (failure && !failure_) {
      failure_ = failure;
      failureDetail_ = path + " (" + std::string(why) + ")";
    }
    if (transfer_.reportFn) transfer_.reportFn(path, why, failure);
    else if (transfer_.progressFn) _walkReportLog(path, why);
  }
  [[nodiscard]] Code passOver(const std::string& path, std::string_view why, Code failure) {
    // Failures and plain skips are counted apart. kErrOutOfData is returned so the walk treats the
    // file as not acted on and goes on.
    ++(failure ? result_.failed : result_.skipped);
    report(path, why, failure);
    return kErrOutOfData;
  }

  // The target folder of a source folder.
  std::string targetFolder(const std::string& sourceFolder) const {
    // For example, base "/s/L" and folder "/s/L/sub" give rel "sub", which is resolved under the
    // target root. With base "/" no separator is skipped, and the base itself maps to the target
    // root.
    std::string rel = sourceFolder.size() > sourceBase_.size()
                          ? sourceFolder.substr(sourceBase_.size() + (sourceBase_ == "/" ? 0 : 1))
                          : std::string();
    return rel.empty() ? targetRoot_ : resolve(targetRoot_, rel);
  }

  [[nodiscard]] Code folder(const std::string& path, int depth) {
    // Saved and restored so that files following this subfolder in the parent still pair with the
    // parent's target listing.
    TargetFolder saved = std::move(current_);
    if (flags_ & (syncflag::kStateFile | syncflag::kNoCompare))
      current_ = TargetFolder{};
    else
      listTarget(targetFolder(folderPart(path)), &current_);
    std::uint32_t failedBefore = result_.failed;
    _folderParserSub(path, depth == kDepthUnlimited ? depth : depth - 1, *options_, &result_);
    current_ = std::move(saved);
    Code status = result_.status;
    // A folder with a file passed over keeps its old state, to be tried again.
    return status == kOk && result_.failed == failedBefore ? finish(path) : status;
  }

  [[nodiscard]] Code finish(const std::string& path) {
    if (!(flags_ & syncflag::kStateFile)) return kOk;
    return _syncStateWrite(transfer_.statePrefix, folderPart(path));
  }

  [[nodiscard]] Code file(const std::string& path, const DirEntry& e) {
    std::string name(nameOf(path));
    std::string targetName = pattern_.empty() ? name : _wildRename(name, pattern_);
    std::string target = join(targetFolder(folderPart(path)), targetName);
    if (!current_.refused.empty()) return passOver(target, current_.refused, kErrDenied);
    DirEntry missing;
    missing.status = kErrFileNotFound;
    const DirEntry* te = current_.files.find(targetName);
    struct stat st;
    // A name absent from the listing may still be taken by something the file-only listing left
    // out. lstat finds a FIFO, device or folder there and the file is passed over; regular files
    // and links go through.
    if (!te && local_ && lstat(_rtPath(target).c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISLNK(st.st_mode))
      return passOver(target, "target is not a regular file", kErrDenied);
    // kErrOutOfData also comes from a missing target under kNoCreate or from a dry run. Only a
    // rise in this counter during the pair call shows that the target was newer.
    int newerBefore = _sysInt(kSysTargetNewer);
    Code h = pair_(path, target, e, te ? *te : missing);
    // A 164 whose source is now missing means the file vanished during the walk: it is passed over
    // and counted, and does not stop the walk.
    if (h == kErrFileNotFound && _syncEntry(path).status) return passOver(path, "vanished", h);
    if (h >= 128 && h != kErrCanceled) ++result_.failed;  // and the walk stops
    if (transfer_.progressFn &&
        (h == kErrDenied || (h == kErrOutOfData && _sysInt(kSysTargetNewer) > newerBefore))) {
      StackScope sc;
      Str why = h == kErrDenied ? _errorName(h) : _msgText(kMsgTargetNewer);
      _walkReportLog(path, why.view());
    }
    return h;
  }

  int flags_;
  TransferOptions transfer_;
  std::string sourceRoot_, sourceBase_, targetRoot_, targetRootReal_, pattern_;
  bool local_ = true;
  TargetFolder current_;
  SyncStateCache state_;
  PairFn pair_;
  const WalkOptions* options_ = nullptr;
  WalkResult result_;
  Code failure_ = kOk;
  std::string failureDetail_;
};

}  // namespace

// Compacts names and entries in place, keeping their order and the two vectors aligned. A stale
// temporary file is also unlinked; a live one is only left out.
void _syncDropTemps(const std::string& folder, WalkListing* listing) noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < listing->names.size(); ++i) {
    bool stale = false;
    const std::string& name = listing->names[i];
    if (_fileReplaceTemp(name, &stale)) {
      if (stale) (void)unlink(_rtPath(join(folder, name)).c_str());
      continue;
    }
    if (kept != i) {
      listing->names[kept] = std::move(listing->names[i]);
      listing->entries[kept] = listing->entries[i];
    }
    ++kept;
  }
  listing->names.resize(kept);
  listing->entries.resize(kept);
}

WalkResult _folderSyncCopy(std::string_view source, std::string_view target, int flags, int depth,
                           std::string_view exclusions, const TransferOptions* transfer) noexcept {
  SyncWalk walk(source, target, flags, transfer);
  CopyFn plugged = transfer ? transfer->copyFn : CopyFn();
  return walk.run(depth, exclusions,
                  [&](const std::string& s, const std::string& t, const DirEntry& se,
                      const DirEntry& te) {
                    return plugged ? plugged(s, t, flags, se, te) : walk.defaultCopy(s, t, se, te);
                  });
}

Code _folderTreeCompare(std::string_view left, std::string_view right, ProgressFn progress,
                        int flags, ReportFn report) noexcept {
  std::size_t before = _tabCount(kFindingsTable);
  TransferOptions transfer;
  transfer.progressFn = std::move(progress);
  transfer.reportFn = std::move(report);
  SyncWalk walk(left, right, flags | syncflag::kNoCreate, &transfer);
  std::string base = walk.sourceBase();
  auto compare = [&](const std::string& s, const std::string& t, const DirEntry& se,
                     const DirEntry& te) -> Code {
    // With kNoCreate, a file missing on the right yields kErrOutOfData with a non-zero right
    // status, which becomes an NF finding below.
    Code h = _fileCopyDecision(s, t, "", syncflag::kNoCreate, &se, &te);
    bool rightPresent = te.status == 0;
    // Contents are read only when moments cannot tell: a newer left of equal size, or a newer
    // right that exists. Equal contents become kErrUndef, dropped below as no finding, and
    // different ones become kOk, a DF finding. A newer left of another size is DF without reading,
    // and an unchanged pair gives nothing.
    if ((h == kOk && se.size == te.size) || (h == kErrOutOfData && rightPresent)) {
      Code c = _fileContentCompare(s, t);
      h = c == 0 ? kErrUndef : c == 1 ? kOk : c;
    }
    if (h >= 128) return h;
    if (h != kOk && h != kErrOutOfData) return kOk;
    std::string rel = s.size() > base.size() && s.compare(0, base.size(), base) == 0
                          ? s.substr(base.size() + (base == "/" ? 0 : 1))
                          : s;
    std::string line = (h == kOk ? "DF) " : "NF) ") + rel;
    if (flags & syncflag::kFindingsToLog) {
      StackScope sc;
      if (!_logWrite(_logName(), Str::of(line))) return kErrFileIo;
      return kOk;
    }
    StackScope sc;
    return _tabPush(kFindingsTable, Str::of(line));
  };
  WalkResult r = walk.run(kDepthUnlimited, "", compare);
  // Only findings pushed to the table make the result kErrUndef; findings sent to the log leave it
  // 0. A final kErrOutOfData, from a last file not acted on, counts as success.
  if (r.status == kOk && _tabCount(kFindingsTable) > before) return kErrUndef;
  return r.status == kErrOutOfData ? kOk : r.status;
}

}  // namespace wl
