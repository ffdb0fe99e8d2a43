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

}  // namespace wl
