// Script text: compiling and running must never crash, hang or overrun,
// whatever the input. Runs are bounded in steps and in time; functions and
// macro expansion are on (EXEC$ reaches back into the runner), but no file
// is read or written.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/context.h"
#include "runtime/fn.h"
#include "runtime/host.h"
#include "runtime/macro.h"
#include "runtime/script.h"
#include "runtime/stack.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_start;

wl::Str refused(wl::Str) {
  return wl::Str::error(175);
}

// Every file access is refused (an include of /dev/stdin would wait
// forever); trace files are not written, but the trace paths run. A run
// that takes longer than a second is cancelled (TIME$ waits).
wl::Host fuzzHost() {
  wl::Host h;
  h.fileLoad = refused;
  h.logWrite = [](wl::Str, wl::Str) { return true; };
  h.logLine = [](wl::Str) {};
  h.pump = [] {
    if (Clock::now() - g_start > std::chrono::seconds(1)) wl::_ctx().cancel = true;
  };
  h.fileAccess = [](wl::Str, bool) -> wl::Code { return 175; };
  h.fileRead = [](wl::Str, std::int64_t, std::int32_t) { return wl::Str::error(175); };
  h.fileWrite = [](wl::Str, wl::Str, std::int64_t) -> wl::Code { return 175; };
  h.fileList = refused;
  h.fileInfo = [](wl::Str, wl::HostFileInfo*) -> wl::Code { return wl::kErrFileNotFound; };
  h.handleSize = [](int) -> std::int64_t { return -1; };
  h.handleRead = [](int, std::int64_t, std::int32_t) { return wl::Str::error(151); };
  h.handleWrite = [](int, wl::Str, std::int64_t) -> wl::Code { return 151; };
  h.option = [](wl::Str) { return wl::Str(); };
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const wl::Host host = fuzzHost();
  // Statements files are read and written by name (EXEC$, WRITE): an input
  // runs inside a scratch folder. libFuzzer itself needs its own folder back.
  static const std::string home = [] {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) std::abort();
    return std::string(buf);
  }();
  static const std::string scratch = [] {
    char tmpl[] = "/tmp/wl-script-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl);
  }();
  static bool started = [] {
    wl::_rtSetScratchCapacity(512);
    wl::_hostSet(&host);
    wl::_fnStart();
    wl::_fnSetStepLimit(100000);
    wl::_macroStart();
    wl::_scriptInstall();
    wl::_scriptSetStepLimit(5000);
    return wl::_rtStart() == 0;
  }();
  (void)started;
  if (size > wl::kMaxText) return 0;
  g_start = Clock::now();
  wl::_ctx().cancel = false;
  if (chdir(scratch.c_str()) != 0) std::abort();
  wl::Mark m = wl::_stackMark();
  wl::Str text(reinterpret_cast<const char*>(data), static_cast<std::uint16_t>(size));
  std::shared_ptr<const wl::Script> script;
  if (wl::_scriptCompileText(wl::Str("fuzz.prc", 8), text, &script) == 0) {
    (void)wl::_scriptRun(wl::Str(), wl::Str(), wl::scriptflag::kLocal | wl::scriptflag::kResult);
    wl::_scriptUnload(script);
  }
  wl::_stackRelease(m);
  if (chdir(home.c_str()) != 0) std::abort();
  // Variables and results accumulate across inputs, as in a long session; reset now and then.
  static int runs = 0;
  if (++runs % 1000 == 0) (void)wl::_rtStart();
  return 0;
}
