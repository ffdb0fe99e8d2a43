// The services' side of the runtime's Host (runtime/host.h): file access
// under the safe access rules, the numbered file table, listings, the run
// log, error names, path placeholders and the user interface's event pump.
#pragma once

namespace wl {

// Installs the services as the runtime's host. Call once at start-up, after
// the Ui is set (the pump goes to the current _ui()); the table is static,
// so it stays valid for the whole run.
void _servicesInstallHost() noexcept;

}  // namespace wl
