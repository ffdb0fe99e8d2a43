// The script interpreter: script files compiled into statement tables and run
// with structured blocks, labels, procedures and commands carried out by
// installed command modules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/str.h"

namespace wl {

// Keywords and commands by number (0 is an expression statement).
namespace kw {
inline constexpr int kGoto = 1, kGosub = 2, kCall = 3, kReturn = 4, kEndif = 5, kLoop = 6,
                     kLoopWhile = 7, kLoopUntil = 8, kElse = 9, kIf = 10, kIfTrue = 11,
                     kDoWhile = 12, kIfFalse = 13, kDoUntil = 14, kDo = 15, kDefFn = 16,
                     kLocalVars = 17, kEnd = 18, kFirstCommand = 19, kLastCommand = 53;
}
// The keyword list; a keyword's number is its 1-based position.
extern const char* const kScriptKeywords;
// The keyword (or command) name of a number; "" for 0 and unknown numbers.
[[nodiscard]] Str _scriptKeyword(int number) noexcept;

// _scriptRun flags.
namespace scriptflag {
inline constexpr int kLocal = 1;   // variables made by the run are removed after it
inline constexpr int kResult = 2;  // the result is pushed on table 30 at the end
}  // namespace scriptflag

inline constexpr std::uint16_t kNoTarget = 65535;
inline constexpr std::size_t kScriptMaxLabels = 128, kScriptMaxProcs = 128, kScriptMaxBlocks = 16,
                             kScriptMaxReturns = 64;
// At most this many script runs nest (CALL, EXEC$, _scriptRun): deeper is 133.
inline constexpr int kScriptMaxDepth = 32;

// A compiled script. Statement indices count statements only (remarks,
// labels and DEF_FN lines are not statements); messages number them from 1.
class Script {
 public:
  struct Statement {
    std::uint8_t keyword;  // 0 expression, 1..18 keywords, 19..53 commands
    std::uint16_t target;  // kNoTarget for none
    std::size_t text;      // offset of the operand text in texts_
    std::uint16_t length;  // of the operand text
    std::uint32_t file;    // index into files_
    std::uint32_t line;    // source line in that file
  };
  struct Entry {
    std::string name;
    std::uint16_t statement;
  };

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] std::size_t size() const { return statements_.size(); }
  [[nodiscard]] const Statement& at(std::size_t i) const { return statements_[i]; }
  [[nodiscard]] Str text(std::size_t i) const {
    return Str(texts_.data() + statements_[i].text, statements_[i].length);
  }
  // "file:line" of statement i.
  [[nodiscard]] std::string where(std::size_t i) const;
  // The entry statement of a procedure or label; kNoTarget when absent.
  [[nodiscard]] std::uint16_t procedure(Str name) const;
  [[nodiscard]] std::uint16_t label(Str name) const;

 private:
  friend class ScriptCompiler;
  std::string name_;
  std::vector<Statement> statements_;
  std::string texts_;  // operand texts, NUL-separated
  std::vector<std::string> files_;
  std::vector<Entry> labels_, procedures_;
};

// Runs procedure of file: with a file name the file is loaded, compiled, run
// and unloaded; without one, the newest loaded script that has the procedure
// runs (147 when none has it). An empty procedure runs from the first
// statement. Returns 0 or the status that stopped the script (122 and more).
[[nodiscard]] Code _scriptRun(Str procedure, Str file, int flags) noexcept;
// As _scriptRun, the last args entries of table 35 being the procedure's
// arguments (LOCALVARS takes them; it never reaches below them).
[[nodiscard]] Code _scriptCall(Str procedure, Str file, int flags, std::size_t args) noexcept;

// Loads and compiles file into the table of loaded scripts (newest last). A
// compile error (recorded with source EXEC_COMPILER) leaves nothing loaded.
[[nodiscard]] Code _scriptCompile(Str file, std::shared_ptr<const Script>* out = nullptr) noexcept;
// The same for script text held in memory; name stands for its file.
[[nodiscard]] Code _scriptCompileText(Str name, Str text,
                                      std::shared_ptr<const Script>* out = nullptr) noexcept;
// Removes a script from the table of loaded scripts (a run in progress keeps it alive).
void _scriptUnload(const std::shared_ptr<const Script>& script) noexcept;
[[nodiscard]] std::size_t _scriptLoadedCount() noexcept;
// "file:line" of the statement at which the last failing run of this thread stopped.
[[nodiscard]] std::string _scriptFailedAt() noexcept;

// Command modules carry out the commands 19..53. The newest module installed
// is asked first; a module that does not know a command leaves it to the
// next. Without any module a command fails with 148 ("Module
// PRC_MOD_DEFAULT"); when no installed module knows it, with 147.
struct ScriptOperand {
  bool text;         // else a number
  Str value;         // the text (valid during the call)
  std::int64_t num;  // the scaled number
};
struct ScriptCommand {
  int number;  // 19..53
  Str name;    // "PRINT"
  const ScriptOperand* operands;
  std::size_t count;
  Str statement;       // the operand text as it was evaluated
  std::uint16_t line;  // statement number, from 1
};
struct ScriptModule {
  const char* name;
  // True when the module carries out command number.
  bool (*knows)(int number);
  Code (*run)(const ScriptCommand& command);
};
// Installs a module (kept by pointer); 168 when 8 are installed.
[[nodiscard]] Code _scriptModuleAdd(const ScriptModule* module) noexcept;
void _scriptModuleRemove(const ScriptModule* module) noexcept;

// Installs the runner into hook::kScriptRun (for EXEC$). Call at start-up.
void _scriptInstall() noexcept;
// Bounds the statements one outermost run may execute (0: no bound); over
// the bound a run stops with 129. Every run is bounded, kScriptStepLimit
// unless set otherwise, so a runaway loop ends in every caller.
inline constexpr std::uint64_t kScriptStepLimit = 10'000'000;
void _scriptSetStepLimit(std::uint64_t steps) noexcept;

}  // namespace wl
