// The site record reader over a fuzzed config.txt: no input may crash; a
// record it reads, written back, reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_sandbox.h"
#include "runtime/stack.h"
#include "site/project.h"

namespace {

// Compares the eight fields the round trip must keep; status is not among them, so a record read
// back with another status still counts as the same.
bool same(const wl::SiteRecord& a, const wl::SiteRecord& b) {
  return a.framePage == b.framePage && a.treeFile == b.treeFile && a.macroFile == b.macroFile &&
         a.langMask == b.langMask && a.options == b.options && a.window == b.window &&
         a.maxPages == b.maxPages && a.language == b.language;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Names already inside the scratch folder are kept, so the reader and the writer both reach
  // config.txt at the path built below instead of a flattened name.
  static bool ready = fuzzsupport::startKeepingInside("wl-recordfuzz");
  if (!ready || size > 200000) return 0;
  wl::Mark m = wl::_stackMark();
  const std::string path = fuzzsupport::sandbox() + "/config.txt";
  const wl::Str file = wl::Str::of(path);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  wl::SiteRecord rec = wl::_siteRecordRead(file);
  if (rec.status == 0) {
    // The input file is removed before the write, so the second read can only see what
    // _siteRecordWrite produced; a write that fails is not checked further.
    std::remove(path.c_str());
    if (wl::_siteRecordWrite(file, rec) == 0 && !same(wl::_siteRecordRead(file), rec))
      std::abort();
  }
  wl::_stackRelease(m);
  fuzzsupport::everyThousand([] { (void)wl::_rtStart(); });
  return 0;
}
