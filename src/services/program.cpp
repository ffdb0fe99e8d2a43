#include "services/program.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "webloom_version.h"

namespace wl {
namespace {

struct Place {
  const char* installed;  // under <prefix>/share/webloom
  const char* source;     // under the source tree
};

Place placeOf(Resource r) {
  switch (r) {
    case Resource::kLang: return {"lang", "resources/lang"};
    case Resource::kGuide: return {"guide", "docs/guide"};
    case Resource::kDemoSite: return {"examples/demo-site", "examples/demo-site"};
  }
  return {"", ""};
}

std::string readSelf() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

const std::string& _programPath() {
  static const std::string self = readSelf();
  return self;
}

std::string _resourceFolder(Resource r, const std::string& exe, const std::string& sourceDir) {
  Place p = placeOf(r);
  if (std::size_t slash = exe.rfind('/'); slash != std::string::npos) {
    std::filesystem::path prefix = std::filesystem::path(exe.substr(0, slash)).parent_path();
    std::filesystem::path installed = prefix / "share/webloom" / p.installed;
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return (std::filesystem::path(sourceDir) / p.source).string();
}

std::string _resourceFolder(Resource r) {
  return _resourceFolder(r, _programPath(), WEBLOOM_SOURCE_DIR);
}

const char* _programVersion() { return WEBLOOM_VERSION_LINE; }

void _programHeapPrepare() noexcept {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr std::size_t kStep = 64u << 20;
  constexpr std::uintptr_t kHuge = 2u << 20;
  // Large blocks (a page being poured, the build cache) come from the heap
  // too, the heap grows a step at a time and is given back only past two.
  // One heap for all threads: a thread's own heap would be faulted in
  // small pages again, and those faults are what keeps threads from
  // speeding a build up in a virtual machine.
  if (!mallopt(M_ARENA_MAX, 1) || !mallopt(M_MMAP_THRESHOLD, static_cast<int>(kStep / 2)) ||
      !mallopt(M_TOP_PAD, static_cast<int>(kStep)) ||
      !mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kStep)))
    return;
  void* volatile grow = std::malloc(kStep / 4);  // takes the first step now
  std::free(grow);
  // The heap's place, from the process's own map.
  std::uintptr_t begin = 0, end = 0;
  if (std::FILE* maps = std::fopen("/proc/self/maps", "re")) {
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
      unsigned long from = 0, to = 0;
      if (std::strstr(line, "[heap]") && std::sscanf(line, "%lx-%lx", &from, &to) == 2) {
        begin = (from + kHuge - 1) & ~(kHuge - 1);
        end = to & ~(kHuge - 1);
        break;
      }
    }
    std::fclose(maps);
  }
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace wl
