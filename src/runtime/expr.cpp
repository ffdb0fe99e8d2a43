/*
 * Evaluates expression text. _exprEval removes blanks outside quotes, rewrites _ACCEPT$( and
 * _ACCEPT#( into field readers and checks the parentheses. An Evaluator then parses the text by
 * precedence climbing, as statements separated by ";" or ",". Numbers are 64-bit integers scaled
 * by _numScale, and text values live on the string stack. The last statement's value is left on
 * top of the stack above the caller's mark. A failure from 128 up records its code with source
 * kExpExec, a detail, and the count of semicolons before the failing statement. Names followed by
 * "(" go to the dispatch installed by _exprSetDispatch, else to array elements.
 */
#include "runtime/expr.h"

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr_internal.h"
#include "runtime/fn.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl {
namespace {

// While null, every name followed by "(" is taken as an array element.
std::atomic<const FnDispatch*> g_dispatch{nullptr};
// Where the last top-level failure began, as the number of ";" before it in the
// evaluated text (-1 when unknown): lets a statements file name the line.
// Semicolons before the failing line of the last failed evaluation, or -1.
struct FailState {
  long semis = -1;
  static constexpr bool kUnseen = true;  // read right after the failure it describes
};
// Kept per context, so each thread sees only its own last failure.
long& failSemis() { return _ctxState<FailState>().semis; }

constexpr unsigned char kDivide = 0xF7;  // the percent-off operator byte

// ---- operators ----

enum OpIndex : std::uint8_t {
  kOpNone = 0, kMul, kDiv, kRound, kPercent, kOff, kAdd, kSub, kAssign, kGt, kLt, kEq, kGe, kLe,
  kNe, kAnd, kOr, kAt, kLogAnd, kLogOr, kAtAt
};
// Indexed by OpIndex; higher binds tighter, and kAssign at 0 is lowest. With these values «1+2*3»
// gives 7, and "|" at 5 binds tighter than "*".
constexpr int kPrec[] = {-1, 4, 4, 4, 4, 4, 3, 3, 0, 2, 2, 2, 2, 2, 2, 1, 5, 1, 1, 1, 1};

// "." "$" "#" and letters are not delimiters, so they stay inside a term.
bool isDelimiter(unsigned char c) {
  switch (c) {
    case '*': case '/': case '!': case '%': case kDivide: case '+': case '-': case '(':
    case ';': case ',': case ':': case ')': case '=': case '>': case '<': case '&': case '@':
    case '|':
      return true;
    default:
      return false;
  }
}
bool isSecondOpChar(unsigned char c) {
  return c == '=' || c == '>' || c == '<' || c == '&' || c == '@' || c == '|';
}

// A known second character with an unknown pair gives kOpNone: «+=» is a two-byte operator text
// that the table does not know.
OpIndex lookupOp(unsigned char a, unsigned char b) {
  if (b == 0) {
    switch (a) {
      case '*': return kMul;
      case '/': return kDiv;
      case '!': return kRound;
      case '%': return kPercent;
      case kDivide: return kOff;
      case '+': return kAdd;
      case '-': return kSub;
      case '=': return kAssign;
      case '>': return kGt;
      case '<': return kLt;
      case '&': return kAnd;
      case '|': return kOr;
      case '@': return kAt;
      default: return kOpNone;
    }
  }
  if (a == '=' && b == '=') return kEq;
  if (a == '>' && b == '=') return kGe;
  if (a == '<' && b == '=') return kLe;
  if (a == '<' && b == '>') return kNe;
  if (a == '&' && b == '&') return kLogAnd;
  if (a == '|' && b == '|') return kLogOr;
  if (a == '@' && b == '@') return kAtAt;
  return kOpNone;
}

// Position after the quoted span that starts at i (the whole rest when unclosed).
std::size_t skipQuote(Str s, std::size_t i) {
  const void* q = std::memchr(s.data() + i + 1, s[i], s.size() - i - 1);
  return q ? static_cast<std::size_t>(static_cast<const char*>(q) - s.data()) + 1 : s.size();
}

// Position of the ")" matching the "(" at open, or kNotFound.
std::size_t matchParen(Str s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size();) {
    unsigned char c = s[i];
    if (c == '\'' || c == '"') {
      i = skipQuote(s, i);
      continue;
    }
    if (c == '(') ++depth;
    else if (c == ')' && --depth == 0) return i;
    ++i;
  }
  return kNotFound;
}

