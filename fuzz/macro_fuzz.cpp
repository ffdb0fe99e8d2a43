// _macroExpand over any text, flags and macro list: no input may crash, hang
// or overrun.
//
// Input: two bytes of flags, then the text; a NUL byte ends the text and the
// rest is the macro list. Values evaluate with the function library on
// (MACRO$ expands again through the hook); file names are confined to a
// scratch folder, the event pump cancels at once and the step budget is small.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_sandbox.h"
#include "runtime/context.h"
#include "runtime/fn.h"
#include "runtime/host.h"
#include "runtime/macro.h"
#include "runtime/stack.h"

namespace {


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = fuzzsupport::start("wl-macrofuzz", true);
  if (!ready || size < 2 || size > wl::kMaxText) return 0;
  const int flags = (data[0] | data[1] << 8) & 0x3ff;
  const char* text = reinterpret_cast<const char*>(data + 2);
  const std::size_t n = size - 2;
  const void* nul = std::memchr(text, '\0', n);
  const std::size_t textLen = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : n;
  const wl::Str macros = nul ? wl::Str(text + textLen + 1, static_cast<std::uint16_t>(n - textLen - 1)) : wl::Str();

  wl::_ctx().cancel = false;
  wl::Mark m = wl::_stackMark();
  wl::Code quiet;
  wl::Str r = wl::_macroExpandEx(wl::Str(text, static_cast<std::uint16_t>(textLen)), flags, macros, &quiet);
  if (r.ok() && r.size() > wl::kMaxText) std::abort();
  wl::_stackRelease(m);
  if (wl::_stackMark() != m) std::abort();

  fuzzsupport::everyThousand([] { (void)wl::_rtStart(); });
  return 0;
}
