// A real sshd for the tests: on 127.0.0.1 at a free port, with a throwaway
// host key, its own configuration and pid file in a temp folder, password
// authentication for one locked-down test account (created once, given a
// fresh random password by every fixture). It needs root; without it, or
// when sshd cannot start, the tests are skipped with the reason.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wl::testing {

class SshdFixture {
 public:
  static constexpr const char* kUser = "wlsshtest";

  // Empty when the server runs, else why it does not.
  std::string start() {
    if (::geteuid() != 0) return "the sshd fixture needs root to create its test account";
    if (::access(kSshd, X_OK) != 0) return std::string(kSshd) + " is not installed (scripts/setup)";
    if (::access("/usr/bin/plink", X_OK) != 0) return "plink is not installed (scripts/setup)";
    // One fixture at a time: each sets the account's password.
    lock_ = ::open("/tmp/webloom-sshtest.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) return "cannot take /tmp/webloom-sshtest.lock";
    char tmpl[] = "/tmp/wl-sshd-XXXXXX";
    if (!::mkdtemp(tmpl)) return "no temp folder";
    dir = tmpl;
    if (!::getpwnam(kUser) &&
        sh(std::string("useradd -M -d /tmp -s /bin/sh ") + kUser + " 2>&1") != 0)
      return "useradd failed";
    password = randomPassword();
    if (sh("echo '" + std::string(kUser) + ":" + password + "' | chpasswd 2>&1") != 0)
      return "chpasswd failed";
    std::filesystem::create_directories("/run/sshd");
    for (const char* key : {"hostkey", "otherkey"}) {
      if (sh("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/" + key + " >/dev/null 2>&1") != 0)
        return "ssh-keygen failed";
    }
    fingerprint = fingerprintOf(dir + "/hostkey.pub");
    otherFingerprint = fingerprintOf(dir + "/otherkey.pub");
    port = freePort();
    if (fingerprint.empty() || port == 0) return "no host key fingerprint or free port";
    std::ofstream(dir + "/sshd_config")
        << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir << "/hostkey\n"
        << "PidFile " << dir << "/sshd.pid\nUsePAM no\nPasswordAuthentication yes\n"
        << "KbdInteractiveAuthentication no\nPubkeyAuthentication no\nPermitRootLogin no\n"
        << "AllowUsers " << kUser << "\nAuthorizedKeysFile none\nStrictModes no\nUseDNS no\n"
        << "PrintMotd no\nPrintLastLog no\nMaxStartups 50\nLogLevel ERROR\n";
    std::string cfg = dir + "/sshd_config", log = dir + "/sshd.log";
    const char* argv[] = {kSshd, "-D", "-e", "-f", cfg.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT, 0600);
    int e = posix_spawn(&pid_, kSshd, &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return "sshd could not be started";
    for (int i = 0; i < 100; ++i) {
      if (accepts()) return {};
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "sshd ended at once: " + slurpFile(log);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "sshd does not accept connections: " + slurpFile(log);
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (!dir.empty()) std::filesystem::remove_all(dir);
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
  }

  std::string dir, password, fingerprint, otherFingerprint;
  int port = 0;

 private:
  static constexpr const char* kSshd = "/usr/sbin/sshd";

  static int sh(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  static std::string slurpFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string randomPassword() {
    static const char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    std::string p;
    for (int i = 0; i < 20; ++i) p.push_back(kChars[rd() % (sizeof kChars - 1)]);
    return p;
  }
  // "SHA256:..." of a public key file.
  std::string fingerprintOf(const std::string& pub) {
    std::string out = dir + "/fp.txt";
    if (sh("ssh-keygen -l -E sha256 -f " + pub + " > " + out) != 0) return {};
    std::istringstream line(slurpFile(out));
    std::string bits, fp;
    line >> bits >> fp;
    return fp;
  }
  static int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }
  bool accepts() const {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
  }

  pid_t pid_ = -1;
  int lock_ = -1;
};

// The command lines of all running processes, NUL turned into blanks. A
// process may end while it is read: what it gave by then is taken (a stream
// would throw on the read that fails).
inline std::vector<std::string> processCommandLines() {
  std::vector<std::string> lines;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string s;
    const int fd = ::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    for (char& c : s) {
      if (c == '\0') c = ' ';
    }
    if (!s.empty()) lines.push_back(s);
  }
  return lines;
}

}  // namespace wl::testing