// ---- scaled arithmetic (wrapping, never undefined) ----

std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
// a * b / d rounded to nearest, halves away from zero, in 128 bits.
std::int64_t mulDivRound(std::int64_t a, std::int64_t b, std::int64_t d) {
  if (d == 0) return 0;
  __int128 n = static_cast<__int128>(a) * b;
  bool neg = (n < 0) != (d < 0);
  unsigned __int128 un = n < 0 ? -static_cast<unsigned __int128>(n) : n;
  unsigned __int128 ud = d < 0 ? -static_cast<unsigned __int128>(static_cast<__int128>(d))
                               : static_cast<unsigned __int128>(d);
  unsigned __int128 q = un / ud, r = un % ud;
  if (r >= ud - r) ++q;
  return static_cast<std::int64_t>(neg ? -q : q);
}
// Stops at 10^18, the largest power of ten an int64 holds.
std::int64_t pow10(int n) {
  std::int64_t v = 1;
  for (int i = 0; i < n && i < 18; ++i) v *= 10;
  return v;
}

struct Value {
  bool text = false;
  std::int64_t num = 0;
  Str s;
  Str term;  // the source text, for error details
};

// ---- the evaluator ----

class Evaluator {
 public:
  Evaluator(Str text, int depth) : t_(text), depth_(depth) {}

  // statements -> statement { (";" | "," | unknown-operator) statement }
  [[nodiscard]] Code statements(Value* last) {
    Mark m = _stackMark();
    *last = Value{};
    while (true) {
      std::size_t start = pos_;
      Value v;
      Code c = statement(&v);
      if (c >= 128 || c == kErrCanceled) {
        failStart_ = start;
        return c;
      }
      *last = v;
      if (v.text) last->s = _stackReturn(m, v.s);
      else _stackRelease(m);
      if (last->s.isError()) return last->s.code();
      if (pos_ >= t_.size()) return kOk;
      skipTerminator();
      if (pos_ >= t_.size()) return kOk;  // a trailing ";" adds no empty statement value
    }
  }

  std::size_t failStart() const { return failStart_; }
  bool detailSet() const { return detailSet_; }

 private:
  struct Op {
    OpIndex index = kOpNone;
    std::uint8_t length = 0;  // 0: end of statement
  };

  // The operator at pos_ (not consumed); an end of statement has length 0.
  Op peekOp() const {
    if (pos_ >= t_.size()) return {};
    unsigned char a = t_[pos_];
    if (a == ';' || a == ',') return {};
    if (a == 0xC3 && pos_ + 1 < t_.size() && t_[pos_ + 1] == 0xB7) return {kOff, 2};  // UTF-8 ÷
    if (!isDelimiter(a) || a == '(') return {};
    unsigned char b = pos_ + 1 < t_.size() ? t_[pos_ + 1] : 0;
    if (isSecondOpChar(b)) return {lookupOp(a, b), 2};
    return {lookupOp(a, 0), 1};
  }

  // Steps over ";", "," or an operator text the table does not know.
  void skipTerminator() {
    unsigned char a = t_[pos_];
    if (a == ';' || a == ',') {
      ++pos_;
      return;
    }
    unsigned char b = pos_ + 1 < t_.size() ? t_[pos_ + 1] : 0;
    pos_ += (isDelimiter(a) && isSecondOpChar(b)) ? 2 : 1;
  }

