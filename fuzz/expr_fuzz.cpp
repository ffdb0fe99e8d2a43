// Expression text: evaluation must never crash, hang or overrun, whatever the input.
#include <cstddef>
#include <cstdint>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/stack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool started = [] {
    wl::_rtSetScratchCapacity(512);
    return wl::_rtStart() == 0;
  }();
  (void)started;
  if (size > wl::kMaxText) return 0;
  wl::Mark m = wl::_stackMark();
  wl::Str text(reinterpret_cast<const char*>(data), static_cast<std::uint16_t>(size));
  (void)wl::_exprEval(text);
  (void)wl::_exprText(text);
  wl::_stackRelease(m);
  // Variables accumulate across inputs, as they do in a long session; reset now and then.
  static int runs = 0;
  if (++runs % 1000 == 0) (void)wl::_rtStart();
  return 0;
}
