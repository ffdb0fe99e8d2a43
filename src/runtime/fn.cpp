#include "runtime/fn.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn_internal.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/stack_check.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl {
namespace {

using namespace fnlib;

struct Entry {
  // Every field named: a function cannot be added without its touch.
  constexpr Entry(FnHandler h, std::uint16_t m, FnTouch t) : handler(h), mode(m), touch(t) {}
  FnHandler handler;
  std::uint16_t mode;
  FnTouch touch;
};

using enum FnTouch;
// WRITE is told: its file and handle writes are effects of the host's
// calls, and a write to the log only a line of the pour's.
constexpr Entry kFixed[kFnFixed] = {
    {accumulator, kFnArgsAll, kNone},     {fileLength, kFnArgsAll, kTold},
    {textLength, kFnArgsAll, kNone},      {parmNumber, kFnArgsAll, kNone},
    {valueOf, kFnArgsAll, kNone},         {accumulate, kFnArgsNone, kNone},
    {choose, kFnArgsFirst, kNone},        {change, kFnArgsAll, kNone},
    {chars, kFnArgsAll, kNone},           {date, kFnArgsAll, kTold},
    {fieldValue, kFnArgsNone, kNone},     {mask, kFnArgsAll, kNone},
    {mids, kFnArgsAll, kNone},            {parmText, kFnArgsAll, kNone},
    {trim, kFnArgsAll, kNone},            {envelop, kFnArgsAll, kNone},
    {choose, kFnArgsFirst, kNone},        {sort, kFnArgsAll, kNone},
    {execute, kFnArgsAll, kEffect},       {readFile, kFnArgsAll, kTold},
    {writeFile, kFnArgsAll, kTold},       {macro, kFnArgsAll, kTold},
    {environment, kFnArgsAll, kTold},     {table, kFnArgsAll, kNone},
    {timeOfDay, kFnArgsAll, kTold},       {expand, kFnArgsFirst, kNone},
    {sqlChild, kFnArgsAll, kNone},        {err, kFnArgsAll, kNone},
    {escape, kFnArgsAll, kNone},          {indexOf, kFnArgsAll, kNone},
};

// What a call reaches is told before its handler runs; an effect refused
// (a pour ahead of its turn) stops the call.
[[nodiscard]] Code touched(FnTouch touch) {
  if (touch == kVolatile) _pourVolatile();
  if (touch == kEffect) return _pourEffect();
  return kOk;
}

// Registered functions of this context; the name guards against a list that
// was rewritten (or started over) since the registration.
struct Registered {
  std::string name;
  FnHandler handler = nullptr;
  std::uint16_t mode = 0;
  FnTouch touch = FnTouch::kNone;
};
struct FnState {
  Registered registered[kFnMax - kFnFixed];
  // Nesting and the step budget of the outermost call in progress.
  int depth = 0;
  std::uintptr_t stackBase = 0;
  std::uint64_t steps = 0;
  // The names are in table 0, digested with the tables; the rest lasts a call.
  static constexpr bool kUnseen = true;
};
FnState& fnState() { return _ctxState<FnState>(); }
std::atomic<std::uint64_t> g_stepLimit{10'000'000};
// Arguments evaluate through fresh evaluators, each allowed its own nesting,
// so the depth of calls alone does not bound the machine stack.
constexpr std::uintptr_t kStackBudget = std::uintptr_t{2} << 20;

constexpr int kFnTable = tab::kFnArgs;
constexpr int kCursorTable = 30;

// The list of names, made from the built-ins when the context has none yet.
Str functionList() {
  Str list = _tabGet(tab::kApp, tab::kFuncList);
  if (!list.empty()) return list;
  std::string names(kFnBuiltins);
  for (char& c : names) {
    if (c == ',') c = '\0';
  }
  if (Code c = _tabSet(tab::kApp, tab::kFuncList, Str::of(names))) return Str::error(c);
  return _tabGet(tab::kApp, tab::kFuncList);
}

// 1-based position of name in the NUL-separated list, 0 when absent; *count
// receives the number of names when it is not found.
int position(Str list, Str name, int* count = nullptr) {
  int k = 0;
  std::string_view rest = list.view();
  while (!rest.empty()) {
    ++k;
    std::size_t nul = rest.find('\0');
    if (rest.substr(0, nul) == name.view()) return k;
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
    if (rest.empty()) ++k;  // a trailing NUL leaves an empty last name
  }
  if (count) *count = k;
  return 0;
}

Str nameAt(Str list, int k) {
  std::string_view rest = list.view();
  for (int i = 1; i < k; ++i) {
    std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return Str();
    rest.remove_prefix(nul + 1);
  }
  return Str::of(rest.substr(0, rest.find('\0')));
}

std::size_t skipQuote(Str s, std::size_t i) {
  const void* q = std::memchr(s.data() + i + 1, s[i], s.size() - i - 1);
  return q ? static_cast<std::size_t>(static_cast<const char*>(q) - s.data()) + 1 : s.size();
}

// args -> [ arg { (";" | ",") arg } ], separators outside quotes and parentheses.
void splitArgs(Str args, FnArgs& a) {
  a.count = 0;
  if (args.empty()) return;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0;;) {
    bool end = i >= args.size();
    if (end || (depth == 0 && (args[i] == ';' || args[i] == ','))) {
      a.raw[a.count++] = args.slice(start, i - start);
      if (a.count == 1 && !end) a.rest = args.drop(i + 1);
      if (end || a.count == kFnMaxArgs) return;
      start = ++i;
      continue;
    }
    unsigned char c = args[i];
    if (c == '\'' || c == '"') {
      i = skipQuote(args, i);
      continue;
    }
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    ++i;
  }
}

