// The CSS parser over any style sheet and macro file: the macro
// substitution, the block parser (nested in @media blocks) and the colour
// reading may not crash, hang or overrun, and blocks must lie inside their
// text, in order.
//
// Input: the macro file's text, a NUL byte, then the style sheet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "css/macros.h"
#include "css/map.h"
#include "css/menu.h"
#include "fuzz_sandbox.h"
#include "runtime/error.h"
#include "runtime/stack.h"

namespace {

void checkBlocks(std::string_view text, int depth) {
  std::size_t last = 0;
  for (const wl::CssBlock& b : wl::_cssBlocks(text)) {
    if (b.start < last || b.start > b.bodyStart || b.bodyStart > b.bodyEnd ||
        b.bodyEnd > b.end || b.end > text.size())
      std::abort();
    last = b.end;
    if (depth < 3) checkBlocks(text.substr(b.bodyStart, b.bodyEnd - b.bodyStart), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = fuzzsupport::start("wl-cssfuzz", false);
  if (!ready || size > wl::kMaxText) return 0;
  const char* p = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(p, '\0', size);
  const std::size_t defs = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : 0;
  const std::string_view macros(p, defs);
  const std::string_view css = nul ? std::string_view(p + defs + 1, size - defs - 1)
                                   : std::string_view(p, size);

  wl::Mark m = wl::_stackMark();
  wl::MacroTable table;
  table.add(macros);
  wl::CssText r = wl::_cssSubstitute(css, table);
  if (r.text.size() > wl::kMaxText || (r.code && !r.text.empty())) std::abort();
  checkBlocks(css, 0);
  if (!r.code) checkBlocks(r.text, 0);
  (void)wl::_cssHexBackwards(css.substr(0, 8));
  (void)wl::_cssDerivedColour({std::string(css.substr(0, 12)), 0}, static_cast<int>(size % 97) - 48);
  wl::_errorDetailClear();
  wl::_stackRelease(m);
  if (wl::_stackMark() != m) std::abort();
  return 0;
}
