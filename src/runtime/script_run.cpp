// Running compiled scripts.
#include <string_view>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/script.h"
#include "runtime/script_state.h"
#include "runtime/stack.h"
#include "runtime/stack_check.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "runtime/pour_record.h"

namespace wl {
namespace {

// Runs compiled scripts. `_scriptCall` either compiles the named file for this call or takes the
// newest loaded script that has the procedure, then hands it to `execute`. `execute` extends the
// script chain, optionally snapshots variables and runs a `Runner` from the entry statement.
// `Runner` executes one statement at a time: it handles control keywords itself, passes CALL
// arguments through table `tab::kFnArgs`, and gives every other keyword to the first command
// module that knows it. All runs share the per-context `ScriptState`, whose `steps` and `failedAt`
// are reset only when no run is in progress. `kMaxArguments` caps the arguments one CALL passes;
// extra ones are dropped before they are evaluated.
constexpr std::size_t kMaxArguments = 16;
// Table that receives a run's result text when `scriptflag::kResult` is set.
constexpr int kResultTable = 30;

// Gates the begin and end log lines that `execute` writes.
bool traceOn(int mask) { return _traceTest(0, mask); }

Str trimmed(Str s) {
  return _strTrim(s, 3);
}

std::vector<Str> splitArguments(Str text) { return _listArgs(text, ";,"); }

// The value of an expression as text (numbers with _PRECIS decimals), pushed.
Str valueText(Code c) {
  if (c == kExprText) return _stackTop();
  return _numToText(_numRead(_stackTop()), _sysInt(sys::kPrecis));
}

// Executes one script from an entry statement. `pc_` is the next statement to run and `cur_` the
// one running, which error details and trace lines use. `argBase_` is the count of `tab::kFnArgs`
// entries that belong to callers, so LOCALVARS never pops below it.
class Runner {
 public:
  Runner(const Script& s, int flags, std::size_t argBase)
      : s_(s), flags_(flags), argBase_(argBase) {}

  // Runs from entry until END, the end of the table or a status of 122 and more.
  [[nodiscard]] Code run(std::size_t entry) {
    // The step counter lives in the shared state, so nested CALL and EXEC$ runs spend the same
    // budget as the outermost run.
    ScriptState& st = _scriptState();
    std::uint64_t limit = _scriptStepLimit();
    pc_ = entry;
    while (pc_ < s_.size()) {
      cur_ = pc_;
      Code c = kOk;
      bool end = false;
      // A limit of 0 means no bound. With a limit of 1000, the 1001st statement fails with
      // `kErrLoop`.
      if (limit && ++st.steps > limit) {
        c = fail(kErrLoop, "Step limit reached");
      } else {
        // The host gets a pump before every statement, so a cancel it sets is seen before the next
        // statement runs.
        _hostPump();
        if (_ctx().cancel) c = kErrCanceled;
      }
      if (!c) {
        trace();
        // Values a statement leaves on the stack are dropped after it runs, so a long loop does
        // not grow the stack.
        Mark m = _stackMark();
        c = step(&end);
        _stackRelease(m);
      }
      // Statuses below `kErrCanceled` are warnings and the run goes on.
      if (c >= kErrCanceled) {
        // Only the first failure is recorded. An inner run that fails sets `failedAt` before the
        // outer runs see the code, so the location names the innermost statement.
        if (st.failedAt.empty()) st.failedAt = s_.where(cur_);
        return c;
      }
      if (end) break;
    }
    return kOk;
  }

  const std::string& result() const { return result_; }

 private:
  // `pc_` is advanced before dispatch. A jump therefore overwrites it, and GOSUB saves the
  // statement after itself as the return point.
  [[nodiscard]] Code step(bool* end) {
    const Script::Statement& st = s_.at(cur_);
    Str raw = s_.text(cur_);
    Str op = expand(raw);
    if (op.isError()) return op.code();
    ++pc_;
    switch (st.keyword) {
      // Keyword 0 is a plain expression or assignment statement.
      case 0:
        return expression(op);
      // ELSE's target lies past its ENDIF. LOOP's target is its opener, which tests again.
      case kw::kGoto:
      case kw::kElse:
      case kw::kLoop:
        return jump(st.target);
      case kw::kGosub:
        if (returns_.size() == kScriptMaxReturns) {
          return fail(kErrMemory, "GOSUB deeper than 64 return points");
        }
        returns_.push_back(static_cast<std::uint16_t>(pc_));
        return jump(st.target);
      case kw::kReturn:
        // RETURN without a pending GOSUB ends the run like END.
        if (returns_.empty()) {
          *end = true;
        } else {
          pc_ = returns_.back();
          returns_.pop_back();
        }
        return kOk;
      // These jump when the test is not true. Example: for IF X>1 with X=1, `_exprTest` gives
      // something other than 1, so the IF jumps to the statement after its ELSE.
      case kw::kIf:
      case kw::kIfTrue:
      case kw::kDoWhile:
      case kw::kLoopUntil:
        return branch(op, st.target, false);
      case kw::kIfFalse:
      case kw::kDoUntil:
      case kw::kLoopWhile:
        return branch(op, st.target, true);
      // ENDIF and DO only serve as jump targets.
      case kw::kEndif:
      case kw::kDo:
        return kOk;
      case kw::kCall:
        return call(op);
      case kw::kLocalVars:
        return localVars(op);
      case kw::kEnd:
        *end = true;
        return kOk;
      default:
        return command(st.keyword, op);
    }
  }

