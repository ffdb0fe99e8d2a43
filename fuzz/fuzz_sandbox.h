// Shared set-up of the fuzz targets that evaluate functions: every file name
// is confined to a scratch folder of its own (removed at exit), the event
// pump raises the cancel flag at once (so waits and long loops end), and the
// step budget is small.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/context.h"
#include "runtime/fn.h"
#include "runtime/host.h"
#include "runtime/macro.h"
#include "runtime/stack.h"

namespace fuzzsupport {

inline std::string& sandbox() {
  static std::string folder;
  return folder;
}

// Every name becomes one file of the scratch folder: separators and drive
// colons are flattened, so no name reaches outside it.
inline wl::Str sandboxed(wl::Str name) {
  std::string flat;
  for (char c : name.view()) flat.push_back(c == '/' || c == '\\' || c == ':' ? '_' : c);
  return wl::_strPush(sandbox() + "/" + flat);
}

inline void cancelAtOnce() { wl::_ctx().cancel = true; }

// Makes the scratch folder, installs the confining host and starts the runtime
// with the function library (and macro expansion when asked). False on failure.
inline bool start(const char* prefix, bool macros) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) return false;
  sandbox() = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(sandbox(), ec);
  });
  static wl::Host host;
  host.resolvePath = sandboxed;
  host.pump = cancelAtOnce;
  wl::_hostSet(&host);
  wl::_rtSetScratchCapacity(512);
  wl::_fnStart();
  wl::_fnSetStepLimit(100000);
  if (macros) wl::_macroStart();
  return wl::_rtStart() == 0;
}

// Names already inside the scratch folder stay as they are (so a file the
// harness writes there, or a rename by real name, meets the confined one);
// any other name is flattened into it.
inline wl::Str confined(wl::Str name) {
  std::string_view n = name.view();
  const std::string& root = sandbox();
  if (n.size() > root.size() && n.substr(0, root.size()) == root && n[root.size()] == '/' &&
      n.find("..") == std::string_view::npos)
    return wl::_strCopy(name);
  return sandboxed(name);
}

// start, with names inside the scratch folder kept (confined).
inline bool startKeepingInside(const char* prefix) {
  if (!start(prefix, false)) return false;
  static wl::Host host;
  host.resolvePath = confined;
  host.pump = cancelAtOnce;
  wl::_hostSet(&host);
  return true;
}

// Every thousandth input: empties the scratch folder and starts a fresh
// runtime through restart, as variables and files pile up over a long run.
inline void everyThousand(void (*restart)()) {
  static int runs = 0;
  if (++runs % 1000 != 0) return;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(sandbox(), ec)) {
    std::filesystem::remove_all(e.path(), ec);
  }
  restart();
}

}  // namespace fuzzsupport
