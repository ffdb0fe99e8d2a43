// Whole files replaced atomically, and the file a path really names.
//
// Every save that rewrites a file whole (pages, menus, statements files,
// the program configuration) goes through _fileReplaceWith: the new text is
// written to a temporary file beside the file's target and renamed over it,
// so a reader never sees half a file, a symbolic link keeps pointing at the
// file it named, and the file keeps its mode.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/str.h"

namespace wl {

// path made absolute with every symbolic link resolved, a dangling last one
// included (its target is what a write would create); parts that do not
// exist yet are kept as named, "." and ".." collapsed. "" for an empty
// path, one holding a NUL, or a chain of more than 40 links.
[[nodiscard]] std::string _fileRealPath(std::string_view path);

// Writes the new content into f; a code of 128 or more abandons the
// replacement (the file stays as it was) and is returned.
using FileWriter = Code (*)(std::FILE* f, void* user);

// Replaces file (links followed to their target) with what write puts in
// the stream. The temporary file is created no more readable than the file
// it replaces (a new file gets 0666 less the umask) and then given the old
// file's mode. 175 when the target exists and is not a regular file, 131
// when it cannot be written, both with the file as detail; else the
// writer's code (below 128 when the file was replaced). Without
// followLink a link at file's own name is replaced, not followed: for files
// in shared folders such as the temporary one, where anyone may plant a link.
[[nodiscard]] Code _fileReplaceWith(const std::string& file, FileWriter write, void* user,
                                    bool followLink = true) noexcept;
// Replaces file with bytes, as above.
[[nodiscard]] Code _fileReplace(const std::string& file, std::string_view bytes,
                                bool followLink = true) noexcept;

// Whether name (a file name without folder) is the temporary file of a
// replacement. Its process has stopped (a killed build) when *stale is set.
[[nodiscard]] bool _fileReplaceTemp(std::string_view name, bool* stale);
// A free name beside file for a temporary file of this process, of the
// form the clean-up knows.
[[nodiscard]] std::string _fileReplaceTempName(const std::string& file);
// Removes the temporary files of stopped replacements under folder and its
// subfolders (links are not followed); the number removed.
int _fileReplaceCleanup(const std::string& folder) noexcept;

// 163 with the detail "NUL in a file name: " and the name (NUL shown as
// "\0") when path holds a NUL: a name is never cut short into another
// file's name. 0 otherwise.
[[nodiscard]] Code _fileNameCheck(Str path) noexcept;

// Opens path for reading; a FIFO, device or folder in its place is refused
// (175, "not a regular file: " and the path as detail) rather than waited
// on. nullptr with *code set (164 when missing) on failure.
std::FILE* _fileOpenRegular(const std::string& path, Code* code) noexcept;

}  // namespace wl
