// Calls between the GUI thread and the worker threads that run core code.
//
// Widgets live on the GUI thread; a runtime context lives on the thread that
// started it. A worker that needs a window calls Bridge::toGui and waits;
// while it waits it serves calls back into its own thread (Bridge::toCaller),
// so a dialog can evaluate a form's expressions in the worker's context. A
// call made on the GUI thread itself runs at once.
#pragma once

#include <functional>
#include <type_traits>

namespace wl::qt {

struct Inbox;

class Bridge {
 public:
  // The thread that calls this is the GUI thread (after QApplication exists).
  static void init();
  [[nodiscard]] static bool onGui();

  // Runs fn on the GUI thread and returns when it has run.
  static void toGui(const std::function<void()>& fn);
  // Queues fn for the GUI thread and returns at once.
  static void post(std::function<void()> fn);

  // The thread whose toGui call runs now (nullptr: the GUI thread's own).
  // A window keeps it to reach that thread later.
  [[nodiscard]] static Inbox* caller();
  // Runs fn on caller's thread, which waits in toGui; the GUI thread goes
  // on processing everything but user input meanwhile, so fn may open
  // windows itself. With nullptr fn runs here.
  static void toCaller(Inbox* caller, const std::function<void()>& fn);
};

// The result of fn computed on the GUI thread.
template <class F>
auto onGuiThread(F&& fn) -> decltype(fn()) {
  if constexpr (std::is_void_v<decltype(fn())>) {
    Bridge::toGui(fn);
  } else {
    decltype(fn()) r{};
    Bridge::toGui([&] { r = fn(); });
    return r;
  }
}

}  // namespace wl::qt
