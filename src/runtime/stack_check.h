// A debug-build check that a scope leaves the string stack as it found it.
//
// A scope that pushes and forgets to release leaks entries into its caller:
// the stack grows page after page until a large site fails with 145, far
// from the fault. StackBalanced names the scope at the exit that leaked.
//   StackBalanced bal;                        // nothing may stay above entry
//   ...
//   if (done) return bal.leave(1, kExprText); // this exit leaves its result
// At scope exit the top must equal the height at entry plus what the exit
// declared with leave(). Otherwise the place and both heights go to stderr
// and the program aborts: a broken internal, not a user's error. Release
// builds (NDEBUG) compile it away.
#pragma once

#include <source_location>

#include "runtime/stack.h"

namespace wl {

#ifndef NDEBUG

class StackBalanced {
 public:
  explicit StackBalanced(std::source_location where = std::source_location::current()) noexcept;
  ~StackBalanced();
  StackBalanced(const StackBalanced&) = delete;
  StackBalanced& operator=(const StackBalanced&) = delete;

  // The exit about to be taken leaves n entries above the entry height
  // (a result returned on the stack); passes value through.
  template <typename T>
  T leave(Mark n, T value) noexcept {
    left_ = n;
    return value;
  }

 private:
  StringStack* stack_;
  Mark entry_;
  Mark left_ = 0;
  std::source_location where_;
};

#else

class StackBalanced {
 public:
  StackBalanced() noexcept {}
  template <typename T>
  T leave(Mark, T value) noexcept {
    return value;
  }
};

#endif

}  // namespace wl
