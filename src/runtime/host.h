// What the runtime needs from the layers above it (files under the safe
// access rules, logs, the user interface's event pump, application folders,
// error names). The services layer installs a Host at start-up; without one
// the runtime falls back to plain behaviour: files read as named, no log,
// no pump, "Error #n" as a name.
#pragma once

#include "runtime/str.h"

namespace wl {

struct Host {
  // A statements, script or include file name resolved against the application folders.
  Str (*resolvePath)(Str name) = nullptr;
  // A whole file onto the string stack (164 when missing), after the safe access check.
  Str (*fileLoad)(Str path) = nullptr;
  // One line appended to the run log (prefix and trace rules are the log's).
  void (*logLine)(Str text) = nullptr;
  // Appends a line to a named file (trace files); false when not written.
  bool (*logWrite)(Str file, Str text) = nullptr;
  // Lets the user interface process pending events (long loops call it before polling cancel).
  void (*pump)() = nullptr;
  // The name of an error code in the current language.
  Str (*errorName)(Code code) = nullptr;
};

// Installs the host (kept by pointer; it must outlive the runtime).
void _hostSet(const Host* host) noexcept;
[[nodiscard]] const Host& _host() noexcept;

// Conveniences with the fallbacks above; results on the string stack.
Str _hostResolve(Str name) noexcept;
Str _hostFileLoad(Str path) noexcept;
void _hostLog(Str text) noexcept;
void _hostPump() noexcept;
Str _hostErrorName(Code code) noexcept;

}  // namespace wl
