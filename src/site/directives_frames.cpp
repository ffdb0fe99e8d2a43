// The frames name index: every file below the frames folder by name, made
// once per folder, for the directives that name templates and texts.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/paths.h"
#include "site/directives.h"
#include "site/directives_internal.h"

namespace wl::dirs {

// The frames folder: framePath$, else the runtime's data folder.
std::string framesRoot() {
  Mark m = _stackMark();
  Str root = _varText("framePath$"_s);
  std::string out = root.empty() ? _pathRole(role::kData).str() : root.str();
  _stackRelease(m);
  return pathtext::slashes(out);
}

namespace {

// A frames folder holds a site's templates: a walk that meets more names
// than this is in the wrong folder.
constexpr std::size_t kIndexMaxEntries = 500000;
constexpr int kIndexMaxDepth = 32;

// Each folder's files, then its subfolders (sorted, so the order is the same
// on every machine), depth first; the first path of a name wins. A link to
// a folder is not descended: it may lead out of the frames, or round.
[[nodiscard]] Code indexFolder(const std::filesystem::path& folder, int depth, std::size_t* entries) {
  if (_ctx().cancel.load()) return kErrCanceled;
  std::error_code ec;
  std::vector<std::string> files, folders;
  for (std::filesystem::directory_iterator it(_rtFsPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (++*entries > kIndexMaxEntries) return kErrDataBound;
    if (*entries % 4096 == 0 && _ctx().cancel.load()) return kErrCanceled;
    std::error_code te;
    if (!it->is_directory(te))
      files.push_back(it->path().filename().string());
    else if (!it->is_symlink(te))
      folders.push_back(it->path().filename().string());
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& f : files) dirState().index.emplace(f, (folder / f).string());
  if (depth >= kIndexMaxDepth) return kOk;
  for (const std::string& f : folders)
    if (Code c = indexFolder(folder / f, depth + 1, entries)) return c;
  return kOk;
}

std::string indexTooBig(const std::string& root) {
  return "the frames folder " + root + " holds more than " + std::to_string(kIndexMaxEntries) +
         " files and folders; give the folder of the site's templates with --frames DIR";
}

// The index of the frames folder, made once per folder; a walk past its
// bound is told once and leaves the names it found.
[[nodiscard]] Code ensureIndex() {
  std::string root = framesRoot();
  if (dirState().indexed && root == dirState().indexRoot) return dirState().indexStatus;
  dirState().index.clear();
  dirState().indexRoot = root;
  dirState().indexed = true;
  std::size_t entries = 0;
  Code c = root.empty() ? kOk : indexFolder(root, 0, &entries);
  if (c == kErrCanceled) {
    dirState().indexed = false;  // not a fact about the folder
    return c;
  }
  dirState().indexStatus = c;
  if (c) logText("--- Frames: " + indexTooBig(root));
  return c;
}

}  // namespace

bool fileExists(const std::string& path) {
  _pourRead(path);  // a file looked for is an input even while it is missing
  struct stat st {};
  return ::stat(_rtPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string framesFind(Str name) {
  if (name.isError() || name.empty()) return std::string();
  std::string n = pathtext::slashes(name.view());
  if (pathtext::isAbsolute(n)) return fileExists(n) ? n : std::string();
  (void)ensureIndex();  // told once; the names found still serve
  if (n.find('/') != std::string::npos) {
    std::string p = pathtext::join(dirState().indexRoot, n);
    return fileExists(p) ? p : std::string();
  }
  auto it = dirState().index.find(n);
  return it == dirState().index.end() ? std::string() : it->second;
}

}  // namespace wl::dirs

namespace wl {

using namespace dirs;

Code _directiveFramesIndex() noexcept {
  Mark m = _stackMark();
  const Code c = ensureIndex();
  if (c == kErrCanceled) return _stackReturnCode(m, _errorDetail(c, "the build was cancelled"_s));
  if (c) return _stackReturnCode(m, _errorDetail(c, _strPush(indexTooBig(dirState().indexRoot))));
  return _stackReturnCode(m, kOk);
}

Str _directiveFramesFind(Str name) noexcept {
  std::string p = framesFind(name);
  return p.empty() ? Str::error(kErrFileNotFound) : _strPush(p);
}

std::string _directiveFramesRoot() noexcept { return framesRoot(); }

}  // namespace wl
