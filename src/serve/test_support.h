// Test helpers of the preview server: curl as the client, the event
// stream read line by line, and a bare connection that sends what it is told.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace wl::serve::testing {

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// words quoted for the shell: the tests' own URLs and header values.
inline std::string quoted(const std::string& w) {
  std::string q = "'";
  for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// curl on url with the target sent as it is written, and the extra options.
inline Reply curl(const std::string& url, const std::vector<std::string>& options = {}) {
  std::string cmd = "curl -s -i --path-as-is --max-time 5";
  for (const std::string& o : options) cmd += " " + quoted(o);
  cmd += " " + quoted(url) + " 2>/dev/null";
  Reply r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string all;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
  ::pclose(p);
  std::size_t end = all.find("\r\n\r\n");
  std::string head = all.substr(0, end);
  r.body = end == std::string::npos ? std::string() : all.substr(end + 4);
  std::size_t line = head.find("\r\n");
  std::string status = head.substr(0, line);
  if (std::size_t sp = status.find(' '); sp != std::string::npos) r.status = std::atoi(status.c_str() + sp + 1);
  while (line != std::string::npos) {
    std::size_t start = line + 2;
    line = head.find("\r\n", start);
    std::string h = head.substr(start, line == std::string::npos ? std::string::npos : line - start);
    std::size_t colon = h.find(':');
    if (colon == std::string::npos) continue;
    std::string name = h.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
  }
  return r;
}

// The status of each url, asked by one curl in turn (0: no answer).
inline std::vector<int> statuses(const std::vector<std::string>& urls) {
  std::string cmd = "curl -s --path-as-is --max-time 5 -w '%{http_code} '";
  for (const std::string& u : urls) cmd += " -o /dev/null " + quoted(u);
  std::vector<int> out;
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  for (int code; std::fscanf(p, "%d", &code) == 1;) out.push_back(code);
  ::pclose(p);
  return out;
}

struct StatusCase {
  std::string target;  // the path sent, as it is written
  int status;
};

// Asks base + each case's target with one curl in turn and checks its status.
inline void expectStatuses(const std::string& base, const std::vector<StatusCase>& cases) {
  std::vector<std::string> urls;
  for (const StatusCase& c : cases) urls.push_back(base + c.target);
  std::vector<int> got = statuses(urls);
  ASSERT_EQ(got.size(), urls.size());
  for (std::size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(got[k], cases[k].status) << cases[k].target.substr(0, 80);
}

// An event stream read through curl -N.
class EventStream {
 public:
  explicit EventStream(const std::string& url)
      : p_(::popen(("curl -s -N --max-time 30 " + quoted(url) + " 2>/dev/null").c_str(), "r")) {}
  ~EventStream() { close(); }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Reads until a line holding text arrives (true) or the stream ends or
  // the time runs out (false).
  bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (p_) {
      std::size_t nl;
      while ((nl = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        seen_ += line + "\n";
        if (line.find(text) != std::string::npos) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{fileno(p_), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[1024];
      ssize_t n = ::read(fileno(p_), buf, sizeof buf);
      if (n <= 0) return false;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    return false;
  }
  // Waits for curl to end; its exit status.
  int close() {
    if (!p_) return -1;
    int rc = ::pclose(p_);
    p_ = nullptr;
    return rc;
  }
  [[nodiscard]] const std::string& seen() const { return seen_; }

 private:
  FILE* p_;
  std::string pending_, seen_;
};

// A connection to 127.0.0.1:port that sends what the test writes, as slowly
// as it likes, and reads whatever comes back.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(Client&& o) noexcept : fd_(o.fd_), got_(std::move(o.got_)), ended_(o.ended_) { o.fd_ = -1; }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool send(const std::string& text) {
    return fd_ >= 0 && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Reads until what came holds text (true), the peer ends or the time runs out.
  bool waitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return readUntil([&] { return got_.find(text) != std::string::npos; }, limit);
  }
  // Reads until the peer ends the connection (true) or the time runs out.
  bool waitEnd(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return readUntil([&] { return ended_; }, limit);
  }
  [[nodiscard]] const std::string& got() const { return got_; }

 private:
  template <class Done>
  bool readUntil(Done done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (ended_ || fd_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) ended_ = true;
      else got_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  int fd_;
  std::string got_;
  bool ended_ = false;
};

}  // namespace wl::serve::testing
