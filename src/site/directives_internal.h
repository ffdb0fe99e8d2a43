// Shared between the files of the page directives: their state, the
// argument helpers and each group's handlers. Not for other modules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/str.h"
#include "runtime/tables.h"
#include "site/directives.h"
#include "site/tree.h"

namespace wl::dirs {

// What the directives keep between the pages of a build. A pour holds its
// text by a shared pointer, so a file rewritten while it is poured (a page
// that includes itself) never pulls the text from under it.
using Text = std::shared_ptr<const std::string>;
struct Cached {
  Text text;
  std::int64_t mtime = 0;
  std::int64_t size = -1;
};
// The arguments a call (SCRIPT, Include) put on table 35, and the table's
// count then: LOCALVARS binds them while nothing else lies above them.
struct ArgFrame {
  std::vector<long> slots;
  std::size_t top = 0;
};
struct DirectiveState {
  DirectiveContext* ctx = nullptr;  // the page being poured
  std::string indexRoot;            // the frames folder the index was made from
  bool indexed = false;
  Code indexStatus = kOk;           // 168: the walk stopped at its bound
  std::unordered_map<std::string, std::string> index;  // file name -> first path
  std::unordered_map<std::string, Cached> templates;   // path -> text
  std::size_t templateBytes = 0;
  std::vector<ArgFrame> frames;
  int nesting = 0;
  // Pages by identifier (about_us_contact_us) and by path (about_us/contact_us),
  // for links in Markdown texts; made for pagesTree at the first use.
  const SiteTree* pagesTree = nullptr;
  std::unordered_map<std::string, int> pages;
  // Caches of files (their reads are told) and what lasts one page.
  static constexpr bool kUnseen = true;
};
DirectiveState& dirState();

// Arguments, page strings and the log (directives.cpp).
bool traceDetail();
void logText(const std::string& s);
Str trimmed(Str s);
Str pageString(int entry);
int currentLanguage();
bool hasChildren(const DirectiveContext* ctx);
Str argValue(Str arg);
[[nodiscard]] Code argTrue(Str arg, bool def, bool* out);
std::vector<Str> splitArgs(Str args);
Str argsFrom(Str args, std::size_t k);
Str translate(Str name);

// The frames name index (directives_frames.cpp).
std::string framesRoot();
bool fileExists(const std::string& path);
std::string framesFind(Str name);

// Files poured into the page: INCLUDE, ITER (directives_include.cpp).
struct Lookup {
  Code status = kOk;  // 164: not found
  std::string path;   // the file found
  std::string name;   // the name looked for (the last one tried)
};

Text fileText(const std::string& path, bool keep, Code* code);
std::string pageBase(Str value, bool* named);
std::string identifier(std::string path);
Lookup pageFile(Str value, const std::string& ext, bool search, bool addExt);
[[nodiscard]] Code include(DirectiveContext* ctx, Str args, bool missingIsError);
[[nodiscard]] Code iter(DirectiveContext* ctx, Str args);

// Texts written into the page: LANG, TEXT, UPLOADABLE (directives_text.cpp).
[[nodiscard]] Code lang(Str args);
[[nodiscard]] Code text(Str args);
[[nodiscard]] Code uploadable(const DirectiveContext* ctx, Str args);

// Navigation: CURBRANCH (directives_nav.cpp).
[[nodiscard]] Code curBranch(const DirectiveContext* ctx, Str args);

// Scripts and forms: SCRIPT, LOCALVARS, ACCEPT (directives_script.cpp).
[[nodiscard]] Code script(Str args);
[[nodiscard]] Code localVars(Str args);
[[nodiscard]] Code accept(Str macros, Str args);

// The frame of the argument stack (table 35) a call put there.
class FrameScope {
 public:
  explicit FrameScope(std::vector<long> slots) {
    dirState().frames.push_back({std::move(slots), _tabCount(tab::kFnArgs)});
  }
  ~FrameScope() { dirState().frames.pop_back(); }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

}  // namespace wl::dirs
