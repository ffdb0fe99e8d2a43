/*
 * Keeps a working folder per runtime context and resolves relative paths against it instead of
 * changing the process's current directory. An empty folder means the process's own current
 * directory, and _rtPath and _rtFsPath then return names unchanged. WorkingFolder saves the
 * context's folder, enters another, and puts the saved one back when it is destroyed.
 */
#include "runtime/workdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "runtime/context.h"

namespace wl {

namespace {

// Falls back to "/" when getcwd fails, for example when the path does not fit in PATH_MAX.
std::string processFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

}  // namespace

std::string _rtFolder() {
  const std::string& own = _ctx().folder;
  return own.empty() ? processFolder() : own;
}

void _rtSetFolder(std::string_view folder) {
  std::string f(folder);
  // A relative folder is joined to the current one and trailing slashes are dropped, so "a/b/"
  // under "/srv" becomes "/srv/a/b", while "/" stays "/".
  if (!f.empty() && f[0] != '/') f = _rtFolder() + "/" + f;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  _ctx().folder = std::move(f);
}

// Only an existing directory is entered; on failure the folder is left unchanged.
bool _rtEnterFolder(std::string_view folder) {
  struct stat st {};
  if (folder.empty() || ::stat(_rtPath(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  // Its real path, as the system would report a folder changed into: the
  // names derived from it (the build cache's key, logs) stay as they were.
  char* real = ::realpath(_rtPath(folder).c_str(), nullptr);
  if (!real) return false;
  _ctx().folder = real;
  std::free(real);
  return true;
}

std::string _rtPath(std::string_view name) {
  const std::string& own = _ctx().folder;
  // With no folder set, an empty name or an absolute name, the name is returned as given.
  if (own.empty() || name.empty() || name[0] == '/') return std::string(name);
  std::string p = own;
  // Skips the added slash when the folder already ends in one, as "/" does.
  if (p.back() != '/') p += '/';
  p += name;
  return p;
}

std::filesystem::path _rtFsPath(const std::filesystem::path& name) {
  const std::string& own = _ctx().folder;
  if (own.empty() || name.empty() || name.is_absolute()) return name;
  return std::filesystem::path(own) / name;
}

WorkingFolder::WorkingFolder(std::string_view folder)
    : old_(_ctx().folder), ok_(_rtEnterFolder(folder)) {}

// Restores the saved folder whether or not entering the new one succeeded.
WorkingFolder::~WorkingFolder() {
  _ctx().folder = old_;
}

}  // namespace wl
