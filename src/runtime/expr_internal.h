// Shared between the expression evaluator and the statements-file reader;
// not for other modules.
#pragma once

#include "runtime/str.h"

namespace wl {

// The ";" before the failing statement of the thread's last failed
// evaluation, or -1 when unknown: lets a statements file name the line.
[[nodiscard]] long _exprFailSemis() noexcept;
// Whether the parentheses of text, outside quotes, balance.
[[nodiscard]] bool _exprParensBalance(Str text) noexcept;

}  // namespace wl
