// Paths as text, the application folders and %NAME% placeholders.
//
// Every operation accepts "\" and "/" as separators and produces "/". A path
// that starts with a separator or a drive ("C:") is absolute; drives are
// kept as text, for site files written elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/str.h"

namespace wl {

// Folder roles: bit values of a role mask.
namespace role {
inline constexpr int kRunPath = 1, kDefault = 2, kData = 4, kDocs = 8, kHelp = 16, kBackup = 32,
                     kBackRel = 64;
}
inline constexpr const char* kRoleNames =
    "APPPATH_RUNPATH,APPPATH_DEFAULT,APPPATH_DATA,APPPATH_DOCS,APPPATH_HELP,APPPATH_BACKUP,"
    "APPPATH_BACKREL";

// Parts of _pathSplit.
namespace part {
inline constexpr int kDrive = 1, kFolder = 2, kName = 4, kExt = 8;
}

// Sets the data folder (a build sets it from its frame page); while it is
// empty the data folder is derived from the other folders.
[[nodiscard]] Code _pathSetData(Str folder) noexcept;

// The folders of the roles in mask, joined by "," (pushed).
Str _pathRole(int mask) noexcept;
// %NAME% placeholders: LINUX_ROOT, the APPPATH_ roles, the environment names
// of the Windows world mapped to their Linux meaning, then the system names.
Str _pathExpand(Str path) noexcept;
// The selected parts: 1 drive (with its ":"), 2 folder (with its trailing
// separator), 4 name without extension, 8 extension with its ".".
Str _pathSplit(Str path, int parts) noexcept;
// name taken as it is when absolute; its own folders resolved against folder.
Str _pathJoin(Str folder, Str name) noexcept;
// Each leading ".." of relative removes the last folder of base, the rest is
// joined, "/./" becomes "/". A relative path that is absolute is kept.
Str _pathResolve(Str base, Str relative) noexcept;
// The backup name of a file: the backup folder, the file's folder (drive
// colon removed), "Backups(YYYYMMDD)" of today, the file's name.
Str _pathBackup(Str file) noexcept;

// Settings with their defaults: the value of %LINUX_ROOT%.
inline constexpr const char* kLinuxRootDefault = "P:\\test\\Linux_root";
void _pathSetLinuxRoot(Str folder) noexcept;
[[nodiscard]] std::string _pathLinuxRoot();

// Helpers on std::string_view for the other path modules.
namespace pathtext {
[[nodiscard]] inline bool isSep(char c) {
  return c == '/' || c == '\\';
}
// Every "\" as "/".
[[nodiscard]] std::string slashes(std::string_view p);
// Length of the drive part ("C:" gives 2), 0 when none.
[[nodiscard]] std::size_t driveLength(std::string_view p);
[[nodiscard]] bool isAbsolute(std::string_view p);
// Drive and folder without the trailing separator ("/" stays "/").
[[nodiscard]] std::string folderOf(std::string_view p);
// The name after the last separator (or drive).
[[nodiscard]] std::string_view nameOf(std::string_view p);
[[nodiscard]] std::string join(std::string_view folder, std::string_view name);
[[nodiscard]] std::string resolve(std::string_view base, std::string_view relative);
// "." and ".." collapsed, separators made single; ".." above a relative start are kept.
[[nodiscard]] std::string normalize(std::string_view p);
// The calling context's working folder (see runtime/workdir.h).
[[nodiscard]] std::string cwd();
// p kept when absolute, else taken from the current folder; normalised.
[[nodiscard]] std::string absolute(std::string_view p);
// path is folder or lies below it at a separator ("/" holds every path);
// both are compared as given, so pass real paths to judge where a file is.
[[nodiscard]] bool within(std::string_view path, std::string_view folder);
}  // namespace pathtext

}  // namespace wl
