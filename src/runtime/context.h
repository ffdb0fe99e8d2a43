// The runtime context: one per thread that runs runtime code.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "runtime/stack.h"
#include "runtime/str.h"

namespace wl {

class SysTables;
class Vars;

// Large buffers of the runtime, each followed by the guard bytes 00 21 21 00.
class BlockTable {
 public:
  ~BlockTable();
  // A block of size bytes owned by kind, filled with fill unless it is 255.
  void* alloc(std::uint16_t owner, std::size_t size, int fill);
  // 180 when the guard is damaged, 141 for another owner kind or an unknown block.
  [[nodiscard]] Code release(std::uint16_t owner, void* block);
  std::size_t count() const { return used_; }
  std::size_t capacity() const { return blocks_.size(); }

 private:
  struct Block {
    std::uint16_t owner = 0;
    std::size_t size = 0;
    char* address = nullptr;
  };
  std::vector<Block> blocks_;  // grows by 64 entries
  std::size_t used_ = 0;
};

inline constexpr int kBlockGuardSize = 4;

// Runtime hooks: 40 slots in which higher layers install functions.
inline constexpr int kHookSlots = 40;
using HookFn = void (*)();

struct Context {
  explicit Context(std::uint16_t scratchCapacity);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  StringStack stack;
  BlockTable blocks;
  // Unique among all contexts of the process, so a per-thread cache can
  // tell that its thread's context was replaced.
  const std::uint64_t serial;
  std::unique_ptr<SysTables> tables;
  std::unique_ptr<Vars> vars;
  Code firstErrorCode = 0;
  std::uint32_t firstErrorSource = 0;
  // The working folder relative names are taken from ("": the process's);
  // see workdir.h. Handed on to a clone.
  std::string folder;
  // Set by the user interface when the user asks to stop; long loops poll it.
  std::atomic<bool> cancel{false};
  // Hooks swapped while a page is poured (_hookSetLocal): they hide the
  // process-wide slots for this context only.
  HookFn hooks[kHookSlots] = {};
  // The script interpreter's loaded scripts and run state (script.cpp).
  std::shared_ptr<void> scripts;
  // The modules' own run state (see _ctxState); declared last so that it
  // goes before the stack and tables it may point into.
  std::vector<std::shared_ptr<void>> states;
};

// The scratch capacity used by _rtStart: built-in 128, the application sets 512.
void _rtSetScratchCapacity(std::uint16_t entries) noexcept;
// Starts (or restarts) the runtime of the calling thread's context.
[[nodiscard]] Code _rtStart() noexcept;
// Closes the calling thread's context.
void _rtClose() noexcept;
bool _rtStarted() noexcept;

namespace detail {
// The calling thread's context once known; nearly every runtime call asks
// for it, so the common case stays inline.
extern thread_local constinit Context* t_ctx;
Context& ctxFirst() noexcept;
}  // namespace detail

// The calling thread's context. With threads enabled, a thread that is not
// registered gets a context of its own that starts with first error 168 and
// its cancel flag set, so that whatever it runs fails instead of sharing state.
inline Context& _ctx() noexcept {
  if (Context* c = detail::t_ctx) return *c;
  return detail::ctxFirst();
}

// Bytes fed to a digest (see _ctxStatesDigest).
using DigestFeed = void (*)(void* arg, const void* data, std::size_t size);

// Every module's run state says what a page can see of it, so that a build
// cache and a parallel build digest all of it: a member
// «void digest(DigestFeed feed, void* arg) const» that feeds nothing while
// the state is as it was made (a context that never made it digests the
// same), or «static constexpr bool kUnseen = true» for state no page can
// tell (caches of files, the progress window, a call's bookkeeping).
template <class T>
concept CtxStateDeclared =
    requires(const T& t, DigestFeed f, void* a) { t.digest(f, a); } || requires {
      requires T::kUnseen;
    };

namespace detail {
// How a module's state is copied into a cloned context (nullptr: it starts afresh).
using StateCopy = std::shared_ptr<void> (*)(const void* state);
// How it is digested (nullptr: unseen); name tells the module apart in
// digests kept between runs, where slots may be numbered otherwise.
using StateDigest = void (*)(const void* state, DigestFeed feed, void* arg);
std::size_t ctxStateSlot(StateCopy copy, StateDigest digest, const char* name) noexcept;
template <class T>
void ctxStateDigest(const void* state, DigestFeed feed, void* arg) {
  static_cast<const T*>(state)->digest(feed, arg);
}
template <class T>
constexpr StateDigest ctxStateDigestOf() {
  if constexpr (requires(const T& t, DigestFeed f, void* a) { t.digest(f, a); }) {
    return &ctxStateDigest<T>;
  } else {
    return nullptr;
  }
}
template <class T>
std::shared_ptr<void> ctxStateCopy(const void* state) {
  if constexpr (std::is_copy_constructible_v<T>) {
    return std::make_shared<T>(*static_cast<const T*>(state));
  } else {
    return nullptr;
  }
}
}  // namespace detail

// The calling context's instance of a module's run state T, made on first
// use. A restart makes a new context, so every such state starts afresh, and
// two contexts never share one.
namespace detail {
template <class T>
[[gnu::noinline]] T& ctxStateMake(std::vector<std::shared_ptr<void>>& states, std::size_t slot) {
  if (slot >= states.size()) states.resize(slot + 1);
  std::shared_ptr<void>& p = states[slot];
  if (!p) p = std::make_shared<T>();
  return *static_cast<T*>(p.get());
}
}  // namespace detail

template <class T>
inline T& _ctxState() {
  static_assert(CtxStateDeclared<T>, "say what a page sees of this state: digest() or kUnseen");
  static const std::size_t slot =
      detail::ctxStateSlot(&detail::ctxStateCopy<T>, detail::ctxStateDigestOf<T>(), typeid(T).name());
  std::vector<std::shared_ptr<void>>& states = _ctx().states;
  // Hot: asked for per line written; the first use per context makes it.
  if (slot < states.size()) {
    if (void* p = states[slot].get()) return *static_cast<T*>(p);
  }
  return detail::ctxStateMake<T>(states, slot);
}

// A context for a worker thread that is to go on from where the calling
// thread stands: its variables, system tables, first error and the modules'
// copyable states, with an empty string stack and a clear cancel flag.
// nullptr when the calling context has loaded scripts, which are not copied.
[[nodiscard]] std::unique_ptr<Context> _rtContextClone() noexcept;
// Makes ctx the calling thread's context until it is adopted away
// (nullptr); returns the one it replaces. The thread needs no registration:
// the caller owns ctx and runs the thread.
Context* _rtContextAdopt(Context* ctx) noexcept;
// Takes over from's variables, system tables, first error and module
// states into the calling thread's context (from must not be in use again:
// the states are shared with it).
void _rtContextAssign(const Context& from) noexcept;
// Feeds what pages can see of the calling context's module states (see
// CtxStateDeclared), slot by slot.
void _ctxStatesDigest(DigestFeed feed, void* arg) noexcept;

// Threads: at most 16 contexts, one per registered thread.
inline constexpr int kMaxThreads = 16;
void _rtEnableThreads(bool on) noexcept;
// Registers the calling thread with a context of its own; 168 when the table is full.
[[nodiscard]] Code _rtThreadRegister() noexcept;
void _rtThreadUnregister() noexcept;
// The calling thread's slot: 0 for the main thread (or any thread not
// registered), 1..16 for the registered ones in table order.
[[nodiscard]] int _rtThreadSlot() noexcept;

// Installs fn in a process-wide slot (at start-up).
void _hookSet(int slot, HookFn fn) noexcept;
// Installs fn in slot for the calling context alone, over the process-wide
// one (nullptr: that one again); returns the context's one it replaces.
HookFn _hookSetLocal(int slot, HookFn fn) noexcept;
// The calling context's own hook of slot, else the process-wide one.
HookFn _hookGet(int slot) noexcept;
template <class F>
F _hookAs(int slot) noexcept {
  return reinterpret_cast<F>(_hookGet(slot));
}

// Typed object handles: kind (16 bits, below 50), record size (16 bits) and a
// 32-bit reference to the record. On this platform an address needs 64 bits,
// so the reference is an index into a table of live records: a forged or
// stale handle can never reach memory it does not own.
using ObjHandle = std::uint64_t;
inline constexpr int kObjKinds = 50;
// Fixes the record size of a kind; records of that kind must have it.
void _objSetKindSize(std::uint16_t kind, std::uint16_t size) noexcept;
ObjHandle _objMake(std::uint16_t kind, std::uint16_t size, void* record) noexcept;
void _objDrop(ObjHandle h) noexcept;
// 0 when the handle carries kind and size (the fixed size of kind), else 163.
[[nodiscard]] Code _objIs(std::uint16_t kind, std::uint16_t size, ObjHandle h) noexcept;
// The record; a mismatch logs, fails the assertion "Bad Object" and gives nullptr.
void* _objCheck(std::uint16_t kind, std::uint16_t size, ObjHandle h) noexcept;

// Assertion failure handler, installed by the services layer (logs and shows).
using AssertHandler = void (*)(const char* text);
void _rtSetAssertHandler(AssertHandler h) noexcept;
// A broken internal structure: the handler (or a line on stderr), then
// _rtAssertRecord. The program goes on; the operation fails with the code.
[[nodiscard]] Code _rtAssertFail(const char* text) noexcept;
// Records the assertion as first error 141 with the text, frozen, as detail;
// returns 141.
[[nodiscard]] Code _rtAssertRecord(const char* text) noexcept;
// A line of the runtime's own diagnostics, through the host's log.
void _rtLog(Str line) noexcept;

}  // namespace wl