// Evaluates argument i and pushes it on table 35.
[[nodiscard]] Code pushArg(FnArgs& a, int i) {
  StackScope sc;
  Code kind = kExprText;
  if (!a.raw[i].empty()) {
    kind = _exprEvalPrepared(a.raw[i]);
    if (kind != kExprNumber && kind != kExprText) return kind;
  } else {
    _strCopy(Str());
  }
  Code c = _tabPush(kFnTable, _stackTop());
  if (c) return c;
  a.kind[i] = a.raw[i].empty() ? ArgKind::Empty : kind == kExprText ? ArgKind::Text : ArgKind::Number;
  a.slot[i] = static_cast<long>(_tabCount(kFnTable)) - 1;
  return kOk;
}

[[nodiscard]] Code runCall(int number, Str name, Str args, FnHandler handler, std::uint16_t mode) {
  Mark m = _stackMark();
  FnArgs a;
  a.number = number;
  a.name = name;
  a.textResult = name.view().find('$') != std::string_view::npos;
  for (long& s : a.slot) s = -1;
  splitArgs(args, a);
  const std::size_t before = _tabCount(kFnTable);
  const int evaluate = a.count < mode ? a.count : mode;
  Code rc = kOk;
  for (int i = 0; i < evaluate && rc == kOk; ++i) rc = pushArg(a, i);
  if (rc == kOk) {
    const bool registered = number > kFnFixed;
    const std::size_t cursors = _tabCount(kCursorTable);
    if (registered) {
      Mark cm = _stackMark();
      rc = _tabPush(kCursorTable, _fmtBrackets("[$]([$])"_s, {name, args}));
      _stackRelease(cm);
    }
    if (rc == kOk) rc = handler(a);
    // Shrinking a table to a count it had cannot fail.
    if (registered) (void)_tabTruncate(kCursorTable, cursors);
  }
  (void)_tabTruncate(kFnTable, before);  // as above
  // Only a cancel and codes of 128 and more are failures. Warnings below 121
  // leave the value standing; a quiet status (121, 123..127) gives the empty
  // value and the expression goes on.
  if (rc == kErrCanceled || rc >= 128) return _stackReturnCode(m, rc);
  if (rc > 120) _stackRelease(m);
  if (_stackMark() <= m) {
    Str d = a.textResult ? _strCopy(Str()) : _numPush(0);
    if (d.isError()) return _stackReturnCode(m, d.code());
  }
  Str top = _stackTop();
  if (!a.textResult && top.size() != sizeof(std::int64_t)) return _stackReturnCode(m, kErrType);
  Str r = _stackReturn(m, top);
  if (r.isError()) return r.code();
  return a.textResult ? kExprText : kExprNumber;
}

