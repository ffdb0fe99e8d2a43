/*
 * Writes generated CSS behind a marker line while keeping the user's text before it, and turns
 * form file names into absolute paths.
 */
#include "css/section.h"

#include <algorithm>
#include <filesystem>

#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/paths.h"

namespace wl {

Code _cssWriteSection(const std::string& path, std::string_view marker,
                      std::string_view text) noexcept {
  StackScope sc;
  if (marker.size() <= 15) {
    Str why = _strPush(path + ": marker too short: " + std::string(marker));
    return _errorDetail(kErrBadInput, why);
  }
  std::string content;
  std::error_code ec;
  if (std::filesystem::exists(_rtFsPath(path), ec)) {
    Str old = _fileLoad(Str::of(path));
    if (old.isError()) return _errorDetail(old.code(), Str::of(path), true);
    std::string_view v = old.view();
    // find gives npos without a marker; the min then keeps the whole old text.
    content.assign(v.substr(0, std::min(v.find(marker), v.size())));
  }
  content.append(marker).append(text);
  Code c = _fileReplace(path, content);
  // A write failure of 128 or above is retried once when the folder was missing and could be
  // created; its detail is cleared first.
  if (c >= 128) {
    std::string folder = pathtext::folderOf(path);
    if (!std::filesystem::is_directory(_rtFsPath(folder), ec) &&
        _pathCreate(Str::of(folder)) == kOk) {
      _errorDetailClear();
      c = _fileReplace(path, content);
    }
  }
  return c;
}

std::string _cssPath(std::string_view name) {
  return pathtext::absolute(pathtext::slashes(name));
}

}  // namespace wl
