#include "serve/live.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>

#include "serve/site_files.h"
#include "runtime/stack.h"
#include "services/errors.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/build_cache.h"
#include "site/manifest.h"
#include "site/project.h"

namespace wl::serve {
namespace {

bool inside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string stemOf(const std::string& path) {
  std::string name = nameOf(path);
  return name.substr(0, name.rfind('.'));
}

// The site's sources as its build finds them: never served.
std::vector<std::string> sourcesOf(const Site& site) {
  StackScope sc;
  Str frame = _framePageResolve(Str::of(site.record().framePage));
  return _buildFolders(site.folder(), site.configFolder(), frame.ok() ? frame.str() : std::string(), {})
      .sources;
}

}  // namespace

std::vector<std::string> sourceFolders(const Site& site) {
  std::vector<std::string> candidates = {site.configFolder(), site.framesFolder()};
  {
    Mark m = _stackMark();
    Str sdk = _sdkFolder(Str::of(site.framesFolder() + "/x"));
    if (sdk.ok()) candidates.push_back(sdk.str());
    _stackRelease(m);
  }
  for (const std::string* file : {&site.treeFile(), &site.varsFile(), &site.macroFile()})
    if (!file->empty()) candidates.push_back(pathtext::folderOf(*file));
  const std::string home = realPath(site.folder());
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    std::string real = realPath(c);
    // Watching the pages' own folders would see every build as a change.
    if (real.empty() || inside(home, real)) continue;
    if (std::find(out.begin(), out.end(), real) == out.end()) out.push_back(real);
  }
  return out;
}

bool isSource(const Site& site, const std::string& path) {
  const std::string name = nameOf(path);
  if (name == BuildCache::kFileName || name == BuildManifest::kFileName ||
      (name.size() > 4 && name.ends_with(".log")))
    return false;
  // The menu files: <tree>_menu<suffix>.<ext> and <tree>_menuTouch<suffix>.<ext>.
  return name.rfind(stemOf(site.treeFile()) + "_menu", 0) != 0;
}

BuildReport rebuildSite(Site& site, Ui& ui, std::ostream& out) {
  const auto started = std::chrono::steady_clock::now();
  BuildReport r = buildSite(site, BuildOptions{}, ui);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  out << "Written: " << r.written << ", Avoids: " << r.avoids << " (" << ms << " ms)\n";
  for (const PageFailure& f : r.failed)
    out << "  failed: " << (f.page.empty() ? "(no page)" : f.page) << ": " << f.reason << '\n';
  if (r.code && !r.cancelled) {
    Mark m = _stackMark();
    std::string text = _errorText(r.code).str();
    _stackRelease(m);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    out << "Build failed: " << text << '\n';
  }
  if (r.logExists) out << "Log: " << r.logPath << '\n';
  return r;
}

LivePreview::LivePreview() {
  if (::pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) stop_[0] = stop_[1] = -1;
}

LivePreview::~LivePreview() {
  stop();
  for (int fd : stop_)
    if (fd >= 0) ::close(fd);
}

bool LivePreview::start(const Site& site, int port, std::string* why) {
  if (stop_[0] < 0) {
    *why = "cannot make the stop pipe";
    return false;
  }
  if (!server_.start(site.folder(), port, sourcesOf(site), why)) return false;
  watcher_.counts = [&site](const std::string& path) { return isSource(site, path); };
  if (!watcher_.open(sourceFolders(site), why)) {
    server_.stop();
    return false;
  }
  return true;
}

void LivePreview::run(Site& site, Ui& ui, std::ostream& out, std::chrono::milliseconds quiet) {
  std::vector<std::string> changed;
  while (watcher_.wait(stop_[0], quiet, &changed)) {
    const std::string& first = changed.front();
    out << "Changed: " << (first.empty() ? std::string("(several files)") : first);
    if (changed.size() > 1) out << " and " << changed.size() - 1 << " more";
    // Told before the build, which may take a while.
    out << '\n' << std::flush;
    // A site whose record changed is opened anew; a broken record is printed.
    Site fresh = Site::open(site.folder(), SiteOptions{site.framesFolder()});
    if (fresh.status()) {
      Mark m = _stackMark();
      out << "Build failed: " << _errorText(fresh.status()).view() << '\n';
      _stackRelease(m);
    } else {
      server_.setSources(sourcesOf(fresh));
      (void)rebuildSite(fresh, ui, out);
      server_.reload();
    }
    out.flush();
    ++rebuilds_;
  }
}

void LivePreview::requestStop() noexcept {
  if (stop_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_[1], &byte, 1);
  }
}

void LivePreview::stop() { server_.stop(); }

}  // namespace wl::serve
