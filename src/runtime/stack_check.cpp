#include "runtime/stack_check.h"

#ifndef NDEBUG

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "runtime/context.h"

namespace wl {

StackBalanced::StackBalanced(std::source_location where) noexcept
    : stack_(&_ctx().stack), entry_(stack_->top()), where_(where) {}

StackBalanced::~StackBalanced() {
  // An exception on its way out has left the stack to whoever catches it.
  if (std::uncaught_exceptions() > 0) return;
  const int expected = entry_ + left_;
  if (stack_->top() == expected) return;
  std::fprintf(stderr, "string stack unbalanced at the exit of %s (%s:%u): top %d, expected %d\n",
               where_.function_name(), where_.file_name(), static_cast<unsigned>(where_.line()),
               static_cast<int>(stack_->top()), expected);
  std::abort();
}

}  // namespace wl

#endif
