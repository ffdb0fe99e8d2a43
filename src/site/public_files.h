// The public files of a site: what the publisher sends (rsync, FTP) and the
// preview server serves. One set of rules for all of them:
//
// - only regular files inside the site folder, judged by their real path:
//   a link counts when its real target is inside the site, a link that
//   leads out of it (or nowhere) never does, and a folder reached through a
//   link is not entered again when that would loop;
// - never the site's sources: the configuration folder with its parent
//   (site record, tree, variables with the SSH machine and host key, logs,
//   build.cache, build.manifest, credentials, plink logs, FTP state files),
//   the frames folder with its parent and the SDK folder, each found as the
//   build finds them (_buildFolders), and the frame page when it lies in
//   the site;
// - never a hidden name (a path part beginning with "."), the site's
//   working folders stats/, temp/, lists/ and links/ at its top, nor a file
//   or folder named like the system's own secret-bearing files (credentials,
//   plink.log, plinklog.txt, build.cache, build.manifest, Webloom.log)
//   wherever it lies;
// - FIFOs, sockets and devices are never opened, only reported.
//
// What the path cannot tell: a hard link is the file itself under a second
// name. A hard link inside the public part to a file of the private folders
// is caught when that file had more than one link when the rules were taken
// (its device and inode are remembered); a hard link to a file outside the
// site, or one made after the rules were taken, is not.
//
// The rules are taken once and do not change: one PublicFiles may be asked
// from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runtime/str.h"

namespace wl {

class Site;

// Never public: hidden names and the site's working folders (at its top).
inline constexpr const char* kPublicExclusions = ".*,stats/,temp/,lists/,links/";

// What a path of the site is, for publishing.
enum class PublicKind : std::uint8_t {
  kFile,     // a public regular file
  kFolder,   // a folder whose public files are public
  kPrivate,  // a source, a hidden or excluded name: left out silently
  kOutside,  // a link that leads out of the site or nowhere (reported)
  kSpecial,  // a FIFO, socket or device (reported, never opened)
  kVanished, // gone while it was looked at (reported)
  kLoop,     // a folder link back to a folder it lies in (reported)
};

// The reason a report gives for a kind ("" for those not reported).
[[nodiscard]] std::string_view _publicKindText(PublicKind kind);

// The site's sources as its build finds them (the configuration folder,
// the frames folder, ...): never public. Take them right after Site::open.
[[nodiscard]] std::vector<std::string> _publicSources(const Site& site);

class PublicFiles {
 public:
  // The rules of an opened site. Take them right after Site::open, as the
  // build does, before the site's own statements may move framePath$.
  static PublicFiles of(const Site& site);
  // The rules of siteFolder with privateFolders (absolute; folders or
  // files, those outside the site are ignored) as its sources.
  PublicFiles(const std::string& siteFolder, const std::vector<std::string>& privateFolders);

  // The site folder as given (absolute), and with its links resolved ("" when
  // it does not exist).
  [[nodiscard]] const std::string& folder() const { return folder_; }
  [[nodiscard]] const std::string& root() const { return root_; }

  // Whether realPath (absolute, every link resolved, as realpath(3) gives
  // it) is a public regular file of the site. The preview server asks this
  // per request after resolving the requested path.
  [[nodiscard]] bool isPublic(const std::string& realPath) const;

  // What path is (a path under the site folder as walked: it may pass
  // through links); for folders it also looks for a loop through links.
  [[nodiscard]] PublicKind judge(const std::string& path) const;

  // Whether a site-relative path of the real tree ("a/b.html", no links
  // in it) may be public by its name alone.
  [[nodiscard]] bool publicName(std::string_view relative, bool folder) const;

  // The rules as rsync filter patterns relative to the site folder, for an
  // rsync that walks the site by itself: hidden names, the private names,
  // and the anchored private and working folders. Links are rsync's part
  // (--safe-links, no -L).
  [[nodiscard]] std::vector<std::string> rsyncExclusions() const;

 private:
  struct FileId {
    std::uint64_t dev, ino;
    bool operator==(const FileId&) const = default;
  };
  struct FileIdHash {
    std::size_t operator()(const FileId& f) const { return std::hash<std::uint64_t>()(f.ino ^ (f.dev << 1)); }
  };
  void rememberHardLinks(const std::string& folder, int depth);
  [[nodiscard]] bool below(const std::string& real) const;
  [[nodiscard]] bool loops(const std::string& path, const std::string& base,
                           const std::string& real) const;

  std::string folder_;  // the site folder as given, absolute
  std::string root_;    // the same, real
  std::vector<std::string> private_;  // site-relative paths of the sources
  std::unordered_set<FileId, FileIdHash> privateLinks_;
};

struct PublicFile {
  std::string path;  // relative to the site folder, "/"-separated
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // since the epoch
};

struct PublicWalk {
  Code code = 0;  // 164 when the site folder cannot be listed
  std::vector<PublicFile> files;     // sorted by path
  std::vector<std::string> reports;  // "path: reason" of what was left out and why
  std::string unread;                // the first folder that could not be listed
};

// Walks the public files of a site. Every left-out entry that the user
// should hear of (a link out, a FIFO, a vanished file, a loop, an unreadable
// folder) is in reports; the walk goes on after each. A caller that must
// send everything fails when unread is set.
[[nodiscard]] PublicWalk _publicFilesWalk(const PublicFiles& rules);

}  // namespace wl