  [[nodiscard]] Code statement(Value* v) {
    // An empty statement is 0 and no error; an unknown operator text ends one like ";".
    if (pos_ >= t_.size() || t_[pos_] == ';' || t_[pos_] == ',') return kOk;
    // A known operator at statement start goes on to primary, where it is unary on 0.
    if (t_[pos_] != '(' && isDelimiter(t_[pos_]) && peekOp().index == kOpNone) return kOk;
    if (Code c = primary(v, false)) return c;
    return climb(-1, v);
  }

  // climb(level): applies the operators that bind tighter than level to lhs.
  [[nodiscard]] Code climb(int level, Value* lhs) {
    while (true) {
      Op op = peekOp();
      if (op.index == kOpNone || kPrec[op.index] <= level) return kOk;
      if (op.index == kAssign) return fail(kErrSyntax);  // target is no variable
      pos_ += op.length;
      Value rhs;
      if (Code c = primary(&rhs, lhs->text)) return c;
      if (Code c = climb(kPrec[op.index], &rhs)) return c;
      if (Code c = apply(op.index, lhs, rhs)) return c;
    }
  }

  // primary -> term [ "(" args ")" ] [ "=" right-side ] | empty-term operator primary
  [[nodiscard]] Code primary(Value* v, bool afterText) {
    // Counts every nested operand and group against kExprMaxDepth, so deep nesting fails 145 with
    // the rest of the text as detail.
    if (++depth_ > kExprMaxDepth) return failDetail(kErrMemory, t_.drop(pos_));
    std::size_t start = pos_;
    Code c = primaryInner(v, afterText);
    --depth_;
    v->term = t_.slice(start, pos_ - start);
    return c;
  }

