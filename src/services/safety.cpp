#include "services/safety.h"

#include <mutex>

#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/log.h"
#include "services/paths.h"

namespace wl {

using namespace pathtext;

namespace {

constexpr Code kDenied = 175;

std::mutex g_mutex;
std::string g_exception = kSafeExceptionDefault;

Code deny(const std::string& detail) {
  return _errorDetail(kDenied, Str::of(detail));
}

// Whether path lies under the default folder. A plain relative path stays
// under the current folder unless its ".." climb out; anything else is
// made absolute and must equal the folder or continue it at a separator.
bool underDefault(const std::string& path) {
  std::string def = slashes(_tabGet(tab::kApp, tab::kDefaultDir).view());
  if (def.empty()) return true;
  std::string p;
  if (!isAbsolute(path) && !path.starts_with('.')) {
    p = normalize(path);
    if (p != ".." && !p.starts_with("../")) return true;
  }
  p = absolute(path);
  def = normalize(def);
  if (p == def) return true;
  return p.starts_with(def.back() == '/' ? def : def + "/");
}

// Whether folder is one of the comma list (both sides normalised).
bool inList(const std::string& folder, Str list) {
  std::string f = normalize(folder);
  for (int k = 1, n = _listCount(list, ','); k <= n; ++k) {
    Str item = _listField(list, ',', k);
    if (!item.empty() && normalize(item.view()) == f) return true;
  }
  return false;
}

Code check(int flags, const std::string& path, int safeVar) {
  int permitted = safeVar | safe::kFirstList | safe::kSecondList;
  if (!(flags & permitted)) {
    return deny("flag: " + std::to_string(flags) + ", safetyIo: " + std::to_string(permitted));
  }
  std::string dirPart = path.substr(0, path.size() - nameOf(path).size());
  std::string folder = folderOf(dirPart);
  if ((flags & safe::kUnderDefault) && normalize(folder) != normalize(_safetyException()) &&
      !underDefault(path)) {
    return deny("not chrooted to " + dirPart);
  }
  Str access = _tabGet(tab::kApp, tab::kAccess);
  if ((flags & (safe::kUnderDefault | safe::kFirstList)) && !access.empty()) {
    if ((flags & safe::kFirstList) && !inList(folder, _listField(access, '\0', 1))) {
      return deny(path);
    }
    if ((flags & safe::kSecondList) && !inList(folder, _listField(access, '\0', 2))) {
      return deny(path);
    }
  }
  return kOk;
}

}  // namespace

void _safetySetException(Str folder) noexcept {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_exception = folder.ok() ? folder.str() : std::string(kSafeExceptionDefault);
}

std::string _safetyException() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_exception;
}

Code safetyIo(int flags, Str path) noexcept {
  int safeVar = _sysInt(sys::kSafe);
  if (!(safeVar & safe::kActive)) return kOk;
  if (path.isError()) return path.code();
  Code rc = check(flags, slashes(path.view()), safeVar);
  if (_traceTest(rc, 32)) {
    std::string line = rc ? "Error #" + std::to_string(rc) + "." : std::string();
    line += "SafetyIoPermission: resource: " + path.str() + ", " + _errorDetailText().str();
    Mark m = _stackMark();
    _logLine(Str::of(line));
    _stackRelease(m);
  }
  return rc;
}

}  // namespace wl
