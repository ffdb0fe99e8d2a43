/*
 * Joins the preview server, a source watcher and the site build. start serves the site, then
 * watches its source folders and its root; run then waits for quiet spells and sorts each changed
 * path as a source, style sheet, other public file or nothing, and rebuilds, reloads or swaps
 * styles to match. After each build, settle drops what the build itself wrote. requestStop writes
 * to the stop pipe so run's wait ends. start must succeed before run, and rules_, set by start, is
 * replaced on each rebuild of a good record.
 */
#include "serve/live.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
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

// The slash check keeps siblings apart: path "/s/ab" and folder "/s/a" share a prefix, but path[4]
// is 'b', so false.
bool inside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// With no slash, rfind gives npos, npos + 1 is 0, and the whole path comes back.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// "nav.tree.txt" gives "nav.tree"; a name without a dot comes back whole.
std::string stemOf(const std::string& path) {
  std::string name = nameOf(path);
  return name.substr(0, name.rfind('.'));
}

}  // namespace

std::vector<std::string> sourceFolders(const Site& site) {
  std::vector<std::string> candidates = {site.configFolder(), site.framesFolder()};
  {
    // The Str lives on the runtime stack, so it is copied out with str() before the release.
    Mark m = _stackMark();
    Str sdk = _sdkFolder(Str::of(site.framesFolder() + "/x"));
    if (sdk.ok()) candidates.push_back(sdk.str());
    _stackRelease(m);
  }
  for (const std::string* file : {&site.treeFile(), &site.varsFile(), &site.macroFile()})
    if (!file->empty()) candidates.push_back(pathtext::folderOf(*file));
  // Real paths on both sides, so a link to or above the site is still caught; a missing candidate
  // gives "" and is dropped.
  const std::string home = realPath(site.folder());
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    std::string real = realPath(c);
    // Watching the pages' own folders would see every build as a change.
    if (real.empty() || inside(home, real)) continue;
    // Each folder once, in first-seen order.
    if (std::find(out.begin(), out.end(), real) == out.end()) out.push_back(real);
  }
  return out;
}

// With tree file "nav.tree", "nav_menu.js" and "nav_menuTouch.js" start with "nav_menu" and so are
// not sources.
bool isSource(const Site& site, const std::string& path) {
  const std::string name = nameOf(path);
  if (name == BuildCache::kFileName || name == BuildManifest::kFileName ||
      (name.size() > 4 && name.ends_with(".log")))
    return false;
  // The menu files: <tree>_menu<suffix>.<ext> and <tree>_menuTouch<suffix>.<ext>.
  return name.rfind(stemOf(site.treeFile()) + "_menu", 0) != 0;
}

std::string failureText(const BuildReport& r) {
  std::string text;
  for (const PageFailure& f : r.failed)
    text += "failed: " + (f.page.empty() ? std::string("(no page)") : f.page) + ": " + f.reason + '\n';
  // A cancelled build has failed no page, and gets no error line.
  if (r.code && !r.cancelled) {
    Mark m = _stackMark();
    std::string why = _errorText(r.code).str();
    _stackRelease(m);
    // The runtime's error text may hold CRLF line ends; only LF is printed.
    why.erase(std::remove(why.begin(), why.end(), '\r'), why.end());
    text += "Build failed: " + why + '\n';
  }
  return text;
}

BuildReport rebuildSite(Site& site, Ui& ui, std::ostream& out) { return rebuildSite(site, ui, out, out); }

BuildReport rebuildSite(Site& site, Ui& ui, std::ostream& out, std::ostream& err,
                        const BuildOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  BuildReport r = buildSite(site, options, ui);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  out << "Written: " << r.written << ", Avoids: " << r.avoids << " (" << ms << " ms)\n";
  const std::string failure = failureText(r);
  if (!failure.empty()) {
    // out goes first, so when both are one terminal the summary comes before the failures.
    out.flush();
    err << failure << std::flush;
  }
  if (r.logExists) out << "Log: " << r.logPath << '\n';
  return r;
}

LivePreview::LivePreview() {
  // Both ends -1 make start refuse with "cannot make the stop pipe".
  if (::pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) stop_[0] = stop_[1] = -1;
}

LivePreview::~LivePreview() {
  stop();
  for (int fd : stop_)
    if (fd >= 0) ::close(fd);
}

bool LivePreview::start(const Site& site, int port, std::string* why) {
  return start(site, std::string(), port, why);
}

bool LivePreview::start(const Site& site, const std::string& host, int port, std::string* why) {
  if (stop_[0] < 0) {
    *why = "cannot make the stop pipe";
    return false;
  }
  // The same list feeds the server, the public-file rules and sourceFiles_.
  const std::vector<std::string> sources = _publicSources(site);
  if (!server_.start(site.folder(), host, port, sources, why)) return false;
  root_ = realPath(site.folder());
  sourceDirs_ = sourceFolders(site);
  rules_ = std::make_unique<PublicFiles>(site.folder(), sources);
  for (const std::string& source : sources) sourceFiles_.push_back(realPath(source));
  // site is captured by reference, so it must outlive the watch.
  watcher_.counts = [this, &site](const std::string& path) {
    // By name only: a build writes many pages, each an event.
    return isSource(site, path) && kindByName(path) != Change::kNone;
  };
  std::vector<std::string> watched = sourceDirs_;
  // Every public file, not only what the build reads: style sheets, images.
  watched.push_back(root_);
  if (!watcher_.open(watched, why)) {
    // Nothing is left running when start fails.
    server_.stop();
    return false;
  }
  return true;
}