  // Operands are expanded by the macroprocessor when it is installed.
  static Str expand(Str raw) {
    // Only texts containing '[' go to the hook. A hook failure below `kErrCanceled` keeps the
    // unexpanded text; a worse one stops the statement.
    auto fn = _hookAs<hook::MacroExpandFn>(hook::kMacroExpand);
    if (!fn || raw.view().find('[') == std::string_view::npos) return raw;
    Str r = fn(raw, 5, Str());
    return r.isError() && r.code() < kErrCanceled ? raw : r;
  }

  // Writes the 1-based statement number, the keyword and the operand text to PrcLog.txt. It writes
  // only if the trace setting has `trace::kPrcLog` and the host has `logWrite`.
  void trace() {
    if (!(_sysInt(sys::kTrace) & trace::kPrcLog) || !_host().logWrite) return;
    Mark m = _stackMark();
    Str line = _fmtBrackets(
        "[%x]\t[$] [$]"_s,
        {static_cast<std::uint16_t>(cur_ + 1), _scriptKeyword(s_.at(cur_).keyword), s_.text(cur_)});
    if (line.ok()) _host().logWrite("PrcLog.txt"_s, line);
    _stackRelease(m);
  }

  // "Line: n (+ remmarks):" CR LF keyword and operand text, pushed.
  Str lineDetail() const {
    return _fmtBrackets(
        "Line: [%x] (+ remmarks):\r\n[$] [$]"_s,
        {static_cast<std::uint16_t>(cur_ + 1), _scriptKeyword(s_.at(cur_).keyword), s_.text(cur_)});
  }

  // A failure of the runner itself: what, then the statement.
  [[nodiscard]] Code fail(Code c, std::string_view what) {
    Mark m = _stackMark();
    _errorRecord(c, src::kExecRunTime);
    _errorDetail(c, Str::of(what));
    _errorDetail(c, lineDetail(), true);
    return _stackReturnCode(m, c);
  }

  // A target equal to `size()` ends the run loop normally. Any larger target fails instead of
  // leaving `pc_` outside the table.
  [[nodiscard]] Code jump(std::uint16_t target) {
    if (target > s_.size()) return fail(kErrScriptFlow, "Jump outside the script");
    pc_ = target;
    return kOk;
  }

  // Statuses below 128 are no failure, except a cancel.
  [[nodiscard]] Code expression(Str op) {
    Code c = _exprEval(op);
    if ((c == kExprNumber || c == kExprText) && (flags_ & scriptflag::kResult)) {
      result_.assign(valueText(c).view());
    }
    return c == kErrCanceled || c >= 128 ? c : kOk;
  }

  // Only a test result of exactly 1 counts as true. Failures of `kErrCanceled` and above stop the
  // run.
  [[nodiscard]] Code branch(Str op, std::uint16_t target, bool jumpWhenTrue) {
    Code t = _exprTest(op);
    if (t >= kErrCanceled) return t;
    return (t == 1) == jumpWhenTrue ? jump(target) : kOk;
  }

