// The readers of a site's variables files over fuzzed files: the SDK's
// _sdk_vars.txt (names), _sdk_assign.txt and page_init.txt, and the site
// variables file (statements). No input may crash, hang or reach a file
// outside the scratch folder.
//
// Input: up to four files separated by the byte pair 0xFF 0x00, in the
// order site variables, _sdk_vars.txt, _sdk_assign.txt, page_init.txt.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "site/project.h"

namespace {

using wl::operator""_s;

void write(const char* name, std::string_view text) {
  wl::Mark m = wl::_stackMark();
  const std::string path = fuzzsupport::sandboxed(wl::Str::of(name)).str();
  wl::_stackRelease(m);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = fuzzsupport::start("wl-varsfuzz", false);
  if (!ready || size > 200000) return 0;
  // The frame page site/y/frames/main.html has its SDK folder in site/sdk;
  // the sandbox flattens every name into one file of its own.
  static const char* const kFiles[] = {"site/config/siteVars.txt", "site/sdk/_sdk_vars.txt",
                                       "site/sdk/_sdk_assign.txt", "site/sdk/page_init.txt"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* name : kFiles) {
    std::size_t cut = rest.find(std::string_view("\xff\0", 2));
    write(name, rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
  }
  wl::Mark m = wl::_stackMark();
  const wl::Str frame = "site/y/frames/main.html"_s;
  (void)wl::_sdkAssignRun(frame);
  (void)wl::_sdkPageInit(frame);
  (void)wl::_siteVarsRead("site/config/site.txt"_s, frame);
  (void)wl::_sdkVarNames(frame);
  wl::_stackRelease(m);
  fuzzsupport::everyThousand([] { wl::_rtStart(); });
  return 0;
}
