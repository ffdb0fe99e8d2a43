/*
 * Runs the scripts' console commands as kModule: knows accepts its thirteen command numbers and
 * run hands each to a handler that reads operands through Operands. The handlers share the calling
 * context's ConsoleState, which holds a stack of opened window handles, the current window and
 * per-level values (cursor, colours, first form field). ACCEPT stores fields at the cursor in
 * kScreenFieldTable. READ gathers the current level's fields into one form shown in the current
 * window, and PRINT draws at the cursor and advances it. The progress window is tracked apart from
 * the window stack.
 */
#include "publish/console_cmds.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "publish/runner.h"
#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/hooks.h"
#include "runtime/list.h"
#include "runtime/script.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/choose.h"
#include "services/form.h"
#include "services/messages.h"
#include "services/ui.h"

namespace wl {
namespace {

namespace cmd {
inline constexpr int kAccept = 19, kBounds = 20, kColor = 21, kLocate = 32, kMessage = 33,
                     kPrint = 34, kRead = 36, kWait = 40, kWinMenu = 41, kWinOpen = 42,
                     kWinClose = 43, kWinSelect = 44, kWinProg = 45;
}
// The message whose text WINPROG shows when it was given no text.
constexpr std::uint16_t kMsgProgress = 16;

// There is one of these per calling context, through _ctxState. level stays within
// 0..kConsoleMaxLevel because WINOPEN raises it only below the maximum, WINSELECT sets it only
// below the maximum and WINCLOSE lowers it only above 0.
struct ConsoleState {
  std::array<ConsoleLevel, kConsoleMaxLevel + 1> levels{};
  int level = 0;
  std::vector<int> windows;  // the UI's handles, the first opened first
  int current = 0;           // 1-based window number; 0: the base (the console)
  // Where the base's last text ended in the console, to start the next on its row.
  int printedRow = 1, printedColumn = 1;
  // The progress window's text; empty while it is not shown.
  std::string progressText;

  // The base's cursor starts at row 1, column 1; the other levels are filled in when WINOPEN
  // reaches them.
  ConsoleState() { levels[0][lv::kRow] = levels[0][lv::kColumn] = 1; }
  // Only scripts see it, and a page's script is an effect: never vouched for.
  static constexpr bool kUnseen = true;
  ConsoleLevel& cur() { return levels[static_cast<std::size_t>(level)]; }
};

ConsoleState& state() { return _ctxState<ConsoleState>(); }

// The operands of a command, converted as each command wants them.
class Operands {
 public:
  explicit Operands(const ScriptCommand& c) : c_(c) {}
  std::size_t count() const { return c_.count; }
  bool isText(std::size_t i) const { return i < c_.count && c_.operands[i].text; }
  // A missing operand is 0; a text is read as a number.
  long num(std::size_t i) const {
    if (i >= c_.count) return 0;
    std::int64_t v = c_.operands[i].text ? _numParse(c_.operands[i].value) : c_.operands[i].num;
    double scale = std::pow(10.0, _sysInt(sys::kPrecis));
    return std::lround(static_cast<double>(v) / scale);
  }
  // A missing operand is ""; a number is written as text.
  std::string text(std::size_t i) const {
    if (i >= c_.count) return {};
    if (c_.operands[i].text) return c_.operands[i].value.str();
    Mark m = _stackMark();
    std::string s = _numToText(c_.operands[i].num, _sysInt(sys::kPrecis)).str();
    _stackRelease(m);
    return s;
  }

