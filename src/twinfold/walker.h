// The folder walker: a recursive walk with a filter and pluggable functions
// for folders, files, progress and listings.
//
// Paths use "/" (a "\" given is read as "/"). A root is a folder path
// ending in a name mask such as "*.*".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/folders.h"

namespace wl {

// The listing of one folder: the names and one record each, in the same order.
struct WalkListing {
  std::vector<std::string> names;
  std::vector<DirEntry> entries;
};

// Mark in a listing's attribute mask for a listing of the target side.
inline constexpr int kTargetSide = 256;

// Lists pattern (a folder and a name mask) keeping the entries whose
// attributes meet the low byte of mask ("." and ".." never); 164 when none.
using ListFn = std::function<Code(const std::string& pattern, int mask, WalkListing* out)>;
using FolderFn = std::function<Code(const std::string& path, int depth)>;
using FileFn = std::function<Code(const std::string& path, const DirEntry& entry)>;
// Shows text (unchanged when empty) and steps the progress; 122 once cancelled.
using ProgressFn = std::function<Code(std::string_view text)>;
// Told of an entry the walk passes over and goes on: failure 0 when a rule
// skips it (a link out of the walked folder or into a loop, a FIFO, socket
// or device), else the failure's code (164 for an entry that vanished).
using ReportFn =
    std::function<void(const std::string& path, std::string_view reason, Code failure)>;

// Which moment the filter's dates apply to.
enum class WalkMoment : std::uint8_t { kCreated, kAccessed, kWritten };

struct WalkFilter {
  std::uint32_t fromDate = 0, toDate = 0;  // YYYYMMDD, 0 open
  WalkMoment moment = WalkMoment::kWritten;
  std::vector<std::string> masks;  // exclusions
};

struct WalkOptions {
  int progressMode = 0;  // 0 none, 1 each folder's path, 2 message 0016
  WalkFilter filter;
  FolderFn folderFn;  // instead of plain recursion
  FileFn fileFn;
  ProgressFn progressFn;
  ListFn listFn;  // instead of the disk listing
  // Without one, passed-over entries go to the log when there is a progress function.
  ReportFn reportFn;
};

struct WalkResult {
  Code status = 0;
  std::uint32_t folders = 0, files = 0;
  // Entries passed over with a report.
  std::uint32_t skipped = 0, failed = 0;
  // The real paths of the folders being walked, the root's first: what
  // links are judged against. The walk keeps it; empty between walks.
  std::vector<std::string> within;
};

inline constexpr int kDepthUnlimited = 65535;

// The disk listing (sorted names, moments to the millisecond); the
// attribute mask passes an entry sharing a bit with its low byte, an entry
// without bits counting as a file; 0 passes all.
[[nodiscard]] Code _walkDirList(const std::string& pattern, int mask, WalkListing* out) noexcept;

// Exclusion masks from a NUL list, or from a comma list given as one field.
[[nodiscard]] std::vector<std::string> _walkMasks(std::string_view list);

// The wildcard rename: "?" takes one character of name, "*" the rest of it
// up to the last occurrence of the pattern's next character, other
// characters are written and step over one of name; trailing dots are dropped.
[[nodiscard]] std::string _wildRename(std::string_view name, std::string_view pattern);
// True when renaming text through mask, or one of its comma alternatives,
// leaves it unchanged.
[[nodiscard]] bool _wildMatch(std::string_view text, std::string_view mask);

// The log line of a passed-over entry: "path -reason-".
void _walkReportLog(const std::string& path, std::string_view reason) noexcept;

// Whether real path p is folder or lies below it.
[[nodiscard]] bool _walkInside(std::string_view p, std::string_view folder);

// A root made walkable: a bare name taken in ".", an existing folder (or an
// ftp: or rpc: drive) given the mask "*.*".
[[nodiscard]] std::string _walkRoot(std::string_view root);

// Whether an entry passes the filter: dates, then the exclusion masks on its
// name and on its folder followed by "/".
[[nodiscard]] bool _walkFilterPasses(const std::string& path, const DirEntry& entry,
                                     const WalkFilter& filter);

// Walks root down to depth levels of subfolders (65535 unlimited, 0 this
// folder only); result gets the last status and the folder and file counts.
// A link is followed only to a place inside the root by real path and not
// above a folder being walked; FIFOs, sockets and devices are reported, never
// opened. An empty folder is no error; a subfolder that vanished is
// reported and the walk goes on.
void _folderParserSub(const std::string& root, int depth, const WalkOptions& options,
                      WalkResult* result) noexcept;

// Counts the files under root that pass the exclusions.
[[nodiscard]] WalkResult _folderCount(std::string_view root, int depth, std::string_view exclusions,
                                      int progressMode, ProgressFn progress) noexcept;

}  // namespace wl