int dispatchFind(Str name) { return _fnFind(name); }
[[nodiscard]] Code dispatchCall(int number, Str name, Str args) {
  return _fnCall(number, name, args);
}
const FnDispatch kDispatch{dispatchFind, dispatchCall};

// Leaves the depth counter right on every way out of a call.
struct DepthGuard {
  DepthGuard() { ++fnState().depth; }
  ~DepthGuard() { --fnState().depth; }
};

}  // namespace

void _fnStart() noexcept { _exprSetDispatch(&kDispatch); }

int _fnFind(Str name) noexcept {
  if (name.isError() || name.empty()) return 0;
  Str list = functionList();
  if (int k = position(list, name)) return k;
  Mark m = _stackMark();
  int k = position(list, _strCase(name, 1));
  _stackRelease(m);
  return k;
}

Code _fnCall(int number, Str name, Str args) noexcept {
  if (name.isError()) return name.code();
  if (args.isError()) return args.code();
  FnHandler handler = nullptr;
  std::uint16_t mode = kFnArgsAll;
  FnTouch touch = FnTouch::kNone;
  if (number >= 1 && number <= kFnFixed) {
    handler = kFixed[number - 1].handler;
    mode = kFixed[number - 1].mode;
    touch = kFixed[number - 1].touch;
  } else if (number > kFnFixed && number <= kFnMax) {
    const Registered& r = fnState().registered[number - kFnFixed - 1];
    if (r.handler && nameAt(functionList(), number).view() == r.name) {
      handler = r.handler;
      mode = r.mode;
      touch = r.touch;
    }
  }
  if (!handler) return kErrSyntax;
  if (Code c = touched(touch)) return c;

  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (fnState().depth == 0) {
    fnState().stackBase = sp;
    fnState().steps = 0;
  } else {
    std::uintptr_t used = fnState().stackBase > sp ? fnState().stackBase - sp : sp - fnState().stackBase;
    if (fnState().depth >= kFnMaxDepth || used > kStackBudget) return kErrMemory;
  }
  if (Code c = _fnStep()) return c;
  DepthGuard guard;
  StackBalanced bal;
  const Code c = runCall(number, name, args, handler, mode);
  return bal.leave(c == kExprText || c == kExprNumber ? 1 : 0, c);  // the value, on the stack
}

FnTouch _fnTouch(int number) noexcept {
  if (number >= 1 && number <= kFnFixed) return kFixed[number - 1].touch;
  if (number > kFnFixed && number <= kFnMax) {
    const Registered& r = fnState().registered[number - kFnFixed - 1];
    if (r.handler && nameAt(functionList(), number).view() == r.name) return r.touch;
  }
  return FnTouch::kNone;
}

Code _fnRegister(Str name, FnHandler handler, std::uint16_t mode, FnTouch touch) noexcept {
  if (name.isError()) return name.code();
  if (name.empty() || !handler || name.view().find('\0') != std::string_view::npos) {
    return kErrBadInput;
  }
  _fnStart();
  Str list = functionList();
  if (list.isError()) return list.code();
  int count = 0;
  if (position(list, name, &count)) return kErrUndef;
  if (count >= kFnMax) return kErrDataBound;
  if (count < kFnFixed) return kErrInternal;  // the built-in names were removed
  Mark m = _stackMark();
  Code c = _tabSet(tab::kApp, tab::kFuncList, _strConcat(_strConcat(list, Str("\0", 1)), name));
  _stackRelease(m);
  if (c) return c;
  fnState().registered[count - kFnFixed] = {name.str(), handler, mode, touch};
  return kOk;
}

// ---- arguments ----

Code _fnArgRange(const FnArgs& a, int min, int max) noexcept {
  return a.count < min || a.count > max ? kErrSyntax : kOk;
}