  // The term runs up to the next delimiter, with quoted spans taken whole. A "(" then makes it a
  // group, a call or an element. An empty term starts a unary form, which is refused right after a
  // text operand. Only a single "=" is an assignment; "==" compares.
  [[nodiscard]] Code primaryInner(Value* v, bool afterText) {
    std::size_t a = pos_;
    while (pos_ < t_.size()) {
      unsigned char ch = t_[pos_];
      if (ch == '\'' || ch == '"') {
        pos_ = skipQuote(t_, pos_);
        continue;
      }
      if (isDelimiter(ch) || (ch == 0xC3 && pos_ + 1 < t_.size() && t_[pos_ + 1] == 0xB7)) break;
      ++pos_;
    }
    Str term = t_.slice(a, pos_ - a);

    if (pos_ < t_.size() && t_[pos_] == '(') {
      std::size_t close = matchParen(t_, pos_);
      if (close == kNotFound) return fail(kErrLoop);
      Str inner = t_.slice(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      if (term.empty()) return subExpression(inner, v);
      const FnDispatch* d = g_dispatch;
      if (d && d->find) {
        if (int fn = d->find(term)) return call(fn, term, inner, v);
      }
      return arrayElement(term, inner, v);
    }

    if (term.empty()) {
      Op op = peekOp();
      if (op.index == kOpNone || op.index == kAssign || afterText) return fail(kErrSyntax);
      // An empty operand is 0: «-5» is 0 - 5, «2*-3» is 2 * (0 - 3).
      pos_ += op.length;
      Value rhs;
      if (Code c = primary(&rhs, false)) return c;
      if (Code c = climb(kPrec[op.index], &rhs)) return c;
      *v = Value{};
      return apply(op.index, v, rhs);
    }

    Op op = peekOp();
    if (op.index == kAssign && op.length == 1) return assignScalar(term, v);
    return termValue(term, v);
  }

  // The kind is picked by the characters present, in order. A quote makes a literal, "$" a text
  // constant or variable, "#" a numeric variable, and "{" fails 148. A first byte above "@" makes
  // a numeric variable; anything else is a numeric constant or a number.
  [[nodiscard]] Code termValue(Str term, Value* v) {
    std::string_view s = term.view();
    if (s.find('\'') != s.npos || s.find('"') != s.npos) {
      v->text = true;
      v->s = _strToken(term);
      return v->s.code();
    }
    if (s.find('$') != s.npos) {
      Str k;
      v->text = true;
      if (_constText(term, &k)) {
        v->s = k;
        return kOk;
      }
      Code c = _varGet(term);
      // _varGet answers 0 or 1 on success; 2 and above are failures.
      if (c >= 2) return fail(c);
      v->s = _stackTop();
      return kOk;
    }
    if (s.find('#') != s.npos) return numberVar(term, v);
    if (s.find('{') != s.npos) return fail(kErrRemoved);
    if (term[0] > '@') return numberVar(term, v);
    int k;
    if (_constNum(term, &k)) {
      v->num = std::int64_t{k} * _numScale();
      return kOk;
    }
    if (!_numParseChecked(term, &v->num)) return failDetail(kErrSyntax, term);
    return kOk;
  }

  [[nodiscard]] Code numberVar(Str name, Value* v) {
    v->text = false;
    v->num = _varNum(name);
    return kOk;
  }

  // A name followed by "=": evaluate the whole right side, then assign.
  [[nodiscard]] Code assignScalar(Str target, Value* v) {
    std::string_view s = target.view();
    if (s.find('{') != s.npos && s.find('$') == s.npos && s.find('#') == s.npos)
      return fail(kErrRemoved);
    bool literal = s.find('\'') != s.npos || s.find('"') != s.npos;
    bool name = !literal && (s.find('$') != s.npos || s.find('#') != s.npos || target[0] > '@');
    if (!name) return fail(kErrSyntax);
    if (s.find('{') != s.npos) return fail(kErrRemoved);
    ++pos_;
    if (Code c = rightSide(v)) return c;
    bool wantText = _varType(target) == VarType::Text;
    if (wantText != v->text) return failDetail(kErrType, target);
    Code c = v->text ? _varSetText(target, v->s) : _varSetNum(target, v->num);
    if (c) return fail(c);
    if (!v->text && _varType(target) == VarType::Integer) v->num = _varNum(target);
    return kOk;
  }

  [[nodiscard]] Code rightSide(Value* v) {
    if (Code c = primary(v, false)) return c;
    return climb(-1, v);
  }

  [[nodiscard]] Code subExpression(Str inner, Value* v) {
    // The group shares the nesting depth, and its detail flag is passed up so the outer text does
    // not replace a detail it already set. «(1,2)» is 2, the last statement.
    Evaluator sub(inner, depth_);
    Code c = sub.statements(v);
    if (c >= 128) detailSet_ = detailSet_ || sub.detailSet();
    return c;
  }

  [[nodiscard]] Code call(int fn, Str name, Str args, Value* v) {
    // The dispatch leaves its result on the stack top and answers kExprNumber or kExprText; any
    // other code is a failure.
    Code c = g_dispatch.load()->call(fn, name, args);
    // The detail of a failing call: its text from the name to the end.
    if (c != kExprNumber && c != kExprText)
      return failDetail(c, t_.drop(static_cast<std::size_t>(name.data() - t_.data())));
    Str top = _stackTop();
    v->text = c == kExprText;
    if (v->text) v->s = top;
    else v->num = _numRead(top);
    return kOk;
  }

  // Splits the index list and evaluates each index to a number.
  [[nodiscard]] Code indices(Str inner, std::int64_t* out, int* n) {
    *n = 0;
    std::size_t start = 0, i = 0;
    while (true) {
      if (i >= inner.size() || inner[i] == ';' || inner[i] == ',') {
        if (*n == 4) return fail(kErrDim);
        Value v;
        Evaluator sub(inner.slice(start, i - start), depth_ + 1);
        Mark m = _stackMark();
        Code c = sub.statements(&v);
        _stackRelease(m);
        if (c >= 128) return fail(c);
        if (v.text) return failDetail(kErrType, inner.slice(start, i - start));
        out[(*n)++] = v.num;
        if (i >= inner.size()) return kOk;
        start = ++i;
        continue;
      }
      unsigned char ch = inner[i];
      if (ch == '\'' || ch == '"') i = skipQuote(inner, i);
      else if (ch == '(') {
        std::size_t close = matchParen(inner, i);
        if (close == kNotFound) return fail(kErrLoop);
        i = close + 1;
      } else {
        ++i;
      }
    }
  }

  [[nodiscard]] Code arrayElement(Str name, Str inner, Value* v) {
    std::int64_t idx[4];
    int n;
    if (Code c = indices(inner, idx, &n)) return c;
    Op op = peekOp();
    if (op.index == kAssign && op.length == 1) {
      ++pos_;
      if (Code c = rightSide(v)) return c;
      // A number is stored as the text _numPush makes of it, with the text flag telling the two
      // apart.
      if (Code c = _arrSet(name, idx, n, v->text ? v->s : _numPush(v->num), v->text)) {
        return c == kErrType ? failDetail(c, name) : fail(c);
      }
      return kOk;
    }
    Code c = _arrGet(name, idx, n);
    if (c >= 2) return fail(c);
    Str top = _stackTop();
    v->text = c == 1;
    if (v->text) v->s = top;
    else v->num = _numRead(top);
    return kOk;
  }

  // Both sides must have the same type, else 128 with the right side's term. wx and wy are the
  // whole parts, used by the bit operators, and truth is one scaled unit or 0. With a scale of
  // 100: 1.5*2.5 gives 150*250/100 = 375, and 200 % 10 gives 20000*1000/100/100 = 2000, that is
  // 20. Division by zero gives 0 without an error.
  [[nodiscard]] Code apply(OpIndex op, Value* a, const Value& b) {
    if (a->text != b.text) return failDetail(kErrType, b.term);
    if (a->text) return applyText(op, a, b);
    std::int64_t x = a->num, y = b.num, S = _numScale();
    std::int64_t wx = x / S, wy = y / S;
    auto truth = [S](bool t) { return t ? S : 0; };
    std::int64_t r = 0;
    switch (op) {
      case kMul: r = mulDivRound(x, y, S); break;
      case kDiv: r = y == 0 ? 0 : mulDivRound(x, S, y); break;
      case kRound: r = roundTo(x, wy); break;
      case kPercent: r = mulDivRound(mulDivRound(x, y, 100), 1, S); break;
      case kOff: r = wrapSub(x, mulDivRound(mulDivRound(x, y, 100), 1, S)); break;
      case kAdd: r = wrapAdd(x, y); break;
      case kSub: r = wrapSub(x, y); break;
      case kGt: r = truth(x > y); break;
      case kLt: r = truth(x < y); break;
      case kEq: r = truth(x == y); break;
      case kGe: r = truth(x >= y); break;
      case kLe: r = truth(x <= y); break;
      case kNe: r = truth(x != y); break;
      case kAnd: r = mulDivRound(wx & wy, S, 1); break;
      case kOr:
      // Zero when the whole parts share a bit, else their OR.
      case kAt: r = (wx & wy) ? 0 : mulDivRound(wx | wy, S, 1); break;
      case kLogAnd: r = truth(x != 0 && y != 0); break;
      case kLogOr: r = truth(x != 0 || y != 0); break;
      case kAtAt: r = truth((wx != 0 || wy != 0) && (wx & wy) == 0); break;
      default: return fail(kErrSyntax);
    }
    a->num = r;
    return kOk;
  }

  // x rounded to n decimals; n at or above the scale leaves x as it is.
  static std::int64_t roundTo(std::int64_t x, std::int64_t n) {
    int p = _sysInt(sys::kPrecis);
    if (n >= p) return x;
    std::int64_t step = pow10(static_cast<int>(p - (n < -14 ? -14 : n)));
    return static_cast<std::int64_t>(mulDivRound(x, 1, step) * static_cast<__int128>(step));
  }

  [[nodiscard]] Code applyText(OpIndex op, Value* a, const Value& b) {
    std::int64_t S = _numScale();
    if (op == kAdd) {
      a->s = _strConcat(a->s, b.s);
      return a->s.isError() ? fail(a->s.code()) : kOk;
    }
    // _strCompare answers 1, 0 or 65535. "==" is also true when the right side's wildcard matches,
    // and any other operator on text fails 147.
    std::uint16_t cmp = _strCompare(a->s, b.s);
    bool r;
    switch (op) {
      case kGt: r = cmp == 1; break;
      case kLt: r = cmp == 65535; break;
      case kGe: r = cmp != 65535; break;
      case kLe: r = cmp != 1; break;
      case kNe: r = cmp != 0; break;
      case kEq: r = cmp == 0 || wildcardMatch(a->s, b.s); break;
      default: return fail(kErrSyntax);
    }
    a->text = false;
    a->num = r ? S : 0;
    return kOk;
  }

  // «ABC*»: the left side starts with ABC, any case; «*ab*» or «*ab»: contains ab.
  static bool wildcardMatch(Str left, Str right) {
    if (_sysFlag(sys::kAuxStat, aux::kPlainCompare)) return false;
    std::uint16_t star = _strFindChar(right, '*', true);
    if (star == kNotFound) return false;
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    if (star > 0) {
      if (left.size() < star) return false;
      for (std::size_t i = 0; i < star; ++i) {
        if (upper(left[i]) != upper(right[i])) return false;
      }
      return true;
    }
    Str rest = right.drop(1);
    std::uint16_t next = _strFindChar(rest, '*', true);
    Str needle = next == kNotFound ? rest : rest.take(next);
    if (needle.empty()) return true;
    if (needle.size() > left.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= left.size(); ++i) {
      std::size_t k = 0;
      while (k < needle.size() && upper(left[i + k]) == upper(needle[k])) ++k;
      if (k == needle.size()) return true;
    }
    return false;
  }

  [[nodiscard]] Code fail(Code c) { return c; }
  // Only the first detail in each evaluator is written. A refusal (175) appends to a detail
  // already present instead of replacing it.
  [[nodiscard]] Code failDetail(Code c, Str detail) {
    if (c >= 128 && !detailSet_) {
      // A refused file access has said which file and why: keep that first.
      _errorDetail(c, detail, c == 175 && !_errorDetailText().empty());
      detailSet_ = true;
    }
    return c;
  }

  Str t_;
  std::size_t pos_ = 0;
  int depth_;
  std::size_t failStart_ = 0;
  bool detailSet_ = false;
};

// ---- preparation ----

// Copies the quoted span at *i unchanged and steps over it; false when none starts there.
bool copyQuoted(Str text, std::size_t* i, StackWriter& w) {
  unsigned char c = text[*i];
  if (c != '\'' && c != '"') return false;
  std::size_t e = skipQuote(text, *i);
  w.put(text.view().substr(*i, e - *i));
  *i = e;
  return true;
}

// Removes blanks and tabs outside quoted spans.
Str removeBlanks(Str text) {
  StackWriter w(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (copyQuoted(text, &i, w)) continue;
    unsigned char c = text[i];
    if (c != ' ' && c != '\t') w.put(static_cast<char>(c));
    ++i;
  }
  return w.finish();
}

// Split at «),FN#VALN» into a text form and a number form, with each %s replaced by the argument
// text.
constexpr std::string_view kAcceptTemplate =
    "FN$TRIM(FN$PARM(FN$PARM(_$(.envvar;.dialog);1;0);%s);'FIT'),"
    "FN#VALN(FN$TRIM(FN$PARM(FN$PARM(_$(.envvar;.dialog);1;0);%s);'FIT'))";

// word must be upper case; only s is folded.
bool sameNoCase(Str s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    unsigned char c = s[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// Rewrites _ACCEPT$(x) and _ACCEPT#(x) into their field readers.
Str rewriteAccept(Str text) {
  if (text.view().find("ACCEPT") == std::string_view::npos &&
      text.view().find("accept") == std::string_view::npos)
    return text;
  std::size_t comma = kAcceptTemplate.find("),FN#VALN");
  std::string_view textForm = kAcceptTemplate.substr(0, comma + 1);
  std::string_view numForm = kAcceptTemplate.substr(comma + 2);
  StackWriter w;
  for (std::size_t i = 0; i < text.size();) {
    if (copyQuoted(text, &i, w)) continue;
    unsigned char c = text[i];
    bool txt = sameNoCase(text, i, "_ACCEPT$(");
    if (txt || sameNoCase(text, i, "_ACCEPT#(")) {
      std::size_t open = i + 8, close = matchParen(text, open);
      if (close != kNotFound) {
        std::string_view arg = text.view().substr(open + 1, close - open - 1);
        std::string_view form = txt ? textForm : numForm;
        for (std::size_t k = 0; k < form.size();) {
          if (form.compare(k, 2, "%s") == 0) {
            w.put(arg);
            k += 2;
          } else {
            w.put(form[k++]);
          }
        }
        i = close + 1;
        continue;
      }
    }
    w.put(static_cast<char>(c));
    ++i;
  }
  return w.finish();
}

// Only the final count is checked, so «)(» balances.
bool parenthesesBalance(Str text) {
  long open = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    if (c == '\'' || c == '"') {
      i = skipQuote(text, i);
      continue;
    }
    if (c == '(') ++open;
    else if (c == ')') --open;
    ++i;
  }
  return open == 0;
}

// Runs prepared text; leaves the result on top of the stack above mark.
[[nodiscard]] Code evalPrepared(Str text, Mark mark) {
  Evaluator ev(text, 0);
  Value v;
  Code c = ev.statements(&v);
  if (c >= 128 || c == kErrCanceled) {
    if (c >= 128) {
      _errorRecord(c, src::kExpExec);
      if (!ev.detailSet()) _errorDetail(c, text.drop(ev.failStart()));
      std::string_view before = text.view().substr(0, ev.failStart());
      failSemis() = static_cast<long>(std::count(before.begin(), before.end(), ';'));
    }
    _stackRelease(mark);
    return c;
  }
  if (v.text) {
    Str r = _stackReturn(mark, v.s);
    return r.isError() ? r.code() : kExprText;
  }
  _stackRelease(mark);
  return _numPush(v.num).code();
}


}  // namespace

long _exprFailSemis() noexcept { return failSemis(); }

bool _exprParensBalance(Str text) noexcept { return parenthesesBalance(text); }

// ---- entry points ----

Code _exprEvalPrepared(Str text) noexcept {
  if (text.isError()) return text.code();
  return evalPrepared(text, _stackMark());
}

Code _exprEval(Str text) noexcept {
  if (text.isError()) return text.code();
  Mark m = _stackMark();
  Str prepared = rewriteAccept(removeBlanks(text));
  if (prepared.isError()) {
    _stackRelease(m);
    return _errorRecord(prepared.code(), src::kExpExec);
  }
  // Reset here so a count from an earlier evaluation is never reported.
  failSemis() = -1;
  if (!parenthesesBalance(prepared)) {
    _errorRecord(kErrLoop, src::kExpExec);
    // The detail is the caller's text, not the prepared one.
    _errorDetail(kErrLoop, text);
    return _stackReturnCode(m, kErrLoop);
  }
  return evalPrepared(prepared, m);
}

Str _exprText(Str text) noexcept {
  StackScope sc;
  Code c = _exprEval(text);
  // A number is turned into text with kPrecis decimals; a failure gives an error Str carrying the
  // code.
  if (c == kExprText) return sc.ret(_stackTop());
  if (c == kExprNumber) {
    std::int64_t v = _numRead(_stackTop());
    return sc.ret(_numToText(v, _sysInt(sys::kPrecis)));
  }
  return Str::error(c);
}

int _exprInt(Str text) noexcept {
  Mark m = _stackMark();
  Code c = _exprEval(text);
  int r = 0;
  if (c == kExprNumber) r = _numToInt16(_numRead(_stackTop()));
  else if (c >= 128) {
    // 32768 marks the failure, with the code's name as detail; other results that are not numbers
    // give 0.
    r = 32768;
    _errorDetail(c, _hostErrorName(c));
  }
  _stackRelease(m);
  return r;
}

Code _exprTest(Str text) noexcept {
  // An empty text is true.
  if (text.ok() && text.empty()) return 1;
  Mark m = _stackMark();
  Code c = _exprEval(text);
  Code r = 0;
  // A result of 122 or above other than kExprNumber is passed back as it is; anything else gives
  // 0.
  if (c == kExprNumber) r = _numRead(_stackTop()) != 0 ? 1 : 0;
  else if (c >= kErrCanceled) r = c;
  return _stackReturnCode(m, r);
}

Code _exprRun(Str text) noexcept {
  Mark m = _stackMark();
  Code c = _exprEval(text);
  // The value is discarded; only failures from 128 up reach the caller.
  return _stackReturnCode(m, c >= 128 ? c : 0);
}

// The precision is clamped to 0..4. Example with precision 2: «15D3» widens to «15000» and gives
// 1500000. «1.235» gives f 23, rounded up to 24 by the digit 5, for 124. Digits past the rounding
// digit are only checked. A bad character makes the result false, but a value is still stored.
bool _numParseChecked(Str text, std::int64_t* value) noexcept {
  std::string_view s = text.view();
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  bool neg = !s.empty() && s.front() == '-';
  if (neg) s.remove_prefix(1);
  int p = _sysInt(sys::kPrecis);
  if (p < 0) p = 0;
  if (p > 4) p = 4;
  bool ok = !s.empty();
  // «15D3»: k zeros appended to the text before the "D".
  std::string_view mantissa = s;
  std::string widened;
  if (std::size_t d = s.find_first_of("Dd"); d != s.npos) {
    std::string_view k = s.substr(d + 1);
    std::size_t zeros = 0;
    if (k.empty()) ok = false;
    for (char c : k) {
      if (c < '0' || c > '9') ok = false;
      else zeros = zeros * 10 + static_cast<std::size_t>(c - '0');
      // Capped at 40 zeros, so a huge exponent never builds a huge string.
      if (zeros > 40) zeros = 40;
    }
    widened.assign(s.substr(0, d)).append(zeros, '0');
    mantissa = widened;
  }
  std::size_t dot = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, dot);
  std::string_view frac = dot == mantissa.npos ? std::string_view() : mantissa.substr(dot + 1);
  if (whole.empty() && frac.empty()) ok = false;
  std::uint64_t v = 0;
  auto digit = [&ok](char c) {
    if (c < '0' || c > '9') {
      ok = false;
      return 0;
    }
    return c - '0';
  };
  for (char c : whole) v = v * 10 + static_cast<std::uint64_t>(digit(c));
  std::uint64_t f = 0;
  for (int i = 0; i < p; ++i) {
    f = f * 10 + static_cast<std::uint64_t>(i < static_cast<int>(frac.size()) ? digit(frac[i]) : 0);
  }
  if (frac.size() > static_cast<std::size_t>(p)) {
    for (std::size_t i = p + 1; i < frac.size(); ++i) digit(frac[i]);
    if (digit(frac[p]) >= 5) ++f;  // halves away from zero
  }
  v = v * static_cast<std::uint64_t>(pow10(p)) + f;
  *value = static_cast<std::int64_t>(neg ? 0 - v : v);
  return ok;
}

std::int64_t _numParse(Str text) noexcept {
  std::int64_t v = 0;
  (void)_numParseChecked(text, &v);
  return v;
}

void _exprSetDispatch(const FnDispatch* d) noexcept { g_dispatch = d; }

}  // namespace wl
