// The desktop's Preview: the live preview of the open site (the server of
// `webloom serve`, its watch and rebuilds) on a thread of its own, kept
// while the site is open and stopped with it.
#pragma once

#include <memory>
#include <string>

#include "runtime/str.h"

namespace wl {

class SitePreview {
 public:
  SitePreview();
  ~SitePreview();  // stops
  SitePreview(const SitePreview&) = delete;
  SitePreview& operator=(const SitePreview&) = delete;

  // Serves the site of siteFolder (frames: its frames folder, "" the
  // default) on 127.0.0.1:port, or on a free port when port is taken,
  // builds it once and rebuilds it on each change. Running already: the
  // same server. *url gets its address; a failure is recorded (error detail).
  [[nodiscard]] Code start(const std::string& siteFolder, const std::string& frames, int port,
                           std::string* url);
  void stop();
  [[nodiscard]] bool running() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace wl