LivePreview::Change LivePreview::kindByName(const std::string& path) const {
  if (path.empty()) return Change::kSource;  // lost events: anything
  // Source folders come first, so one inside the site counts as a source, not as public.
  for (const std::string& dir : sourceDirs_)
    if (inside(path, dir)) return Change::kSource;
  // A source file in the site itself (a frame page at its top).
  if (std::find(sourceFiles_.begin(), sourceFiles_.end(), path) != sourceFiles_.end())
    return Change::kSource;
  if (!inside(path, root_) || path == root_) return Change::kNone;
  // root_.size() + 1 skips the slash; a name the rules do not make public is no change.
  if (!rules_->publicName(path.substr(root_.size() + 1), false)) return Change::kNone;
  std::string name = nameOf(path);
  // Lowercased, so "A.CSS" is a style; a bare ".css" is only public.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.size() > 4 && name.ends_with(".css") ? Change::kStyle : Change::kPublic;
}

LivePreview::Change LivePreview::kindOf(const std::string& path) const {
  const Change byName = kindByName(path);
  if (byName == Change::kSource || byName == Change::kNone) return byName;
  // Gone: its name is all there is to judge.
  if (realPath(path).empty()) return Change::kPublic;
  // A folder counts as public; a file keeps the style or public kind its name gave; any other kind
  // is nothing.
  const PublicKind kind = rules_->judge(path);
  if (kind == PublicKind::kFolder) return Change::kPublic;
  return kind == PublicKind::kFile ? byName : Change::kNone;
}

bool LivePreview::settle(std::vector<std::string>* changed) {
  std::vector<std::string> pending;
  // False from the watcher ends run.
  const bool ok = watcher_.takePending(&pending);
  // What the build wrote into the site is its own doing; sources edited meanwhile build again.
  for (const std::string& p : pending)
    if (kindByName(p) == Change::kSource && std::find(changed->begin(), changed->end(), p) == changed->end())
      changed->push_back(p);
  return ok;
}

void LivePreview::run(Site& site, Ui& ui, std::ostream& out, std::chrono::milliseconds quiet) {
  run(site, ui, out, out, quiet);
}

void LivePreview::run(Site& site, Ui& ui, std::ostream& out, std::ostream& err,
                      std::chrono::milliseconds quiet) {
  std::vector<std::string> changed;
  // The pages of the first build are no change.
  if (!settle(&changed)) return;
  // The wait is handed the stop pipe's read end, which requestStop writes to.
  while (watcher_.wait(stop_[0], quiet, &changed)) {
    // Public by name but not in fact (a link out, a FIFO): no change.
    std::erase_if(changed, [this](const std::string& p) { return kindOf(p) == Change::kNone; });
    if (changed.empty()) continue;
    const std::string& first = changed.front();
    // An empty path stands for lost events.
    out << "Changed: " << (first.empty() ? std::string("(several files)") : first);
    if (changed.size() > 1) out << " and " << changed.size() - 1 << " more";
    // Told before the build, which may take a while.
    out << '\n' << std::flush;
    // A build outranks a reload, and a reload outranks a style swap: a.css and page.html changed
    // together give a reload.
    bool build = false, reload = false;
    std::vector<std::string> styles;
    for (const std::string& p : changed) {
      switch (kindOf(p)) {
        case Change::kSource: build = true; break;
        case Change::kPublic: reload = true; break;
        // Kept from root_'s end: "/srv/site/css/a.css" gives "/css/a.css".
        case Change::kStyle: styles.push_back(p.substr(root_.size())); break;
        case Change::kNone: break;
      }
    }
    changed.clear();
    if (build) {
      rebuild(site, ui, out, err);
    } else if (reload) {
      server_.reload();
    } else if (!styles.empty()) {
      server_.swapStyles(styles);
    }
    out.flush();
    // Counts every change acted on, a reload or style swap as well as a build.
    ++rebuilds_;
    // Without a build nothing was written: what came meanwhile is the user's.
    if (build && !settle(&changed)) break;
  }
}

void LivePreview::rebuild(Site& site, Ui& ui, std::ostream& out, std::ostream& err) {
  // A site whose record changed is opened anew; a broken record is shown.
  Site fresh = Site::open(site.folder(), SiteOptions{site.framesFolder()});
  std::string failure;
  if (fresh.status()) {
    Mark m = _stackMark();
    failure = "Build failed: " + _errorText(fresh.status()).str() + '\n';
    _stackRelease(m);
    failure.erase(std::remove(failure.begin(), failure.end(), '\r'), failure.end());
    out.flush();
    err << failure << std::flush;
  } else {
    const std::vector<std::string> sources = _publicSources(fresh);
    server_.setSources(sources);
    rules_ = std::make_unique<PublicFiles>(fresh.folder(), sources);
    sourceFiles_.clear();
    for (const std::string& source : sources) sourceFiles_.push_back(realPath(source));
    BuildReport r = rebuildSite(fresh, ui, out, err, options_);
    // A cancelled build leaves the shown failure and the open pages as they were.
    if (r.cancelled) return;
    failure = failureText(r);
  }
  if (failure.empty()) {
    // The failure shown over the pages is cleared before they reload.
    server_.failed(std::string());
    server_.reload();
  } else {
    server_.failed(failure);
  }
}

void LivePreview::requestStop() noexcept {
  if (stop_[1] >= 0) {
    const char byte = 1;
    // Only write() is used here, which a signal handler may call; the pipe is non-blocking, so a
    // full one cannot hang it.
    [[maybe_unused]] ssize_t n = ::write(stop_[1], &byte, 1);
  }
}

void LivePreview::stop() { server_.stop(); }

}  // namespace wl::serve
