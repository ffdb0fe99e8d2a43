#include "site/build_jobs.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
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
struct Tail {
  int lastNode = -1, lastPoured = -1;
};

Tail tailOf(const SiteTree& tree, const BuildJob& job, int language, const Pass& pass) {
  Tail t;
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

int walkCount(const SiteTree& tree) {
  int n = 0;
  for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) ++n;
  return n;
}

// The passes of a build: a language each, except that two threads with an
// odd number of languages pour the middle one in two halves, one each, so
// that neither waits on the other at the end. Not when two branches share a
// page (the halves would not see each other's), nor on a small tree.
// walked: the tree's positions in walk order. *second: the outputs of the
// second half, for the cache to share out.
std::vector<Pass> passesOf(const LanguageRuns& runs, const BuildJob& job, int walked,
                           std::vector<std::string>* second) {
  std::vector<Pass> passes;
  for (std::size_t i = 0; i < runs.langs.size(); ++i) passes.push_back(Pass{i});
  const std::size_t n = runs.langs.size();
  if (runs.jobs < 2 || n % 2 == 0 || !runs.tree) return passes;
  const std::size_t middle = n / 2;
  // Below this many branches a half is not worth a thread.
  constexpr int kHalfMin = 32;
  const int half = walked / 2;
  if (half < kHalfMin) return passes;
  std::unordered_set<std::string> outputs;
  int index = 0;
  for (TreePos pos = runs.tree->walkFirst(); pos.node >= 0;
       pos = runs.tree->walkNext(pos, true), ++index) {
    if (runs.tree->field(pos.node, branch::kLabel).empty()) continue;
    StackScope sc;
    Str out = _buildOutputPath(*runs.tree, pos.node, job.siteFolder, runs.langs[middle], false);
    if (out.isError()) continue;
    if (!outputs.insert(out.str()).second) {
      second->clear();
      return passes;
    }
    if (index >= half) second->push_back(out.str());
  }
  passes[middle].to = half;
  passes.insert(passes.begin() + static_cast<std::ptrdiff_t>(middle) + 1,
                Pass{middle, half, std::numeric_limits<int>::max()});
  return passes;
}

// Puts into the calling context what the pass of language leaves behind
// (see Tail); nothing of it is logged.
void replayTail(const LanguageRuns& runs, const BuildJob& job, int language, const Tail& t) {
  std::vector<std::string> unheard;
  LogCapture quiet(&unheard);
  StackScope sc;
  if (_buildLanguageSet(language)) return;
  const Code loaded = _buildLangTextsLoad(Str::of(runs.treePath), language);
  if (t.lastPoured >= 0 && !_buildPageStrings(*runs.tree, t.lastPoured)) {
    _errorDetailClear();  // as each page's pour starts
    _buildPageMode(_buildFileProperty(runs.tree->field(t.lastPoured, branch::kFile)));
    if (!job.pageInit.empty()) {
      PourRecord unheld;  // recorded so that an effect is held back (PourAhead)
      PourRecording recording(&unheld);
      (void)_exprRun(job.pageInit);
    }
  }
  if (t.lastNode >= 0) (void)_buildPageStrings(*runs.tree, t.lastNode);
  if (loaded == kOk || loaded == kErrUndef) _buildLangTextsUnload();
}

