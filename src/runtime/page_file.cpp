// ParsePageEx into a file, replaced only by a complete page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/error.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/page.h"
#include "runtime/stack.h"

namespace wl {
namespace {

constexpr Code kErrDisk = 130, kErrDevice = 172;

Code deviceFailure(Str path) {
  _errorRecord(kErrDevice, src::kStreams);
  return _errorDetail(kErrDevice, path);
}

}  // namespace

Code ParsePageExFile(const PageParams& params, Str target) noexcept {
  Mark m = _stackMark();
  Str path = _hostResolve(target);
  if (path.isError()) return _stackReturnCode(m, path.code());
  if (Code c = _hostFileAccess(path, true)) return _stackReturnCode(m, c);

  // A temporary file in the target's folder, so the rename cannot cross
  // file systems and an interrupted build leaves the old page whole. (No
  // fsync: the rename guards against a stopped process, and a build writes
  // thousands of pages.)
  const std::string final(path.view());
  std::string temp = final + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return _stackReturnCode(m, deviceFailure(path));
  struct stat st;
  fchmod(fd, stat(final.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(temp.c_str());
    return _stackReturnCode(m, deviceFailure(path));
  }

  Code c;
  {
    HtmlOutputScope out(f);
    c = ParsePageEx(params);
  }
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(f) == 0;
  if (c < 128 && !(written && closed)) {
    _errorRecord(kErrDisk, src::kStreams);
    c = _errorDetail(kErrDisk, path);
  }
  if (c >= 128) {
    unlink(temp.c_str());
    return _stackReturnCode(m, c);
  }
  if (std::rename(temp.c_str(), final.c_str()) != 0) {
    unlink(temp.c_str());
    return _stackReturnCode(m, deviceFailure(path));
  }
  return _stackReturnCode(m, c);
}

}  // namespace wl
