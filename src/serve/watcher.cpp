/*
 * Runs the source watch over one non-blocking inotify descriptor. open starts it, and add watches
 * each folder and, recursively, its subfolders, filling dirs_, the map that turns a watch
 * descriptor back into a folder path. drain reads every pending event into the changed list: it
 * drops scratch and uncounted names, watches new folders and pairs rename halves by cookie, noting
 * names in created_ and movedFrom_. wait polls a stop descriptor beside the watch, waits until
 * quiet passes after the first change, then forgetTemporary drops files that were made and removed
 * before the list is returned.
 */
#include "serve/watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runtime/workdir.h"

namespace wl::serve {
namespace {

// IN_ONLYDIR makes the watch fail on anything but a folder; writes are reported once the file is
// closed, not once for each write.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                  IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR;

bool hasSuffix(const std::string& s, const char* end) {
  std::size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

}  // namespace

// Only the last segment is judged, so "/a/" (empty name) is scratch; with no "/" rfind gives npos,
// npos + 1 wraps to 0 and the whole string is the name.
bool scratchFile(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  return name.empty() || name[0] == '.' || name.back() == '~' || hasSuffix(name, ".swp") ||
         hasSuffix(name, ".swx") || name == "4913";
}

SourceWatcher::~SourceWatcher() {
  if (fd_ >= 0) ::close(fd_);
}

bool SourceWatcher::open(const std::vector<std::string>& folders, std::string* why) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    *why = std::string("cannot watch the sources: ") + std::strerror(errno);
    return false;
  }
  for (const std::string& f : folders) add(f);
  return true;
}

void SourceWatcher::add(const std::string& folder) {
  std::error_code ec;
  // A folder that is missing or cannot be checked is skipped without a word, as open promises.
  if (!std::filesystem::is_directory(_rtFsPath(folder), ec)) return;
  int wd = ::inotify_add_watch(fd_, _rtPath(folder).c_str(), kEvents);
  if (wd < 0) return;
  // The watch exists before the children are listed, so a folder made inside meanwhile still
  // raises an event.
  dirs_[wd] = folder;
  for (auto it = std::filesystem::directory_iterator(_rtFsPath(folder), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string child = folder + "/" + it->path().filename().string();
    // Linked folders are not followed, which also keeps a link loop from recursing forever; hidden
    // folders such as .git are not watched.
    if (it->is_directory(ec) && !it->is_symlink(ec) && !scratchFile(child)) add(child);
  }
}

bool SourceWatcher::drain(std::vector<std::string>* changed) {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    // The descriptor is non-blocking, so EAGAIN means the queue is empty and the drain ends with
    // true; any other error ends the watch.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    // Each record is the fixed header followed by len bytes of name, so p steps over whole
    // records.
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        changed->push_back(std::string());  // lost events: something changed
        continue;
      }
      auto dir = dirs_.find(e->wd);
      if (dir == dirs_.end()) continue;
      // IN_IGNORED arrives once the kernel has dropped a watch, so the entry is erased only then;
      // IN_DELETE_SELF is just skipped.
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF)) {
        if (e->mask & IN_IGNORED) dirs_.erase(dir);
        continue;
      }
      std::string path = dir->second + "/" + (e->len ? e->name : "");
      // Filtering comes first, so a scratch or uncounted folder is never watched and its rename
      // halves are never paired.
      if (scratchFile(path) || (counts && !counts(path))) continue;
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) add(path);
      if (e->mask & IN_CREATE) created_.insert(path);
      if (e->mask & IN_MOVED_FROM) movedFrom_[e->cookie] = path;
      if (auto from = movedFrom_.find(e->cookie); (e->mask & IN_MOVED_TO) && from != movedFrom_.end()) {
        // A file written under another name and renamed into place (sed -i,
        // editors that save safely): the change is to the name it now has.
        changed->erase(std::remove(changed->begin(), changed->end(), from->second), changed->end());
        movedFrom_.erase(from);
        // Already listed by its final name; the stale temporary name was still erased above.
        if (std::find(changed->begin(), changed->end(), path) != changed->end()) continue;
        changed->push_back(path);
        continue;
      }
      if (std::find(changed->begin(), changed->end(), path) == changed->end())
        changed->push_back(path);
    }
  }
}

bool SourceWatcher::takePending(std::vector<std::string>* changed) { return drain(changed); }

void SourceWatcher::forgetTemporary(std::vector<std::string>* changed) {
  // Made and gone again while it was quiet: an editor's temporary file.
  std::erase_if(*changed, [this](const std::string& path) {
    struct stat st {};
    // lstat is used, so a link left dangling still counts as present; only a name both created
    // since the last wait and now absent is dropped.
    return created_.count(path) && ::lstat(_rtPath(path).c_str(), &st) != 0;
  });
  created_.clear();
  movedFrom_.clear();
}

bool SourceWatcher::wait(int stopFd, std::chrono::milliseconds quiet,
                         std::vector<std::string>* changed) {
  using Clock = std::chrono::steady_clock;
  // Files that never stop changing still get a build now and then.
  Clock::time_point latest = changed->empty() ? Clock::time_point{} : Clock::now() + 10 * quiet;
  for (;;) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd_, POLLIN, 0}};
    // Before the first change: no limit; after it, until it is quiet.
    int timeout = changed->empty() ? -1 : static_cast<int>(quiet.count());
    int r = ::poll(fds, 2, timeout);
    if (r < 0 && errno == EINTR) continue;
    // The stop descriptor being readable, hung up or failing ends the wait, as does a poll error
    // other than EINTR.
    if (r < 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return false;
    if (r == 0 || (!changed->empty() && Clock::now() >= latest)) {
      forgetTemporary(changed);
      // Only temporary files came and went: wait on.
      if (changed->empty()) continue;
      return true;
    }
    const bool first = changed->empty();
    if ((fds[1].revents & POLLIN) && !drain(changed)) return false;
    // The cap is set at the first change, not when the wait began.
    if (first && !changed->empty()) latest = Clock::now() + 10 * quiet;
  }
}

}  // namespace wl::serve
