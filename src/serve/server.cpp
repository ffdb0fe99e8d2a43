#include "serve/server.h"

#include <sys/socket.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "serve/negotiate.h"
#include "serve/site_files.h"

namespace wl::serve {

namespace {

constexpr const char* kHost = "127.0.0.1";
// Enough workers for a few open pages, each holding an event stream.
constexpr std::size_t kWorkers = 16;
// A silent stream sends a comment this often, so a closed page is noticed.
constexpr std::chrono::seconds kPing{15};

constexpr std::string_view kReloadScript =
    "<script>/* webloom live preview */(function(){var s=new EventSource(\"/__webloom/events\");"
    "s.addEventListener(\"reload\",function(){location.reload();});})();</script>\n";

bool readFile(const std::string& file, std::string* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string folderOf(const std::string& urlPath, bool folder) {
  if (folder) return urlPath == "/" ? std::string() : urlPath;
  return urlPath.substr(0, urlPath.rfind('/'));
}

}  // namespace

struct PreviewServer::State {
  httplib::Server http;
  std::thread thread;
  std::string root;
  std::vector<std::string> refused;
  int port = 0;
  std::atomic<bool> listenEnded{false};

  mutable std::mutex m;
  std::condition_variable changed;
  std::uint64_t generation = 0;
  bool stopping = false;
  int listeners = 0;

  void sendFile(const std::string& file, std::string type, httplib::Response& res) const;
  void negotiate(const Target& map, const std::string& file, const httplib::Request& req,
                 httplib::Response& res) const;
  void serveFile(const httplib::Request& req, httplib::Response& res) const;
  void serveEvents(httplib::Response& res);
};

void PreviewServer::State::sendFile(const std::string& file, std::string type,
                                    httplib::Response& res) const {
  std::string body;
  if (!readFile(file, &body)) {
    res.status = 404;
    return;
  }
  if (type.rfind("text/html", 0) == 0) body = withReloadScript(std::move(body), kReloadScript);
  // A preview is always of the build just made.
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, type);
  res.status = 200;
}

void PreviewServer::State::negotiate(const Target& map, const std::string& file,
                                     const httplib::Request& req, httplib::Response& res) const {
  std::string text;
  if (!readFile(file, &text)) {
    res.status = 404;
    return;
  }
  std::vector<Variant> variants = parseTypeMap(text);
  int k = chooseVariant(variants, req.get_header_value("Accept-Language"));
  if (k < 0) {
    res.status = 404;
    return;
  }
  const Variant& v = variants[static_cast<std::size_t>(k)];
  // A variant is a plain name beside the map (or from the site's top).
  std::string url = v.uri[0] == '/' ? v.uri : folderOf(map.path, map.folder) + "/" + v.uri;
  Target t = requestTarget(url);
  Found f = t.status ? Found{404, "", ""} : findFile(root, t, refused);
  if (f.status != 200 || endsWith(f.file, ".var")) {
    res.status = 404;
    return;
  }
  res.set_header("Vary", "Accept-Language");
  res.set_header("Content-Location", v.uri);
  if (!v.language.empty()) res.set_header("Content-Language", v.language);
  sendFile(f.file, v.type.empty() ? mediaType(f.file) : v.type, res);
}

void PreviewServer::State::serveFile(const httplib::Request& req, httplib::Response& res) const {
  Target t = requestTarget(req.target);
  if (t.status) {
    res.status = t.status;
    return;
  }
  Found f = findFile(root, t, refused);
  if (f.status == 301) {
    res.set_redirect(f.redirect, 301);
  } else if (f.status != 200) {
    res.status = f.status;
  } else if (endsWith(f.file, ".var")) {
    negotiate(t, f.file, req, res);
  } else {
    sendFile(f.file, mediaType(f.file), res);
  }
}

void PreviewServer::State::serveEvents(httplib::Response& res) {
  struct Stream {
    std::uint64_t seen = 0;
    bool greeted = false;
  };
  auto stream = std::make_shared<Stream>();
  {
    std::lock_guard<std::mutex> lock(m);
    stream->seen = generation;
    ++listeners;
  }
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, stream](std::size_t, httplib::DataSink& sink) {
        std::string message;
        {
          std::unique_lock<std::mutex> lock(m);
          if (!stream->greeted) {
            stream->greeted = true;
            message = "retry: 1000\n: connected\n\n";
          } else {
            changed.wait_for(lock, kPing,
                             [&] { return stopping || generation != stream->seen; });
            if (stopping) return false;
            if (generation != stream->seen) {
              stream->seen = generation;
              message = "event: reload\ndata: " + std::to_string(generation) + "\n\n";
            } else {
              message = ": ping\n\n";
            }
          }
        }
        return sink.write(message.data(), message.size());
      },
      [this](bool) {
        std::lock_guard<std::mutex> lock(m);
        --listeners;
      });
}

