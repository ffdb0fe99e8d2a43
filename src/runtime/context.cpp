/*
 * Keeps one Context per thread that runs runtime code, and the process-wide registries those
 * contexts use. A thread-local pointer caches the calling thread's context, and ctxFirst fills it
 * lazily: from the registered-thread table, from a failed orphan context, or from the main
 * context, which is made on demand when threads are off. Module state slots record a copy function
 * and a digest function per state type, and clone, assign and digest use them slot by slot. Object
 * handles are checked against a locked table by kind, size and index. Each context's BlockTable
 * puts guard bytes after every buffer and checks them on release.
 */
#include "runtime/context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "runtime/error.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/tables.h"
#include "runtime/vars.h"

namespace wl {

// Null until the thread's first _ctx call, _rtStart, registration or adoption; _rtClose and
// _rtThreadUnregister clear it again.
thread_local constinit Context* detail::t_ctx = nullptr;
using detail::t_ctx;

namespace {

// Copied after each block's payload by alloc and compared by release; any difference means
// something wrote past the block's size.
constexpr unsigned char kGuard[kBlockGuardSize] = {0x00, 0x21, 0x21, 0x00};

// The object handle table comes before the contexts: a context's states
// drop their handles when it is destroyed at exit, so the table must outlive it.
struct ObjRecord {
  void* record = nullptr;
  std::uint16_t kind = 0, size = 0;
};
// Slot 0 holds a placeholder so that a handle whose low 32 bits are 0 never resolves; _objMake
// hands out indices from 1.
std::vector<ObjRecord> g_objects(1);  // index 0 is never a live handle
// Set by _objSetKindSize; objLookup accepts a handle only when this entry equals the size the
// handle carries.
std::uint16_t g_kindSizes[kObjKinds] = {};
std::mutex g_objMutex;  // the handle table and the kind sizes

// Settings made at start-up; atomic because registered threads read them.
std::atomic<std::uint16_t> g_scratch{128};
// While false, ctxFirst and _rtStart ignore the thread table and use g_main alone.
std::atomic<bool> g_threads{false};
std::unique_ptr<Context> g_main;

struct ThreadSlot {
  std::thread::id id;
  std::unique_ptr<Context> ctx;
};
// A slot is free while ctx is null; id is compared only when ctx is set.
ThreadSlot g_threadTable[kMaxThreads];
std::mutex g_threadMutex;  // only registration; contexts are never shared

std::atomic<HookFn> g_hooks[kHookSlots]{};
std::atomic<AssertHandler> g_assert{nullptr};
// Handed out by fetch-add in ctxStateSlot, so it can pass kMaxStateSlots; slots past that limit
// have no copy or digest recorded and are skipped by clone, assign and digest.
std::atomic<std::size_t> g_stateSlots{0};
constexpr std::size_t kMaxStateSlots = 64;
std::atomic<detail::StateCopy> g_stateCopies[kMaxStateSlots]{};
std::atomic<detail::StateDigest> g_stateDigests[kMaxStateSlots]{};
std::atomic<const char*> g_stateNames[kMaxStateSlots]{};
// Pre-incremented in the Context constructor, so the first context gets serial 1.
std::atomic<std::uint64_t> g_serials{0};

// The context of a thread that runs runtime code without being registered:
// its own, so nothing is shared, and failed from the start.
Context& orphan() noexcept {
  // Made once per thread and reused on later calls; cancel is set so long loops stop at once.
  static thread_local std::unique_ptr<Context> own;
  if (!own) {
    own = std::make_unique<Context>(g_scratch);
    own->cancel = true;
  }
  // t_ctx is set before recording, because _errorRecord and _errorDetail reach this context
  // through _ctx(). Later _ctx calls hit the cached pointer and never come back here.
  t_ctx = own.get();
  _errorRecord(kErrDataBound, 0);
  _errorDetail(0, "thread not registered"_s);
  return *own;
}

}  // namespace

// Runs once per state type, from the function-local static in _ctxState. Each type therefore gets
// one fixed slot number, shared by every context of the process.
std::size_t detail::ctxStateSlot(StateCopy copy, StateDigest digest, const char* name) noexcept {
  const std::size_t slot = g_stateSlots++;
  if (slot < kMaxStateSlots) {
    g_stateCopies[slot] = copy;
    g_stateNames[slot] = name;
    g_stateDigests[slot] = digest;
  }
  return slot;
}

namespace {

// Feeds the module's name before its first bytes: a state as made feeds
// nothing at all, the same as one never made.
struct Named {
  DigestFeed feed;
  void* arg;
  const char* name;
  bool named = false;
  // On the first call it feeds the name with its terminating NUL, which separates it from the
  // state's bytes that follow.
  static void put(void* p, const void* data, std::size_t size) {
    auto* n = static_cast<Named*>(p);
    if (!n->named) {
      n->named = true;
      n->feed(n->arg, n->name, std::strlen(n->name) + 1);
    }
    n->feed(n->arg, data, size);
  }
};

}  // namespace

// Slots without a digest function (kUnseen types) and slots this context never made feed nothing.
// Because the name is fed only when the state itself feeds bytes, a state left as made digests the
// same as an absent one.
void _ctxStatesDigest(DigestFeed feed, void* arg) noexcept {
  const std::vector<std::shared_ptr<void>>& states = _ctx().states;
  for (std::size_t i = 0; i < states.size() && i < kMaxStateSlots; ++i) {
    detail::StateDigest digest = g_stateDigests[i];
    if (!digest || !states[i]) continue;
    Named named{feed, arg, g_stateNames[i].load()};
    digest(states[i].get(), &Named::put, &named);
  }
}

namespace {

// Slots whose type is not copy-constructible (copy gives nullptr), and slots past kMaxStateSlots,
// stay null, so the clone makes them afresh on first use.
void copyStates(const Context& from, Context& to) {
  to.states.assign(from.states.size(), nullptr);
  for (std::size_t i = 0; i < from.states.size() && i < kMaxStateSlots; ++i) {
    detail::StateCopy copy = g_stateCopies[i];
    if (from.states[i] && copy) to.states[i] = copy(from.states[i].get());
  }
}

}  // namespace

// The fresh context already owns its SysTables and Vars, and the copies assign into them. Its
// string stack, block table, hooks and cancel flag stay as the constructor made them.
std::unique_ptr<Context> _rtContextClone() noexcept {
  Context& from = _ctx();
  if (from.scripts) return nullptr;
  auto to = std::make_unique<Context>(g_scratch);
  *to->tables = *from.tables;
  *to->vars = *from.vars;
  to->firstErrorCode = from.firstErrorCode;
  to->firstErrorSource = from.firstErrorSource;
  to->folder = from.folder;
  copyStates(from, *to);
  return to;
}

// Swaps only the thread-local pointer; ownership of either context does not change.
Context* _rtContextAdopt(Context* ctx) noexcept {
  Context* old = t_ctx;
  t_ctx = ctx;
  return old;
}

void _rtContextAssign(const Context& from) noexcept {
  Context& to = _ctx();
  if (&to == &from) return;
  *to.tables = *from.tables;
  *to.vars = *from.vars;
  to.firstErrorCode = from.firstErrorCode;
  to.firstErrorSource = from.firstErrorSource;
  // What pages can see of the modules; the rest (the progress window, file
  // caches) stays the context's own.
  if (to.states.size() < from.states.size()) to.states.resize(from.states.size());
  // Only slots with a digest function are taken over, and they are shared by pointer rather than
  // copied. The folder and the cancel flag stay as they are.
  for (std::size_t i = 0; i < from.states.size() && i < kMaxStateSlots; ++i)
    if (g_stateDigests[i].load()) to.states[i] = from.states[i];
}

BlockTable::~BlockTable() {
  // Frees every block still held, including those never released.
  for (std::size_t i = 0; i < used_; ++i) delete[] blocks_[i].address;
}

// The table grows by 64 entries before the allocation is tried. When the allocation fails, nullptr
// is returned and nothing is recorded. The guard is written even when fill is 255 and the payload
// is left unset.
void* BlockTable::alloc(std::uint16_t owner, std::size_t size, int fill) {
  if (used_ == blocks_.size()) blocks_.resize(blocks_.size() + 64);
  char* p = new (std::nothrow) char[size + kBlockGuardSize];
  if (!p) return nullptr;
  if (fill != 255) std::memset(p, fill, size);
  std::memcpy(p + size, kGuard, kBlockGuardSize);
  blocks_[used_++] = {owner, size, p};
  return p;
}

// Linear search by address. On an owner mismatch or a damaged guard the block stays in the table,
// so a later correct release can still free it. Removal moves the last entry into the hole, so
// entry order is not kept.
Code BlockTable::release(std::uint16_t owner, void* block) {
  for (std::size_t i = 0; i < used_; ++i) {
    Block& b = blocks_[i];
    if (b.address != block) continue;
    if (b.owner != owner) return kErrInternal;
    if (std::memcmp(b.address + b.size, kGuard, kBlockGuardSize) != 0) return kErrGuard;
    delete[] b.address;
    b = blocks_[--used_];
    blocks_[used_] = Block{};
    return kOk;
  }
  return kErrInternal;
}

Context::Context(std::uint16_t scratchCapacity)
    : stack(scratchCapacity), serial(++g_serials), tables(std::make_unique<SysTables>()) {
  // Vars writes its name lists into the tables, so they must exist first.
  Context* saved = t_ctx;
  // Vars is built with this context installed, so its constructor's _ctx() calls reach these
  // tables; the previous pointer is restored afterwards.
  t_ctx = this;
  vars = std::make_unique<Vars>();
  t_ctx = saved;
}

Context::~Context() = default;

// Only contexts made after this call get the new capacity.
void _rtSetScratchCapacity(std::uint16_t entries) noexcept { g_scratch = entries; }

// With threads on, a registered caller replaces its own slot's context. Any other caller replaces
// g_main and takes it as its own. The replaced context is destroyed by the move, and kOk is always
// returned.
Code _rtStart() noexcept {
  auto ctx = std::make_unique<Context>(g_scratch);
  if (g_threads) {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    for (ThreadSlot& s : g_threadTable) {
      if (s.ctx && s.id == std::this_thread::get_id()) {
        s.ctx = std::move(ctx);
        t_ctx = s.ctx.get();
        return kOk;
      }
    }
  }
  g_main = std::move(ctx);
  t_ctx = g_main.get();
  return kOk;
}

void _rtClose() noexcept {
  // Acts only when the caller's context is the main one; a registered thread's context lives until
  // _rtThreadUnregister.
  if (t_ctx == g_main.get()) {
    t_ctx = nullptr;
    g_main.reset();
  }
}

bool _rtStarted() noexcept { return t_ctx != nullptr || g_main != nullptr; }

// The slow path of _ctx. A registered thread caches its slot's context, an unregistered one gets
// its orphan while threads are on, and otherwise the main context is used, started first if
// needed.
Context& detail::ctxFirst() noexcept {
  if (t_ctx) return *t_ctx;
  if (g_threads) {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    for (ThreadSlot& s : g_threadTable) {
      if (s.ctx && s.id == std::this_thread::get_id()) return *(t_ctx = s.ctx.get());
    }
    return orphan();
  }
  if (!g_main) (void)_rtStart();  // without threads a start cannot fail
  t_ctx = g_main.get();
  return *t_ctx;
}

void _rtEnableThreads(bool on) noexcept { g_threads = on; }

// Registering twice keeps the first context. A new thread takes the first free slot; with all 16
// slots taken it gets 168 and no context.
Code _rtThreadRegister() noexcept {
  std::lock_guard<std::mutex> lock(g_threadMutex);
  for (ThreadSlot& s : g_threadTable) {
    if (s.ctx && s.id == std::this_thread::get_id()) return kOk;
  }
  for (ThreadSlot& s : g_threadTable) {
    if (!s.ctx) {
      s.id = std::this_thread::get_id();
      s.ctx = std::make_unique<Context>(g_scratch);
      t_ctx = s.ctx.get();
      return kOk;
    }
  }
  return kErrDataBound;
}

void _rtThreadUnregister() noexcept {
  std::lock_guard<std::mutex> lock(g_threadMutex);
  for (ThreadSlot& s : g_threadTable) {
    if (s.ctx && s.id == std::this_thread::get_id()) {
      // t_ctx is cleared only when it still points here, so a context adopted since then stays
      // current.
      if (t_ctx == s.ctx.get()) t_ctx = nullptr;
      s.ctx.reset();
      s.id = {};
    }
  }
}

int _rtThreadSlot() noexcept {
  if (!g_threads) return 0;
  std::lock_guard<std::mutex> lock(g_threadMutex);
  for (int i = 0; i < kMaxThreads; ++i) {
    const ThreadSlot& s = g_threadTable[i];
    // Slots are 1-based so that 0 can mean the main thread or an unregistered one.
    if (s.ctx && s.id == std::this_thread::get_id()) return i + 1;
  }
  return 0;
}

void _hookSet(int slot, HookFn fn) noexcept {
  // Out-of-range slots are ignored.
  if (slot >= 0 && slot < kHookSlots) g_hooks[slot] = fn;
}

HookFn _hookSetLocal(int slot, HookFn fn) noexcept {
  if (slot < 0 || slot >= kHookSlots) return nullptr;
  // Storing nullptr makes _hookGet fall back to the process-wide hook.
  HookFn& local = _ctx().hooks[slot];
  HookFn old = local;
  local = fn;
  return old;
}

HookFn _hookGet(int slot) noexcept {
  if (slot < 0 || slot >= kHookSlots) return nullptr;
  if (HookFn local = _ctx().hooks[slot]) return local;
  return g_hooks[slot].load();
}

void _objSetKindSize(std::uint16_t kind, std::uint16_t size) noexcept {
  std::lock_guard<std::mutex> lock(g_objMutex);
  if (kind < kObjKinds) g_kindSizes[kind] = size;
}

// Reuses the lowest free index. Kind and size are packed above the index, for example kind 14,
// size 16 and index 0x777 give 0x000e001000000777.
ObjHandle _objMake(std::uint16_t kind, std::uint16_t size, void* record) noexcept {
  std::lock_guard<std::mutex> lock(g_objMutex);
  std::uint32_t index = 0;
  for (std::uint32_t i = 1; i < g_objects.size(); ++i) {
    if (!g_objects[i].record) {
      index = i;
      break;
    }
  }
  if (!index) {
    index = static_cast<std::uint32_t>(g_objects.size());
    g_objects.push_back({});
  }
  g_objects[index] = {record, kind, size};
  return (ObjHandle{kind} << 48) | (ObjHandle{size} << 32) | index;
}

void _objDrop(ObjHandle h) noexcept {
  std::lock_guard<std::mutex> lock(g_objMutex);
  // Only the low 32 bits select the entry; index 0 and indices past the table are ignored.
  std::uint32_t index = static_cast<std::uint32_t>(h);
  if (index && index < g_objects.size()) g_objects[index] = {};
}

namespace {
// The record when h is a live handle of kind and size, else nullptr.
void* objLookup(std::uint16_t kind, std::uint16_t size, ObjHandle h, ObjRecord* seen) {
  std::lock_guard<std::mutex> lock(g_objMutex);
  std::uint32_t index = static_cast<std::uint32_t>(h);
  if (index && index < g_objects.size()) *seen = g_objects[index];
  auto hk = static_cast<std::uint16_t>(h >> 48), hs = static_cast<std::uint16_t>(h >> 32);
  if (kind >= kObjKinds || hk != kind || hs != size || g_kindSizes[kind] != size) return nullptr;
  if (!seen->record || seen->kind != kind || seen->size != size) return nullptr;
  return seen->record;
}
}  // namespace

Code _objIs(std::uint16_t kind, std::uint16_t size, ObjHandle h) noexcept {
  ObjRecord seen;
  return objLookup(kind, size, h, &seen) ? kOk : kErrBadInput;
}

void* _objCheck(std::uint16_t kind, std::uint16_t size, ObjHandle h) noexcept {
  ObjRecord seen;
  if (void* p = objLookup(kind, size, h, &seen)) return p;
  // The formatted line is pushed on the string stack; the mark and release drop it after logging.
  Mark m = _stackMark();
  _rtLog(_fmtPrintf(200,
                    "objId: %i, objSizes: %i, object->xobjID: %i, objectSize: %i, "
                    "object->xobjSize: %i, objSizes [objId]: %i"_s,
                    {int{kind}, int{size}, int{seen.kind}, int{size}, int{seen.size},
                     int{kind < kObjKinds ? g_kindSizes[kind] : 0}}));
  _stackRelease(m);
  (void)_rtAssertFail("Bad Object");
  return nullptr;
}

void _rtSetAssertHandler(AssertHandler h) noexcept { g_assert = h; }

Code _rtAssertFail(const char* text) noexcept {
  if (AssertHandler h = g_assert)
    h(text);
  else
    std::fprintf(stderr, "---!!!!!!!!!!!!!!!!!!--- Assertion Fail:%s\n", text);
  return _rtAssertRecord(text);
}

// The trailing NUL freezes the detail, so later _errorDetail calls leave it alone. The first error
// code itself is written only when none is held yet.
Code _rtAssertRecord(const char* text) noexcept {
  _errorRecord(kErrInternal, 0);
  Mark m = _stackMark();
  std::string frozen = std::string("Assertion Fail:") + text;
  frozen += '\0';
  _errorDetail(0, _strPush(frozen));
  _stackRelease(m);
  return kErrInternal;
}

void _rtLog(Str line) noexcept { _hostLog(line); }

}  // namespace wl
