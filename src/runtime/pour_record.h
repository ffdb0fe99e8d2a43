// What a page's pour depends on, told by the runtime as it goes, so that a
// later build can tell whether pouring the page again could give anything
// new. Nothing is kept unless a recording is active on the calling thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wl {

struct PourRecord {
  std::vector<std::string> reads;  // files read or looked at, first use first
  std::vector<std::string> log;    // lines logged, in order
  // Something that can change without a file changing: the clock, the
  // environment, the command line, a process, a file written, a script.
  bool volatileUse = false;
};

namespace detail {
extern thread_local constinit PourRecord* t_pour;
void pourRead(std::string_view path) noexcept;
}  // namespace detail

// Cheap enough for every file access: one thread-local test when idle.
inline void _pourRead(std::string_view path) noexcept {
  if (detail::t_pour) detail::pourRead(path);
}
inline void _pourVolatile() noexcept {
  if (PourRecord* p = detail::t_pour) p->volatileUse = true;
}
inline void _pourLog(std::string_view line) noexcept {
  if (PourRecord* p = detail::t_pour) p->log.emplace_back(line);
}
// getenv that marks the pour volatile.
const char* _pourGetenv(const char* name) noexcept;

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

}  // namespace wl
