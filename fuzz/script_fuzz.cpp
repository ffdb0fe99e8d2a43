// Script text: compiling and running must never crash, hang or overrun,
// whatever the input. Runs are bounded in steps; includes find no files.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/context.h"
#include "runtime/host.h"
#include "runtime/script.h"
#include "runtime/stack.h"

namespace {

// No files (an include of /dev/stdin would wait forever) and no trace files
// written, but the trace paths still run.
wl::Host fuzzHost() {
  wl::Host h;
  h.fileLoad = [](wl::Str) { return wl::Str::error(wl::kErrFileNotFound); };
  h.logWrite = [](wl::Str, wl::Str) { return true; };
  h.logLine = [](wl::Str) {};
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const wl::Host host = fuzzHost();
  static bool started = [] {
    wl::_rtSetScratchCapacity(512);
    wl::_hostSet(&host);
    wl::_scriptInstall();
    wl::_scriptSetStepLimit(5000);
    return wl::_rtStart() == 0;
  }();
  (void)started;
  if (size > wl::kMaxText) return 0;
  wl::Mark m = wl::_stackMark();
  wl::Str text(reinterpret_cast<const char*>(data), static_cast<std::uint16_t>(size));
  std::shared_ptr<const wl::Script> script;
  if (wl::_scriptCompileText(wl::Str("fuzz.prc", 8), text, &script) == 0) {
    (void)wl::_scriptRun(wl::Str(), wl::Str(), wl::scriptflag::kLocal | wl::scriptflag::kResult);
    wl::_scriptUnload(script);
  }
  wl::_stackRelease(m);
  // Variables and results accumulate across inputs, as in a long session; reset now and then.
  static int runs = 0;
  if (++runs % 1000 == 0) wl::_rtStart();
  return 0;
}
