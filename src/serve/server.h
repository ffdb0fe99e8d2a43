// The preview server: the built site over HTTP on 127.0.0.1 only, type
// maps negotiated by Accept-Language, and an event stream that tells the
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

  // Serves the folder root on 127.0.0.1:port (0: a free port) from a thread
  // of its own; the files in refused are never sent. False with *why when
  // the folder or the port cannot be had.
  bool start(const std::string& root, int port, const std::vector<std::string>& refused,
             std::string* why);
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
