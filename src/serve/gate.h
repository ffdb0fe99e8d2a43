// The preview server's connections while no request of theirs is being
// answered. One thread waits with poll until the head of a connection's
// next request has come whole, so a slow or silent client holds no worker;
// a head that does not come in time is answered 408 and its connection
// closed. The open event streams live here too, written without blocking.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace wl::serve {

// A whole request head ends in an empty line.
inline constexpr std::string_view kHeadEnd = "\r\n\r\n";
// How long a connection may take to send a whole request head, from its
// accept or from the end of its last answer.
inline constexpr std::chrono::seconds kHeadTime{5};
// A head this long is handed on unended, for the server to refuse.
inline constexpr std::size_t kHeadMax = 16 * 1024;
// Event streams open at once; one more is refused.
inline constexpr int kMaxStreams = 64;
// Connections waiting for a head at once; one more closes the oldest.
inline constexpr std::size_t kMaxWaiting = 256;

// A connection and the bytes read from it that no answer used yet.
struct Connection {
  int fd = -1;
  std::string read;
};

// Sends text on fd without waiting: true when all of it went.
bool sendNow(int fd, std::string_view text);

class Gate {
 public:
  // Called on the gate's thread with each connection whose request head
  // came whole (or grew past kHeadMax); it owns the connection then.
  using Ready = std::function<void(Connection)>;

  Gate();
  ~Gate();  // stops
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Starts the gate's thread. False with *why when it cannot.
  bool start(Ready ready, std::string* why);
  // Takes c to wait for its next request head; closes it once stopping.
  void admit(Connection c);
  // Takes fd as an event stream and sends it first. False, fd not taken,
  // when kMaxStreams are open or the gate stops.
  bool addStream(int fd, std::string first);
  // Sends text to every open stream; a stream that cannot take it at once
  // is closed (its page reconnects).
  void send(std::string text);
  [[nodiscard]] int streams() const;
  // Closes every connection it holds and joins its thread.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace wl::serve
