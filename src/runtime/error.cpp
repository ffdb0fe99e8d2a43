/*
 * Keeps the calling context's first serious error and the detail text that explains it.
 * _errorRecord stores a code and source only while none is held, and (0, 0) clears both.
 * _errorDetail writes the error table's detail entry, which freezes once it ends in NUL.
 */
#include "runtime/error.h"

#include "runtime/context.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace wl {

bool _traceTest(int level, int mask) noexcept {
  int t = _sysInt(sys::kTrace);
  if (t == 0) return false;
  // A level of 120 or above passes on the error bit alone. Otherwise that bit is masked out before
  // the rest of _TRACE is compared with mask.
  if (level >= 120 && (t & trace::kErrors)) return true;
  return ((t & ~trace::kErrors) & mask) != 0;
}

PassedCode _errorRecord(Code code, std::uint32_t source) noexcept {
  Context& c = _ctx();
  if (code == 0 && source == 0) {
    c.firstErrorCode = 0;
    c.firstErrorSource = 0;
    return 0;
  }
  // Codes 120 to 127 and warnings other than 119 never become the first error. A source already
  // held is kept.
  if (c.firstErrorCode == 0 && (code >= 128 || code == 119)) {
    c.firstErrorCode = code;
    if (c.firstErrorSource == 0) c.firstErrorSource = source;
  }
  return code;
}

Code _errorFirstCode() noexcept { return _ctx().firstErrorCode; }
std::uint32_t _errorFirstSource() noexcept { return _ctx().firstErrorSource; }

Str _errorDetailText() noexcept { return _tabGet(tab::kErr, tab::kErrDetail); }

PassedCode _errorDetail(Code code, Str text, bool append) noexcept {
  if (text.isError()) return code;
  Str cur = _errorDetailText();
  if (!cur.empty() && cur[cur.size() - 1] == 0) return code;  // frozen
  if (append && !cur.empty() &&
      std::size_t{cur.size()} + 2 + text.size() < kDetailLimit) {
    StackScope sc;
    Str joined = _strConcat(_strConcat(cur, "\r\n"_s), text);
    // The detail only explains the code; when it cannot be stored the code still stands.
    (void)_tabSet(tab::kErr, tab::kErrDetail, joined);
    return code;
  }
  (void)_tabSet(tab::kErr, tab::kErrDetail, text.take(kDetailLimit - 1));  // as above
  return code;
}

void _errorDetailClear() noexcept {
  (void)_tabSet(tab::kErr, tab::kErrDetail, Str());  // an empty text always fits
}

}  // namespace wl
