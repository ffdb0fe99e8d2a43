// The program itself: where its own files are, and its version.
//
// An installed copy keeps its files in <prefix>/share/webloom beside
// <prefix>/bin; a program run from its build tree takes them from the source
// tree it was built from.
#pragma once

#include <string>

namespace wl {

enum class Resource {
  kLang,      // the message texts, webloom_<language>.txt
  kGuide,     // the user guide, index.html
  kDemoSite,  // the bundled example site
};

// The running program's path (from /proc/self/exe, read once); "" when unknown.
[[nodiscard]] const std::string& _programPath();

// The folder of resource r for the program at exe: the installed one,
// <exe's folder>/../share/webloom/..., when it exists, else the one in
// sourceDir.
[[nodiscard]] std::string _resourceFolder(Resource r, const std::string& exe,
                                          const std::string& sourceDir);
// The same for the running program and the source tree it was built from.
[[nodiscard]] std::string _resourceFolder(Resource r);

// "webloom 0.1.0 (v0.1.0-3-gabc1234-dirty) Release": the project version,
// the git description at configure time (left out when there was no git)
// and the build type.
[[nodiscard]] const char* _programVersion();

// What tells this build of the program from any other: the version line and
// the linker's build id of the code (each link its own), or, without one,
// the program file's size and time. Read once.
[[nodiscard]] const std::string& _programStamp();

// Lets the main heap grow in large steps that the kernel may back with huge
// pages, where it gives them on request: a large build touches tens of
// megabytes, and every small page touched first is a fault, costly in a
// virtual machine. Called once, first thing in main; harmless where huge
// pages are off or malloc is not glibc's.
void _programHeapPrepare() noexcept;

}  // namespace wl
