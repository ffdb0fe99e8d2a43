// ParsePageEx into a file, replaced only by a complete page.
#include <cstdio>
#include <string>

#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/page.h"
#include "runtime/stack.h"

namespace wl {
namespace {

struct Pour {
  const PageParams* params;
  Code result = kOk;
};

[[nodiscard]] Code pourInto(std::FILE* f, void* user) {
  auto* pour = static_cast<Pour*>(user);
  HtmlOutputScope out(f);
  pour->result = ParsePageEx(*pour->params);
  return pour->result;
}

}  // namespace

Code ParsePageExFile(const PageParams& params, Str target) noexcept {
  StackScope sc;
  Str path = _hostResolve(target);
  if (path.isError()) return path.code();
  if (Code c = _hostFileAccess(path, true)) return c;
  // (No fsync: the rename guards against a stopped process, and a build
  // writes thousands of pages.)
  Pour pour{&params};
  Code c = _fileReplaceWith(path.str(), pourInto, &pour);
  if (c == kErrFileIo && pour.result != kErrFileIo) {
    _errorRecord(kErrDevice, src::kStreams);
    c = _errorDetail(kErrDevice, path);
  }
  return c;
}

}  // namespace wl