  // call -> "CALL" procedure [ "," file [ "," local ] ] [ blank arguments ]
  [[nodiscard]] Code call(Str op) {
    Str text = trimmed(op);
    std::size_t blank = text.view().find_first_of(" \t");
    Str head = text.take(blank);
    Str args = blank == std::string_view::npos ? Str() : trimmed(text.drop(blank));
    Str proc = trimmed(_listField(head, ',', 1));
    Str file = trimmed(_listField(head, ',', 2));
    Str local = _listField(head, ',', 3);
    int flags = scriptflag::kLocal;
    if (!local.empty()) {
      Code t = _exprTest(local);
      if (t >= kErrCanceled) return t;
      if (t != 1) flags = 0;
    }
    // `base` is taken before this call's arguments are pushed, so any entries the callee leaves
    // unread can be detected and removed.
    std::size_t base = _tabCount(tab::kFnArgs);
    std::size_t pushed = 0;
    Code c = pushArguments(args, &pushed);
    // The pushed count lets `_scriptCall` place the callee's `argBase_` just below this call's
    // arguments.
    if (!c) c = _scriptCall(proc, file, flags, pushed);
    bool left = _tabCount(tab::kFnArgs) > base;
    (void)_tabTruncate(tab::kFnArgs, base);  // back to a count it had: cannot fail
    if (c) return c;
    // Entries left above `base` mean the procedure's LOCALVARS took fewer names than it was given
    // arguments.
    if (left) {
      _errorRecord(kErrSyntax, src::kExecRunTime);
      return _errorDetail(kErrSyntax, "LOCALVARS"_s);
    }
    return kOk;
  }

  // Arguments are evaluated as a function's are and pushed on table 35 as texts.
  [[nodiscard]] static Code pushArguments(Str args, std::size_t* pushed) {
    std::vector<Str> pieces = splitArguments(args);
    if (pieces.size() > kMaxArguments) pieces.resize(kMaxArguments);
    for (Str piece : pieces) {
      StackScope sc;
      Code c = _exprEval(piece);
      if (c == kErrCanceled || c >= 128) return c;
      Code p = _tabPush(tab::kFnArgs, c <= kExprText ? valueText(c) : Str());
      if (p) return p;
      ++*pushed;
    }
    return kOk;
  }

  // localvars -> "LOCALVARS" name { "," name }; the last name takes the last argument
  [[nodiscard]] Code localVars(Str op) {
    for (int k = _listCount(op, ','); k >= 1; --k) {
      StackScope sc;
      Str name = trimmed(_listField(op, ',', k));
      VarType type = _varType(name);
      // Only scalar integer, number and text variables can receive arguments; an array element
      // fails with its name as detail.
      if (type != VarType::Integer && type != VarType::Number && type != VarType::Text) {
        _errorRecord(kErrType, src::kExecRunTime);
        return _errorDetail(kErrType, name);
      }
      Str value = _tabCount(tab::kFnArgs) > argBase_ ? _tabPopValue(tab::kFnArgs) : Str();
      Code c = value.isError() ? value.code() : assign(name, type, value);
      if (c) {
        _errorRecord(c, src::kExecRunTime);
        return c;
      }
    }
    return kOk;
  }

  // A text argument into a numeric variable must read as a number.
  [[nodiscard]] static Code assign(Str name, VarType type, Str value) {
    if (type == VarType::Text) return _varSetText(name, value);
    std::int64_t num = 0;
    if (!value.empty() && !_numParseChecked(value, &num)) return _errorDetail(kErrType, name);
    return _varSetNum(name, num);
  }

  // command -> name [ operand { "," operand } ], carried out by a command module
  [[nodiscard]] Code command(int number, Str op) {
    _errorRecord(0, 0);
    _errorDetailClear();
    std::vector<ScriptOperand> operands;
    Code c = kOk;
    // Operands are split on commas. A text operand refers to the stack value, which stays valid
    // until `step` releases its mark. An empty operand becomes the number 0.
    for (int k = 1, n = _listCount(op, ','); k <= n && !c; ++k) {
      Code e = _exprEval(_listField(op, ',', k));
      if (e == kExprText)
        operands.push_back({true, _stackTop(), 0});
      else if (e == kExprNumber)
        operands.push_back({false, Str(), _numRead(_stackTop())});
      else if (e == kErrCanceled || e >= 128)
        c = e;
      else
        operands.push_back({false, Str(), 0});
    }
    if (!c) {
      ScriptCommand cmd{number,
                        _scriptKeyword(number),
                        operands.data(),
                        operands.size(),
                        op,
                        static_cast<std::uint16_t>(cur_ + 1)};
      std::size_t count;
      // Modules come newest first, so a newly installed module overrides an older one for the
      // keywords both know.
      const ScriptModule* const* modules = _scriptModules(&count);
      const ScriptModule* module = nullptr;
      for (std::size_t i = 0; i < count && !module; ++i) {
        if (modules[i]->knows(number)) module = modules[i];
      }
      if (module) {
        StackBalanced bal;  // a command leaves the stack as it found it
        c = module->run(cmd);
      } else if (count) {
        c = kErrSyntax;
      } else {
        c = _errorDetail(kErrRemoved, "Module PRC_MOD_DEFAULT"_s);
      }
    }
    // Statuses from 128 up are failures and get source `kScriptCommand` and the statement detail.
    // Lower ones come back as warnings.
    if (c >= 128) {
      Mark m = _stackMark();
      _errorRecord(c, src::kScriptCommand);
      _errorDetail(c, lineDetail(), true);
      _stackRelease(m);
    }
    return c;
  }

