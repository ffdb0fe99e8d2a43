#include "runtime/host.h"

#include <cstdio>
#include <string>

#include "runtime/format.h"
#include "runtime/stack.h"

namespace wl {
namespace {
const Host kNoHost{};
const Host* g_host = &kNoHost;
}  // namespace

void _hostSet(const Host* host) noexcept { g_host = host ? host : &kNoHost; }
const Host& _host() noexcept { return *g_host; }

Str _hostResolve(Str name) noexcept {
  if (name.isError()) return name;
  if (g_host->resolvePath) return g_host->resolvePath(name);
  Mark m = _stackMark();
  Str copy = _strCopy(name);
  if (copy.isError()) return copy;
  // Site files written on another system may use "\" between folders.
  char* p = const_cast<char*>(copy.data());
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (p[i] == '\\') p[i] = '/';
  }
  return _stackReturn(m, copy);
}

Str _hostFileLoad(Str path) noexcept {
  if (path.isError()) return path;
  if (g_host->fileLoad) return g_host->fileLoad(path);
  std::FILE* f = std::fopen(path.str().c_str(), "rb");
  if (!f) return Str::error(kErrFileNotFound);
  std::string data;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && data.size() <= kMaxText) data.append(buf, n);
  std::fclose(f);
  return _strPush(data);
}

void _hostLog(Str text) noexcept {
  if (g_host->logLine && text.ok()) g_host->logLine(text);
}

void _hostPump() noexcept {
  if (g_host->pump) g_host->pump();
}

Str _hostErrorName(Code code) noexcept {
  if (g_host->errorName) return g_host->errorName(code);
  return _fmtBrackets("Error #[%x]"_s, {code});
}

}  // namespace wl
