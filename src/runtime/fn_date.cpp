// Dates and times: FN$DATE, TIME$, and the readers FN#VALN shares.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn_internal.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/sysbits.h"
#include "runtime/vars.h"

namespace wl::fnlib {
namespace {

// A whole number of at most 9 digits; -1 when s is empty or holds anything else.
long digits(std::string_view s) {
  if (s.empty() || s.size() > 9) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Expands a two-digit year by _BYEAR and _BKYEAR; negative values, such as the -1 from digits, and
// years of 100 or more pass through unchanged. With _BYEAR 2000 and _BKYEAR 50, 30 becomes 2030
// and 70 becomes 1970.
int century(long y) {
  if (y < 0 || y >= 100) return static_cast<int>(y);
  int byear = _sysInt(sys::kByear), bk = _sysInt(sys::kBkyear);
  return static_cast<int>(y < bk ? y + byear : y + byear - 100);
}

// Negative parts, such as the -1 of an unreadable field, and parts above 99999 become 0, which
// Ymd::valid treats as missing.
int clampPart(long v) { return v < 0 ? 0 : v > 99999 ? 0 : static_cast<int>(v); }

// The date order of _LANG (month-day-year first when both bits are set).
int langOrder() { return _sysInt(sys::kLang) & (kOrderMdy | kOrderYmd); }

// The mode 0 form, zero-padded: year 7, month 3, day 9 gives 00070309.
Str ymdText(const Ymd& d) {
  return _fmtPrintf(16, "%04d%02d%02d"_s, {d.y, d.m, d.d});
}

// Month names (field 3) and the long and short templates (fields 4 and 5)
// of the language texts.
Str langField(int k) { return _listField(_tabGet(tab::kApp, tab::kLangTexts), '\0', k); }

// Renders d for the low seven bits of FN$DATE's mode. Mode 0 gives YYYYMMDD. Modes 1 and 2 give a
// dash-joined date in _LANG order, with a two-digit year for mode 1 and a four-digit year for mode
// 2. Modes 3 and 4 give a month-name form from the language texts. An invalid date gives empty
// text, except in modes 1 and 2, which give blanks of the usual width so columns keep their width.
Str dateText(const Ymd& d, int mode) {
  StackScope sc;
  switch (mode) {
    case 0: return sc.ret(d.valid() ? ymdText(d) : Str());
    case 1:
    case 2: {
      if (!d.valid()) return sc.ret(_strRepeat(" "_s, mode == 1 ? 8 : 10));
      Str yy = mode == 1 ? _fmtPrintf(8, "%02d"_s, {d.y % 100}) : _fmtPrintf(8, "%04d"_s, {d.y});
      Str dd = _fmtPrintf(8, "%02d"_s, {d.d}), mm = _fmtPrintf(8, "%02d"_s, {d.m});
      int order = langOrder();
      Str r = (order & kOrderMdy)   ? _fmtBrackets("[$]-[$]-[$]"_s, {mm, dd, yy})
              : (order & kOrderYmd) ? _fmtBrackets("[$]-[$]-[$]"_s, {yy, mm, dd})
                                    : _fmtBrackets("[$]-[$]-[$]"_s, {dd, mm, yy});
      return sc.ret(r);
    }
    case 3:
    case 4: {
      if (!d.valid()) return sc.ret(Str());
      // Month names are a comma list in field 3, picked by month number; mode 3 keeps only their
      // first three characters.
      Str month = _listField(langField(3), ',', d.m);
      if (mode == 3) month = month.take(3);
      Str templ = langField(mode == 4 ? 4 : 5);
      // Placeholders number the values text built below: $1 the two-digit day, $2 the month name,
      // $3 the four-digit year. The default long form is therefore "<month> <day>, <year>".
      if (templ.empty()) templ = mode == 4 ? "[$2] [$1], [$3]"_s : "[$2] [$3]"_s;
      const Str nul("\0", 1);
      Str values = _strConcat(_strConcat(_fmtPrintf(8, "%02d"_s, {d.d}), nul),
                              _strConcat(_strConcat(month, nul), _fmtPrintf(8, "%04d"_s, {d.y})));
      return sc.ret(_fmtFields(templ, values));
    }
    default: return sc.ret(Str());
  }
}

// Only the milliseconds of the day are kept; the date is dropped.
std::int64_t nowMs() {
  std::uint32_t date, ms;
  now(&date, &ms);
  return ms;
}

constexpr std::int64_t kDayMs = 24 * 3600 * 1000;

// Waits until the time of day target; the event pump runs and the cancel
// flag is polled every 50 ms. A time already past returns at once; a target
// past midnight waits for midnight, so no call waits longer than a day.
[[nodiscard]] Code waitUntil(std::int64_t target) {
  using namespace std::chrono;
  // The wait is measured against the wall clock only once here; the loop then counts it down on
  // the steady clock.
  std::int64_t left = std::clamp<std::int64_t>(target, 0, kDayMs) - nowMs();
  if (left <= 0) return kOk;
  // A steady deadline: the day may roll over while waiting.
  const auto deadline = steady_clock::now() + milliseconds(left);
  while (true) {
    _hostPump();
    // Cancel is seen at most 50 ms late, because the loop checks it after each pump.
    if (_ctx().cancel.load()) return kErrCanceled;
    auto rest = deadline - steady_clock::now();
    if (rest <= steady_clock::duration::zero()) return kOk;
    // Sleeps for the smaller of the remaining time and 50 ms.
    std::this_thread::sleep_for(rest < milliseconds(50) ? rest : milliseconds(50));
  }
}

}  // namespace

// Both results come from one clock reading, so the date and the milliseconds agree, even around
// midnight.
void now(std::uint32_t* date, std::uint32_t* ms) {
  _pourVolatile();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  *date = static_cast<std::uint32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
  *ms = static_cast<std::uint32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 +
                                   ts.tv_nsec / 1000000);
}

// Leading and trailing blanks and tabs are dropped first. A missing or non-digit field becomes a 0
// part, so bad text gives an invalid Ymd rather than an error.
Ymd dateRead(Str text, int order) {
  std::string_view t = text.view();
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  Ymd r;
  std::size_t at = t.find_first_of("-./");
  if (at != std::string_view::npos) {
    // Split at every occurrence of the first separator found.
    char sep = t[at];
    std::string_view f[3];
    std::string_view rest = t;
    for (int i = 0; i < 3; ++i) {
      std::size_t p = rest.find(sep);
      f[i] = rest.substr(0, p);
      // When the separators run out, the later fields stay empty, so "5.12" has no year. Text
      // after a third separator is ignored.
      rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
    }
    // For example, "5.12.26" in day-first order gives a=5, b=12, c=26, and the year 26 then goes
    // through century.
    long a = digits(f[0]), b = digits(f[1]), c = digits(f[2]);
    long y, m, d;
    if (order & kOrderMdy) m = a, d = b, y = c;
    else if (order & kOrderYmd) y = a, m = b, d = c;
    else d = a, m = b, y = c;
    r.y = clampPart(century(y));
    r.m = clampPart(m);
    r.d = clampPart(d);
  } else if (t.size() == 6) {
    // Six characters without separators are read as DDMMYY.
    r.d = clampPart(digits(t.substr(0, 2)));
    r.m = clampPart(digits(t.substr(2, 2)));
    r.y = clampPart(century(digits(t.substr(4, 2))));
  } else {
    // Anything else is read as YYYYMMDD. A shorter text leaves the later parts 0, and the day
    // takes every character from the seventh on. Four-digit years skip the century rule.
    r.y = clampPart(digits(t.substr(0, 4)));
    r.m = clampPart(digits(t.size() >= 6 ? t.substr(4, 2) : std::string_view()));
    r.d = clampPart(digits(t.size() >= 8 ? t.substr(6) : std::string_view()));
  }
  return r;
}

bool timeRead(Str text, std::int64_t* ms) {
  std::string_view t = text.view();
  // Only the first three fraction digits are checked and read, padded on the right, so ".5" adds
  // 500 ms. A trailing dot alone adds 0.
  std::size_t dot = t.find('.');
  std::string_view main = t.substr(0, dot);
  std::int64_t frac = 0;
  if (dot != std::string_view::npos) {
    std::string_view f = t.substr(dot + 1);
    if (digits(f.substr(0, 3)) < 0 && !f.empty()) return false;
    for (std::size_t i = 0; i < 3; ++i) frac = frac * 10 + (i < f.size() ? f[i] - '0' : 0);
  }
  // Seconds default to 0, while hours and minutes start at -1, so text with no colon and a length
  // other than 4 or 6 fails.
  long h = -1, m = -1, s = 0;
  if (main.find(':') != std::string_view::npos) {
    std::size_t c1 = main.find(':'), c2 = main.find(':', c1 + 1);
    h = digits(main.substr(0, c1));
    m = digits(main.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
    if (c2 != std::string_view::npos) s = digits(main.substr(c2 + 1));
  } else if (main.size() == 4 || main.size() == 6) {
    h = digits(main.substr(0, 2));
    m = digits(main.substr(2, 2));
    if (main.size() == 6) s = digits(main.substr(4, 2));
  }
  // No upper bound is checked on any part. For example, "10:20:30.5" gives
  // ((10*60+20)*60+30)*1000+500 = 37230500.
  if (h < 0 || m < 0 || s < 0) return false;
  *ms = ((std::int64_t{h} * 60 + m) * 60 + s) * 1000 + frac;
  return true;
}

Code date(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 2)) return c;
  int mode;
  if (Code c = _fnArgInt(a, 2, &mode, 0)) return c;
  StackScope sc;
  Str text;
  if (Code c = _fnArgTextOf(a, 1, &text)) return sc.retCode(c);
  Ymd d;
  // Empty text means today. When the aux::kNoToday flag is set, d stays invalid instead.
  if (text.empty()) {
    if (!_sysFlag(sys::kAuxStat, aux::kNoToday)) {
      std::uint32_t today, ms;
      now(&today, &ms);
      d = {static_cast<int>(today / 10000), static_cast<int>(today / 100 % 100),
           static_cast<int>(today % 100)};
    }
  } else if ((mode & 128) && _fnArgKind(a, 1) == ArgKind::Text) {
    // Mode bit 128 with a text argument takes the file's date from the host. A failed lookup
    // leaves d invalid.
    HostFileInfo info;
    if (_hostFileInfo(_hostResolve(text), &info) == kOk) {
      d = {static_cast<int>(info.date / 10000), static_cast<int>(info.date / 100 % 100),
           static_cast<int>(info.date % 100)};
    }
  } else {
    // Any other argument, including a number, is read as date text in _LANG order.
    d = dateRead(text, langOrder());
  }
  // Bit 128 is stripped before rendering, so mode 130 renders as mode 2.
  return sc.ret(dateText(d, mode & 127)).code();
}

