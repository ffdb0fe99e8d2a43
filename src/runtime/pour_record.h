// What a page's pour depends on, told by the runtime as it goes, so that a
// later build can tell whether pouring the page again could give anything
// new. Nothing is kept unless a recording is active on the calling thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/codes.h"

namespace wl {

struct PourRecord {
  std::vector<std::string> reads;  // files read or looked at, first use first
  std::vector<std::string> log;    // lines logged, in order
  // Environment variables looked up: the name, and "=" and the value when set
  // ("" when not); the same names with other values make another page.
  std::vector<std::pair<std::string, std::string>> env;
  // Something that can change without a file changing: the clock, a
  // process, a file written or listed, an open file, a script, a question.
  bool volatileUse = false;
  // Of those, what can change what another page finds: a file or open file
  // written, a process, a script's state, a question.
  bool effects = false;
};

// Told of every file about to be replaced whole on this thread (its real
// path), before it is: a pass poured ahead of its turn keeps the old file.
class ReplaceJournal {
 public:
  virtual void replacing(const std::string& real) = 0;

 protected:
  ~ReplaceJournal() = default;
};

namespace detail {
extern thread_local constinit PourRecord* t_pour;
extern thread_local constinit std::vector<std::string>* t_wrote;
extern thread_local constinit ReplaceJournal* t_journal;
extern thread_local constinit bool* t_ahead;
void pourRead(std::string_view path) noexcept;
Code pourEffect() noexcept;
}  // namespace detail

// Cheap enough for every file access: one thread-local test when idle.
inline void _pourRead(std::string_view path) noexcept {
  if (detail::t_pour) detail::pourRead(path);
}
inline void _pourVolatile() noexcept {
  if (PourRecord* p = detail::t_pour) p->volatileUse = true;
}
// Before anything another page could see: a file or open file written, a
// process, a script's run state, a question. 0 to go on; in a pour ahead of
// its turn (see PourAhead) the effect is refused with 122, and its caller
// must not do it.
[[nodiscard]] inline Code _pourEffect() noexcept {
  if (detail::t_pour) return detail::pourEffect();
  return 0;
}
// A file about to be replaced whole (its real path), told to the
// ReplaceJournal and the WriteWatch of the thread.
void _pourWrote(const std::string& path) noexcept;
inline void _pourLog(std::string_view line) noexcept {
  if (PourRecord* p = detail::t_pour) p->log.emplace_back(line);
}
// getenv that records the name and its value.
const char* _pourGetenv(const char* name) noexcept;
// The form a value takes in PourRecord::env.
std::string _pourEnvValue(const char* value);

// Records into *record on this thread while it lives (nesting not allowed:
// the inner one wins until it ends).
class PourRecording {
 public:
  explicit PourRecording(PourRecord* record) noexcept : saved_(detail::t_pour) {
    detail::t_pour = record;
  }
  ~PourRecording() { detail::t_pour = saved_; }
  PourRecording(const PourRecording&) = delete;
  PourRecording& operator=(const PourRecording&) = delete;

 private:
  PourRecord* saved_;
};

// Collects into *wrote the files replaced whole on this thread while it lives.
class WriteWatch {
 public:
  explicit WriteWatch(std::vector<std::string>* wrote) noexcept : saved_(detail::t_wrote) {
    detail::t_wrote = wrote;
  }
  ~WriteWatch() { detail::t_wrote = saved_; }
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;

 private:
  std::vector<std::string>* saved_;
};

// While it lives, pours on this thread run ahead of their turn: an effect
// (_pourEffect) is refused and sets *refused, so the pass is poured again
// in turn. Only pours are held back; the build's own writes go on.
class PourAhead {
 public:
  explicit PourAhead(bool* refused) noexcept : saved_(detail::t_ahead) {
    detail::t_ahead = refused;
  }
  ~PourAhead() { detail::t_ahead = saved_; }
  PourAhead(const PourAhead&) = delete;
  PourAhead& operator=(const PourAhead&) = delete;

 private:
  bool* saved_;
};

// Installs journal for the files replaced on this thread while it lives.
class ReplaceJournalScope {
 public:
  explicit ReplaceJournalScope(ReplaceJournal* journal) noexcept : saved_(detail::t_journal) {
    detail::t_journal = journal;
  }
  ~ReplaceJournalScope() { detail::t_journal = saved_; }
  ReplaceJournalScope(const ReplaceJournalScope&) = delete;
  ReplaceJournalScope& operator=(const ReplaceJournalScope&) = delete;

 private:
  ReplaceJournal* saved_;
};

}  // namespace wl
