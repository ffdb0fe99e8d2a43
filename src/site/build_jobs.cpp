#include "site/build_jobs.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "services/log.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/build_cache.h"
#include "site/directives.h"
#include "site/left_out.h"

namespace wl {
namespace {

// A pass: one language's pages at the walk positions [from, to).
struct Pass {
  std::size_t lang = 0;  // index into the runs' languages
  int from = 0, to = std::numeric_limits<int>::max();
  bool secondHalf() const { return from > 0; }
};

// What a pass leaves in the state after its last page: the page strings of
// its last branch with a label, and the page mode and page_init assignments
// of the last one it pours. Foreseen before any pass runs, as the pages the
// pass writes change which ones a second look would pour.
struct PredictedTail {
  int lastNode = -1, lastPoured = -1;
};

PredictedTail predictTail(const SiteTree& tree, const BuildJob& job, int language,
                          const Pass& pass) {
  PredictedTail t;
  std::vector<int> nodes;
  int index = 0;
  for (TreePos pos = tree.walkFirst(); pos.node >= 0 && index < pass.to;
       pos = tree.walkNext(pos, true), ++index)
    if (index >= pass.from) nodes.push_back(pos.node);
  // From the end: the last pages are the only ones looked at.
  for (auto it = nodes.rbegin(); it != nodes.rend() && t.lastPoured < 0; ++it) {
    const int node = *it;
    if (tree.field(node, branch::kLabel).empty()) continue;
    StackScope sc;
    Str path = _treePagePath(tree, node);
    if (path.isError()) continue;
    if (t.lastNode < 0) t.lastNode = node;
    std::string listed = path.str();
    std::replace(listed.begin(), listed.end(), '/', '\\');
    Str out = _buildOutputPath(tree, node, job.siteFolder, language, false);
    if (out.ok() && _buildDecide(out, job.bits, job.minutes, nullptr) &&
        !_buildAvoidListed(Str::of(listed)) && !_navLeftOut(Str::of(listed), language))
      t.lastPoured = node;
  }
  return t;
}

// Puts into the calling context what the pass of language leaves behind
// (see PredictedTail), through the page loop's own steps; nothing of it is
// logged.
void replayTail(const SiteTree& tree, const std::string& treePath, const BuildJob& job,
                int language, const PredictedTail& t) {
  std::vector<std::string> unheard;
  LogCapture quiet(&unheard);
  StackScope sc;
  if (_buildLanguageSet(language)) return;
  const Code loaded = _buildLangTextsLoad(Str::of(treePath), language);
  if (t.lastPoured >= 0 && !_buildPageStrings(tree, t.lastPoured)) {
    bool effects = false;  // held back (PourAhead): the pass goes again
    (void)_buildPageEnter(tree, t.lastPoured, job, true, &effects);
  }
  if (t.lastNode >= 0) (void)_buildPageStrings(tree, t.lastNode);
  if (loaded == kOk || loaded == kErrUndef) _buildLangTextsUnload();
}

int walkCount(const SiteTree& tree) {
  int n = 0;
  for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) ++n;
  return n;
}

// A pass poured by a worker thread ahead of its turn.
struct SpeculativePass {
  std::unique_ptr<Context> ctx;
  bool ran = false;
  // A page would have done what another could see: it was held back, and
  // the pass is poured again in turn.
  bool refused = false;
  std::uint64_t start = 0, end = 0;  // state digests before and after
  std::vector<std::string> log;
  std::vector<PageEvent> events;
  BuildCounts counts;
  Code error = 0;
  std::string failedPage, cause;
  PageJournal journal;
};

// The files a pass read and wrote, links resolved, for telling whether two
// passes saw each other's work.
struct PassFiles {
  std::unordered_set<std::string> reads, wrote;
  std::unordered_set<std::string> menus;  // the menu files it wrote
};

class FolderResolver {
 public:
  std::string real(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    const std::string folder = path.substr(0, slash);
    auto [it, fresh] = folders_.try_emplace(folder);
    if (fresh) it->second = _fileRealPath(folder.empty() ? "/" : folder);
    return (it->second == "/" ? std::string() : it->second) + path.substr(slash);
  }