PreviewServer::PreviewServer() : s_(std::make_unique<State>()) {}

PreviewServer::~PreviewServer() { stop(); }

bool PreviewServer::start(const std::string& root, int port,
                          const std::vector<std::string>& refused, std::string* why) {
  if (s_->thread.joinable()) {
    *why = "already serving";
    return false;
  }
  s_ = std::make_unique<State>();  // nothing of a failed start stays
  State& s = *s_;
  s.root = realPath(root);
  if (s.root.empty()) {
    *why = "no such folder: " + root;
    return false;
  }
  for (const std::string& r : refused)
    if (std::string real = realPath(r); !real.empty()) s.refused.push_back(real);
  s.http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // Only SO_REUSEADDR: a port another server holds must fail here.
  s.http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A stop waits for idle connections no longer than this.
  s.http.set_keep_alive_timeout(1);
  s.http.set_read_timeout(2);
  s.http.Get(kEventsPath, [&s](const httplib::Request&, httplib::Response& res) {
    s.serveEvents(res);
  });
  // Any path, even one holding a decoded line break: the handler judges it.
  s.http.Get("[\\s\\S]*", [&s](const httplib::Request& req, httplib::Response& res) {
    s.serveFile(req, res);
  });
  s.http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(std::to_string(res.status) + "\n", "text/plain");
  });
  errno = 0;
  if (port == 0) {
    s.port = s.http.bind_to_any_port(kHost);
  } else if (s.http.bind_to_port(kHost, port)) {
    s.port = port;
  }
  if (s.port <= 0) {
    const int e = errno;
    *why = e == EADDRINUSE ? "port " + std::to_string(port) + " on " + kHost +
                                 " is in use (choose another with --port)"
                           : "cannot listen on " + std::string(kHost) + ":" +
                                 std::to_string(port) + (e ? ": " + std::string(std::strerror(e)) : "");
    return false;
  }
  s.thread = std::thread([&s] {
    s.http.listen_after_bind();
    s.listenEnded = true;
  });
  return true;
}

void PreviewServer::stop() {
  State& s = *s_;
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.stopping = true;
  }
  s.changed.notify_all();
  if (s.thread.joinable()) {
    // The listening loop may not have begun, and stop() only ends a running one.
    while (!s.http.is_running() && !s.listenEnded)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.http.stop();
    s.thread.join();
  }
}

bool PreviewServer::running() const { return s_->thread.joinable() && s_->http.is_running(); }

int PreviewServer::port() const { return s_->port; }

std::string PreviewServer::url() const {
  return "http://" + std::string(kHost) + ":" + std::to_string(s_->port) + "/";
}

void PreviewServer::reload() {
  {
    std::lock_guard<std::mutex> lock(s_->m);
    ++s_->generation;
  }
  s_->changed.notify_all();
}

int PreviewServer::listeners() const {
  std::lock_guard<std::mutex> lock(s_->m);
  return s_->listeners;
}

}  // namespace wl::serve
