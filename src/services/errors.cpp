/*
 * Turns error codes into names and user-facing texts, using the message table and falling back to
 * English. It also shows errors in message boxes, filters them by report class, maps failed child
 * starts and system calls to codes, and handles failed assertions. Each layer builds on the one
 * below: _errorShow calls _errorText, which calls _errorShortText, which uses _errorName. A code
 * of -1 stands for the first recorded error. Results are either views of the table or strings
 * pushed on the string stack.
 */
#include "services/errors.h"

#include <cerrno>
#include <string>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/msgtable.h"
#include "services/ui.h"

namespace wl {
namespace {

constexpr Str kUndefined = "Undefined"_s;

// -1 stands for the first error's code while one is held.
[[nodiscard]] Code resolve(int code) {
  // With no first error held, -1 passes through unchanged and later reads as an undefined code.
  if (code == -1 && _errorFirstCode()) return _errorFirstCode();
  return static_cast<Code>(code);
}

Str englishName(Code code) {
  // Field 1 of the names list belongs to code 122, so code 164 reads field 43.
  Str n = code >= 122 ? _listField(_errorNamesEnglish(), ',', code - 121) : Str();
  return n.empty() ? kUndefined : n;
}

// The detail text as shown: a freezing NUL at its end is not part of it.
Str shownDetail() {
  Str d = _errorDetailText();
  return !d.empty() && d[d.size() - 1] == 0 ? d.take(d.size() - 1u) : d;
}

}  // namespace

Str _errorName(Code code) noexcept {
  if (code < 122) return kUndefined;
  // The current language comes first; an empty field falls back to English, then to "Undefined".
  Str n = _listField(_msgText(msg::kErrorNames), ',', code - 121);
  return n.empty() ? englishName(code) : n;
}

Str _errorShortText(int code) noexcept {
  Code c = resolve(code);
  // 0 and 120 both give the completion message.
  if (c == 0 || c == 120) return _msgText(msg::kCompleted);
  if (c < 120) {
    Mark m = _stackMark();
    // For codes 1 to 119, the warning prefix is joined to field c of the warnings message; an
    // empty field leaves only the prefix.
    Str t = _strConcat(_strConcat(_msgText(msg::kWarning), ":"_s), _msgField(msg::kWarnings, c));
    return _stackReturn(m, t);
  }
  // For these two codes, a held detail text replaces the name.
  if (c == kErrQuiet || c == kErrBadUserData) {
    Str d = shownDetail();
    if (!d.empty()) return d;
  }
  return _errorName(c);
}

Str _errorText(int code) noexcept {
  Code c = resolve(code);
  StackScope sc;
  Str shortText = _errorShortText(code);
  // Codes up to 122 and kErrBadUserData are returned as the short text alone, without the error
  // prefix, source or detail.
  if (c <= 122 || c == kErrBadUserData) return sc.ret(shortText);
  std::string out;
  Str prefix = _msgText(msg::kError);
  if (prefix.ok()) {
    out = prefix.str() + " " + shortText.str();
  } else {
    out = "Error #" + std::to_string(c) + "." +
          (shortText.empty() ? shownDetail().str() : shortText.str());
  }
  // A source of 0 means none. A source past the list, or of 65536 and above, is shown by its
  // number, as in "(2102)".
  if (std::uint32_t src = _errorFirstSource()) {
    Str name =
        src < 65536 ? _listField(_strMake(kErrorSources), ',', static_cast<int>(src)) : Str();
    out += "(" + (name.empty() ? std::to_string(src) : name.str()) + ")";
  }
  Str detail = shownDetail();
  if (!detail.empty()) out += ": " + detail.str();
  return sc.ret(_strPush(out.size() > kMaxText ? out.substr(0, kMaxText) : out));
}

void _errorShow(int code) noexcept {
  Code c = resolve(code);
  Mark m = _stackMark();
  Str text = _errorText(code);
  // If building the text failed, the English name is shown instead.
  if (text.isError()) text = englishName(c);
  // Codes of 128 and above get the fatal caption and the error box, and are also logged.
  bool serious = c >= 128;
  _msgBox(text, _msgText(serious ? msg::kFatalCaption : msg::kInfoCaption),
          serious ? box::kError : box::kWarning);
  if (serious) (void)_logLine(text);  // the box has shown it already
  // The detail is cleared so that the next error does not carry this one's text.
  _errorDetailClear();
  _stackRelease(m);
}

Code _errorReport(Code code, int cls) noexcept {
  bool show;
  switch (cls) {
    case 0:
      show = code >= 119 && code != 122;
      break;
    case 1:
      show = code > 128;
      break;
    case 2:
      show = code != 122;
      break;
    case 3:
      show = code == 119 || code == 120 || code >= 129;
      break;
    default:
      show = true;
  }
  if (show) _errorShow(code);
  // kErrQuiet is returned as 0 whether or not it was shown; every other code is returned as given.
  return code == kErrQuiet ? Code{0} : code;
}

Code _sysErrorCode(int errnum) noexcept {
  static const struct {
    int err;
    Code mapped;
  } kMap[] = {{ENOENT, 2102}, {E2BIG, 2100}, {ENOEXEC, 2103}, {ENOMEM, 2104}, {EINVAL, 2101}};
  // kErrChildStart doubles as the mark for an unmapped errno; only then is "SysError #n" put in
  // the detail text.
  Code mapped = kErrChildStart;
  for (const auto& m : kMap) {
    if (m.err == errnum) mapped = m.mapped;
  }
  if (mapped == kErrChildStart) {
    Mark m = _stackMark();
    _errorDetail(0, _strPush("SysError #" + std::to_string(errnum)), true);
    _stackRelease(m);
  }
  // The child-start code is recorded as the first error, and the mapped code as its source.
  _errorRecord(kErrChildStart, mapped);
  return mapped;
}

Code _errorSysCall(int number) noexcept {
  Mark m = _stackMark();
  _errorDetail(0, _strPush("System Error: " + std::to_string(number)));
  return _stackReturnCode(m, kErrSysCall);
}

void _assertFail(const char* text) noexcept {
  Mark m = _stackMark();
  Str t = _strMake(text);
  // The log line starts with the assertion mark, and the same mark is used as the box caption.
  _logWrite("assertions.log"_s, _strConcat(_strMake(kAssertMark), t));
  _ui().messageBox(t, _strMake(kAssertMark), box::kError, false);
  _stackRelease(m);
}

Code _assertCheck(bool condition, const char* text) noexcept {
  if (condition) return kOk;
  _assertFail(text);
  // The runtime records the failure and supplies the returned code.
  return _rtAssertRecord(text);
}

}  // namespace wl
