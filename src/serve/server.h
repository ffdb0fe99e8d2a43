// The preview server: the public files of the built site over HTTP on
// 127.0.0.1 only, type maps negotiated by Accept-Language, and an event stream that tells the
// open pages to reload. Pages get the reload script as they are sent; the
// files on disk stay as the build wrote them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace wl::serve {

// The event stream the reload script listens on.
inline constexpr const char* kEventsPath = "/__webloom/events";

class PreviewServer {
 public:
  PreviewServer();
  ~PreviewServer();  // stops
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Serves the public files of the site folder on 127.0.0.1:port (0: a
  // free port) from threads of its own, judged per request by their real
  // path; sources (absolute folders and files, as the build finds them)
  // are never sent. False with *why when the folder or the port cannot be had.
  bool start(const std::string& folder, int port, const std::vector<std::string>& sources,
             std::string* why);
  // The site's sources as they are now (its record changed).
  void setSources(const std::vector<std::string>& sources);
  // Ends the open event streams, stops the server and joins its threads.
  void stop();
  [[nodiscard]] bool running() const;
  [[nodiscard]] int port() const;
  // http://127.0.0.1:PORT/
  [[nodiscard]] std::string url() const;

  // Sends a reload event to every open page.
  void reload();
  // The event streams open now.
  [[nodiscard]] int listeners() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace wl::serve