// A language poured by a worker thread ahead of its turn.
struct Ahead {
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
struct Seen {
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
Seen seenOf(const PassWatch& w, std::size_t menus, FolderResolver* resolve) {
  Seen s;
  for (const std::string& r : w.reads) s.reads.insert(resolve->real(r));
  menus = std::min(menus, w.wrote.size());
  s.menus.insert(w.wrote.begin(), w.wrote.begin() + static_cast<std::ptrdiff_t>(menus));
  s.wrote.insert(w.wrote.begin() + static_cast<std::ptrdiff_t>(menus), w.wrote.end());
  return s;
}

// Whether two passes saw each other's work (early before late in the serial
// order). The second half of a language starts after the first half has
// written the menu files, so it reads them as the serial build would.
bool meets(const Seen& early, const Seen& late, bool halves) {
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
  if (!stats) stats = &localStats;
  // The page limit counts over all languages: a build that may reach it
  // stays serial, as do those that delete or emulate.
  const int walked = runs.tree ? walkCount(*runs.tree) : 0;
  const bool parallel = runs.jobs > 1 && !job.emulation && !job.deletion && runs.tree &&
                        job.ctx && job.maxPages >= runs.langs.size() * static_cast<std::size_t>(walked);
  std::vector<std::string> second;
  std::vector<Pass> passes;
  if (parallel) {
    passes = passesOf(runs, job, walked, &second);
  } else {
    for (std::size_t i = 0; i < runs.langs.size(); ++i) passes.push_back(Pass{i});
  }
  const std::size_t n = passes.size();
  // Serial, the passes share the build's cache (and what it found of each
  // file); at once, each has its share.
  std::vector<BuildCache> parts;
  auto giveBack = [&] {
    for (BuildCache& p : parts) runs.cache->merge(std::move(p));
  };
  BuildJob mine = job;
  auto run = [&](std::size_t i, BuildJob& j, BuildCounts* c, std::string* page,
                 std::string* why) {
    j.walkFrom = passes[i].from;
    j.walkTo = passes[i].to;
    return pass(passes[i].lang, j, c, page, why);
  };
  auto serial = [&](std::size_t from) -> Code {
    for (std::size_t i = from; i < n; ++i) {
      stats->last = passes[i].lang;
      mine.cache = parts.empty() ? runs.cache : &parts[i];
      mine.menusWritten = nullptr;
      if (Code e = run(i, mine, counts, failedPage, cause)) return e;
    }
    return kOk;
  };

  std::size_t jobs = parallel ? std::min<std::size_t>(static_cast<std::size_t>(runs.jobs), n) : 1;
  std::vector<Ahead> ahead(n);
  std::vector<Tail> tails(n);
  if (jobs > 1) {
    for (std::size_t i = 1; i < n && jobs > 1; ++i) {
      tails[i - 1] = tailOf(*runs.tree, job, runs.langs[passes[i - 1].lang], passes[i - 1]);
      if (!(ahead[i].ctx = _rtContextClone())) jobs = 1;  // loaded scripts are not copied
    }
  }
  // Two halves of a language in turn give what one pass gives.
  if (jobs <= 1) return serial(0);
  if (runs.cache) {
    parts.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (passes[i].secondHalf())
        parts[i] = parts[i - 1].take(runs.langs[passes[i].lang], second);
      else
        parts[i] = runs.cache->split(runs.langs[passes[i].lang]);
    }
  }

  // The calling thread moves its context from page to page: the workers'
  // copies are taken before any of them starts.
  const std::vector<DirectiveContext> contexts(n, *job.ctx);

  std::mutex mutex;
  std::condition_variable changed;
  // The first pass is the calling thread's from the start: the workers take
  // theirs from the end.
  std::size_t front = 1, back = n, running = 0;
  std::atomic<bool> stop{false};
  std::vector<PassWatch> watches(n);
  // Per pass: its menu files written (how many of its first writes they
  // are), and the pass over.
  std::vector<char> menusDone(n, 0), over(n, 0);
  std::vector<std::size_t> menuWrites(n, 0);
  auto told = [&](std::size_t i) {
    return [&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      menusDone[i] = 1;
      menuWrites[i] = watches[i].wrote.size();
      changed.notify_all();
    };
  };
  auto finished = [&](std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    over[i] = 1;
    changed.notify_all();
  };

  auto worker = [&](std::size_t i) {
    Ahead& a = ahead[i];
    if (passes[i].secondHalf()) {
      // The first half is taken by another thread before this one got here.
      std::unique_lock<std::mutex> lock(mutex);
      while (!menusDone[i - 1] && !over[i - 1] && !stop)
        changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    Context* saved = _rtContextAdopt(a.ctx.get());
    PourAhead held(&a.refused);
    NullUi quiet;  // no window is drawn from this thread
    replayTail(runs, job, runs.langs[passes[i - 1].lang], tails[i - 1]);
    a.start = _buildStateDigest();
    {
      LogCapture capture(&a.log);
      BuildThreadScope journalled({.journal = &a.journal, .watch = &watches[i]});
      DirectiveContext dctx = contexts[i];
      BuildJob own = job;
      own.ctx = &dctx;
      own.page = _directiveParams(&dctx);
      own.progressText.clear();
      own.ui = &quiet;
      own.stop = &stop;
      own.cache = parts.empty() ? nullptr : &parts[i];
      own.menusWritten = told(i);
      if (job.step) {
        own.step = [&a](const PageEvent& e) { a.events.push_back(e); };
      } else {
        own.progressRange = 0;  // no progress drawn from this thread
      }
      a.error = run(i, own, &a.counts, &a.failedPage, &a.cause);
    }
    a.end = _buildStateDigest();
    a.ran = true;
    _rtContextAdopt(saved);
    finished(i);
  };
  auto workerLoop = [&] {
    for (;;) {
      std::size_t i;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (front >= back || stop) break;
        i = --back;
      }
      worker(i);
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_all();
  };

  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < jobs; ++k) {
    try {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
      }
      threads.emplace_back(workerLoop);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      --running;  // fewer threads: the calling one pours the rest
    }
  }

