// Which file of the built site a request reaches: the request target read
// as a plain path (nothing that could climb out of the site passes), then
// found on disk, links resolved, and sent only when its real path is one
// of the public files of the site.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serve/negotiate.h"
#include "site/public_files.h"

namespace wl::serve {

// What the server may send: the public files of a site folder whose
// sources (absolute folders and files, as the build finds them) are never
// public. A file with a second name is judged against the sources as they
// are at the request, so a hard link to a private file made after the
// start (credentials saved later) is refused too; a hard link whose
// private name is gone, or to a file outside the site, cannot be told.
class SiteFiles {
 public:
  SiteFiles(const std::string& siteFolder, std::vector<std::string> sources);
  // The site folder with its links resolved ("" when it does not exist).
  [[nodiscard]] const std::string& root() const { return rules_.root(); }
  // Whether real (a real path) is a public regular file of the site.
  [[nodiscard]] bool file(const std::string& real) const;
  // Whether real is the site folder or a folder that may hold public files.
  [[nodiscard]] bool folder(const std::string& real) const;

 private:
  PublicFiles rules_;
  std::vector<std::string> sources_;
};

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
  std::uint64_t dev = 0, ino = 0;  // the file judged, to be the one opened
  // A folder with neither index: file is the folder, whose index_xx.html
  // pages are to be chosen from by language.
  bool languages = false;
};

// The public pages stem_xx.html of the folder real (a real path), each with
// its language xx ("en", "pt-br"), by name: the variants a type map would list.
[[nodiscard]] std::vector<Variant> languagePages(const SiteFiles& site, const std::string& real,
                                                 std::string_view stem);

// The file of target in the site: a folder gives its index
// (index.html.var, else index.html, else its index_xx.html pages); anything but a public file or folder
// of the site (a source, a link that leads out, a FIFO) is 404.
[[nodiscard]] Found findFile(const SiteFiles& site, const Target& target);

// The file found opened for reading, its size in *size: -1 when any part
// of its path is a link now or another file took its place since it was
// judged, or it is not a regular file (a FIFO is never waited on).
[[nodiscard]] int openFound(const Found& found, std::int64_t* size);

// The real path of p ("" when it does not exist).
[[nodiscard]] std::string realPath(const std::string& p);

// The media type of a file name by its extension; text/html for pages.
[[nodiscard]] std::string mediaType(std::string_view name);

// page with the live-reload script before its last </body> (any case), or
// at its end when it has none.
[[nodiscard]] std::string withReloadScript(std::string page, std::string_view script);

}  // namespace wl::serve
