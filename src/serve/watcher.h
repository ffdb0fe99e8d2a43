// Watches folders of source files with inotify, each with every folder
// below it (folders made later too), and reports a change once the files
// have been quiet for a while, so that an editor's save of several files,
// or a copy of a folder, is one change.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wl::serve {

class SourceWatcher {
 public:
  // Whether a changed file (its full path) counts: files the build itself
  // writes beside the sources do not. Unset: every file but an editor's
  // scratch files (hidden names, "~" backups, vim's .swp and 4913).
  std::function<bool(const std::string& path)> counts;

  SourceWatcher() = default;
  ~SourceWatcher();
  SourceWatcher(const SourceWatcher&) = delete;
  SourceWatcher& operator=(const SourceWatcher&) = delete;

  // Starts watching each folder and those below it; one that does not exist
  // is left out. False with *why when inotify cannot start.
  bool open(const std::vector<std::string>& folders, std::string* why);

  // Waits for a counted change, then until quiet passes without another.
  // True with the changed paths (each once); false when stopFd became
  // readable or the watch broke down.
  bool wait(int stopFd, std::chrono::milliseconds quiet, std::vector<std::string>* changed);

  [[nodiscard]] std::size_t folders() const { return dirs_.size(); }

 private:
  void add(const std::string& folder);
  // Reads the pending events; appends counted paths to changed.
  bool drain(std::vector<std::string>* changed);

  int fd_ = -1;
  std::unordered_map<int, std::string> dirs_;
};

// An editor's scratch file (hidden names, "~" backups, .swp, .swx, 4913).
[[nodiscard]] bool scratchFile(const std::string& path);

}  // namespace wl::serve
