// The script interpreter's per-context state, shared by its compile and run
// halves (not part of the interface).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/script.h"

namespace wl {

struct ScriptState {
  std::vector<std::shared_ptr<const Script>> loaded;  // newest last
  int depth = 0;                                      // script runs in progress
  std::uint64_t steps = 0;                            // statements of the current outermost run
  std::string failedAt;                               // "file:line" of the last failure
};

// The calling thread's state (created on first use, freed with its context).
ScriptState& _scriptState() noexcept;
void _scriptLoad(std::shared_ptr<const Script> script) noexcept;
[[nodiscard]] std::uint64_t _scriptStepLimit() noexcept;

// The installed command modules, newest first; count in *n.
const ScriptModule* const* _scriptModules(std::size_t* n) noexcept;

}  // namespace wl
