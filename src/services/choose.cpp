/*
 * Turns the runtime's chooser and progress calls into calls on the UI that _ui() returns, and
 * their answers back into runtime values. Item lists are split on NUL or comma, filter specs
 * become caption/pattern pairs built from message texts, and a folder browser starts at the
 * nearest folder that exists. Message texts are read between _stackMark and _stackRelease and
 * copied into std::string first; string answers are pushed through _stackReturn. Progress keeps
 * its position and total per context through _ctxState.
 */
#include "services/choose.h"

#include <unistd.h>

#include <cctype>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/ui.h"

namespace wl {
namespace {

constexpr int kMsgChoose = 49, kMsgAllFiles = 60;
constexpr int kSeveral = 32, kRestoreFolder = 128;

// An empty list gives no items, but a non-empty one keeps empty fields: "a,,b" is three items and
// "a," ends with an empty one.
std::vector<std::string> split(Str list, char sep) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  std::string_view s = list.view();
  for (;;) {
    std::size_t at = s.find(sep);
    out.emplace_back(s.substr(0, at));
    if (at == s.npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

std::string text(Str s) {
  return s.ok() ? s.str() : std::string();
}

std::string title(Str given) {
  if (!given.empty()) return given.str();
  // The text is copied out before the stack goes back to the mark.
  Mark m = _stackMark();
  std::string t = text(_msgText(kMsgChoose));
  _stackRelease(m);
  return t;
}

// The message of a file kind's filter, by the kinds' extensions.
int kindMessage(const std::string& ext) {
  static constexpr struct {
    const char* ext;
    int message;
  } kKinds[] = {{"STP", 61}, {"PAN", 62}, {"PDC", 63}, {"PRX", 64},
                {"DSA", 65}, {"PMT", 66}, {"PDF", 67}, {"TXT", 68}};
  // The extension arrives in upper case: "txt" matches "TXT", and one not in the table gives 0.
  for (const auto& k : kKinds) {
    if (ext == k.ext) return k.message;
  }
  return 0;
}

// "Caption (%s),%s" filled with pattern: the caption/pattern pair.
void addPair(std::vector<std::string>* out, int message, const std::string& pattern) {
  Mark m = _stackMark();
  std::string f = text(_msgText(static_cast<std::uint16_t>(message)));
  _stackRelease(m);
  // Without a comma, rfind gives npos and the whole text is the caption; only the first "%s" is
  // filled, so "Text (%s),%s" with "*.txt" gives "Text (*.txt)" then "*.txt".
  std::size_t comma = f.rfind(',');
  std::string caption = f.substr(0, comma);
  if (std::size_t at = caption.find("%s"); at != caption.npos) caption.replace(at, 2, pattern);
  out->push_back(caption);
  out->push_back(pattern);
}

struct Progress {
  int position = 0;
  int total = 0;
  static constexpr bool kUnseen = true;  // the window's, not a page's
};

}  // namespace

int _chooseItem(Str title, Str items, int flags, int initial) noexcept {
  // Any NUL in items makes NUL the separator, and commas then stay inside items.
  bool nul = items.view().find('\0') != std::string_view::npos;
  std::vector<std::string> list = split(items, nul ? '\0' : ',');
  int index = 0;
  // A UI failure is reported like a cancel, as 0, and _STAT is set either way.
  if (_ui().chooseItem(title, list, flags, initial, &index) != kOk) index = 0;
  _sysIntSet(sys::kStat, index);
  return index;
}

std::vector<std::string> _chooseFilters(Str filters) {
  std::vector<std::string> fields = split(filters, ',');
  std::vector<std::string> out;
  // An even count of two or more fields is taken as pairs unchanged, so "html,txt" is read as
  // caption "html" with pattern "txt".
  if (fields.size() >= 2 && fields.size() % 2 == 0) {
    out = fields;
  } else {
    for (const std::string& f : fields) {
      if (f.empty()) continue;
      bool pattern = f.find_first_of("*?") != std::string::npos;
      // "html" becomes "*.html" with extension "HTML"; "*_index.txt" stays itself with extension
      // "TXT".
      std::string p = pattern ? f : "*." + f;
      std::size_t dot = p.rfind('.');
      std::string ext = dot == p.npos ? std::string() : p.substr(dot + 1);
      for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      int message = ext.find_first_of("*?") == ext.npos ? kindMessage(ext) : 0;
      if (message) {
        addPair(&out, message, p);
      } else {
        // With no kind, "html" gives "HTML Files (*.html)" and "*.htm?" gives "*.htm? (*.htm?)".
        out.push_back((pattern || ext.empty() ? p : ext + " Files") + " (" + p + ")");
        out.push_back(p);
      }
    }
  }
  // Both branches end with the all-files pair.
  addPair(&out, kMsgAllFiles, "*.*");
  return out;
}

Code _chooseFile(bool save, Str t, Str initial, Str filters, int flags,
                 std::vector<std::string>* names) noexcept {
  // Saved before the dialog so flag 128 can go back to it afterwards.
  const std::string folder = pathtext::cwd();
  names->clear();
  Code rc = _ui().chooseFile(save, Str::of(title(t)), initial, _chooseFilters(filters),
                             flags & (kSeveral | kRestoreFolder | kChooseKeepExisting), names);
  // The folder is restored whatever the dialog returned, and failing to enter it overrides even a
  // success.
  if ((flags & kRestoreFolder) && !_rtEnterFolder(folder)) {
    return _errorDetail(kErrFileNotFound, Str::of(folder));
  }
  // Without flag 32 only the first name is kept.
  if (rc == kOk && !(flags & kSeveral) && names->size() > 1) names->resize(1);
  return rc;
}

std::string _chooseFolderStart(Str initial) {
  std::string p = initial.empty() ? std::string() : pathtext::absolute(initial.view());
  while (!p.empty()) {
    Mark m = _stackMark();
    bool exists = _pathExists(Str::of(p)) == kOk && p.find_first_of("*?") == p.npos;
    _stackRelease(m);
    if (exists) return p;
    std::size_t slash = p.find_last_of('/');
    if (slash == p.npos || p == "/") break;
    // Drops the last segment: "/a/b" becomes "/a", "/a" becomes "/"; after "/" the current folder
    // is used.
    p.resize(slash == 0 ? 1 : slash);
  }
  return pathtext::cwd();
}

Str _chooseFolder(Str initial, Str t) noexcept {
  std::string path;
  if (_ui().chooseFolder(Str::of(_chooseFolderStart(initial)), Str::of(title(t)), &path) != kOk) {
    path.clear();
  }
  return _stackReturn(_stackMark(), Str::of(path));
}

Str _chooseColour(Str from) noexcept {
  std::string colour;
  if (_ui().chooseColour(from, &colour) != kOk) colour.clear();
  // The colour comes back in lower case.
  for (char& c : colour) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return _stackReturn(_stackMark(), Str::of(colour));
}

Str _chooseFont() noexcept {
  std::string face;
  if (_ui().chooseFont(&face) != kOk) face.clear();
  return _stackReturn(_stackMark(), Str::of(face));
}

Code _progressShow(Str text) noexcept {
  Code rc = _ui().progressShow(text);
  // A cancel is also recorded in the context, so later work can see it.
  if (rc == kErrCanceled) _ctx().cancel = true;
  return rc;
}

void _progressTotal(int steps) noexcept {
  Progress& p = _ctxState<Progress>();
  // A negative total is kept as 0, and the position restarts.
  p.total = steps > 0 ? steps : 0;
  p.position = 0;
}

void _progressStep(int amount) noexcept {
  Progress& p = _ctxState<Progress>();
  // Zero or a negative amount counts as one step.
  p.position += amount > 0 ? amount : 1;
  _ui().progressSet(p.position, p.total);
}

void _progressClose() noexcept {
  _ctxState<Progress>() = Progress{};
  _ui().progressClose();
}

}  // namespace wl
