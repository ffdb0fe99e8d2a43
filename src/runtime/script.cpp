/*
 * Keeps the keyword table, the thread's table of loaded scripts, the process-wide list of command
 * modules and the step bound. A keyword's name is found by its position in one comma-separated
 * list. Loaded scripts live in a ScriptState hung lazily on the thread's context; compiling
 * appends to it and _scriptUnload takes the newest matching entry out. Modules sit newest first in
 * a fixed array of eight that is filled at start-up, so lookups later need no lock. The step bound
 * is one atomic shared by all threads.
 */
#include "runtime/script.h"

#include <atomic>
#include <algorithm>

#include "runtime/context.h"
#include "runtime/hooks.h"
#include "runtime/list.h"
#include "runtime/script_state.h"

namespace wl {

// Order must match the kw numbers: GOTO is field 1 (kGoto), IF is field 10 (kIf) and SYSTEM is
// field 53 (kLastCommand).
const char* const kScriptKeywords =
    "GOTO,GOSUB,CALL,RETURN,ENDIF,LOOP,LOOP_WHILE,LOOP_UNTIL,ELSE,IF,IF_TRUE,DO_WHILE,IF_FALSE,"
    "DO_UNTIL,DO,DEF_FN,LOCALVARS,END,"
    "ACCEPT,BOUNDS,COLOR,CONNECT,DEVICE,DLOCATE,DPRINT,ENDDEVICE,EXPORT,FILESELECT,IMPORT,KILL,"
    "LOADSTRUCT,LOCATE,MESSAGE,PRINT,SHELL,READ,REMOTE,REPORT,DOCPRINT,WAIT,WINMENU,WINOPEN,"
    "WINCLOSE,WINSELECT,WINPROG,RC_DELETE,RC_INSERT,RC_UPDATE,RC_WRITE,FILESTRUCT,FILESCAN,"
    "STATSTEPS,SYSTEM";

namespace {

// Fixed capacity: a ninth distinct module gets kErrDataBound from _scriptModuleAdd.
constexpr std::size_t kMaxModules = 8;
// Registered at start-up, before threads run; read-only afterwards.
const ScriptModule* g_modules[kMaxModules] = {};  // newest first
// Only the first g_moduleCount entries of g_modules are valid.
std::size_t g_moduleCount = 0;
// Atomic, so a set from one thread and a read from another do not race.
std::atomic<std::uint64_t> g_stepLimit{kScriptStepLimit};

}  // namespace

// Out of range gives an empty Str, so 0, negatives and 54 upward all read as "no keyword"; 10
// gives field 10, "IF".
Str _scriptKeyword(int number) noexcept {
  if (number < 1 || number > kw::kLastCommand) return Str();
  return _listField(_strMake(kScriptKeywords), ',', number);
}

// No bounds check: i must be below size().
std::string Script::where(std::size_t i) const {
  const Statement& s = statements_[i];
  return files_[s.file] + ":" + std::to_string(s.line);
}

namespace {
// Linear and exact (case-sensitive); with duplicate names the first entry wins.
std::uint16_t find(const std::vector<Script::Entry>& entries, Str name) {
  for (const Script::Entry& e : entries) {
    if (e.name == name.view()) return e.statement;
  }
  return kNoTarget;
}
}  // namespace

std::uint16_t Script::procedure(Str name) const {
  return find(procedures_, name);
}
std::uint16_t Script::label(Str name) const {
  return find(labels_, name);
}

// Created on the first use on this context; c.scripts is held untyped, so it must only ever hold a
// ScriptState for the static_cast to hold.
ScriptState& _scriptState() noexcept {
  Context& c = _ctx();
  if (!c.scripts) c.scripts = std::make_shared<ScriptState>();
  return *static_cast<ScriptState*>(c.scripts.get());
}

// Appended, so the newest script is last.
void _scriptLoad(std::shared_ptr<const Script> script) noexcept {
  _scriptState().loaded.push_back(std::move(script));
}

// Searched from the back, so of two entries for the same script the newest goes;
// std::next(it).base() is the forward iterator of that element. Absent scripts leave the table
// unchanged.
void _scriptUnload(const std::shared_ptr<const Script>& script) noexcept {
  auto& loaded = _scriptState().loaded;
  auto it = std::find(loaded.rbegin(), loaded.rend(), script);
  if (it != loaded.rend()) loaded.erase(std::next(it).base());
}

std::size_t _scriptLoadedCount() noexcept {
  return _scriptState().loaded.size();
}

std::string _scriptFailedAt() noexcept {
  return _scriptState().failedAt;
}

// Adding a pointer already present is kOk and does not move it to the front. Otherwise all entries
// shift right by one and the new one goes first: [A,B] plus C gives [C,A,B].
Code _scriptModuleAdd(const ScriptModule* module) noexcept {
  if (!module || !module->knows || !module->run) return kErrBadInput;
  if (std::find(g_modules, g_modules + g_moduleCount, module) != g_modules + g_moduleCount)
    return kOk;
  if (g_moduleCount == kMaxModules) return kErrDataBound;
  std::copy_backward(g_modules, g_modules + g_moduleCount, g_modules + g_moduleCount + 1);
  g_modules[0] = module;
  ++g_moduleCount;
  return kOk;
}

// Keeps the order of the rest; an absent module changes nothing.
void _scriptModuleRemove(const ScriptModule* module) noexcept {
  auto end = std::remove(g_modules, g_modules + g_moduleCount, module);
  g_moduleCount = static_cast<std::size_t>(end - g_modules);
}

// The array itself, not a copy: a later add or remove changes what the caller sees.
const ScriptModule* const* _scriptModules(std::size_t* n) noexcept {
  *n = g_moduleCount;
  return g_modules;
}

void _scriptInstall() noexcept {
  // Taking the address into the typed ScriptRunFn first makes the compiler check the signature
  // before the cast to the generic hook type.
  hook::ScriptRunFn run = &_scriptRun;
  _hookSet(hook::kScriptRun, reinterpret_cast<HookFn>(run));
}

void _scriptSetStepLimit(std::uint64_t steps) noexcept {
  g_stepLimit = steps;
}
std::uint64_t _scriptStepLimit() noexcept {
  return g_stepLimit;
}

}  // namespace wl