 private:
  std::unordered_map<std::string, std::string> folders_;
};

// menus: how many of the first files the pass wrote are its menu files.
PassFiles filesOf(const PassWatch& w, std::size_t menus, FolderResolver* resolve) {
  PassFiles s;
  for (const std::string& r : w.reads) s.reads.insert(resolve->real(r));
  menus = std::min(menus, w.wrote.size());
  s.menus.insert(w.wrote.begin(), w.wrote.begin() + static_cast<std::ptrdiff_t>(menus));
  s.wrote.insert(w.wrote.begin() + static_cast<std::ptrdiff_t>(menus), w.wrote.end());
  return s;
}

// Whether two passes saw each other's work (early before late in the serial
// order). The second half of a language starts after the first half has
// written the menu files, so it reads them as the serial build would.
bool passesInterfere(const PassFiles& early, const PassFiles& late, bool halves) {
  auto crosses = [](const std::unordered_set<std::string>& a,
                    const std::unordered_set<std::string>& b) {
    const auto& small = a.size() < b.size() ? a : b;
    const auto& large = a.size() < b.size() ? b : a;
    return std::any_of(small.begin(), small.end(),
                       [&](const std::string& p) { return large.count(p) != 0; });
  };
  return crosses(late.reads, early.wrote) || (!halves && crosses(late.reads, early.menus)) ||
         crosses(early.reads, late.wrote) || crosses(early.reads, late.menus) ||
         crosses(early.wrote, late.wrote) || crosses(early.menus, late.menus);
}

// One run of the languages: plan the passes, start the workers on the
// later ones while the calling thread pours from the first, validate what
// the workers poured, then commit it or pour it again in turn.
class LanguageRunner {
 public:
  LanguageRunner(const LanguageRuns& runs, const BuildJob& job, const LanguagePass& pass,
                 BuildCounts* counts, std::string* failedPage, std::string* cause,
                 LanguageRunStats* stats)
      : runs_(runs), job_(job), pass_(pass), counts_(counts), failedPage_(failedPage),
        cause_(cause), stats_(stats), inTurn_(job) {}

  [[nodiscard]] Code run() {
    const bool parallel = plan();
    if (!parallel || !prepareWorkers()) return pourInTurnFrom(0);
    startWorkers();
    Code error = pourFromFront();
    const std::uint64_t frontEnd = _buildStateDigest();
    awaitWorkers();
    error = commitOrPourAgain(error, frontEnd, firstInterfering());
    for (BuildCache& share : shares_) runs_.cache->merge(std::move(share));
    return error;
  }

 private:
  // The passes: a language each; two threads with an odd number of
  // languages pour the middle one in two halves, one each, so that neither
  // waits on the other at the end. Not when two branches share a page (the
  // halves would not see each other's), nor on a small tree. The page limit
  // counts over all languages: a build that may reach it stays serial, as
  // do those that delete or emulate. True when the passes may run at once.
  bool plan() {
    const int walked = runs_.tree ? walkCount(*runs_.tree) : 0;
    const bool parallel =
        runs_.jobs > 1 && !job_.emulation && !job_.deletion && runs_.tree && job_.ctx &&
        job_.maxPages >= runs_.langs.size() * static_cast<std::size_t>(walked);
    for (std::size_t i = 0; i < runs_.langs.size(); ++i) passes_.push_back(Pass{i});
    n_ = passes_.size();
    if (parallel) splitMiddle(walked);
    return parallel;
  }

