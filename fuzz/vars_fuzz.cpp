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
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_sandbox.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "site/project.h"

namespace {


void write(const std::string& name, std::string_view text) {
  if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = fuzzsupport::startKeepingInside("wl-varsfuzz");
  if (!ready || size > 200000) return 0;
  // The frame page site/y/frames/main.html has its SDK folder in site/sdk.
  const std::string site = fuzzsupport::sandbox() + "/site";
  std::error_code ec;
  std::filesystem::create_directories(site + "/sdk", ec);
  std::filesystem::create_directories(site + "/config", ec);
  static const char* const kFiles[] = {"/config/siteVars.txt", "/sdk/_sdk_vars.txt",
                                       "/sdk/_sdk_assign.txt", "/sdk/page_init.txt"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* name : kFiles) {
    std::size_t cut = rest.find(std::string_view("\xff\0", 2));
    write(site + name, rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
  }
  wl::Mark m = wl::_stackMark();
  const std::string framePath = site + "/y/frames/main.html", tree = site + "/config/site.txt";
  const wl::Str frame = wl::Str::of(framePath);
  (void)wl::_sdkAssignRun(frame);
  (void)wl::_sdkPageInit(frame);
  (void)wl::_siteVarsRead(wl::Str::of(tree), frame);
  (void)wl::_sdkVarNames(frame);
  wl::_stackRelease(m);
  fuzzsupport::everyThousand([] { (void)wl::_rtStart(); });
  return 0;
}
