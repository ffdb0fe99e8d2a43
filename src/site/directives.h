// The page directives of a build: what the bracketed directive names of
// frame pages, sub-pages and texts write into the page being poured, and
// the page functions usable in bracketed expressions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/page.h"
#include "runtime/str.h"
#include "site/tree.h"

namespace wl {

// The directive list; a directive's number is its 1-based position.
inline constexpr const char* kDirectiveList =
    "MENU,LANG,CURBRANCH,INCLUDE,LANG_SEL,LANG_ID,TEXT,SITEMAP,LOGSTAT,SCRIPT,ACCEPT,LOCALVARS,"
    "ITER,UPLOADABLE";
namespace directive {
inline constexpr int kMenu = 1, kLang = 2, kCurBranch = 3, kInclude = 4, kLangSel = 5,
                     kLangId = 6, kText = 7, kSitemap = 8, kLogStat = 9, kScript = 10,
                     kAccept = 11, kLocalVars = 12, kIter = 13, kUploadable = 14;
}

// What the directives of one build need besides the page strings of table 9.
// The build fills it once and sets node before each page.
struct DirectiveContext {
  const SiteTree* tree = nullptr;
  int node = -1;               // the branch being built, -1: none
  std::string siteFolder;      // the site root: output paths start here
  std::uint16_t langMask = 0;  // the build languages (bit k: language k)
  std::string macros;          // the macro list
};

// The parameters of a page poured with the directives: macro list, directive
// list, dispatcher and ctx (which must outlive the pour). The page name is
// left for the caller. ctx also becomes the thread's current page context,
// in which the page functions (Include, LoginLink$) work.
PageParams _directiveParams(DirectiveContext* ctx) noexcept;

// The context of the page being poured (nullptr outside a pour).
[[nodiscard]] const DirectiveContext* _directiveCurrent() noexcept;

// The dispatcher handed to the macroprocessor; numbers outside 1..14 go to
// _pageDirectiveDefault.
[[nodiscard]] Code _directiveDispatch(int number, Str args, Str macros, int flags,
                                      void* user) noexcept;

// Forgets what the directives keep between pages of a build (the frames
// folders' index, templates read once, the current page context): call when
// a build starts and ends.
void _directiveReset() noexcept;

// A file of the frames folders (framePath$, else the runtime's data folder,
// and every folder below it, each followed by its own subfolders): the first
// path holding name (pushed), or 164. A name with folders is taken below
// framePath$, an absolute one as it is. The folders are indexed once until
// _directiveReset.
Str _directiveFramesFind(Str name) noexcept;
// Indexes the frames folders now, so that a build learns at its start when
// the walk cannot end: links to folders are not followed, and the walk
// stops at 500000 names (168, told once in the log; the names found still
// serve) or when the context's cancel flag is set (122, and the next find
// walks again).
[[nodiscard]] Code _directiveFramesIndex() noexcept;
// The folder that lookup indexes now: framePath$, else the data folder.
[[nodiscard]] std::string _directiveFramesRoot() noexcept;

// The text of a template file (the frame page, say) for PageParams::text:
// read once until _directiveReset, again when the file changes on disk; the
// caller holds the pointer while it pours. Null with *code set (164 for a
// missing file) on failure.
std::shared_ptr<const std::string> _directiveTemplate(Str path, Code* code) noexcept;

// Registers the page functions Include, IncludeFile$, cgiName$, LoginLink$
// and HREFLANG$ in the function library (once per thread; again is no error).
[[nodiscard]] Code _directiveFunctionsRegister() noexcept;

}  // namespace wl