  void splitMiddle(int walked) {
    const std::size_t n = runs_.langs.size();
    if (runs_.jobs < 2 || n % 2 == 0) return;
    const std::size_t middle = n / 2;
    // Below this many branches a half is not worth a thread.
    constexpr int kHalfMin = 32;
    const int half = walked / 2;
    if (half < kHalfMin) return;
    std::unordered_set<std::string> outputs;
    std::vector<std::string> second;
    int index = 0;
    for (TreePos pos = runs_.tree->walkFirst(); pos.node >= 0;
         pos = runs_.tree->walkNext(pos, true), ++index) {
      if (runs_.tree->field(pos.node, branch::kLabel).empty()) continue;
      StackScope sc;
      Str out =
          _buildOutputPath(*runs_.tree, pos.node, job_.siteFolder, runs_.langs[middle], false);
      if (out.isError()) continue;
      if (!outputs.insert(out.str()).second) return;
      if (index >= half) second.push_back(out.str());
    }
    secondHalfOutputs_ = std::move(second);
    passes_[middle].to = half;
    passes_.insert(passes_.begin() + static_cast<std::ptrdiff_t>(middle) + 1,
                   Pass{middle, half, std::numeric_limits<int>::max()});
    n_ = passes_.size();
  }

  // Each later pass gets the predicted tail of the one before and a copy of
  // the calling context, the cache its share. False when a context cannot
  // be copied (loaded scripts are not): the passes go in turn.
  bool prepareWorkers() {
    jobs_ = std::min<std::size_t>(static_cast<std::size_t>(runs_.jobs), n_);
    if (jobs_ <= 1) return false;
    speculative_ = std::vector<SpeculativePass>(n_);
    tails_.resize(n_);
    for (std::size_t i = 1; i < n_; ++i) {
      tails_[i - 1] =
          predictTail(*runs_.tree, job_, runs_.langs[passes_[i - 1].lang], passes_[i - 1]);
      if (!(speculative_[i].ctx = _rtContextClone())) return false;
    }
    if (runs_.cache) {
      shares_.resize(n_);
      for (std::size_t i = 0; i < n_; ++i) {
        const int lang = runs_.langs[passes_[i].lang];
        shares_[i] = passes_[i].secondHalf() ? shares_[i - 1].take(lang, secondHalfOutputs_)
                                             : runs_.cache->split(lang);
      }
    }
    // The calling thread moves its context from page to page: the workers'
    // copies are taken before any of them starts.
    contexts_.assign(n_, *job_.ctx);
    watches_.resize(n_);
    menusDone_.assign(n_, 0);
    over_.assign(n_, 0);
    menuWrites_.assign(n_, 0);
    back_ = n_;
    return true;
  }

  BuildCache* shareOf(std::size_t i) { return shares_.empty() ? nullptr : &shares_[i]; }

  [[nodiscard]] Code pourPass(std::size_t i, BuildJob& j, BuildCounts* c, std::string* page,
                std::string* why) {
    j.walkFrom = passes_[i].from;
    j.walkTo = passes_[i].to;
    return pass_(passes_[i].lang, j, c, page, why);
  }

  // Serial, the passes share the build's cache (and what it found of each
  // file); at once, each has its share. Two halves of a language in turn
  // give what one pass gives.
  [[nodiscard]] Code pourInTurnFrom(std::size_t from) {
    for (std::size_t i = from; i < n_; ++i) {
      stats_->last = passes_[i].lang;
      inTurn_.cache = shares_.empty() ? runs_.cache : &shares_[i];
      inTurn_.menusWritten = nullptr;
      if (Code e = pourPass(i, inTurn_, counts_, failedPage_, cause_)) return e;
    }
    return kOk;
  }

  std::function<void()> menusWrittenBy(std::size_t i) {
    return [this, i] {
      std::lock_guard<std::mutex> lock(mutex_);
      menusDone_[i] = 1;
      menuWrites_[i] = watches_[i].wrote.size();
      changed_.notify_all();
    };
  }

  void finished(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    over_[i] = 1;
    changed_.notify_all();
  }

