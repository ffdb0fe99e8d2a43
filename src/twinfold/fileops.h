// File-level operations of the synchroniser: moments, the copy decision,
// the copy itself, backups and content comparison.
//
// Paths accept "\" and "/" alike. Entry records carry the write moment to the
// millisecond (the file systems here keep it), so the 50 ms and 1000 ms
// tolerances compare what the disk holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "services/folders.h"

namespace wl {

// Sync flags (a bit set).
namespace syncflag {
inline constexpr int kStateFile = 1;   // decide from the folder's sync state file
inline constexpr int kNoCompare = 2;   // copy every file
inline constexpr int kNoCreate = 4;    // a file missing on the target is not copied (127)
inline constexpr int kDryRun = 8;      // a decision to copy becomes 127
inline constexpr int kProgressPath = 16;
inline constexpr int kProgressMessage = 32;  // with 16
inline constexpr int kFindingsToLog = 64;    // tree compare
}  // namespace syncflag

// System integers counting, across calls, the decisions 124 (unchanged) and
// 127 (the target is newer).
inline constexpr int kSysUnchanged = 17, kSysTargetNewer = 18;
inline constexpr std::uint32_t kCopyTolerance = 50;
// The folder of the sync state files, relative to the current folder.
inline constexpr const char* kSyncStateFolder = "folderSync";

// The record of one path, its moments to the millisecond (status 164 when missing).
[[nodiscard]] DirEntry _syncEntry(const std::string& path) noexcept;
// The same for name in the open folder dirfd (AT_FDCWD: the current folder).
[[nodiscard]] DirEntry _syncEntryAt(int dirfd, const char* name) noexcept;

// -1 when moment 1 is earlier than moment 2 by more than tolerance ms, 1 when
// later by more, else 0. Dates are YYYYMMDD, times ms of the day.
[[nodiscard]] int _momentCompare(std::uint32_t date1, std::uint32_t time1, std::uint32_t date2,
                                 std::uint32_t time2, std::uint32_t tolerance) noexcept;

// The sync state file of a source folder: folderSync/<prefix>.<folder>, the
// folder's separators as "_" and every ":" removed; no "prefix." when the
// prefix is empty.
[[nodiscard]] std::string _syncStateName(std::string_view prefix, std::string_view folder);
// Replaces a folder's state file with the names of its files (NUL-separated).
[[nodiscard]] Code _syncStateWrite(std::string_view prefix, const std::string& folder) noexcept;

// One folder's state file, read once for all its files in a walk.
struct SyncStateCache {
  std::string file;  // the state file's name; empty until loaded
  std::unordered_set<std::string> names;
  DirEntry record;  // the state file's own record (status 164 when missing)
};

// 0 copy, 124 unchanged, 127 do not copy, or an error. Missing records are
// read from the paths. Counts 124 in system integer 17 and 127 in 18 (not a
// missing target under flag 4); flag 8 turns 0 into 127 after counting.
[[nodiscard]] Code _fileCopyDecision(const std::string& source, const std::string& target,
                                     std::string_view prefix, int flags,
                                     const DirEntry* sourceRecord = nullptr,
                                     const DirEntry* targetRecord = nullptr,
                                     SyncStateCache* cache = nullptr) noexcept;

// The copy decision, then, when it says 0, the copy: to a temporary name in
// the target's folder, renamed over the target, keeping the source's
// modification time and mode; an interrupted copy never leaves a partial
// file under the target's name. Two attempts, the target folder created
// between them. 164 source or path missing, 175 access denied (no retry),
// 65535 other failures; the source path becomes the error detail.
[[nodiscard]] Code _fileCopy(const std::string& source, const std::string& target, int flags,
                             const DirEntry* sourceRecord = nullptr,
                             const DirEntry* targetRecord = nullptr) noexcept;

// Operations of _fileBackupApply.
namespace backupop {
inline constexpr int kCopy = 0, kDeleteTarget = 32, kDeleteSource = 256;
}
// Backs the target up (once per file and day), then copies source over it,
// deletes the target or deletes the source.
[[nodiscard]] Code _fileBackupApply(const std::string& source, const std::string& target,
                                    int operation) noexcept;

// 0 equal contents, 1 different, 164 when a file cannot be opened, or a read error.
[[nodiscard]] Code _fileContentCompare(const std::string& a, const std::string& b) noexcept;

}  // namespace wl
