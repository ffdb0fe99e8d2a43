/*
 * Renders text into one stack entry from a format and arguments, in three forms: bracketed words
 * that each take the next argument, numbered [$k] fields filled from NUL-separated values, and
 * printf-style directives with flags, width, precision and length modifiers. Every form writes
 * through Out, which reserves stack room up front and keeps counting past it. In finish, Out turns
 * an argument error, an over-limit length or a lack of room into an error Str. Arguments are read
 * through a take cursor, so a missing argument reads as number 0 or empty text. _numToText renders
 * a fixed-point integer without trailing fraction zeros, and _intToText covers the zero it leaves
 * empty.
 */
#include "runtime/format.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/error.h"
#include "runtime/stack.h"

namespace wl {
namespace {

// Builds one stack entry in place. Unlike StackWriter it keeps counting
// after the reserved room is full, so a result over max is told apart
// (146) from a stack that is merely full (145).
class Out {
 public:
  // The room is the smallest of free stack space, max and kMaxText, and it is reserved at
  // construction.
  explicit Out(std::size_t max) : max_(max) {
    std::size_t space = _stackSpace();
    cap_ = space < max ? space : max;
    if (cap_ > kMaxText) cap_ = kMaxText;
    buf_ = _stackAllocPtr(cap_);
  }
  void put(const char* p, std::size_t n) {
    // Once the length is past max nothing more is counted, since the result is already too long.
    if (len_ > max_) return;
    // Bytes beyond cap are counted but not copied. With max 100 and 40 bytes of room, writing 60
    // bytes ends as kErrMemory, while writing 120 ends as kErrTooLong.
    if (buf_ && len_ + n <= cap_ && n) std::memcpy(buf_ + len_, p, n);
    len_ += n;
  }
  void put(std::string_view v) { put(v.data(), v.size()); }
  void put(char c) { put(&c, 1); }
  void fill(char c, std::size_t n) {
    // Stops as soon as the length passes max, so a huge fill ends early instead of running its
    // full count.
    for (; n > 0 && len_ <= max_; --n) put(c);
  }
  void fail(Code code) {
    // Only the first failure is kept.
    if (!code_) code_ = code;
  }
  bool failed() const { return code_ != 0 || len_ > max_; }
  Str finish() {
    // The checks run in order: an argument error first, then too long, then lack of room.
    if (code_) return Str::error(code_);
    if (len_ > max_ || len_ > kMaxText) return Str::error(kErrTooLong);
    if (!buf_ || len_ > cap_) return Str::error(kErrMemory);
    _stackShrinkTop(static_cast<std::uint16_t>(len_));
    return Str(buf_, static_cast<std::uint16_t>(len_));
  }

