#include "serve/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "serve/gate.h"
#include "serve/negotiate.h"
#include "serve/site_files.h"

namespace wl::serve {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.0.1";
// Requests answered at once; waiting connections and event streams hold none.
constexpr std::size_t kWorkers = 8;
// A peer that takes nothing for this long is given up.
constexpr int kWriteMs = 5000;
// Files are sent in pieces of this size, never read whole.
constexpr std::size_t kPiece = 64 * 1024;
// A page up to this size gets the reload script; a larger one is sent as it is.
constexpr std::int64_t kScriptedPageMax = 8 * 1024 * 1024;
// A type map is a few lines.
constexpr std::int64_t kTypeMapMax = 1024 * 1024;

// reload: the page again; css: the style sheets named (URL paths, one a
// line; none of the page's: all of them) fetched anew in place, no reload;
// failed: the build's error over the page until the next good build reloads it.
constexpr std::string_view kReloadScript =
    "<script>/* webloom live preview */(function(){var s=new EventSource(\"/__webloom/events\");"
    "s.addEventListener(\"reload\",function(){location.reload();});"
    "s.addEventListener(\"css\",function(e){var f=e.data.split(\"\\n\"),"
    "l=[].slice.call(document.querySelectorAll('link[rel~=\"stylesheet\"]')),"
    "h=l.filter(function(k){try{return f.indexOf(decodeURIComponent(new URL(k.href).pathname))>=0;}"
    "catch(x){return false;}});(h.length?h:l).forEach(function(k){var u=new URL(k.href),"
    "n=k.cloneNode();u.searchParams.set(\"webloom\",e.lastEventId);n.href=u.href;"
    "n.onload=n.onerror=function(){k.remove();};k.after(n);});});"
    "s.addEventListener(\"failed\",function(e){var d=document.getElementById(\"webloom-failed\");"
    "if(!d){d=document.createElement(\"pre\");d.id=\"webloom-failed\";d.style.cssText="
    "\"position:fixed;left:0;right:0;bottom:0;max-height:60%;overflow:auto;margin:0;padding:1em;"
    "z-index:2147483647;background:#fff0f0;color:#900;border-top:3px solid #c00;"
    "font:13px/1.4 monospace;white-space:pre-wrap\";document.body.appendChild(d);}"
    "d.textContent=\"Build failed\\n\"+e.data;});})();</script>\n";

// An event stream's answer has no length: it ends when the connection does.
constexpr std::string_view kStreamStart =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\nretry: 1000\n: connected\n\n";

// An event of name whose data is text, line by line.
std::string event(std::string_view name, std::uint64_t id, std::string_view text) {
  std::string out = "event: " + std::string(name) + "\nid: " + std::to_string(id) + "\n";
  while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nl = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, nl - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += "data: " + std::string(line) + "\n";
    at = nl + 1;
  }
  return out + "\n";
}


constexpr std::string_view kTooManyStreams =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 38\r\n"
    "Connection: close\r\n\r\n503 too many open live-reload streams\n";

bool endsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string folderOf(const std::string& urlPath, bool folder) {
  if (folder) return urlPath == "/" ? std::string() : urlPath;
  return urlPath.substr(0, urlPath.rfind('/'));
}

// A whole head whose request line asks for the event stream.
bool eventsRequest(std::string_view head) {
  if (head.find(kHeadEnd) == std::string_view::npos) return false;
  const std::string start = std::string("GET ") + kEventsPath;
  if (!head.starts_with(start) || head.size() == start.size()) return false;
  return head[start.size()] == ' ' || head[start.size()] == '?';
}

