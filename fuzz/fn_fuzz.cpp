// Expressions made of function calls: no input may crash, hang or overrun.
//
// Every file name is confined to a scratch folder of its own (the host's
// resolvePath), the event pump raises the cancel flag at once (so waits and
// long loops end), and the step budget is small.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_sandbox.h"
#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/host.h"
#include "runtime/stack.h"

namespace {

// A registered function: its arguments' kinds, so frames of registered calls are fuzzed too.
wl::Code kinds(wl::FnArgs& a) {
  std::string k;
  for (int i = 1; i <= a.count; ++i) k.push_back("NTE"[static_cast<int>(wl::_fnArgKind(a, i))]);
  return wl::_strPush(k).code();
}

void start() {
  (void)wl::_rtStart();
  // A refused registration only leaves the names unknown to the inputs.
  (void)wl::_fnRegister(wl::Str("FZ$", 3), kinds, wl::kFnArgsAll);
  (void)wl::_fnRegister(wl::Str("FZRAW$", 6), kinds, wl::kFnArgsNone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = [] {
    if (!fuzzsupport::start("wl-fnfuzz", false)) return false;
    start();
    return true;
  }();
  if (!ready || size > wl::kMaxText) return 0;
  wl::_ctx().cancel = false;
  wl::Mark m = wl::_stackMark();
  wl::Str text(reinterpret_cast<const char*>(data), static_cast<std::uint16_t>(size));
  (void)wl::_exprEval(text);
  wl::_stackRelease(m);
  // Variables, tables and files accumulate as in a long session; start over now and then.
  fuzzsupport::everyThousand(start);
  return 0;
}
