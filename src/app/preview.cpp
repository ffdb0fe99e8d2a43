/*
 * Runs a site's live preview on a worker thread that starts a runtime of its own. The worker
 * reports its start result through a promise before serving begins. start blocks until the worker
 * says whether the site opened and a server bound. On failure, start joins the thread and drops
 * the state; on success it keeps the URL, so a repeated start returns that URL. stop asks the
 * preview to stop, joins the thread, then stops the preview, and the destructor calls stop.
 */
#include "app/preview.h"

#include <future>
#include <ostream>
#include <thread>

#include "app/run_loop.h"
#include "css/tools.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "serve/live.h"
#include "services/ui.h"
#include "site/site.h"

namespace wl {

struct SitePreview::State {
  serve::LivePreview preview;
  std::thread thread;
  std::string url;
};

SitePreview::SitePreview() = default;

SitePreview::~SitePreview() { stop(); }

bool SitePreview::running() const { return s_ && s_->thread.joinable(); }

Code SitePreview::start(const std::string& siteFolder, const std::string& frames, int port,
                        std::string* url) {
  if (running()) {
    *url = s_->url;
    return kOk;
  }
  s_ = std::make_unique<State>();
  struct Started {
    Code code = kOk;
    std::string why;
  };
  std::promise<Started> started;
  std::future<Started> ready = started.get_future();
  State* s = s_.get();
  const std::string folder = _rtFolder();
  // started is captured by reference; it outlives every use because start waits on ready.get() and
  // each path sets the value exactly once.
  s->thread = std::thread([s, siteFolder, frames, port, folder, &started] {
    Started r;
    r.code = _rtThreadRegister();
    if (r.code) {
      started.set_value(r);
      return;
    }
    _rtSetFolder(folder);
    // The runtime of this thread, without the answers file of the desktop's.
    r.code = _appStart({"webloom-desktop"}, false);
    Site site = Site::open(siteFolder, {frames});
    if (!r.code) r.code = site.status();
    if (r.code) {
      Mark m = _stackMark();
      r.why = _errorDetailText().str();
      _stackRelease(m);
    } else if (!s->preview.start(site, port, &r.why) &&
               !(port != 0 && s->preview.start(site, 0, &r.why))) {
      r.code = kErrBadInput;
    }
    const bool serving = r.code == kOk;
    // The result is handed over before the first rebuild, so start returns while the build runs;
    // the thread then stays in run, which stop waits for by joining.
    started.set_value(r);
    if (serving) {
      // Nobody is asked from here; the build's own log keeps its story.
      NullUi quiet;
      std::ostream discard(nullptr);
      BuildOptions built;
      built.cssUpdate = _cssBuildUpdate;
      s->preview.buildWith(built);
      (void)serve::rebuildSite(site, quiet, discard, discard, built);
      s->preview.server().reload();
      s->preview.run(site, quiet, discard);
    }
    _rtThreadUnregister();
  });
  Started r = ready.get();
  if (r.code) {
    s->thread.join();
    s_.reset();
    return _errorDetail(r.code, Str::of(r.why));
  }
  s->url = s->preview.url();
  *url = s->url;
  return kOk;
}

void SitePreview::stop() {
  if (!running()) return;
  s_->preview.requestStop();
  s_->thread.join();
  s_->preview.stop();
  s_.reset();
}

}  // namespace wl
