#include "serve/gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace wl::serve {
namespace {

using Clock = std::chrono::steady_clock;

// A silent stream gets a comment this often, so a closed page is noticed.
constexpr std::chrono::seconds kPing{15};

constexpr std::string_view kTimeout =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
    "Connection: close\r\n\r\n408\n";

// A whole head, or so much that the server is to refuse it.
bool headCame(const std::string& read) {
  return read.size() >= kHeadMax || read.find(kHeadEnd) != std::string::npos;
}

struct Waiting {
  Connection c;
  Clock::time_point deadline;
};

}  // namespace

// Whole or not at all: a peer that cannot take a few bytes now is stuck.
bool sendNow(int fd, std::string_view text) {
  ssize_t n = ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(text.size());
}

struct Gate::State {
  Ready ready;
  std::thread thread;
  int wake[2] = {-1, -1};

  mutable std::mutex m;
  bool stopping = false;
  int streamCount = 0;
  std::vector<Connection> admitted;
  std::vector<std::pair<int, std::string>> newStreams;
  std::vector<std::string> outgoing;

  // The gate thread's own.
  std::vector<Waiting> waiting;
  std::vector<int> streams;
  Clock::time_point nextPing;

  void poke() const {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake[1], &byte, 1);
  }
  void closeStream(std::size_t k);
  void broadcast(std::string_view text);
  // Takes what was handed in; false once stopping.
  bool takeHandedIn();
  // Reads what came on w; true when it is to leave the waiting list.
  bool readHead(Waiting& w);
  void loop();
};

void Gate::State::closeStream(std::size_t k) {
  ::close(streams[k]);
  streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(k));
  std::lock_guard<std::mutex> lock(m);
  --streamCount;
}

void Gate::State::broadcast(std::string_view text) {
  for (std::size_t k = streams.size(); k-- > 0;)
    if (!sendNow(streams[k], text)) closeStream(k);
}

bool Gate::State::takeHandedIn() {
  std::vector<Connection> in;
  std::vector<std::pair<int, std::string>> fresh;
  std::vector<std::string> out;
  {
    std::lock_guard<std::mutex> lock(m);
    if (stopping) return false;
    in.swap(admitted);
    fresh.swap(newStreams);
    out.swap(outgoing);
  }
  const Clock::time_point deadline = Clock::now() + kHeadTime;
  for (Connection& c : in) {
    // A request sent ahead of the last answer may be here whole already.
    if (headCame(c.read)) {
      ready(std::move(c));
      continue;
    }
    if (waiting.size() >= kMaxWaiting) {
      // The oldest has waited longest for a head that may never come.
      ::close(waiting.front().c.fd);
      waiting.erase(waiting.begin());
    }
    waiting.push_back({std::move(c), deadline});
  }
  for (auto& [fd, first] : fresh) {
    streams.push_back(fd);
    if (!sendNow(fd, first)) closeStream(streams.size() - 1);
  }
  for (const std::string& text : out) broadcast(text);
  return true;
}

bool Gate::State::readHead(Waiting& w) {
  char buf[4096];
  ssize_t n = ::recv(w.c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (n <= 0) {
    ::close(w.c.fd);
    return true;
  }
  w.c.read.append(buf, static_cast<std::size_t>(n));
  if (!headCame(w.c.read)) return false;
  ready(std::move(w.c));
  return true;
}

void Gate::State::loop() {
  nextPing = Clock::now() + kPing;
  std::vector<pollfd> fds;
  while (takeHandedIn()) {
    Clock::time_point now = Clock::now();
    if (now >= nextPing) {
      broadcast(": ping\n\n");
      nextPing = now + kPing;
    }
    Clock::time_point until = nextPing;
    fds.assign(1, {wake[0], POLLIN, 0});
    for (const Waiting& w : waiting) {
      fds.push_back({w.c.fd, POLLIN, 0});
      until = std::min(until, w.deadline);
    }
    // A stream's page sends nothing: anything readable is its end.
    for (int fd : streams) fds.push_back({fd, POLLIN, 0});
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    int r = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (fds[0].revents) {
      char drain[64];
      while (::read(wake[0], drain, sizeof drain) > 0) {
      }
    }
    now = Clock::now();
    // Back to front, so that erasing keeps the pollfds' positions.
    for (std::size_t k = streams.size(); k-- > 0;)
      if (fds[1 + waiting.size() + k].revents) closeStream(k);
    for (std::size_t k = waiting.size(); k-- > 0;) {
      Waiting& w = waiting[k];
      bool done = false;
      if (fds[1 + k].revents) {
        done = readHead(w);
      }
      if (!done && now >= w.deadline) {
        // Silence after an answer is an idle connection, not a late request.
        if (!w.c.read.empty()) (void)sendNow(w.c.fd, kTimeout);
        ::close(w.c.fd);
        done = true;
      }
      if (done) waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  for (const Waiting& w : waiting) ::close(w.c.fd);
  waiting.clear();
  while (!streams.empty()) closeStream(streams.size() - 1);
}

Gate::Gate() : s_(std::make_unique<State>()) {}

Gate::~Gate() {
  stop();
  for (int fd : s_->wake)
    if (fd >= 0) ::close(fd);
}

bool Gate::start(Ready ready, std::string* why) {
  State& s = *s_;
  if (s.wake[0] < 0 && ::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *why = std::string("cannot make the server's wake pipe: ") + std::strerror(errno);
    return false;
  }
  s.ready = std::move(ready);
  s.thread = std::thread([&s] { s.loop(); });
  return true;
}

void Gate::admit(Connection c) {
  {
    std::lock_guard<std::mutex> lock(s_->m);
    if (!s_->stopping && s_->thread.joinable()) {
      s_->admitted.push_back(std::move(c));
      c.fd = -1;
    }
  }
  if (c.fd >= 0) ::close(c.fd);
  s_->poke();
}

bool Gate::addStream(int fd, std::string first) {
  {
    std::lock_guard<std::mutex> lock(s_->m);
    if (s_->stopping || !s_->thread.joinable() || s_->streamCount >= kMaxStreams) return false;
    ++s_->streamCount;
    s_->newStreams.emplace_back(fd, std::move(first));
  }
  s_->poke();
  return true;
}

void Gate::send(std::string text) {
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->outgoing.push_back(std::move(text));
  }
  s_->poke();
}

int Gate::streams() const {
  std::lock_guard<std::mutex> lock(s_->m);
  return s_->streamCount;
}

void Gate::stop() {
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->stopping = true;
  }
  if (!s_->thread.joinable()) return;
  s_->poke();
  s_->thread.join();
  // What was handed in after the loop's last look.
  std::lock_guard<std::mutex> lock(s_->m);
  for (Connection& c : s_->admitted) ::close(c.fd);
  for (auto& [fd, first] : s_->newStreams) ::close(fd);
  s_->streamCount -= static_cast<int>(s_->newStreams.size());
  s_->admitted.clear();
  s_->newStreams.clear();
}

}  // namespace wl::serve
