// Which file of the built site a request reaches: the request target read
// as a plain path (nothing that could climb out of the site passes), then
// found on disk inside the site folder, links resolved.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wl::serve {

struct Target {
  int status = 0;    // 0, or 400 (not a plain path) or 404 (a hidden name)
  std::string path;  // decoded, from "/", single separators, no trailing "/"
  bool folder = false;  // it ended in "/"
};

// target -> "/" segment { "/" segment } [ "?" query ]. A backslash, an
// encoded "/" or "\", a control byte (NUL among them), a bad "%" escape or
// a "." or ".." segment is 400; a segment starting with "." (.git, .htaccess)
// is 404, as such files are never published.
[[nodiscard]] Target requestTarget(std::string_view target);

struct Found {
  int status = 200;       // 200, 301 (to redirect) or 404
  std::string file;       // the real path of the file to send
  std::string redirect;   // the path with its "/" for a folder asked without
};

// The file of target under root (a real path, no trailing "/"): a folder
// gives its index (index.html.var, else index.html); a name that leads
// outside root through a link, a file in refused (real paths) or anything
// but a regular file is 404.
[[nodiscard]] Found findFile(const std::string& root, const Target& target,
                             const std::vector<std::string>& refused);

// The regular file at the real path real opened for reading, its size in
// *size: -1 when any part of the path is a link now (it was swapped since
// it was judged) or the file is not a regular one (a FIFO is never waited on).
[[nodiscard]] int openRegular(const std::string& real, std::int64_t* size);

// The real path of p ("" when it does not exist).
[[nodiscard]] std::string realPath(const std::string& p);

// The media type of a file name by its extension; text/html for pages.
[[nodiscard]] std::string mediaType(std::string_view name);

// page with the live-reload script before its last </body> (any case), or
// at its end when it has none.
[[nodiscard]] std::string withReloadScript(std::string page, std::string_view script);

}  // namespace wl::serve
