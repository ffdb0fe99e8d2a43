// Helpers shared by the tests of every layer (header only, test code only).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/stack.h"
#include "runtime/str.h"

namespace wl::testing {

// A text as a std::string, or "#code" for an error value.
inline std::string text(Str s) {
  return s.isError() ? "#" + std::to_string(s.code()) : s.str();
}

// The value of an expression as the language writes it, or "#code".
inline std::string evalText(const std::string& e) {
  Mark m = _stackMark();
  std::string out = text(_exprText(Str::of(e)));
  _stackRelease(m);
  return out;
}

// Keeps a test that opens the FIFO fifo from hanging: when the scope has
// not ended after two seconds, a waiting reader and writer are released
// (by opening the other end) and the test fails.
class NeverHangs {
 public:
  explicit NeverHangs(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { watch(); }) {}
  ~NeverHangs() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    EXPECT_FALSE(fired_) << "blocked on " << fifo_;
  }
  NeverHangs(const NeverHangs&) = delete;
  NeverHangs& operator=(const NeverHangs&) = delete;

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (cv_.wait_for(lock, std::chrono::seconds(2), [this] { return done_; })) return;
    fired_ = true;
    while (!done_) {
      for (int mode : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
        int fd = ::open(fifo_.c_str(), mode);
        if (fd >= 0) ::close(fd);
      }
      cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  std::string fifo_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false, fired_ = false;
  std::thread thread_;
};

// A started runtime for each test, and a check of the stack discipline.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(_rtStart(), kOk); }
  void TearDown() override { _rtClose(); }

  static std::string show(Str s) {
    return s.ok() ? s.str() : "<error " + std::to_string(s.code()) + ">";
  }
  // Runs op, checks that it left exactly its result above the caller's mark
  // (nothing on failure), and returns the result as text.
  template <class Op>
  std::string pushed(Op op) {
    Mark m = _stackMark();
    Str r = op();
    if (r.ok()) {
      EXPECT_EQ(_stackMark(), m + 1);
      EXPECT_EQ(_stackTop().data(), r.data());
    } else {
      EXPECT_EQ(_stackMark(), m);
    }
    std::string out = show(r);
    _stackRelease(m);
    return out;
  }
};

}  // namespace wl::testing
