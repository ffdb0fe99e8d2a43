// The compare-and-copy walk that brings a target tree up to date with a
// source tree, and the tree compare behind "Full Tree Compare".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "twinfold/fileops.h"
#include "twinfold/walker.h"

namespace wl {

// Copies source to target (flags, and the two records; the target's status
// 164 when it is missing). Results as _fileCopy's.
using CopyFn = std::function<Code(const std::string& source, const std::string& target, int flags,
                                  const DirEntry& sourceRecord, const DirEntry& targetRecord)>;

struct TransferOptions {
  CopyFn copyFn;             // default: the copy decision, then _fileCopy
  ReportFn reportFn;         // files passed over (default: logged with a progress function)
  std::string statePrefix;   // names the sync state files (for FTP the host)
  ProgressFn progressFn;
  ListFn listFn;             // lists both sides; target listings carry kTargetSide
};

// Walks source (a folder, or a folder with a mask) to depth and copies each
// file that the copy decision takes to its place under target. A target
// whose name part holds "*" or "?" renames the files through it. Files are
// paired with the target folder's entries exactly, else ignoring case.
// In state-file mode each folder finished without error gets its state file
// rewritten.
// Writes land only inside target by real path: a target folder that is a
// link out of it, or a FIFO, device or folder in a file's place, is
// reported and passed over; so is a source file that vanished before its
// copy. The walk goes on, and when it ends otherwise well its status is the
// first such failure, the path and reason as detail. Stale temporary files
// of killed copies are removed from the local target folders walked.
[[nodiscard]] WalkResult _folderSyncCopy(std::string_view source, std::string_view target,
                                         int flags, int depth, std::string_view exclusions,
                                         const TransferOptions* transfer = nullptr) noexcept;

// Compares the files of left with their counterparts under right (nothing
// copied): "DF) path" when the contents differ, "NF) path" when right lacks
// the file, path relative to left; appended to system string table 38 (with
// flag 64 written to the log instead). 0 without findings, 124 when it added
// findings, else the error that stopped it. report hears of the files passed over.
[[nodiscard]] Code _folderTreeCompare(std::string_view left, std::string_view right,
                                      ProgressFn progress, int flags = 0,
                                      ReportFn report = nullptr) noexcept;

// Removes the temporary files of copies and saves from a listing of folder:
// a stopped process's are deleted, a running one's only left out.
void _syncDropTemps(const std::string& folder, WalkListing* listing) noexcept;

// Table of the tree compare's findings.
inline constexpr int kFindingsTable = 38;

}  // namespace wl
