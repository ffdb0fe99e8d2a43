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
[[nodiscard]] Code pourEffect() noexcept;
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

namespace detail {
// Sets one of this thread's slots above for the life of the object and puts
// back what it held (nesting: the inner one wins until it ends).
template <class T, T*& (*Slot)() noexcept>
class SlotScope {
 public:
  explicit SlotScope(T* value) noexcept : saved_(Slot()) { Slot() = value; }
  ~SlotScope() { Slot() = saved_; }
  SlotScope(const SlotScope&) = delete;
  SlotScope& operator=(const SlotScope&) = delete;

 private:
  T* saved_;
};
inline PourRecord*& pourSlot() noexcept { return t_pour; }
inline std::vector<std::string>*& wroteSlot() noexcept { return t_wrote; }
inline bool*& aheadSlot() noexcept { return t_ahead; }
inline ReplaceJournal*& journalSlot() noexcept { return t_journal; }
}  // namespace detail

// Records into *record on this thread while it lives.
using PourRecording = detail::SlotScope<PourRecord, &detail::pourSlot>;
// Collects into *wrote the files replaced whole on this thread while it lives.
using WriteWatch = detail::SlotScope<std::vector<std::string>, &detail::wroteSlot>;
// While it lives, pours on this thread run ahead of their turn: an effect
// (_pourEffect) is refused and sets *refused, so the pass is poured again
// in turn. Only pours are held back; the build's own writes go on.
using PourAhead = detail::SlotScope<bool, &detail::aheadSlot>;
// Installs a journal for the files replaced on this thread while it lives.
using ReplaceJournalScope = detail::SlotScope<ReplaceJournal, &detail::journalSlot>;

}  // namespace wl
