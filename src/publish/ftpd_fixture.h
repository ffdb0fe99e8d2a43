// A real FTP server for the tests: pyftpdlib on 127.0.0.1 at a port of its
// choosing, one user with a fresh random password, serving a temp folder.
// An upload whose name holds "cut" is broken off after its first 8 KiB, as
// a dropped connection would. When the server cannot start the tests are
// skipped with the reason.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Declared by hand so that start() can copy the parent's whole environment into the child's before
// adding the password.
extern char** environ;

namespace wl::testing {

class FtpdFixture {
 public:
  static constexpr const char* kUser = "wlftptest";

  // Empty when the server runs, else why it does not.
  std::string start() {
    // Checked first, so that a missing interpreter gives its own reason rather than a failed
    // spawn.
    if (::access(kPython, X_OK) != 0) return std::string(kPython) + " is not installed";
    // The shell's status is non-zero when the import fails, and the import's error text is
    // dropped.
    if (std::system((std::string(kPython) + " -c 'import pyftpdlib' 2>/dev/null").c_str()) != 0)
      return "python3-pyftpdlib is not installed (scripts/setup)";
    // mkdtemp fills in the X's in place, so the template must be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/wl-ftpd-XXXXXX";
    if (!::mkdtemp(tmpl)) return "no temp folder";
    dir = tmpl;
    root = dir + "/root";
    std::filesystem::create_directories(root);
    std::random_device rd;
    // Twenty characters, each taken from a 30-character alphabet.
    for (int i = 0; i < 20; ++i) password.push_back("abcdefghkmnpqrstuvwxyz23456789"[rd() % 30]);
    std::ofstream(dir + "/server.py") << kServer;
    std::string script = dir + "/server.py", portFile = dir + "/port", log = dir + "/log";
    // The password goes to the child through its environment, not its argument list; pw must live
    // until the spawn below has copied it.
    std::string pw = "WL_FTP_PASSWORD=" + password;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(pw.data());
    env.push_back(nullptr);
    const char* argv[] = {kPython, script.c_str(), root.c_str(), kUser, portFile.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard error goes to the log, whose text the failure messages below carry.
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT, 0600);
    // posix_spawn does no PATH lookup, so kPython must be the full path.
    int e = posix_spawn(&pid_, kPython, &fa, nullptr, const_cast<char**>(argv), env.data());
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return "the FTP server could not be started";
    // Up to 100 looks 50 ms apart, about five seconds. The script writes the port to a side file
    // and renames it, so a read sees the whole number or no file.
    for (int i = 0; i < 100; ++i) {
      std::ifstream in(portFile);
      if (in >> port && port > 0) return {};
      int status;
      // A child that has already ended is reaped here, and pid_ is reset so stop() sends it no
      // signal.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "the FTP server ended at once: " + slurp(log);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the FTP server gives no port: " + slurp(log);
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    // The temp folder and everything uploaded into it are removed even when no server ran.
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  std::string dir, root, password;
  int port = 0;

 private:
  static constexpr const char* kPython = "/usr/bin/python3";
  // Writes of a file opened for writing whose base name holds "cut" are counted, and the write
  // that takes the total past 8192 bytes raises EIO, so such a file keeps at most 8192 bytes. Port
  // 0 lets the system choose the port. auth_failed_timeout 0 makes a wrong password fail without
  // delay.
  static constexpr const char* kServer = R"(import errno, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

class Cut:
    def __init__(self, f):
        self.f, self.n = f, 0
    def write(self, data):
        self.n += len(data)
        if self.n > 8192:
            raise OSError(errno.EIO, "connection cut")
        return self.f.write(data)
    def __getattr__(self, name):
        return getattr(self.f, name)

class CuttingFS(AbstractedFS):
    def open(self, filename, mode):
        f = AbstractedFS.open(self, filename, mode)
        return Cut(f) if "w" in mode and "cut" in os.path.basename(filename) else f

root, user, port_file = sys.argv[1:]
auth = DummyAuthorizer()
auth.add_user(user, os.environ["WL_FTP_PASSWORD"], root, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.abstracted_fs = CuttingFS
FTPHandler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)";

  // Reads the whole file; gives an empty string when it cannot be opened.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // -1 while no child is known to run.
  pid_t pid_ = -1;
};

}  // namespace wl::testing
