#include "services/program.h"

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/workdir.h"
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

// The GNU build id note of the loaded object that holds this code, in hex.
struct BuildIdSearch {
  std::uintptr_t code;
  std::string hex;
};

int buildIdOf(dl_phdr_info* info, std::size_t, void* arg) {
  auto* s = static_cast<BuildIdSearch*>(arg);
  bool ours = false;
  for (int i = 0; i < info->dlpi_phnum && !ours; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    ours = ph.p_type == PT_LOAD && s->code >= start && s->code < start + ph.p_memsz;
  }
  if (!ours) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
    const char* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) n;
      std::memcpy(&n, p, sizeof n);
      const char* name = p + sizeof n;
      const char* desc = name + ((n.n_namesz + 3) & ~3u);
      p = desc + ((n.n_descsz + 3) & ~3u);
      if (p > end) break;
      if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        static constexpr char kHex[] = "0123456789abcdef";
        for (std::size_t k = 0; k < n.n_descsz; ++k) {
          const auto b = static_cast<unsigned char>(desc[k]);
          s->hex += kHex[b >> 4];
          s->hex += kHex[b & 15];
        }
        return 1;
      }
    }
  }
  return 1;
}

std::string makeStamp() {
  BuildIdSearch s{reinterpret_cast<std::uintptr_t>(&buildIdOf), {}};
  dl_iterate_phdr(&buildIdOf, &s);
  std::string stamp = std::string(_programVersion()) + '\0';
  if (!s.hex.empty()) return stamp + "build-id " + s.hex;
  struct stat st {};
  if (!_programPath().empty() && ::stat(_rtPath(_programPath()).c_str(), &st) == 0)
    return stamp + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
  return stamp;
}

}  // namespace

const std::string& _programStamp() {
  static const std::string stamp = makeStamp();
  return stamp;
}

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
