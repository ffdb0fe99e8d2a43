// Functions about evaluation itself and the runtime's state: _#, FN#ACUM,
// CHK#, CHK$, FN$FLDS, _$, SQLCHILD, ERR.
#include <cstring>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/fn_internal.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl::fnlib {
namespace {

constexpr int kSqlSource = 27;

// «(x)» as x: one pair of enclosing parentheses, when they enclose the whole.
Str unwrap(Str raw) {
  // Returns raw unchanged unless one pair of parentheses wraps all of it: «(a+b)» gives «a+b», but
  // in «(a)+(b)» the first «)» brings the depth back to 0 before the end, so the whole text is
  // kept.
  if (raw.size() < 2 || raw[0] != '(' || raw[raw.size() - 1] != ')') return raw;
  int depth = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = raw[i];
    // Quoted text is skipped, so parentheses inside quotes are not counted; a quote with no
    // closing partner leaves raw as it is.
    if (c == '\'' || c == '"') {
      const void* q = std::memchr(raw.data() + i + 1, c, raw.size() - i - 1);
      if (!q) return raw;
      i = static_cast<std::size_t>(static_cast<const char*>(q) - raw.data());
      continue;
    }
    if (c == '(') ++depth;
    else if (c == ')' && --depth == 0 && i + 1 < raw.size()) return raw;
  }
  return raw.slice(1, raw.size() - 2u);
}

// Evaluates raw text as a condition: a number other than 0 is true, a text false.
[[nodiscard]] Code test(Str raw, bool* truth) {
  StackScope sc;
  Code c = _exprEvalPrepared(raw);
  if (c != kExprNumber && c != kExprText) return sc.retCode(c);
  *truth = c == kExprNumber && _numRead(_stackTop()) != 0;
  sc.release();
  return kOk;
}

// The sum is done in unsigned arithmetic, so it wraps modulo 2^64 instead of overflowing:
// INT64_MAX plus one scaled unit gives INT64_MIN.
std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The accumulator array «_#», or nullptr when it does not exist.
Vars::Array* accumulatorArray() {
  VarRef r = _ctx().vars->findArray("_#"_s);
  return r.slot == kNoSlot ? nullptr : _ctx().vars->array(r.slot);
}

}  // namespace

Code accumulator(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str name;
  int n, from;
  if (Code c = _fnArgText(a, 1, &name)) return c;
  if (Code c = _fnArgInt(a, 2, &n, 0)) return c;
  if (Code c = _fnArgInt(a, 3, &from, 0)) return c;
  Vars::Array* arr = accumulatorArray();
  const bool numeric = arr && arr->element != VarType::Text;
  const std::size_t size = numeric ? arr->nums.size() : 0;
  if (name == "CLS"_s) {
    // The clear ends at n when it lies within the array, else at its size: with n = 5 and 3
    // elements, elements from..2 are zeroed. When the array is absent or holds text, size is 0 and
    // nothing is touched.
    std::size_t end = n <= 0 ? size : static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size;
    for (std::size_t i = from < 0 ? 0 : static_cast<std::size_t>(from); i < end; ++i) arr->nums[i] = 0;
    return pushNum(0);
  }
  // With DIM, n is the index itself. Any other name is looked up in the comma list «_ACUMX$», and
  // n is an offset from it: with «A,B,C», name B and n = 2, k is 2 and the index is 3.
  long index = n;
  if (!(name == "DIM"_s)) {
    int k = _listFind(_varText("_ACUMX$"_s), name, ',');
    if (k == 0) return pushNum(0);
    index = k - 1L + n;
  }
  // A missing or text array reads as 0; an index outside it gives kErrDataBound instead.
  if (!numeric) return pushNum(0);
  if (index < 0 || static_cast<std::size_t>(index) >= size) return kErrDataBound;
  std::int64_t v = arr->nums[static_cast<std::size_t>(index)];
  // Integer arrays hold whole values, so they are scaled up to the fixed-point form that numbers
  // take.
  return pushNum(arr->element == VarType::Integer ? v * _numScale() : v);
}

Code accumulate(FnArgs& a) {
  if (Code c = _fnArgRange(a, 2, 4)) return c;
  const Str expr = unwrap(a.raw[0]);
  std::int64_t sum = 0, v;
  if (a.count == 4) {
    // (expr; counter; start; end): counter runs from start to end.
    const Str counter = unwrap(a.raw[1]);
    // The counter must name an integer variable. start and end are evaluated once, before the
    // loop.
    if (_varType(counter) != VarType::Integer || counter.empty()) return kErrSyntax;
    std::int64_t start, end;
    if (Code c = evalNumber(unwrap(a.raw[2]), &start)) return c;
    if (Code c = evalNumber(unwrap(a.raw[3]), &end)) return c;
    if (Code c = _varSetNum(counter, start)) return c;
    const std::int64_t S = _numScale();
    // Both sides are scaled values. With start 1 and end 3, the expression runs three times and
    // the counter ends at 4.
    while (_varNum(counter) <= end) {
      if (Code c = _fnStep()) return c;
      if (Code c = evalNumber(expr, &v)) return c;
      sum = wrapAdd(sum, v);
      // The counter holds 16 bits: past 32767 it would wrap and run forever.
      std::int64_t next = _varNum(counter) / S + 1;
      if (next > 32767) break;
      if (Code c = _varSetNum(counter, next * S)) return c;
    }
    return pushNum(sum);
  }
  // (expr; cond; next): adds while the condition (then next) holds.
  const Str cond = unwrap(a.raw[1]);
  // When the third argument is missing or written empty, the condition itself is tested again
  // after each round.
  const Str next = a.count == 3 && !a.raw[2].empty() ? unwrap(a.raw[2]) : cond;
  bool truth = false;  // set by test(); the optimiser cannot see that
  if (Code c = test(cond, &truth)) return c;
  // Each round costs a step, so a condition that never turns false ends with the step budget's
  // status.
  while (truth) {
    if (Code c = _fnStep()) return c;
    if (Code c = evalNumber(expr, &v)) return c;
    sum = wrapAdd(sum, v);
    if (Code c = test(next, &truth)) return c;
  }
  return pushNum(sum);
}

