// webloom serve: the live preview of a site on 127.0.0.1 (or --bind ADDR).
#include <signal.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "css/tools.h"
#include "runtime/context.h"
#include "runtime/stack.h"
#include "serve/live.h"
#include "services/errors.h"
#include "services/ui.h"
#include "site/site.h"

namespace wl::cli {
namespace {

// Ctrl+C and SIGTERM end the preview: the handler only wakes the watch
// loop and asks a build under way to stop between pages.
std::atomic<serve::LivePreview*> g_preview{nullptr};
// Both pointers are atomics so the handler can read them without a lock; they are null outside a
// StopSignals lifetime, and the handler then does nothing.
std::atomic<std::atomic<bool>*> g_buildCancel{nullptr};
extern "C" void onStopSignal(int) {
  if (serve::LivePreview* p = g_preview.load()) p->requestStop();
  if (std::atomic<bool>* flag = g_buildCancel.load()) flag->store(true);
}

// Points the handler at one preview and the context's cancel flag, and installs it for SIGINT and
// SIGTERM; the destructor puts the previous handlers back. Copies are deleted because a copy would
// restore the handlers twice.
class StopSignals {
 public:
  explicit StopSignals(serve::LivePreview* preview) {
    g_preview = preview;
    g_buildCancel = &_ctx().cancel;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    // sa_flags stays 0, so SA_RESTART is not set for either signal.
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    // Cleared only after the old handlers are back, so a late signal cannot reach a preview that
    // is going away.
    g_preview = nullptr;
    g_buildCancel = nullptr;
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {}, oldTerm_ {};
};

// Accepts one to five decimal digits, no sign or spaces, so n cannot overflow. "70000" gets past
// the digits but fails the final check, and "0" is accepted.
bool portNumber(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *port = n;
  return n <= 65535;
}

}  // namespace

int serveVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {"no-open"}, {"port", "frames", "bind"}, &args, &why))
    return usageError("serve", why, err);
  if (args.positional.size() != 1) return usageError("serve", "expected one site folder", err);
  int port = serve::kDefaultPort;
  std::string frames, bind;
  bool open = true;
  // Options are handled in the order given, so a later --port, --frames or --bind replaces an
  // earlier one.
  for (auto& [name, value] : args.options) {
    if (name == "port" && !portNumber(value, &port))
      return usageError("serve", "--port: '" + value + "' is not a port (0 to 65535, 0 any free)",
                        err);
    if (name == "frames") frames = value;
    if (name == "bind") {
      if (value.empty() || value.find_first_of(" /\t\r\n") != std::string::npos)
        return usageError("serve", "--bind: '" + value + "' is not an address", err);
      bind = value;
    }
    if (name == "no-open") open = false;
  }
  Site site = Site::open(args.positional[0], {frames});
  if (Code c = site.status()) {
    printError(c, err);
    return exitCode(c);
  }
  serve::LivePreview preview;
  // A start failure such as a port in use is reported without the usage line and exits with the
  // bad-input code.
  if (!preview.start(site, bind, port, &why)) {
    // A port in use is no slip on the command line: no usage after it.
    err << "webloom serve: " << why << '\n';
    return exitCode(kErrBadInput);
  }
  StopSignals signals(&preview);
  BuildOptions built;
  built.cssUpdate = _cssBuildUpdate;
  preview.buildWith(built);
  // The pages first, so that the browser finds them; the cache makes it quick.
  (void)serve::rebuildSite(site, _ui(), out, err, built);
  out << "Serving " << site.folder() << " at " << preview.url() << '\n';
  if (!preview.server().local())
    out << "Warning: every public file of the site can be read from the network at "
        << preview.url() << " while this runs\n";
  out << "Press Ctrl+C to stop\n" << std::flush;
  if (open) {
    // The mark and release around openFile drop whatever the call leaves on the runtime stack.
    Mark m = _stackMark();
    if (_ui().openFile(Str::of(preview.url())))
      err << "webloom serve: no browser opened; open " << preview.url() << " yourself\n";
    _stackRelease(m);
  }
  // Returns once a stop signal has called requestStop; only then is the server stopped and
  // "Stopped" written.
  preview.run(site, _ui(), out, err);
  preview.stop();
  out << "Stopped\n" << std::flush;
  return 0;
}

}  // namespace wl::cli
