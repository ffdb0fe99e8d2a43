// The working folder of a context.
//
// Relative file names are taken from the calling context's working folder,
// not the process's: two builds of two sites, or a preview's rebuild during
// a build, each work in their own folder on their own thread. Every name
// handed to the system goes through _rtPath (or _rtFsPath) first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wl {

// The calling context's working folder, absolute: its own, else the process's.
[[nodiscard]] std::string _rtFolder();
// Makes folder the calling context's working folder (a relative one is
// taken from the current one); "" gives the process's back.
void _rtSetFolder(std::string_view folder);
// Makes folder's real path the working folder when it is one (as a change
// of the process's folder would); false, and nothing changed, when it is none.
[[nodiscard]] bool _rtEnterFolder(std::string_view folder);
// name as the system must be given it: a relative name is taken from the
// context's working folder; an absolute or empty one, or any name while the
// context has no folder of its own, is kept.
[[nodiscard]] std::string _rtPath(std::string_view name);
[[nodiscard]] std::filesystem::path _rtFsPath(const std::filesystem::path& name);

// Makes folder the context's working folder for its lifetime, then gives
// the one before back. ok() is false when folder is no folder (the working
// folder is then left as it was).
class WorkingFolder {
 public:
  explicit WorkingFolder(std::string_view folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

}  // namespace wl