  void pourSpeculative(std::size_t i) {
    SpeculativePass& a = speculative_[i];
    if (passes_[i].secondHalf()) {
      // The first half is taken by another thread before this one got here.
      std::unique_lock<std::mutex> lock(mutex_);
      while (!menusDone_[i - 1] && !over_[i - 1] && !stop_)
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    Context* saved = _rtContextAdopt(a.ctx.get());
    PourAhead held(&a.refused);
    {
      // What the pass before leaves, replayed as the calling thread would.
      BuildJob replay = job_;
      replay.cache = nullptr;
      replay.ctx = nullptr;
      replayTail(*runs_.tree, runs_.treePath, replay, runs_.langs[passes_[i - 1].lang],
                 tails_[i - 1]);
    }
    a.start = _buildStateDigest();
    NullUi quiet;  // no window is drawn from this thread
    DirectiveContext dctx = contexts_[i];
    BuildJob ahead = job_;
    ahead.ctx = &dctx;
    ahead.page = _directiveParams(&dctx);
    ahead.progressText.clear();
    ahead.ui = &quiet;
    ahead.stop = &stop_;
    ahead.cache = shareOf(i);
    ahead.menusWritten = menusWrittenBy(i);
    if (job_.step) {
      ahead.step = [&a](const PageEvent& e) { a.events.push_back(e); };
    } else {
      ahead.progressRange = 0;  // no progress drawn from this thread
    }
    {
      LogCapture capture(&a.log);
      BuildThreadScope journalled({.journal = &a.journal, .watch = &watches_[i]});
      a.error = pourPass(i, ahead, &a.counts, &a.failedPage, &a.cause);
    }
    a.end = _buildStateDigest();
    a.ran = true;
    _rtContextAdopt(saved);
    finished(i);
  }

  // The workers take passes from the end.
  void workerLoop() {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (front_ >= back_ || stop_) break;
        i = --back_;
      }
      pourSpeculative(i);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    changed_.notify_all();
  }

  void startWorkers() {
    for (std::size_t k = 1; k < jobs_; ++k) {
      try {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++running_;
        }
        threads_.emplace_back([this] { workerLoop(); });
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;  // fewer threads: the calling one pours the rest
      }
    }
  }

  // The calling thread pours from the first pass on (the first is its own
  // from the start) until it meets the workers, an error or a cancel.
  [[nodiscard]] Code pourFromFront() {
    Code error = kOk;
    for (std::size_t i = 0;; ++i) {
      if (i > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (front_ >= back_) break;
        i = front_++;
      }
      frontCount_ = i + 1;
      stats_->last = passes_[i].lang;
      inTurn_.cache = shareOf(i);
      inTurn_.menusWritten = menusWrittenBy(i);
      BuildThreadScope watched({.watch = &watches_[i]});
      error = pourPass(i, inTurn_, counts_, failedPage_, cause_);
      finished(i);
      if (error || _ctx().cancel.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
        break;
      }
    }
    return error;
  }

