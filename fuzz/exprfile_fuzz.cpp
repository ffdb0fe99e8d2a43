// Statements files: line splitting, prefixes, chunking and evaluation.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/stack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string path = [] {
    wl::_rtSetScratchCapacity(512);
    (void)wl::_rtStart();
    char tmpl[] = "/tmp/wl-fuzz-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    return std::string(tmpl);
  }();
  if (size > 200000) return 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The first byte picks a prefix, so prefix removal is exercised too.
  wl::Str prefix = size && (data[0] & 1) ? wl::Str("SITE", 4) : wl::Str();
  wl::Mark m = wl::_stackMark();
  (void)wl::_exprFile(wl::Str::of(path), prefix, 1);
  wl::_stackRelease(m);
  static int runs = 0;
  if (++runs % 1000 == 0) (void)wl::_rtStart();
  return 0;
}