 private:
  char* buf_ = nullptr;
  std::size_t max_, cap_ = 0, len_ = 0;
  Code code_ = 0;
};

using Kind = FmtArg::Kind;

// Decimal digits of v into the end of buf; returns the first digit.
char* digits(std::uint64_t v, char* end, unsigned base = 10, bool upperHex = false) {
  const char* set = upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
  // Fills backwards from end, and the do-while writes "0" for zero; 255 in base 16 gives "ff".
  // Callers' buffers must hold the 22 octal digits of a 64-bit value.
  char* p = end;
  do {
    *--p = set[v % base];
    v /= base;
  } while (v);
  return p;
}

void putSigned(Out& out, std::int64_t v) {
  char buf[24];
  char* end = buf + sizeof buf;
  // Negating in unsigned arithmetic gives the right magnitude even for INT64_MIN.
  std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char* p = digits(mag, end);
  if (v < 0) *--p = '-';
  out.put(p, static_cast<std::size_t>(end - p));
}

bool isNumber(Kind k) {
  return k != Kind::Text && k != Kind::CText;
}

std::int64_t asInt(const FmtArg* a) {
  // A missing or text argument reads as 0.
  if (!a || !isNumber(a->kind)) return 0;
  if (a->kind == Kind::F64) {
    double f = a->f;
    // NaN reads as 0, and values beyond about ±9.2e18 clamp to the int64 limits before the cast,
    // which would otherwise be out of range.
    if (!(f == f)) return 0;
    if (f >= 9.2e18) return INT64_MAX;
    if (f <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(f);
  }
  return a->i;
}

// The text of a text argument; a null C text is error 163. A C text is
// taken whole (not cut to 16 bits), so an overlong one fails with 146.
std::string_view asText(const FmtArg* a, Code* code) {
  *code = 0;
  if (!a) return {};
  if (a->kind == Kind::Text) {
    *code = a->text.code();
    return a->text.view();
  }
  if (a->kind == Kind::CText) {
    if (!a->ctext) *code = kErrBadInput;
    return a->ctext ? std::string_view(a->ctext) : std::string_view();
  }
  return {};
}

}  // namespace

// format -> { text | "[" word "]" }; a known word takes the next argument.
Str _fmtBrackets(Str format, std::initializer_list<FmtArg> args) noexcept {
  if (format.isError()) return format;
  StackScope sc;
  Out out(kMaxText);
  const FmtArg* next = args.begin();
  auto take = [&]() -> const FmtArg* { return next != args.end() ? next++ : nullptr; };
  const std::string_view f = format.view();
  std::size_t i = 0;
  while (i < f.size()) {
    std::size_t open = f.find('[', i);
    // An unclosed '[' ends scanning, and the rest is copied as text after the loop.
    if (open == f.npos) break;
    std::size_t close = f.find(']', open + 1);
    if (close == f.npos) break;
    out.put(f.substr(i, open - i));
    std::string_view word = f.substr(open + 1, close - open - 1);
    i = close + 1;
    // These words print a number argument as signed decimal and anything else as text. An error in
    // that text ends formatting.
    if (word == "$" || word == "%s" || word == "%p") {
      const FmtArg* a = take();
      if (a && isNumber(a->kind)) {
        putSigned(out, asInt(a));
      } else {
        Code code;
        std::string_view t = asText(a, &code);
        if (code) return sc.ret(Str::error(code));
        out.put(t);
      }
    } else if (word == "%c") {
      // Each of these narrows to a C width and then prints in decimal: %c keeps 8 bits, %x keeps
      // 16 unsigned bits so 70000 prints as 4464, and %i keeps 32 signed bits.
      putSigned(out, static_cast<std::uint8_t>(asInt(take())));
    } else if (word == "%x") {
      putSigned(out, static_cast<std::uint16_t>(asInt(take())));
    } else if (word == "%i") {
      putSigned(out, static_cast<std::int32_t>(asInt(take())));
    } else if (word == "%n") {
      putSigned(out, asInt(take()));
    } else {
      // An unknown word is copied with its brackets and takes no argument.
      out.put(f.substr(open, close + 1 - open));
    }
  }
  out.put(f.substr(i));
  return sc.ret(out.finish());
}

// Each [$k] is filled once; inserted values are never scanned again.
Str _fmtFields(Str text, Str values) noexcept {
  if (text.isError()) return text;
  if (values.isError()) return values;
  Mark m = _stackMark();
  // Fields of values, split plainly on NUL.
  std::size_t fieldCount = 0;
  // Empty values give no fields; otherwise the field count is the NUL count plus one, so "x", NUL,
  // "y" has two.
  if (!values.empty()) {
    fieldCount = 1;
    for (unsigned char c : values.view()) fieldCount += c == 0;
  }
  auto field = [&](std::size_t k) -> std::string_view {
    std::string_view v = values.view();
    // Walks past k - 1 NULs, which exist only for k up to fieldCount.
    for (std::size_t i = 1; i < k; ++i) v.remove_prefix(v.find('\0') + 1);
    return v.substr(0, v.find('\0'));
  };
  Out out(kMaxText);
  const std::string_view t = text.view();
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t at = t.find("[$", i);
    if (at == t.npos) break;
    std::size_t j = at + 2;
    std::size_t k = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9' && k < 100000) k = k * 10 + (t[j++] - '0');
    // A canonical field has at least one digit, no leading zero, and ']' right after the digits.
    bool canonical = j > at + 2 && t[at + 2] != '0' && j < t.size() && t[j] == ']';
    // With two values, [$2] gives the second, [$5] gives nothing because it is below 64, and [$70]
    // or [$02] is kept. When kept, "[$" is copied and scanning resumes after it, so the digits
    // follow as plain text.
    if (canonical && (k <= fieldCount || k < 64)) {
      out.put(t.substr(i, at - i));
      if (k <= fieldCount) out.put(field(k));
      i = j + 1;
    } else {
      out.put(t.substr(i, at + 2 - i));
      i = at + 2;
    }
  }
  out.put(t.substr(i));
  return _stackReturn(m, out.finish());
}

namespace {

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  std::size_t width = 0;
  long precision = -1;
  int lenMod = 0;  // -2 hh, -1 h, 0 none, 1 l or longer
};

constexpr std::size_t kMaxWidth = 70000;  // wider than any text can be

void pad(Out& out, const Spec& s, std::size_t len, bool before) {
  // Spaces go before the body when right-aligned and after it when the left flag is set; width 5
  // with a 2-byte body gives 3 spaces.
  if (s.width > len && s.left != before) out.fill(' ', s.width - len);
}

void putPadded(Out& out, const Spec& s, std::string_view body) {
  pad(out, s, body.size(), true);
  out.put(body);
  pad(out, s, body.size(), false);
}

// A number: sign/prefix, zeros to precision or width, digits.
void putNumber(Out& out, const Spec& s, std::string_view prefix, std::string_view digitsText,
               std::size_t minDigits) {
  std::size_t zeros = minDigits > digitsText.size() ? minDigits - digitsText.size() : 0;
  std::size_t len = prefix.size() + zeros + digitsText.size();
  // The zero flag widens the zeros to fill the width between prefix and digits, so -42 with "%05d"
  // gives "-0042". Left alignment disables this.
  if (s.zero && !s.left && s.width > len) {
    zeros += s.width - len;
    len = s.width;
  }
  pad(out, s, len, true);
  out.put(prefix);
  out.fill('0', zeros);
  out.put(digitsText);
  pad(out, s, len, false);
}

void putInteger(Out& out, Spec s, char conv, const FmtArg* a) {
  char buf[32];
  char* end = buf + sizeof buf;
  std::int64_t v = asInt(a);
  Kind k = a ? a->kind : Kind::I32;
  // A precision turns the zero flag off, as in C.
  if (s.precision >= 0) s.zero = false;
  const char* prefix = "";
  char signBuf[2] = {0, 0};
  std::uint64_t mag;
  unsigned base = 10;
  if (conv == 'd' || conv == 'i') {
    // hh and h narrow a signed value first, so 300 with hh prints 44.
    if (s.lenMod == -2) v = static_cast<signed char>(v);
    if (s.lenMod == -1) v = static_cast<short>(v);
    mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    if (v < 0)
      signBuf[0] = '-';
    else if (s.plus)
      signBuf[0] = '+';
    else if (s.space)
      signBuf[0] = ' ';
    prefix = signBuf;
  } else {
    // Unsigned conversions see a narrow argument in its C width.
    mag = static_cast<std::uint64_t>(v);
    // Unless the argument is 64-bit or l is given, the value is cut to 32 bits, so -1 with %x
    // prints ffffffff.
    if (k != Kind::I64 && k != Kind::U64 && s.lenMod < 1) mag = static_cast<std::uint32_t>(v);
    if (s.lenMod == -2) mag = static_cast<std::uint8_t>(mag);
    if (s.lenMod == -1) mag = static_cast<std::uint16_t>(mag);
    if (conv == 'x' || conv == 'X') base = 16;
    if (conv == 'o') base = 8;
    // The 0x prefix is given only for a nonzero value.
    if (s.alt && mag != 0 && base == 16) prefix = conv == 'x' ? "0x" : "0X";
  }
  std::string_view text;
  // Zero with precision 0 prints no digits, only padding.
  if (!(mag == 0 && s.precision == 0)) {
    char* p = digits(mag, end, base, conv == 'X');
    // The alternate octal form adds a leading 0 unless one is already there, so 8 prints as "010".
    if (s.alt && base == 8 && *p != '0') *--p = '0';
    text = std::string_view(p, static_cast<std::size_t>(end - p));
  }
  putNumber(out, s, prefix, text, s.precision < 0 ? 0 : static_cast<std::size_t>(s.precision));
}

void putFloat(Out& out, Spec s, char conv, const FmtArg* a) {
  double v = 0;
  if (a && a->kind == Kind::F64)
    v = a->f;
  else if (a && a->kind == Kind::U64)
    v = static_cast<double>(static_cast<std::uint64_t>(a->i));
  else if (a && isNumber(a->kind))
    v = static_cast<double>(a->i);
  const bool upperCase = conv == 'F' || conv == 'E' || conv == 'G';
  const char lowerConv = static_cast<char>(upperCase ? conv - 'A' + 'a' : conv);
  char signBuf[2] = {0, 0};
  // signbit makes -0.0 keep its minus sign.
  if (std::signbit(v))
    signBuf[0] = '-';
  else if (s.plus)
    signBuf[0] = '+';
  else if (s.space)
    signBuf[0] = ' ';
  double mag = std::fabs(v);
  // A double has at most 1074 fraction digits; later ones are zeros and
  // are added as a count rather than converted.
  constexpr long kExactDigits = 1100;
  // 1500 bytes hold 1100 fraction digits plus the at most 309 integer digits of a finite double
  // and the point.
  char buf[1500];
  std::string_view mantissa, exponent;
  std::size_t extraZeros = 0;
  if (std::isnan(mag) || std::isinf(mag)) {
    mantissa = std::isnan(mag) ? (upperCase ? "NAN" : "nan") : (upperCase ? "INF" : "inf");
    // NaN and infinity are never zero padded.
    s.zero = false;
  } else {
    // The default precision is 6, and %g with precision 0 uses 1.
    long prec = s.precision < 0 ? 6 : s.precision;
    if (lowerConv == 'g' && prec == 0) prec = 1;
    // Above 1100 digits, f and e add the remainder as zeros after the mantissa, while g is only
    // capped: "%.1200f" converts 1100 digits and appends 100 zeros.
    if (prec > kExactDigits) {
      if (lowerConv != 'g') extraZeros = static_cast<std::size_t>(prec - kExactDigits);
      prec = kExactDigits;
    }
    std::chars_format fmt = lowerConv == 'e'   ? std::chars_format::scientific
                            : lowerConv == 'g' ? std::chars_format::general
                                               : std::chars_format::fixed;
    auto r = std::to_chars(buf, buf + sizeof buf, mag, fmt, static_cast<int>(prec));
    // A conversion that doesn't fit buf fails the whole result as too long.
    if (r.ec != std::errc()) return out.fail(kErrTooLong);
    std::string_view all(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = all.find('e');
    // Upper-case conversions also upper-case the exponent mark.
    if (e != all.npos && upperCase) buf[e] = 'E';
    mantissa = all.substr(0, e);
    if (e != all.npos) exponent = all.substr(e);
  }
  const std::string_view sign(signBuf);
  std::size_t len = sign.size() + mantissa.size() + extraZeros + exponent.size();
  std::size_t zeros = 0;
  // Zero padding goes between sign and digits: -3.5 with "%08.2f" gives "-0003.50".
  if (s.zero && !s.left && s.width > len) zeros = s.width - len;
  pad(out, s, len + zeros, true);
  out.put(sign);
  out.fill('0', zeros);
  out.put(mantissa);
  out.fill('0', extraZeros);
  out.put(exponent);
  pad(out, s, len + zeros, false);
}

}  // namespace

// directive -> "%" flags* width? ("." precision?)? length* conversion
Str _fmtPrintf(std::uint16_t limit, Str format, std::initializer_list<FmtArg> args) noexcept {
  if (format.isError()) return format;
  Mark m = _stackMark();
  Out out(limit);
  const FmtArg* next = args.begin();
  auto take = [&]() -> const FmtArg* { return next != args.end() ? next++ : nullptr; };
  const std::string_view f = format.view();
  std::size_t i = 0;
  // Scanning stops as soon as the output has failed.
  while (i < f.size() && !out.failed()) {
    std::size_t pct = f.find('%', i);
    if (pct == f.npos) pct = f.size();
    out.put(f.substr(i, pct - i));
    // Reached either with no '%' left, where nothing more is copied, or with '%' as the final
    // byte.
    if (pct + 1 >= f.size()) {
      out.put(f.substr(pct));  // a lone trailing "%" stays as it is
      break;
    }
    std::size_t j = pct + 1;
    Spec s;
    for (; j < f.size(); ++j) {
      char c = f[j];
      if (c == '-')
        s.left = true;
      else if (c == '+')
        s.plus = true;
      else if (c == ' ')
        s.space = true;
      else if (c == '#')
        s.alt = true;
      else if (c == '0')
        s.zero = true;
      else
        break;
    }
    // A '*' width takes the next argument. A negative one means left alignment, and the width caps
    // at kMaxWidth.
    if (j < f.size() && f[j] == '*') {
      std::int64_t w = asInt(take());
      if (w < 0) {
        s.left = true;
        w = -w;
      }
      s.width = static_cast<std::size_t>(w < static_cast<std::int64_t>(kMaxWidth) ? w : kMaxWidth);
      ++j;
    } else {
      // Digits stop adding once the width reaches kMaxWidth, which keeps it bounded.
      for (; j < f.size() && f[j] >= '0' && f[j] <= '9'; ++j)
        if (s.width < kMaxWidth) s.width = s.width * 10 + static_cast<std::size_t>(f[j] - '0');
    }
    if (j < f.size() && f[j] == '.') {
      ++j;
      s.precision = 0;
      if (j < f.size() && f[j] == '*') {
        std::int64_t p = asInt(take());
        // A negative '*' precision means no precision, and large ones cap at kMaxWidth.
        s.precision = p < 0 ? -1 : p > static_cast<std::int64_t>(kMaxWidth) ? kMaxWidth : p;
        ++j;
      } else {
        for (; j < f.size() && f[j] >= '0' && f[j] <= '9'; ++j)
          if (s.precision < static_cast<long>(kMaxWidth))
            s.precision = s.precision * 10 + (f[j] - '0');
      }
    }
    for (; j < f.size(); ++j) {
      char c = f[j];
      // One h gives h and two give hh, while a third h goes back to h. Every longer modifier means
      // 64 bits.
      if (c == 'h')
        s.lenMod = s.lenMod == -1 ? -2 : -1;
      else if (c == 'l' || c == 'L' || c == 'q' || c == 'j' || c == 'z' || c == 't')
        s.lenMod = 1;
      else
        break;
    }
    if (j >= f.size()) {
      out.put(f.substr(pct));  // an unfinished directive is copied
      break;
    }
    const char conv = f[j];
    i = j + 1;
    switch (conv) {
      case '%':
        out.put('%');
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        putInteger(out, s, conv, take());
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        putFloat(out, s, conv, take());
        break;
      case 'c': {
        // A missing or empty argument gives no byte at all.
        const FmtArg* a = take();
        // A number gives its low byte, text gives its first byte, and empty text gives nothing.
        char c = 0;
        std::string_view text;
        Code code;
        if (a && isNumber(a->kind)) {
          c = static_cast<char>(asInt(a));
          text = std::string_view(&c, 1);
        } else {
          text = asText(a, &code).substr(0, 1);
          if (code) out.fail(code);
        }
        putPadded(out, s, text);
        break;
      }
      case 's': {
        const FmtArg* a = take();
        char buf[24];
        std::string_view text;
        if (a && isNumber(a->kind)) {
          char* end = buf + sizeof buf;
          std::int64_t v = asInt(a);
          char* p = digits(
              v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v), end);
          if (v < 0) *--p = '-';
          text = std::string_view(p, static_cast<std::size_t>(end - p));
        } else {
          Code code;
          text = asText(a, &code);
          if (code) out.fail(code);
        }
        // The precision cuts number text as well, so "%.2s" of 12345 gives "12".
        if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < text.size())
          text = text.substr(0, static_cast<std::size_t>(s.precision));
        putPadded(out, s, text);
        break;
      }
      case 'n':
        take();  // never writes through an argument
        break;
      default:
        out.put(f.substr(pct, i - pct));  // unknown directives are copied as they stand
        break;
    }
  }
  Str r = out.finish();
  // A too-long result is also recorded against the format-strings source before it is returned.
  if (r.isError() && r.code() == kErrTooLong) _errorRecord(kErrTooLong, src::kFormatStrings);
  return _stackReturn(m, r);
}