// Up to size bytes of fd from offset: false when fewer came.
bool readAt(int fd, std::int64_t offset, std::size_t size, char* to) {
  for (std::size_t got = 0; got < size;) {
    ssize_t n = ::pread(fd, to + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string addressText(const sockaddr_storage& a, int* port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    *port = ntohs(in.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    *port = ntohs(in6.sin6_port);
  }
  return text;
}

// One request's reading and answering on a connection: the head the gate
// read comes first, a body must come before the deadline, and each write
// waits for the peer no longer than kWriteMs.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Connection c, Clock::time_point readBy)
      : fd_(c.fd), read_(std::move(c.read)), readBy_(readBy) {}

  bool is_readable() const override { return at_ < read_.size() || ready(POLLIN, 0); }
  bool is_writable() const override { return ready(POLLOUT, kWriteMs); }
  ssize_t read(char* ptr, size_t size) override {
    if (at_ < read_.size()) {
      const std::size_t n = std::min(size, read_.size() - at_);
      std::memcpy(ptr, read_.data() + at_, n);
      at_ += n;
      return static_cast<ssize_t>(n);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(readBy_ - Clock::now()).count();
    if (left <= 0 || !ready(POLLIN, static_cast<int>(left))) return -1;
    return ::recv(fd_, ptr, size, 0);
  }
  ssize_t write(const char* ptr, size_t size) override {
    ssize_t n;
    do {
      if (!is_writable()) return -1;
      n = ::send(fd_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && (errno == EAGAIN || errno == EINTR));
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = addressText(a, &port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) ip = addressText(a, &port);
  }
  socket_t socket() const override { return fd_; }

  // The bytes after this request: the next one's, sent ahead.
  [[nodiscard]] std::string unread() const { return read_.substr(std::min(at_, read_.size())); }

 private:
  bool ready(short events, int ms) const {
    pollfd p{fd_, events, 0};
    int r;
    while ((r = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    return r > 0 && (p.revents & events);
  }

  int fd_;
  std::string read_;
  std::size_t at_ = 0;
  Clock::time_point readBy_;
};

// The HTTP of one request at a time; connections come and go through the gate.
class Http final : public httplib::Server {
 public:
  std::function<void(int fd)> accepted;

  // Reads one request from strm and answers it; *closed when the
  // connection is to end after it.
  bool answer(httplib::Stream& strm, bool close, bool* closed) {
    bool ended = false;
    const bool ok = process_request(strm, close, ended, {});
    *closed = ended;
    return ok;
  }
  // The library listens with room for 5 connections not yet accepted; a
  // page's burst of requests overflowed it, and each one left over waited
  // a second or more for the kernel to try again.
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    accepted(sock);
    return true;
  }
};

// The accepted connection goes straight to the gate, on the accepting thread.
class Handover final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

bool loopbackAddress(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

struct PreviewServer::State {
  Http http;
  Gate gate;
  std::unique_ptr<httplib::ThreadPool> workers;
  std::thread thread;
  std::string folder;
  std::shared_ptr<const SiteFiles> files;  // under m
  std::string host = kHost;
  int port = 0;
  std::atomic<bool> listenEnded{false};
  std::string failure;  // under m: the event of the failed build, "" after a good one
  std::atomic<std::uint64_t> generation{0};

  std::mutex m;
  bool stopping = false;
  std::set<int> answering;  // the connections the workers hold now

  ~State() {
    // The gate hands connections to the workers: it ends first.
    gate.stop();
    if (workers) workers->shutdown();
  }
  bool enter(int fd);
  void leave(int fd);
  void answer(Connection c);
  [[nodiscard]] std::shared_ptr<const SiteFiles> rules() {
    std::lock_guard<std::mutex> lock(m);
    return files;
  }
  void sendFile(const Found& f, std::string type, httplib::Response& res) const;
  void negotiate(const SiteFiles& site, const Target& map, const Found& f,
                 const httplib::Request& req, httplib::Response& res) const;
  // One of variants (names relative to folder, a URL path) by the
  // request's Accept-Language.
  void sendVariant(const SiteFiles& site, const std::string& folder,
                   const std::vector<Variant>& variants, const httplib::Request& req,
                   httplib::Response& res) const;
  // 404 with the site's not-found page in the request's language, if it has one.
  void notFound(const SiteFiles& site, const httplib::Request& req, httplib::Response& res) const;
  void serveFile(const httplib::Request& req, httplib::Response& res);
};

bool PreviewServer::State::enter(int fd) {
  std::lock_guard<std::mutex> lock(m);
  if (stopping) return false;
  answering.insert(fd);
  return true;
}

void PreviewServer::State::leave(int fd) {
  std::lock_guard<std::mutex> lock(m);
  answering.erase(fd);
}

void PreviewServer::State::answer(Connection c) {
  if (!enter(c.fd)) {
    ::close(c.fd);
    return;
  }
  if (eventsRequest(c.read)) {
    leave(c.fd);
    std::string start(kStreamStart);
    {
      // A page opened while the build is broken shows it too.
      std::lock_guard<std::mutex> lock(m);
      start += failure;
    }
    if (!gate.addStream(c.fd, std::move(start))) {
      (void)sendNow(c.fd, kTooManyStreams);
      ::close(c.fd);
    }
    return;
  }
  // Another method's body is never read, so its connection cannot go on.
  const bool plain = c.read.starts_with("GET ") || c.read.starts_with("HEAD ");
  const int fd = c.fd;
  ConnectionStream strm(std::move(c), Clock::now() + kHeadTime);
  bool closed = false;
  const bool ok = http.answer(strm, !plain, &closed);
  leave(fd);
  if (ok && plain && !closed) {
    gate.admit({fd, strm.unread()});
  } else {
    ::close(fd);
  }
}

void PreviewServer::State::sendFile(const Found& f, std::string type,
                                    httplib::Response& res) const {
  std::int64_t size = 0;
  const int fd = openFound(f, &size);
  if (fd < 0) {
    res.status = 404;
    return;
  }
  // A preview is always of the build just made.
  res.set_header("Cache-Control", "no-store");
  // The status stays unset: a range asked for makes it 206.
  if (size == 0 || (type.rfind("text/html", 0) == 0 && size <= kScriptedPageMax)) {
    std::string body(static_cast<std::size_t>(size), '\0');
    const bool whole = readAt(fd, 0, body.size(), body.data());
    ::close(fd);
    if (!whole) {
      res.status = 404;
      return;
    }
    if (type.rfind("text/html", 0) == 0) body = withReloadScript(std::move(body), kReloadScript);
    res.set_content(body, type);
    return;
  }
  auto open = std::make_shared<int>(fd);
  res.set_content_provider(
      static_cast<std::size_t>(size), type,
      [open](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char piece[kPiece];
        const std::size_t n = std::min(length, sizeof piece);
        // A file cut short while it is sent ends the answer early.
        return readAt(*open, static_cast<std::int64_t>(offset), n, piece) && sink.write(piece, n);
      },
      [open](bool) { ::close(*open); });
}

void PreviewServer::State::negotiate(const SiteFiles& site, const Target& map, const Found& f,
                                     const httplib::Request& req, httplib::Response& res) const {
  std::int64_t size = 0;
  const int fd = openFound(f, &size);
  std::string text(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, kTypeMapMax)), '\0');
  const bool whole = fd >= 0 && size <= kTypeMapMax && readAt(fd, 0, text.size(), text.data());
  if (fd >= 0) ::close(fd);
  if (!whole) {
    res.status = 404;
    return;
  }
  sendVariant(site, folderOf(map.path, map.folder), parseTypeMap(text), req, res);
}

void PreviewServer::State::sendVariant(const SiteFiles& site, const std::string& folder,
                                       const std::vector<Variant>& variants,
                                       const httplib::Request& req, httplib::Response& res) const {
  int k = chooseVariant(variants, req.get_header_value("Accept-Language"));
  if (k < 0) {
    res.status = 404;
    return;
  }
  const Variant& v = variants[static_cast<std::size_t>(k)];
  // A variant is a plain name beside the map (or from the site's top).
  std::string url = v.uri[0] == '/' ? v.uri : folder + "/" + v.uri;
  Target t = requestTarget(url);
  Found chosen = t.status ? Found{404, "", ""} : findFile(site, t);
  if (chosen.status != 200 || chosen.languages || endsWith(chosen.file, ".var")) {
    res.status = 404;
    return;
  }
  res.set_header("Vary", "Accept-Language");
  res.set_header("Content-Location", v.uri);
  if (!v.language.empty()) res.set_header("Content-Language", v.language);
  sendFile(chosen, v.type.empty() ? mediaType(chosen.file) : v.type, res);
}

void PreviewServer::State::notFound(const SiteFiles& site, const httplib::Request& req,
                                    httplib::Response& res) const {
  // The site's own page, as its web server would answer; the status stays 404.
  if (Found map = findFile(site, requestTarget("/pagenotfound.html.var")); map.status == 200) {
    negotiate(site, Target{0, "/", true}, map, req, res);
  } else if (std::vector<Variant> pages = languagePages(site, site.root(), "pagenotfound");
             !pages.empty()) {
    sendVariant(site, "", pages, req, res);
  } else if (Found page = findFile(site, requestTarget("/pagenotfound.html")); page.status == 200) {
    sendFile(page, "text/html", res);
  }
  res.status = 404;
}

void PreviewServer::State::serveFile(const httplib::Request& req, httplib::Response& res) {
  Target t = requestTarget(req.target);
  if (t.status) {
    res.status = t.status;
    return;
  }
  const std::shared_ptr<const SiteFiles> site = rules();
  Found f = findFile(*site, t);
  if (f.status == 301) {
    res.set_redirect(f.redirect, 301);
  } else if (f.status == 404) {
    notFound(*site, req, res);
  } else if (f.status != 200) {
    res.status = f.status;
  } else if (f.languages) {
    sendVariant(*site, folderOf(t.path, true), languagePages(*site, f.file, "index"), req, res);
  } else if (endsWith(f.file, ".var")) {
    negotiate(*site, t, f, req, res);
  } else {
    sendFile(f, mediaType(f.file), res);
  }
}

PreviewServer::PreviewServer() : s_(std::make_unique<State>()) {}

PreviewServer::~PreviewServer() { stop(); }

bool PreviewServer::start(const std::string& folder, int port,
                          const std::vector<std::string>& sources, std::string* why) {
  return start(folder, kHost, port, sources, why);
}

bool PreviewServer::start(const std::string& folder, const std::string& host, int port,
                          const std::vector<std::string>& sources, std::string* why) {
  if (s_->thread.joinable()) {
    *why = "already serving";
    return false;
  }
  s_ = std::make_unique<State>();  // nothing of a failed start stays
  State& s = *s_;
  s.folder = folder;
  s.host = host.empty() ? std::string(kHost) : host;
  s.files = std::make_shared<const SiteFiles>(folder, sources);
  if (s.files->root().empty()) {
    *why = "no such folder: " + folder;
    return false;
  }
  s.workers = std::make_unique<httplib::ThreadPool>(kWorkers);
  s.http.new_task_queue = [] { return new Handover; };
  s.http.accepted = [&s](int fd) {
    // Nothing the preview opens later (a browser) inherits a connection.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    s.gate.admit({fd, std::string()});
  };
  if (!s.gate.start([&s](Connection c) { s.workers->enqueue([&s, c]() { s.answer(c); }); },
                    why))
    return false;
  // Only SO_REUSEADDR: a port another server holds must fail here.
  s.http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // What the answers tell the browser; the gate keeps to it.
  s.http.set_keep_alive_timeout(kHeadTime.count());
  s.http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Any path, even one holding a decoded line break: the handler judges it.
  s.http.Get("[\\s\\S]*", [&s](const httplib::Request& req, httplib::Response& res) {
    s.serveFile(req, res);
  });
  s.http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(std::to_string(res.status) + "\n", "text/plain");
  });
  errno = 0;
  const std::string& at = s.host;
  if (port == 0) {
    s.port = s.http.bind_to_any_port(at);
  } else if (s.http.bind_to_port(at, port)) {
    s.port = port;
  }
  if (s.port <= 0) {
    const int e = errno;
    *why = e == EADDRINUSE ? "port " + std::to_string(port) + " on " + at +
                                 " is in use (choose another with --port)"
                           : "cannot listen on " + at + " port " + std::to_string(port) +
                                 (e ? ": " + std::string(std::strerror(e)) : "");
    return false;
  }
  s.http.widenBacklog();
  s.thread = std::thread([&s] {
    s.http.listen_after_bind();
    s.listenEnded = true;
  });
  return true;
}

void PreviewServer::stop() {
  State& s = *s_;
  {
    // Answers under way end at their next read or write.
    std::lock_guard<std::mutex> lock(s.m);
    s.stopping = true;
    for (int fd : s.answering) ::shutdown(fd, SHUT_RDWR);
  }
  s.gate.stop();
  if (s.thread.joinable()) {
    // The listening loop may not have begun, and stop() only ends a running one.
    while (!s.http.is_running() && !s.listenEnded)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.http.stop();
    s.thread.join();
  }
  if (s.workers) {
    s.workers->shutdown();
    s.workers.reset();
  }
}

bool PreviewServer::running() const { return s_->thread.joinable() && s_->http.is_running(); }

int PreviewServer::port() const { return s_->port; }

std::string PreviewServer::url() const {
  const std::string& h = s_->host;
  return "http://" + (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" +
         std::to_string(s_->port) + "/";
}

bool PreviewServer::local() const { return loopbackAddress(s_->host); }

void PreviewServer::setSources(const std::vector<std::string>& sources) {
  auto files = std::make_shared<const SiteFiles>(s_->folder, sources);
  std::lock_guard<std::mutex> lock(s_->m);
  s_->files = std::move(files);
}

void PreviewServer::reload() {
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->failure.clear();
  }
  const std::uint64_t id = ++s_->generation;
  s_->gate.send(event("reload", id, std::to_string(id)));
}

void PreviewServer::swapStyles(const std::vector<std::string>& paths) {
  std::string lines;
  for (const std::string& p : paths) {
    // A name with a line break cannot be one line of the event: all are fetched anew.
    if (p.find_first_of("\r\n") != std::string::npos) {
      lines.clear();
      break;
    }
    lines += (lines.empty() ? "" : "\n") + p;
  }
  s_->gate.send(event("css", ++s_->generation, lines));
}

void PreviewServer::failed(const std::string& message) {
  if (message.empty()) {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->failure.clear();
    return;
  }
  std::string e = event("failed", ++s_->generation, message);
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->failure = e;
  }
  s_->gate.send(std::move(e));
}

int PreviewServer::listeners() const { return s_->gate.streams(); }

}  // namespace wl::serve
