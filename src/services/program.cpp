#include "services/program.h"

#include <unistd.h>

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

}  // namespace wl
