// What a page's pour depends on, told by the runtime as it goes, so that a
// later build can tell whether pouring the page again could give anything
// new. Nothing is kept unless a recording is active on the calling thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

namespace detail {
extern thread_local constinit PourRecord* t_pour;
extern thread_local constinit std::vector<std::string>* t_wrote;
void pourRead(std::string_view path) noexcept;
}  // namespace detail

// Cheap enough for every file access: one thread-local test when idle.
inline void _pourRead(std::string_view path) noexcept {
  if (detail::t_pour) detail::pourRead(path);
}
inline void _pourVolatile() noexcept {
  if (PourRecord* p = detail::t_pour) p->volatileUse = true;
}
inline void _pourEffect() noexcept {
  if (PourRecord* p = detail::t_pour) p->volatileUse = p->effects = true;
}
// A file replaced whole (its real path), told to the WriteWatch of the thread.
void _pourWrote(std::string_view path) noexcept;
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

}  // namespace wl
