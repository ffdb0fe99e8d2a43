// The preview server: the public files of the built site over HTTP on
// 127.0.0.1 (or an address asked for), type maps negotiated by Accept-Language, and an event stream that tells the
// open pages to reload. Pages get the reload script as they are sent; the
// files on disk stay as the build wrote them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace wl::serve {

// The event stream the reload script listens on.
inline constexpr const char* kEventsPath = "/__webloom/events";

// Whether host (an address or name to listen on) is this machine's alone.
[[nodiscard]] bool loopbackAddress(const std::string& host);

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
  // The same on host (an address or name to listen on, "" for 127.0.0.1).
  bool start(const std::string& folder, const std::string& host, int port,
             const std::vector<std::string>& sources, std::string* why);
  // The site's sources as they are now (its record changed).
  void setSources(const std::vector<std::string>& sources);
  // Ends the open event streams, stops the server and joins its threads.
  void stop();
  [[nodiscard]] bool running() const;
  [[nodiscard]] int port() const;
  // http://HOST:PORT/ (an IPv6 host in brackets)
  [[nodiscard]] std::string url() const;
  // Whether only this machine can reach it (a loopback address).
  [[nodiscard]] bool local() const;

  // Sends a reload event to every open page.
  void reload();
  // Tells the open pages to fetch the style sheets at these URL paths
  // (decoded, from "/") anew without a reload.
  void swapStyles(const std::vector<std::string>& paths);
  // Shows message (the build's error) over every open page, and over those
  // opened later; no reload is sent. An empty message: those opened from
  // now on show none (the next reload clears the open ones).
  void failed(const std::string& message);
  // The event streams open now.
  [[nodiscard]] int listeners() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace wl::serve
