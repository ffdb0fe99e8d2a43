// Live preview of a site: the preview server on the site's folder, a watch
// on every folder the build reads its sources from, and on each change the
// same cached build as `webloom build SITE`, then a reload of the open pages.
#pragma once

#include <atomic>
#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "serve/server.h"
#include "serve/watcher.h"
#include "site/site.h"

namespace wl {
class Ui;
}

namespace wl::serve {

inline constexpr int kDefaultPort = 8080;

// The folders whose files the build of site reads (configuration, frames,
// SDK and those of the tree, variables and macro files), each once and none
// that holds the site's pages: the site folder and the folders above it.
[[nodiscard]] std::vector<std::string> sourceFolders(const Site& site);

// Whether a changed path is a source of site, not a file its build writes
// beside the sources (the log, the build cache, the menu files).
[[nodiscard]] bool isSource(const Site& site, const std::string& path);

// Builds site from its record as `webloom build SITE` does and prints the
// summary (Written, Avoids, the pages that failed and the error) on out.
BuildReport rebuildSite(Site& site, Ui& ui, std::ostream& out);

class LivePreview {
 public:
  LivePreview();
  ~LivePreview();
  LivePreview(const LivePreview&) = delete;
  LivePreview& operator=(const LivePreview&) = delete;

  // Serves the site's folder on 127.0.0.1:port and watches its sources.
  // False with *why (the port taken, no folder, no inotify).
  bool start(const Site& site, int port, std::string* why);

  // Until requestStop(): after each change to the sources (quiet for
  // quiet), rebuilds the site, prints the summary on out and tells the
  // open pages to reload. A failed build is printed; the serving goes on.
  // Runs on a thread with a runtime context in which site was opened.
  void run(Site& site, Ui& ui, std::ostream& out,
           std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

  // Makes run() return; callable from a signal handler or any thread.
  void requestStop() noexcept;
  // Stops the server (run() must have returned or never run).
  void stop();

  [[nodiscard]] PreviewServer& server() { return server_; }
  [[nodiscard]] std::string url() const { return server_.url(); }
  // Rebuilds done by run() so far.
  [[nodiscard]] int rebuilds() const { return rebuilds_; }

 private:
  PreviewServer server_;
  SourceWatcher watcher_;
  int stop_[2] = {-1, -1};
  std::atomic<int> rebuilds_{0};
};

}  // namespace wl::serve
