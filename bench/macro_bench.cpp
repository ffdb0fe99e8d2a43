// The page macroprocessor's inner loop: pouring a typical page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/macro.h"
#include "runtime/page.h"
#include "runtime/stack.h"

namespace wl {
namespace {

// A macro values file of 40 settings, as the build passes it (lines joined by ":").
std::string macroList() {
  std::string list;
  for (int k = 0; k < 40; ++k) {
    const std::string n = std::to_string(k);
    list.append("M").append(n).append("='value number ").append(n).append("':");
  }
  return list + "TITLE='A typical page':LANG_CODE=en:CSS=site.css";
}

// 100 lines, 30 macros (lookups, variables, expressions, a function call, a
// nested macro) and 3 directives.
std::string typicalPage() {
  std::string t =
      "<!DOCTYPE html>\n<html lang=\"[LANG_CODE]\">\n  <head>\n    <title>[TITLE]</title>\n"
      "    <link rel=\"stylesheet\" href=\"[CSS]\">\n  </head>\n  <body>\n    [MENU(top)]\n";
  int macros = 3;
  for (int line = 8; line < 96; ++line) {
    if (line == 40) {
      t += "    <div class=\"content\">[INCLUDE(body)]</div>\n";
    } else if (line == 70) {
      t += "    <p>[LANG(_Footer)]</p>\n";
    } else if (line % 3 == 0 && macros < 30) {
      switch (macros++ % 5) {
        case 0: t += "      <p>[M" + std::to_string(line % 40) + "] and some text</p>\n"; break;
        case 1: t += "      <span>[PAGE$]</span> <em>[COUNT+1]</em>\n"; ++macros; break;
        case 2: t += "      <a href=\"[fn$parm(LINKS$;2)]\">link</a>\n"; break;
        case 3: t += "      <li>[M[N]]</li>\n"; ++macros; break;
        default: t += "      <td>\\{HtmlLang$('Save')\\}</td> [50%]\n"; break;
      }
    } else {
      t += "      <p class=\"plain\">Static text of a line in the page template.</p>\n";
    }
  }
  while (t.size() && std::count(t.begin(), t.end(), '\n') < 99) t += "  </body>\n";
  return t + "</html>";
}

Code directive(int, Str args, Str, int, void*) {
  return _pageWrite(args, true);
}

struct Fixture {
  Fixture() {
    _rtSetScratchCapacity(512);
    _rtStart();
    _fnStart();
    _macroStart();
    _exprRun("PAGE$='about_us';COUNT=41;LINKS$='a.html,b.html,c.html';N=7"_s);
  }
  ~Fixture() { _rtClose(); }
  std::string list = macroList();
  std::string page = typicalPage();
};

// Pours text (named page) into a buffer, once per iteration.
void pourText(benchmark::State& state, const Fixture& fx, Str page, std::string_view text) {
  PageParams p;
  p.page = page;
  p.text = &text;
  p.macros = Str::of(fx.list);
  p.directives = "MENU,LANG,CURBRANCH,INCLUDE"_s;
  p.handler = directive;
  std::string out;
  HtmlOutputScope scope(&out);
  for (auto _ : state) {
    out.clear();
    if (ParsePageEx(p) != 0) state.SkipWithError("page failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Argument 0 pours with the plain macro-list search, 1 with its index.
void BM_PourTypicalPage(benchmark::State& state) {
  Fixture fx;
  _optIndexEnable(state.range(0) != 0);
  pourText(state, fx, "page_en.html"_s, fx.page);
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PourTypicalPage)->Arg(0)->Arg(1);

// The same page read from its file each time, written into a file.
void BM_PourTypicalPageFileToFile(benchmark::State& state) {
  Fixture fx;
  char dir[] = "/tmp/wl-bench-XXXXXX";
  if (!mkdtemp(dir)) return state.SkipWithError("no temp folder");
  const std::string in = std::string(dir) + "/page_en.html", out = std::string(dir) + "/out.html";
  std::ofstream(in, std::ios::binary) << fx.page;
  PageParams p;
  p.page = Str::of(in);
  p.macros = Str::of(fx.list);
  p.directives = "MENU,LANG,CURBRANCH,INCLUDE"_s;
  p.handler = directive;
  for (auto _ : state) {
    if (ParsePageExFile(p, Str::of(out)) != 0) state.SkipWithError("page failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PourTypicalPageFileToFile);

// A generated menu included into every page: a thousand lines of links
// without macros, the bulk of what a large site's build pours.
void BM_PourMenuLines(benchmark::State& state) {
  Fixture fx;
  std::string menu = "<ul id=\"navbar\">\n";
  for (int k = 0; k < 1000; ++k) {
    menu += "\t  <li><a href=\"/t" + std::to_string(k / 100) + "/m" + std::to_string(k / 10) + "/p" +
            std::to_string(k) + "_en.html\">Page " + std::to_string(k) + " en</a></li>\n";
  }
  menu += "</ul>";
  pourText(state, fx, "Webloom_menu_en.txt"_s, menu);
}
BENCHMARK(BM_PourMenuLines);

void BM_MacroExpandLine(benchmark::State& state) {
  Fixture fx;
  _optIndexEnable(state.range(0) != 0);
  const Str list = Str::of(fx.list);
  const Str line = "<p>[M1] and [M2], [PAGE$] is [COUNT*2] in [TITLE] of [M[N]]</p>"_s;
  for (auto _ : state) {
    Mark m = _stackMark();
    benchmark::DoNotOptimize(_macroExpand(line, mf::kPage, list).data());
    _stackRelease(m);
  }
}
BENCHMARK(BM_MacroExpandLine)->Arg(0)->Arg(1);

}  // namespace
}  // namespace wl