ArgKind _fnArgKind(const FnArgs& a, int k) noexcept {
  if (k < 1 || k > a.count || a.slot[k - 1] < 0) return ArgKind::Empty;
  return a.kind[k - 1];
}

Code _fnArgText(const FnArgs& a, int k, Str* out, Str def) noexcept {
  switch (_fnArgKind(a, k)) {
    case ArgKind::Empty: *out = def; return kOk;
    case ArgKind::Number: return kErrType;
    case ArgKind::Text: break;
  }
  *out = _tabGet(kFnTable, static_cast<std::size_t>(a.slot[k - 1]));
  return kOk;
}

Code _fnArgTextOf(const FnArgs& a, int k, Str* out, Str def) noexcept {
  if (_fnArgKind(a, k) != ArgKind::Number) return _fnArgText(a, k, out, def);
  std::int64_t v = _numRead(_tabGet(kFnTable, static_cast<std::size_t>(a.slot[k - 1])));
  *out = _numToText(v, _sysInt(sys::kPrecis));
  return out->code();
}

Code _fnArgNum(const FnArgs& a, int k, std::int64_t* out, std::int64_t def) noexcept {
  switch (_fnArgKind(a, k)) {
    case ArgKind::Empty: *out = def; return kOk;
    case ArgKind::Text: return kErrType;
    case ArgKind::Number: break;
  }
  *out = _numRead(_tabGet(kFnTable, static_cast<std::size_t>(a.slot[k - 1])));
  return kOk;
}

Code _fnArgInt(const FnArgs& a, int k, int* out, int def) noexcept {
  std::int64_t v;
  if (Code c = _fnArgNum(a, k, &v, std::int64_t{def} * _numScale())) return c;
  *out = _numToInt16(v);
  return kOk;
}

Code _fnArgWhole(const FnArgs& a, int k, std::int64_t* out, std::int64_t def) noexcept {
  std::int64_t v;
  if (Code c = _fnArgNum(a, k, &v, 0)) return c;
  *out = _fnArgKind(a, k) == ArgKind::Empty ? def : _numDivRound(v, _numScale());
  return kOk;
}

// ---- steps ----

Code _fnStep(std::uint64_t weight) noexcept {
  FnState& f = fnState();
  const std::uint64_t before = f.steps;
  f.steps += weight;
  if (f.steps > g_stepLimit.load(std::memory_order_relaxed)) return kErrLoop;
  if ((before >> 10) != (f.steps >> 10)) {
    _hostPump();
    if (_ctx().cancel.load()) return kErrCanceled;
  }
  return kOk;
}

Code _fnNestedWork(std::uint64_t weight) noexcept {
  return fnState().depth > 0 ? _fnStep(weight) : kOk;
}

void _fnSetStepLimit(std::uint64_t steps) noexcept { g_stepLimit = steps; }

// ---- helpers of the function files ----

namespace fnlib {

std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t d) {
  if (d == 0) return 0;
  __int128 n = static_cast<__int128>(a) * b;
  const bool neg = (n < 0) != (d < 0);
  unsigned __int128 un = n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
  unsigned __int128 ud = d < 0 ? -static_cast<unsigned __int128>(static_cast<__int128>(d))
                               : static_cast<unsigned __int128>(d);
  unsigned __int128 q = un / ud, r = un % ud;
  if (r >= ud - r) ++q;
  constexpr auto kMax = static_cast<unsigned __int128>(INT64_MAX);
  if (!neg) return q > kMax ? INT64_MAX : static_cast<std::int64_t>(q);
  return q > kMax ? INT64_MIN : -static_cast<std::int64_t>(q);
}

Code pushNum(std::int64_t scaled) { return _numPush(scaled).code(); }

Code pushText(Str s) { return _strCopy(s).code(); }

Code evalNumber(Str raw, std::int64_t* out) {
  StackScope sc;
  Code c = _exprEvalPrepared(raw);
  if (c != kExprNumber && c != kExprText) return c;
  *out = c == kExprNumber ? _numRead(_stackTop()) : _numParse(_stackTop());
  return kOk;
}

}  // namespace fnlib
}  // namespace wl