Code choose(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  std::int64_t cond;
  if (Code c = _fnArgNum(a, 1, &cond, 0)) return c;
  // Only the first argument is evaluated in advance; a non-zero value picks the second, else the
  // third, and only that one is evaluated.
  const int pick = cond != 0 ? 2 : 3;
  // A missing or empty branch gives the empty value of the kind the name implies.
  if (pick > a.count || a.raw[pick - 1].empty()) return a.textResult ? pushText(Str()) : pushNum(0);
  Code c = _exprEvalPrepared(a.raw[pick - 1]);
  if (c != kExprNumber && c != kExprText) return c;
  // The value keeps its own kind: a text from CHK# stays a text, so that
  // assigning it to a number fails with 128.
  a.textResult = c == kExprText;
  return kOk;
}

Code fieldValue(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  const Str name = a.raw[0];
  if (a.count == 2 && !a.raw[1].empty()) {
    std::int64_t mode;
    if (Code c = evalNumber(a.raw[1], &mode)) return c;
  }
  // The first argument is taken as a variable name as written, not evaluated. Unknown names and
  // arrays are a syntax error.
  VarRef r = _varFind(name);
  if (r.slot == kNoSlot || r.type == VarType::None || r.type == VarType::Array) return kErrSyntax;
  if (r.type == VarType::Text) return pushText(_varText(name));
  // Numbers come back as text with _PRECIS decimals.
  return _numToText(_varNum(name), _sysInt(sys::kPrecis)).code();
}

Code table(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 3)) return c;
  int t, e;
  if (Code c = _fnArgInt(a, 1, &t, 30)) return c;
  if (Code c = _fnArgInt(a, 2, &e, 0)) return c;
  if (t < 0 || t >= kTableCount) return kErrOutBound;
  // Tables 30 and up are used as stacks. Writing pushes; a read with e >= 0 gives the top. A
  // negative e pops -e entries and returns the last popped: e = -2 pops two and returns the
  // second.
  const bool stack = t > 29;
  if (a.count == 3) {
    Str x;
    if (Code c = _fnArgText(a, 3, &x)) return c;
    Mark m = _stackMark();
    x = _strCopy(x);  // the argument may live in the very table written
    Code c = x.code();
    if (!c) c = stack ? _tabPush(t, x) : e < 0 ? kErrOutBound : _tabSet(t, static_cast<std::size_t>(e), x);
    _stackRelease(m);
    if (c) return c;
  }
  if (e >= 0) return pushText(stack ? _tabTop(t) : _tabGet(t, static_cast<std::size_t>(e)));
  if (!stack) return kErrOutBound;
  StackScope sc;
  Str last;
  for (int i = 0; i < -e; ++i) {
    // A stack emptied before -e pops are done gives kErrOutOfData.
    if (_tabCount(t) == 0) return kErrOutOfData;
    sc.release();
    last = _tabPopValue(t);
    if (last.isError()) return last.code();
  }
  return sc.ret(last).code();
}

Code sqlChild(FnArgs&) {
  // Records the removal status with source kSqlSource before returning it.
  _errorRecord(kErrRemoved, kSqlSource);
  return kErrRemoved;
}

Code err(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 1)) return c;
  const std::int64_t S = _numScale();
  Context& ctx = _ctx();
  // With no argument, the first recorded error code is returned as a number.
  if (a.count == 0) return pushNum(std::int64_t{ctx.firstErrorCode} * S);
  int n = 0;
  if (_fnArgKind(a, 1) == ArgKind::Text) {
    Str text;
    if (Code c = _fnArgText(a, 1, &text)) return c;
    if (!text.empty()) {
      Mark m = _stackMark();
      // A non-empty text argument is run as an expression. The result is 0 when it yields a value,
      // else its status.
      Code c = _exprEval(_strCopy(text));
      _stackRelease(m);
      return pushNum(std::int64_t{c == kExprNumber || c == kExprText ? Code{0} : c} * S);
    }
  } else if (Code c = _fnArgInt(a, 1, &n, 0)) {
    return c;
  }
  // A number, or an empty text, with n = 0, replaces the first error code and clears the recorded
  // error and its detail. ERR(0) resets it.
  const Code code = static_cast<Code>(n);
  _errorRecord(0, 0);
  _errorDetailClear();
  ctx.firstErrorCode = code;
  ctx.firstErrorSource = 0;
  return pushNum(std::int64_t{code} * S);
}

}  // namespace wl::fnlib