  Code error = kOk;
  std::size_t mainCount = 0;
  for (std::size_t i = 0;; ++i) {
    if (i > 0) {
      std::lock_guard<std::mutex> lock(mutex);
      if (front >= back) break;
      i = front++;
    }
    mainCount = i + 1;
    stats->last = passes[i].lang;
    mine.cache = parts.empty() ? nullptr : &parts[i];
    mine.menusWritten = told(i);
    BuildThreadScope watched({.watch = &watches[i]});
    error = run(i, mine, counts, failedPage, cause);
    finished(i);
    if (error || _ctx().cancel.load()) {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      changed.notify_all();
      break;
    }
  }
  const std::uint64_t mainEnd = _buildStateDigest();
  {
    // The progress window stays answerable while the workers finish.
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      lock.unlock();
      if (!job.progressText.empty()) {
        Ui& ui = *job.ui;
        ui.pump();
        if (ui.progressShow(Str::of(job.progressText)) == kErrCanceled) _ctx().cancel = true;
      }
      lock.lock();
      if (_ctx().cancel.load()) {
        stop = true;
        changed.notify_all();
      }
      changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; });
    }
  }
  for (std::thread& t : threads) t.join();

  // The first pass poured ahead that may have seen another's work, or done
  // what another page could see: it and the passes after it go again.
  std::size_t firstBad = n;
  {
    FolderResolver resolve;
    std::vector<Seen> seen(n);
    bool effects = false;
    for (std::size_t i = 0; i < n; ++i) {
      seen[i] = seenOf(watches[i], menuWrites[i], &resolve);
      effects = effects || watches[i].effects;
    }
    if (effects) firstBad = mainCount;
    for (std::size_t i = mainCount; i < firstBad; ++i) {
      for (std::size_t j = 0; j < i && firstBad > i; ++j) {
        const bool halves = j + 1 == i && passes[i].secondHalf();
        if (meets(seen[j], seen[i], halves)) firstBad = j < mainCount ? i : j;
      }
    }
  }

  std::size_t redoFrom = n, last = n;  // last: the pass whose state the build ends with
  for (std::size_t i = mainCount; i < n; ++i) {
    Ahead& a = ahead[i];
    const std::uint64_t before = i == mainCount ? mainEnd : ahead[i - 1].end;
    if (error) {
      a.journal.undo();
      if (!parts.empty()) parts[i] = BuildCache();
      continue;
    }
    if (i >= firstBad || !a.ran || a.refused || a.start != before) {
      redoFrom = i;
      break;
    }
    (void)_logLines(a.log);
    for (const PageEvent& e : a.events) job.step(e);
    counts->written += a.counts.written;
    counts->avoids += a.counts.avoids;
    counts->reused += a.counts.reused;
    counts->pages.insert(counts->pages.end(), std::make_move_iterator(a.counts.pages.begin()),
                         std::make_move_iterator(a.counts.pages.end()));
    a.journal.commit();
    ++stats->kept;
    last = i;
    stats->last = passes[i].lang;
    if (a.error) {
      error = a.error;
      if (failedPage) *failedPage = a.failedPage;
      if (cause) *cause = a.cause;
    }
  }
  for (std::size_t i = mainCount; i < n; ++i) stats->ahead += ahead[i].ran ? 1 : 0;
  if (redoFrom < n) {
    for (std::size_t i = n; i-- > redoFrom;) {
      ahead[i].journal.undo();
      if (!parts.empty()) parts[i] = BuildCache();
    }
    if (last < n) _rtContextAssign(*ahead[last].ctx);
    error = serial(redoFrom);
  } else if (last < n) {
    _rtContextAssign(*ahead[last].ctx);
  }
  giveBack();
  return error;
}

}  // namespace wl