Code timeOfDay(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 2)) return c;
  int mode;
  if (Code c = _fnArgInt(a, 2, &mode, 0)) return c;
  Mark m = _stackMark();
  std::int64_t ms = 0;
  bool known = true;
  switch (_fnArgKind(a, 1)) {
    case ArgKind::Number: {
      std::int64_t v;
      if (Code c = _fnArgNum(a, 1, &v, 0)) return c;
      // A number argument is unscaled and rounded, and the result is taken as milliseconds of the
      // day.
      ms = _numDivRound(v, _numScale());
      break;
    }
    case ArgKind::Text: {
      Str t;
      if (Code c = _fnArgText(a, 1, &t)) return c;
      if (t.empty()) {
        ms = nowMs();
      } else if (mode & 128) {
        HostFileInfo info;
        known = _hostFileInfo(_hostResolve(t), &info) == kOk;
        ms = info.ms;
      } else if (mode & 8) {
        // Mode bit 8 reads the text as a number of seconds, so "1.5" gives 1500 ms.
        ms = mulDiv(_numParse(t), 1000, _numScale());
      } else {
        known = timeRead(t, &ms);
      }
      break;
    }
    case ArgKind::Empty: ms = nowMs(); break;
  }
  // The argument texts are released here; only ms is needed for the wait and the formatting.
  _stackRelease(m);
  // Bit 64 waits until time ms and returns empty text, or the wait's error code.
  if (mode & 64) {
    if (Code c = waitUntil(ms)) return c;
    return pushText(Str());
  }
  if (!known) return pushText(Str());
  if (ms < 0) ms = 0;
  // Bit 1 adds colons, bit 2 seconds and bit 4 milliseconds, so mode 131 on a file gives
  // "10:20:30". Hours are not wrapped at 24.
  const char* colon = (mode & 1) ? ":" : "";
  Str r = _fmtPrintf(64, "%02lld%s%02lld"_s,
                     {static_cast<long long>(ms / 3600000), colon, static_cast<long long>(ms / 60000 % 60)});
  if (mode & 2) r = _strConcat(r, _fmtPrintf(8, "%s%02d"_s, {colon, static_cast<int>(ms / 1000 % 60)}));
  if (mode & 4) r = _strConcat(r, _fmtPrintf(8, ".%03d"_s, {static_cast<int>(ms % 1000)}));
  return _stackReturn(m, r).code();
}

}  // namespace wl::fnlib
