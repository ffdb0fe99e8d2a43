// Live preview of a site: the preview server on the site's folder, a watch
// on every folder the build reads its sources from and on the public files,
// and on each change to a source the same cached build as `webloom build
// SITE`, then a reload of the open pages; a style sheet is swapped in place.
#pragma once

#include <atomic>
#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "serve/server.h"
#include "serve/watcher.h"
#include "site/public_files.h"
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
// summary (Written, Avoids) on out, the pages that failed and the error on err.
// options: the front end's (its CSS update, say); the record gives the rest.
BuildReport rebuildSite(Site& site, Ui& ui, std::ostream& out, std::ostream& err,
                        const BuildOptions& options = {});
BuildReport rebuildSite(Site& site, Ui& ui, std::ostream& out);  // err is out

// What went wrong in a build, a line each ("" for a good build).
[[nodiscard]] std::string failureText(const BuildReport& r);

class LivePreview {
 public:
  LivePreview();
  ~LivePreview();
  LivePreview(const LivePreview&) = delete;
  LivePreview& operator=(const LivePreview&) = delete;

  // Serves the site's folder on host (""; 127.0.0.1) at port and watches
  // its sources and public files. False with *why (the port taken, no
  // folder, no inotify).
  bool start(const Site& site, const std::string& host, int port, std::string* why);
  bool start(const Site& site, int port, std::string* why);

  // Until requestStop(), after each change (quiet for quiet): a source
  // rebuilds the site, prints the summary on out and reloads the open
  // pages, or shows a failed build over them (printed on err) without a
  // reload; a style sheet of the site is swapped in the open pages; any
  // other public file reloads them. Runs on a thread with a runtime context
  // in which site was opened.
  void run(Site& site, Ui& ui, std::ostream& out, std::ostream& err,
           std::chrono::milliseconds quiet = kQuiet);
  void run(Site& site, Ui& ui, std::ostream& out, std::chrono::milliseconds quiet = kQuiet);

  // How long the files must be still before a change is acted on: an
  // editor's save of several files is one change, and the page follows at once.
  static constexpr std::chrono::milliseconds kQuiet{50};

  // Makes run() return; callable from a signal handler or any thread.
  void requestStop() noexcept;
  // Stops the server (run() must have returned or never run).
  void stop();

  // The options of the rebuilds run() does (the front end's CSS update).
  void buildWith(const BuildOptions& options) { options_ = options; }

  [[nodiscard]] PreviewServer& server() { return server_; }
  [[nodiscard]] std::string url() const { return server_.url(); }
  // Rebuilds done by run() so far.
  [[nodiscard]] int rebuilds() const { return rebuilds_; }

 private:
  enum class Change { kNone, kSource, kStyle, kPublic };
  // What a change to path is by its name alone (no file is looked at), and
  // by the file itself (a link out or a FIFO is none).
  [[nodiscard]] Change kindByName(const std::string& path) const;
  [[nodiscard]] Change kindOf(const std::string& path) const;
  // After a build, takes the changes that came meanwhile: the sources' into
  // *changed; the site's own (the pages the build wrote) are dropped.
  bool settle(std::vector<std::string>* changed);
  void rebuild(Site& site, Ui& ui, std::ostream& out, std::ostream& err);

  PreviewServer server_;
  SourceWatcher watcher_;
  BuildOptions options_;
  std::string root_;                      // the site folder, real
  std::vector<std::string> sourceDirs_;   // real
  std::vector<std::string> sourceFiles_;  // the build's sources, real
  std::unique_ptr<PublicFiles> rules_;
  int stop_[2] = {-1, -1};
  std::atomic<int> rebuilds_{0};
};

}  // namespace wl::serve