  // The progress window stays answerable while the workers finish.
  void awaitWorkers() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_ > 0) {
      lock.unlock();
      if (!job_.progressText.empty()) {
        Ui& ui = *job_.ui;
        ui.pump();
        if (ui.progressShow(Str::of(job_.progressText)) == kErrCanceled) _ctx().cancel = true;
      }
      lock.lock();
      if (_ctx().cancel.load()) {
        stop_ = true;
        changed_.notify_all();
      }
      changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return running_ == 0; });
    }
    lock.unlock();
    for (std::thread& t : threads_) t.join();
  }

  // The first pass poured ahead that may have seen another's work, or done
  // what another page could see: it and the passes after it go again (n_
  // when none).
  std::size_t firstInterfering() {
    std::size_t first = n_;
    FolderResolver resolve;
    std::vector<PassFiles> files(n_);
    bool effects = false;
    for (std::size_t i = 0; i < n_; ++i) {
      files[i] = filesOf(watches_[i], menuWrites_[i], &resolve);
      effects = effects || watches_[i].effects;
    }
    if (effects) first = frontCount_;
    for (std::size_t i = frontCount_; i < first; ++i) {
      for (std::size_t j = 0; j < i && first > i; ++j) {
        const bool halves = j + 1 == i && passes_[i].secondHalf();
        if (passesInterfere(files[j], files[i], halves)) first = j < frontCount_ ? i : j;
      }
    }
    return first;
  }

  // Passes poured ahead are taken in order: kept while each ran, was not
  // refused and started from the state the pass before ended with; from
  // the first that fails on, every one is undone and poured again in turn.
  // After an error of the calling thread every one is undone.
  [[nodiscard]] Code commitOrPourAgain(Code error, std::uint64_t frontEnd, std::size_t firstBad) {
    std::size_t redoFrom = n_, last = n_;  // last: the pass whose state the build ends with
    for (std::size_t i = frontCount_; i < n_; ++i) {
      SpeculativePass& a = speculative_[i];
      const std::uint64_t before = i == frontCount_ ? frontEnd : speculative_[i - 1].end;
      if (error) {
        a.journal.undo();
        if (!shares_.empty()) shares_[i] = BuildCache();
        continue;
      }
      if (i >= firstBad || !a.ran || a.refused || a.start != before) {
        redoFrom = i;
        break;
      }
      commit(a);
      last = i;
      stats_->last = passes_[i].lang;
      if (a.error) {
        error = a.error;
        if (failedPage_) *failedPage_ = a.failedPage;
        if (cause_) *cause_ = a.cause;
      }
    }
    for (std::size_t i = frontCount_; i < n_; ++i) stats_->ahead += speculative_[i].ran ? 1 : 0;
    if (redoFrom < n_) {
      for (std::size_t i = n_; i-- > redoFrom;) {
        speculative_[i].journal.undo();
        if (!shares_.empty()) shares_[i] = BuildCache();
      }
    }
    // The calling thread ends with the state a serial build would leave.
    if (last < n_) _rtContextAssign(*speculative_[last].ctx);
    if (redoFrom < n_) error = pourInTurnFrom(redoFrom);
    return error;
  }

  // A kept pass: its log lines, page events and counts told in order.
  void commit(SpeculativePass& a) {
    (void)_logLines(a.log);
    for (const PageEvent& e : a.events) job_.step(e);
    counts_->written += a.counts.written;
    counts_->avoids += a.counts.avoids;
    counts_->reused += a.counts.reused;
    counts_->pages.insert(counts_->pages.end(), std::make_move_iterator(a.counts.pages.begin()),
                          std::make_move_iterator(a.counts.pages.end()));
    a.journal.commit();
    ++stats_->kept;
  }

  const LanguageRuns& runs_;
  const BuildJob& job_;
  const LanguagePass& pass_;
  BuildCounts* counts_;
  std::string *failedPage_, *cause_;
  LanguageRunStats* stats_;

  std::vector<Pass> passes_;
  std::size_t n_ = 0;
  std::vector<std::string> secondHalfOutputs_;  // for the cache to share out
  std::size_t jobs_ = 1;
  BuildJob inTurn_;  // the calling thread's
  std::vector<BuildCache> shares_;
  std::vector<SpeculativePass> speculative_;
  std::vector<PredictedTail> tails_;
  std::vector<DirectiveContext> contexts_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t front_ = 1, back_ = 0, running_ = 0;
  std::size_t frontCount_ = 0;  // passes the calling thread took
  std::atomic<bool> stop_{false};
  std::vector<PassWatch> watches_;
  // Per pass: its menu files written (how many of its first writes they
  // are), and the pass over.
  std::vector<char> menusDone_, over_;
  std::vector<std::size_t> menuWrites_;
  std::vector<std::thread> threads_;
};

}  // namespace

int _buildCoreCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

Code _buildLanguageRuns(const LanguageRuns& runs, const BuildJob& job, const LanguagePass& pass,
                        BuildCounts* counts, std::string* failedPage, std::string* cause,
                        LanguageRunStats* stats) noexcept {
  LanguageRunStats localStats;
  LanguageRunner runner(runs, job, pass, counts, failedPage, cause, stats ? stats : &localStats);
  return runner.run();
}

}  // namespace wl
