#include "services/safety.h"

#include <mutex>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/log.h"
#include "services/paths.h"
#include "services/runtime_host.h"

namespace wl {

using namespace pathtext;

namespace {

std::mutex g_mutex;  // the exception folder and the host's install count
std::string g_exception = kSafeExceptionDefault;
// Confinements alive in all contexts; the host they need stays installed
// until the last one ends, whichever thread that is.
int g_confinements = 0;
const Host* g_hostBefore = nullptr;
// The confinement of the build running in this context (null: none).
struct Confinement {
  std::shared_ptr<const SafeFolders> folders;
  static constexpr bool kUnseen = true;  // one for the whole build
};
std::shared_ptr<const SafeFolders>& confinement() { return _ctxState<Confinement>().folders; }

[[nodiscard]] Code deny(const std::string& detail) {
  return _errorDetail(kErrDenied, Str::of(detail));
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

[[nodiscard]] Code check(int flags, const std::string& path, int safeVar) {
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

bool within(const std::string& real, const std::vector<std::string>& folders) {
  for (const std::string& f : folders)
    if (pathtext::within(real, f)) return true;
  return false;
}

[[nodiscard]] Code confine(const SafeFolders& folders, int flags, const std::string& path) {
  const std::string real = _fileRealPath(path);
  const bool write = flags & kSafeWriteFlags;
  if (!real.empty() && (within(real, folders.write) || (!write && within(real, folders.read))))
    return kOk;
  std::string shown = path;
  if (!real.empty() && real != pathtext::absolute(path)) shown += " (a link to " + real + ")";
  return deny("outside the site's folders: " + shown);
}

std::vector<std::string> realFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> out;
  for (const std::string& f : folders) {
    std::string real = f.empty() ? std::string() : _fileRealPath(pathtext::slashes(f));
    if (!real.empty()) out.push_back(real);
  }
  return out;
}

}  // namespace

SafetyConfinement::SafetyConfinement(const SafeFolders& folders)
    : previous_(confinement()) {
  auto real = std::make_shared<SafeFolders>();
  real->read = realFolders(folders.read);
  real->write = realFolders(folders.write);
  confinement() = std::move(real);
  // The runtime asks its host about every file: without one nothing would check.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_confinements++ == 0) {
    g_hostBefore = &_host();
    if (!g_hostBefore->fileAccess) _servicesInstallHost();
  }
}

SafetyConfinement::~SafetyConfinement() {
  confinement() = previous_;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (--g_confinements == 0) _hostSet(g_hostBefore);
}

void _safetySetException(Str folder) noexcept {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_exception = folder.ok() ? folder.str() : std::string(kSafeExceptionDefault);
}

std::string _safetyException() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_exception;
}

Code safetyIo(int flags, Str path) noexcept {
  if (path.isError()) return path.code();
  if (Code c = _fileNameCheck(path)) return c;
  const int safeVar = _sysInt(sys::kSafe);
  const std::shared_ptr<const SafeFolders> confined = confinement();
  if (!(safeVar & safe::kActive) && !confined) return kOk;
  const std::string p = slashes(path.view());
  Code rc = safeVar & safe::kActive ? check(flags, p, safeVar) : kOk;
  if (!rc && confined) rc = confine(*confined, flags, p);
  if (_traceTest(rc, trace::kDetail)) {
    std::string line = rc ? "Error #" + std::to_string(rc) + "." : std::string();
    line += "SafetyIoPermission: resource: " + path.str() + ", " + _errorDetailText().str();
    StackScope sc;
    (void)_logLine(Str::of(line));  // a trace line: best effort
  }
  return rc;
}

}  // namespace wl