 private:
  const ScriptCommand& c_;
};

// Keeps the low 16 bits, so -2 is stored as 65534.
std::uint16_t u16(long v) { return static_cast<std::uint16_t>(v); }

// Needs exactly one non-empty operand. The field is stored with the current cursor, so LOCATE 3,5
// then ACCEPT "'Name:':'A20':NAME$" stores ...NAME$/ROW=3/COL=5. The cursor does not move.
[[nodiscard]] Code accept(const Operands& op) {
  if (op.count() != 1 || op.text(0).empty()) return kErrSyntax;
  const ConsoleLevel& l = state().cur();
  std::string field = op.text(0) + "/ROW=" + std::to_string(l[lv::kRow]) +
                      "/COL=" + std::to_string(l[lv::kColumn]);
  return _tabPush(kScreenFieldTable, Str::of(field));
}

// Sets two values of the current level; -1 keeps one.
[[nodiscard]] Code setPair(const Operands& op, int first, int second) {
  ConsoleLevel& l = state().cur();
  // A missing second operand reads as 0, so COLOR 4 also sets the second colour to 0.
  if (long a = op.num(0); a != -1) l[static_cast<std::size_t>(first)] = u16(a);
  if (long b = op.num(1); b != -1) l[static_cast<std::size_t>(second)] = u16(b);
  return kOk;
}

// With one operand, shows a warning box and stores nothing. With two, asks a question and stores 1
// for yes or 0 for no in kSysAnswer.
[[nodiscard]] Code message(const Operands& op) {
  if (op.count() == 1) {
    (void)_msgBox(Str::of(op.text(0)), Str(), box::kWarning);
  } else if (op.count() == 2) {
    _sysIntSet(kSysAnswer, _msgAsk(Str::of(op.text(0)), Str::of(op.text(1))) ? 1 : 0);
  } else {
    return kErrSyntax;
  }
  return kOk;
}

// The base has no window: its text goes to the console, a new row on a new line.
[[nodiscard]] Code printToConsole(ConsoleState& s, const std::string& text) {
  const ConsoleLevel& l = s.cur();
  std::string out;
  int row = l[lv::kRow], column = l[lv::kColumn];
  // Moving down writes one newline per row, and moving back to an earlier row writes a single
  // newline; either restarts the column count. Spaces pad only when the cursor lies right of where
  // the last text ended. For example, from row 1, LOCATE 3,5 with PRINT 'abc' writes two newlines,
  // four spaces and abc, leaving printedColumn at 8.
  if (row != s.printedRow) {
    out.append(row > s.printedRow ? static_cast<std::size_t>(row - s.printedRow) : 1, '\n');
    s.printedColumn = 1;
  }
  if (column > s.printedColumn) out.append(static_cast<std::size_t>(column - s.printedColumn), ' ');
  out += text;
  _runConsoleWrite(Str::of(out), 0, kConsoleAppend);
  s.printedRow = row;
  s.printedColumn = column + static_cast<int>(text.size());
  return kOk;
}

[[nodiscard]] Code print(const Operands& op) {
  ConsoleState& s = state();
  std::string text = op.text(0);
  Code c;
  // A print hook, when one is set, takes the text even while a window is current.
  if (auto hook = _hookAs<hook::PrintFn>(hook::kPrint)) {
    c = hook(Str::of(text));
  } else if (s.current > 0) {
    const ConsoleLevel& l = s.cur();
    c = _ui().screenText(s.windows[static_cast<std::size_t>(s.current - 1)], l[lv::kRow],
                         l[lv::kColumn], Str::of(text));
  } else {
    c = printToConsole(s, text);
  }
  if (c) return kErrChildStart;  // nothing drawn: the cursor stays
  s.cur()[lv::kColumn] = u16(s.cur()[lv::kColumn] + static_cast<long>(text.size()));
  return kOk;
}

[[nodiscard]] Code read(const Operands& op) {
  ConsoleState& s = state();
  std::string form;
  // Only fields accepted since the current level opened are gathered, from its kFirstField to the
  // table's end, joined by commas. READ leaves them in the table.
  for (std::size_t i = s.cur()[lv::kFirstField], n = _tabCount(kScreenFieldTable); i < n; ++i) {
    if (!form.empty()) form += ",";
    form += _tabGet(kScreenFieldTable, i).view();
  }
  form += " " + op.text(0);
  if (s.current == 0) return kErrScreen;
  Code c = _inputDialogIn(s.windows[static_cast<std::size_t>(s.current - 1)], Str(),
                          Str::of(form), 0, 0);
  // Dialog codes of 128 and above are passed on; lower ones count as success.
  return c >= 128 ? c : kOk;
}

[[nodiscard]] Code wait(const Operands& op) {
  // KEY in any case waits for a key and stores it in kSysKey. Any other operand is read as
  // milliseconds, and zero, a negative value or no operand returns at once.
  if (op.isText(0)) {
    std::string t = op.text(0);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::toupper(c); });
    if (t == "KEY") {
      _sysIntSet(kSysKey, _ui().waitKey());
      return kOk;
    }
  }
  if (long ms = op.num(0); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return kOk;
}

[[nodiscard]] Code winMenu(const Operands& op) {
  // _chooseItem keeps the index (0 when cancelled) in system integer 10.
  _sysIntSet(kSysAnswer, _chooseItem(Str::of(op.text(0)), Str::of(op.text(1)), 1, 0));
  return kOk;
}

[[nodiscard]] Code winOpen(const Operands& op) {
  if (op.count() < 3) return kErrSyntax;
  ConsoleState& s = state();
  const std::string text = op.text(2);
  // PROGRESS opens no window. The second operand is the step total (WINOPEN 0,4,'PROGRESS' gives
  // four), and clearing the text makes the first WINPROG use the default message.
  if (text == "PROGRESS") {
    // The window shows at the first WINPROG; the UI decides its width.
    s.progressText.clear();
    _progressTotal(static_cast<int>(op.num(1)));
    return kOk;
  }
  // The stack has room for eight windows: a ninth is refused, not written past it.
  if (s.windows.size() >= kConsoleMaxWindows) return kErrDataBound;
  StackScope sc;
  Str list = Str::of(text);
  int handle = 0;
  Code c = _ui().screenOpen(static_cast<int>(op.num(0)), static_cast<int>(op.num(1)),
                            _listField(list, ',', 1), &handle);
  if (c || handle <= 0) return kErrChildStart;
  // Past level 7 no new level is made, so an eighth window shares level 7's values. A new level
  // copies values 1-2 and the colours from below and starts its cursor at 1,1. It also records the
  // table's field count, so READ there sees only later ACCEPTs.
  if (s.level < kConsoleMaxLevel) {
    const ConsoleLevel below = s.cur();
    ++s.level;
    ConsoleLevel& l = s.cur();
    l = {};
    l[lv::kNumber] = u16(s.level);
    for (int k : {1, 2, lv::kColour1, lv::kColour2}) l[static_cast<std::size_t>(k)] = below[static_cast<std::size_t>(k)];
    l[lv::kRow] = l[lv::kColumn] = 1;
    l[lv::kFirstField] = u16(static_cast<long>(_tabCount(kScreenFieldTable)));
  }
  // The first list field was the title; each further field is drawn on its own row, starting at
  // row 1, column 1.
  for (int k = 2, n = _listCount(list, ','); k <= n; ++k)
    (void)_ui().screenText(handle, k - 1, 1, _listField(list, ',', k));  // text, not a failure
  sc.release();
  s.windows.push_back(handle);
  s.current = static_cast<int>(s.windows.size());
  return kOk;
}

[[nodiscard]] Code winClose(const Operands& op) {
  ConsoleState& s = state();
  // Hides the progress window only when WINPROG has shown it, which is when progressText is set.
  if (op.text(0) == "PROGRESS") {
    if (!s.progressText.empty()) _progressClose();
    s.progressText.clear();
    return kOk;
  }
  if (s.windows.empty()) return kErrDataBound;
  // Closes the most recently opened window, whichever is current, then clamps current to the
  // windows that remain.
  _ui().screenClose(s.windows.back());
  s.windows.pop_back();
  if (s.level > 0) --s.level;
  s.current = std::min(s.current, static_cast<int>(s.windows.size()));
  return kOk;
}

[[nodiscard]] Code winSelect(const Operands& op) {
  ConsoleState& s = state();
  long n = op.num(0);
  // Window numbers run from 1 to the count. Selecting windows 1 to 6 makes that number the level,
  // while 7 or 8 leaves the level as it was.
  if (n <= 0 || n > static_cast<long>(s.windows.size())) return kErrBadInput;
  s.current = static_cast<int>(n);
  _ui().screenSelect(s.windows[static_cast<std::size_t>(n - 1)]);
  if (n < kConsoleMaxLevel) s.level = static_cast<int>(n);
  return kOk;
}

[[nodiscard]] Code winProg(const Operands& op) {
  ConsoleState& s = state();
  int steps = 1;
  // A text operand replaces the progress text and steps once, and a nonzero number steps that
  // many. Without any text the default message is shown, and the show's code is both stored in
  // kSysAnswer and returned.
  if (op.isText(0)) {
    s.progressText = op.text(0);
  } else if (long n = op.num(0); n != 0) {
    steps = static_cast<int>(n);
  }
  if (s.progressText.empty()) {
    Mark m = _stackMark();
    s.progressText = _msgText(kMsgProgress).str();
    _stackRelease(m);
  }
  Code c = _progressShow(Str::of(s.progressText));
  _progressStep(steps);
  _sysIntSet(kSysAnswer, c);
  return c;
}

bool knows(int number) {
  switch (number) {
    case cmd::kAccept: case cmd::kBounds: case cmd::kColor: case cmd::kLocate:
    case cmd::kMessage: case cmd::kPrint: case cmd::kRead: case cmd::kWait:
    case cmd::kWinMenu: case cmd::kWinOpen: case cmd::kWinClose: case cmd::kWinSelect:
    case cmd::kWinProg:
      return true;
    default:
      return false;
  }
}

[[nodiscard]] Code run(const ScriptCommand& command) {
  Operands op(command);
  switch (command.number) {
    case cmd::kAccept: return accept(op);
    // BOUNDS shows its operand as a form with no title, outside any window.
    case cmd::kBounds: return _inputDialog(Str(), Str::of(op.text(0)), 0, 0);
    case cmd::kColor: return setPair(op, lv::kColour1, lv::kColour2);
    case cmd::kLocate: return setPair(op, lv::kRow, lv::kColumn);
    case cmd::kMessage: return message(op);
    case cmd::kPrint: return print(op);
    case cmd::kRead: return read(op);
    case cmd::kWait: return wait(op);
    case cmd::kWinMenu: return winMenu(op);
    case cmd::kWinOpen: return winOpen(op);
    case cmd::kWinClose: return winClose(op);
    case cmd::kWinSelect: return winSelect(op);
    case cmd::kWinProg: return winProg(op);
    default: return kErrSyntax;
  }
}

const ScriptModule kModule{"console", knows, run};

}  // namespace

void _consoleModuleInstall() noexcept {
  (void)_scriptModuleAdd(&kModule);  // a full module table keeps the modules it has
}

void _consoleModuleRemove() noexcept { _scriptModuleRemove(&kModule); }

int _consoleLevel() noexcept { return state().level; }
const ConsoleLevel& _consoleLevelValues() noexcept { return state().cur(); }
std::size_t _consoleWindowCount() noexcept { return state().windows.size(); }

}  // namespace wl
