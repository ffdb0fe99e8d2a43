// Start-up of the services for one pass of the run loop.
#pragma once

#include "runtime/str.h"

namespace wl {

// The application identity, <code>:<name>. The code's first two letters name
// the runtime's log (WLlog.txt) and the code names the frames folder under
// Documents; the name begins each log line.
inline constexpr const char* kAppId = "WLMAPP:WebloomPro";

// After _rtStart and _cmdSetLine/_cmdSetArgs: installs the assertion handler
// and the log sink of the runtime, the function library with the HTML
// functions, macro expansion, the script runner and the services as the
// runtime's host, sets the application name (option APNAME
// or appId, then ":" and the former second name field when there was one)
// and description, the default folder when empty (option DPATH, else the
// program's folder), the help folder when empty, and the language texts.
void _servicesStart(Str appId, Str description) noexcept;

}  // namespace wl