  const Script& s_;
  int flags_;
  std::size_t argBase_;
  std::size_t pc_ = 0, cur_ = 0;
  std::vector<std::uint16_t> returns_;  // at most kScriptMaxReturns
  std::string result_;
};

// Runs script from entry with the chain, the log lines, local variables and the result.
Code execute(const Script& script, std::size_t entry, int flags, std::size_t argBase) {
  ScriptState& st = _scriptState();
  ++st.depth;
  std::string chain(_tabGet(tab::kApp, tab::kScripts).view());
  StackScope sc;
  Str name = Str::of(script.name());
  // The chain only names the running scripts in logs and errors.
  (void)_tabSet(tab::kApp, tab::kScripts, _strJoin(Str::of(chain), " "_s, name));
  if (traceOn(trace::kDetail)) _hostLog(_fmtBrackets("Script [$] begin"_s, {name}));
  sc.release();

  VarSnapshot snapshot;
  // With `kLocal`, variables are snapshotted and restored afterwards, so whatever the procedure
  // assigns is undone. A restore failure is reported only if the run itself succeeded.
  if (flags & scriptflag::kLocal) snapshot = _varSnapshot();
  Runner runner(script, flags, argBase);
  Code c = runner.run(entry);
  if (flags & scriptflag::kLocal) {
    if (Code r = _varRestore(snapshot); r && !c) c = r;
  }
  // The result is pushed only on success, so a failing run leaves table 30 unchanged.
  if (!c && (flags & scriptflag::kResult)) c = _tabPush(kResultTable, Str::of(runner.result()));

  if (traceOn(trace::kDetail)) _hostLog(_fmtBrackets("Script ends with errorcode [%x]"_s, {c}));
  (void)_tabSet(tab::kApp, tab::kScripts, Str::of(chain));  // it held this before
  --st.depth;
  return c;
}

// The newest loaded script that has procedure (any for an empty one).
std::shared_ptr<const Script> findLoaded(Str procedure) {
  const auto& loaded = _scriptState().loaded;
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    if (procedure.empty() || (*it)->procedure(procedure) != kNoTarget) return *it;
  }
  return nullptr;
}

}  // namespace

// `args` is the number of `tab::kFnArgs` entries the caller pushed for this call. A file compiles
// a script that is unloaded after this call. Without a file, the loaded scripts are searched. An
// empty procedure starts at statement 0.
Code _scriptCall(Str procedure, Str file, int flags, std::size_t args) noexcept {
  if (Code c = _pourEffect()) return c;  // a script's run state outlives the page
  if (procedure.isError()) return procedure.code();
  if (file.isError()) return file.code();
  ScriptState& st = _scriptState();
  // Only the outermost run resets the step counter and failure location.
  if (st.depth == 0) {
    st.steps = 0;
    st.failedAt.clear();
  }
  if (st.depth >= kScriptMaxDepth) {
    _errorRecord(kErrScriptNesting, src::kExecRunTime);
    Mark m = _stackMark();
    _errorDetail(kErrScriptNesting,
                 _fmtBrackets("Scripts nested deeper than [%x]: [$]"_s,
                              {static_cast<std::uint16_t>(kScriptMaxDepth), procedure}));
    return _stackReturnCode(m, kErrScriptNesting);
  }
  StackBalanced bal;
  std::shared_ptr<const Script> script;
  bool own = !file.empty();
  if (own) {
    if (Code c = _scriptCompile(file, &script)) return c;
  } else {
    script = findLoaded(procedure);
  }
  // With no script found, or no such procedure, `entry` is `kNoTarget` and the call fails with the
  // procedure name as detail.
  std::uint16_t entry = !script ? kNoTarget : procedure.empty() ? 0 : script->procedure(procedure);
  Code c;
  if (entry == kNoTarget) {
    _errorRecord(kErrSyntax, src::kExecRunTime);
    c = _errorDetail(kErrSyntax, procedure);
  } else {
    std::size_t count = _tabCount(tab::kFnArgs);
    // The callee may read only the `args` newest entries. If fewer are present, the base is 0.
    c = execute(*script, entry, flags, count >= args ? count - args : 0);
  }
  // The unload happens on success and on failure of the run.
  if (own) _scriptUnload(script);
  return c;
}

// Runs without CALL arguments, so the callee's LOCALVARS see none of the entries already on the
// table.
Code _scriptRun(Str procedure, Str file, int flags) noexcept {
  return _scriptCall(procedure, file, flags, 0);
}

}  // namespace wl
