// Watches folders of source files with inotify, each with every folder
// below it (folders made later too), and reports a change once the files
// have been quiet for a while, so that an editor's save of several files,
// or a copy of a folder, is one change.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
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
  // True with the changed paths (each once, those already in *changed
  // first, a file renamed into place by its final name, temporary files
  // made and removed meanwhile left out; "" when events were lost); false
  // when stopFd became readable or the watch broke down.
  bool wait(int stopFd, std::chrono::milliseconds quiet, std::vector<std::string>* changed);

  // Appends the changes that came so far, without waiting; false when the
  // watch broke down.
  bool takePending(std::vector<std::string>* changed);

  [[nodiscard]] std::size_t folders() const { return dirs_.size(); }

 private:
  void add(const std::string& folder);
  // Reads the pending events; appends counted paths to changed.
  bool drain(std::vector<std::string>* changed);
  void forgetTemporary(std::vector<std::string>* changed);

  int fd_ = -1;
  std::unordered_map<int, std::string> dirs_;
  std::unordered_set<std::string> created_;  // since the last wait
  std::unordered_map<std::uint32_t, std::string> movedFrom_;  // by rename cookie
};

// An editor's scratch file (hidden names, "~" backups, .swp, .swx, 4913).
[[nodiscard]] bool scratchFile(const std::string& path);

}  // namespace wl::serve
