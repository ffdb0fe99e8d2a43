/*
 * Lets a worker run a function on the GUI thread and lets that function call back onto the
 * still-waiting worker. toGui queues the function to the application object and blocks on an
 * Inbox, which g_caller names while it runs. toCaller hands tasks to that Inbox and spins a local
 * event loop until each finishes. Before init runs, every thread counts as the GUI thread.
 */
#include "qt/bridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace wl::qt {

// A waiting worker's mailbox: calls for it, and the end of its own call.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  bool finished = false;
};

namespace {

QThread* g_gui = nullptr;
Inbox* g_caller = nullptr;  // GUI thread only

}  // namespace

void Bridge::init() {
  g_gui = QThread::currentThread();
}

bool Bridge::onGui() {
  return g_gui == nullptr || QThread::currentThread() == g_gui;
}

void Bridge::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void Bridge::toGui(const std::function<void()>& fn) {
  if (onGui()) {
    fn();
    return;
  }
  Inbox box;
  post([&box, &fn] {
    // Saved and restored because queued work from another worker can run nested inside a toCaller
    // loop and replace g_caller meanwhile.
    Inbox* outer = g_caller;
    g_caller = &box;
    fn();
    g_caller = outer;
    std::lock_guard lock(box.m);
    box.finished = true;
    box.cv.notify_all();
  });
  std::unique_lock lock(box.m);
  for (;;) {
    box.cv.wait(lock, [&] { return box.finished || !box.tasks.empty(); });
    // Tasks still queued when finished is set run before the worker returns.
    if (box.tasks.empty()) break;
    std::function<void()> task = std::move(box.tasks.front());
    box.tasks.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

Inbox* Bridge::caller() {
  return g_caller;
}

void Bridge::toCaller(Inbox* caller, const std::function<void()>& fn) {
  if (!caller) {
    fn();
    return;
  }
  QEventLoop loop;
  {
    std::lock_guard lock(caller->m);
    // The loop always runs until this quit arrives, so it outlives the task.
    caller->tasks.push_back([&loop, &fn] {
      fn();
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  }
  caller->cv.notify_all();
  // User input is held back while waiting, so windows take no clicks or keys mid-task.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace wl::qt
