// ParsePageEx over a fuzzed template: no input may crash, hang or overrun.
//
// Input: one byte of _AUXSTAT switches (parsing off, fetch mode), then the
// template; two NUL bytes end it and the rest is the macro list. Directives
// of the build's list go to a handler that pours the same template again
// (INCLUDE, three levels at most), writes the menu bar (MENU) or writes its
// arguments; 9 goes to the default handler. Values evaluate with the
// function library on; file names stay in a scratch folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "runtime/context.h"
#include "runtime/fn.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/macro.h"
#include "runtime/menubar.h"
#include "runtime/page.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace {

using wl::operator""_s;

std::string_view g_template;

wl::Code handler(int number, wl::Str args, wl::Str macros, int flags, void*) {
  if (number == 4) {
    if (flags >= 3) return 0;
    wl::PageParams p;
    p.page = wl::Str("inc_de.html", 11);
    p.text = &g_template;
    p.macros = macros;
    p.directives = "MENU,LANG,CURBRANCH,INCLUDE,LANG_SEL,LANG_ID,TEXT,SITEMAP,K,SCRIPT,ACCEPT,LOCALVARS"_s;
    p.handler = handler;
    p.includeDirective = 4;
    p.depth = flags + 1;
    p.flags = flags + 1;
    return wl::ParsePageEx(p);
  }
  if (number == 1) return wl::_menuBar(args);
  if (number == 9) return wl::_pageDirectiveDefault(number, args, macros, flags, nullptr);
  if (number == 10) return 121;
  return wl::_pageWrite(args, number % 2 == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = fuzzsupport::start("wl-pagefuzz", true);
  if (!ready || size < 1 || size > 4 * wl::kMaxText) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = all.find(std::string_view("\0\0", 2));
  g_template = all.substr(0, split);
  const std::string_view macros = split == std::string_view::npos ? std::string_view() : all.substr(split + 2);
  if (macros.size() > wl::kMaxText) return 0;

  wl::_ctx().cancel = false;
  wl::_sysIntSet(wl::sys::kAuxStat, (data[0] & 1 ? 16 : 0) | (data[0] & 2 ? 512 : 0));
  wl::_sysIntSet(wl::sys::kTrace, data[0] & 4 ? 33 : 0);
  wl::PageParams p;
  p.page = wl::Str("page_fr.html", 12);
  p.text = &g_template;
  p.macros = wl::Str::of(macros);
  p.directives = "MENU,LANG,CURBRANCH,INCLUDE,LANG_SEL,LANG_ID,TEXT,SITEMAP,K,SCRIPT,ACCEPT,LOCALVARS"_s;
  p.handler = handler;
  p.includeDirective = 4;
  std::string out;
  wl::Mark m = wl::_stackMark();
  {
    wl::HtmlOutputScope scope(&out);
    (void)wl::ParsePageEx(p);
  }
  if (wl::_stackMark() != m || wl::_tabCount(32) != 0) std::abort();
  wl::_htmlReset();

  fuzzsupport::everyThousand([] { (void)wl::_rtStart(); });
  return 0;
}