Str _numToText(std::int64_t v, int decimals) noexcept {
  StackScope sc;
  // Zero gives empty text; _intToText supplies "0" for that case.
  if (v == 0) return sc.ret(Str());
  const std::size_t d = decimals < 0 ? 0 : static_cast<std::size_t>(decimals);
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = digits(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v), end);
  const std::string_view dig(p, static_cast<std::size_t>(end - p));
  // The number is zeros(d - |dig|) + dig with the last d digits as fraction.
  const std::size_t lead = d > dig.size() ? d - dig.size() : 0;
  const std::size_t intLen = dig.size() > d ? dig.size() - d : 0;
  std::string_view fracDigits = dig.substr(intLen);
  while (!fracDigits.empty() && fracDigits.back() == '0') fracDigits.remove_suffix(1);
  const bool hasFrac = !fracDigits.empty();
  // For ".005" this is 0 + 0 + 1 + 2 + 1 = 4 bytes.
  const std::size_t len = (v < 0) + intLen + (hasFrac ? 1 + lead + fracDigits.size() : 0);
  if (len > kMaxText) return sc.ret(Str::error(kErrTooLong));
  Str r = _stackAllocStr(len);
  if (r.isError()) return sc.ret(r);
  char* w = const_cast<char*>(r.data());
  if (v < 0) *w++ = '-';
  std::memcpy(w, dig.data(), intLen);
  w += intLen;
  if (hasFrac) {
    *w++ = '.';
    std::memset(w, '0', lead);
    std::memcpy(w + lead, fracDigits.data(), fracDigits.size());
  }
  return sc.ret(r);
}

Str _intToText(std::int64_t v) noexcept {
  // Zero is handled here because _numToText returns empty text for it.
  if (v == 0) {
    Mark m = _stackMark();
    return _stackReturn(m, "0"_s);
  }
  return _numToText(v, 0);
}

}  // namespace wl
