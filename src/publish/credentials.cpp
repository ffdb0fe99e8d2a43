/*
 * Supplies a user name and password for a destination machine. _credGet loads the NAME_USER$ and
 * NAME_PASSW$ lines of a credentials file into variables and answers from them when both are set.
 * Otherwise it asks through a form and keeps the password scrambled with a key taken from the user
 * name, rewriting the file when Remember is chosen. The file is parsed as data, narrowed to mode
 * 0600 and rewritten with this machine's pair last. The remaining helpers pick a host or user out
 * of a destination string.
 */
#include "publish/credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "publish/runner.h"
#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/sysbits.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/form.h"
#include "services/log.h"
#include "services/messages.h"

namespace wl {
namespace {

// Thirty-two digits: each scrambled byte is written as two of them, the first 0-7 and the second
// 0-31.
constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuv";
// Form variables that hold what the user typed until it is checked.
constexpr const char* kRetypeVar = "_CREDRETYPE$";
constexpr const char* kRememberVar = "_CREDREMEMBER";
constexpr std::uint16_t kMsgAccess = 90, kMsgUser = 102, kMsgPassword = 103, kMsgRemember = 104;

// The scramble key is the sum of the user name's bytes modulo 256.
unsigned char keyOf(std::string_view user) {
  unsigned char sum = 0;
  for (char c : user) sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
  return sum;
}

// A machine such as bob@host becomes bob_host, the stem of its variable names.
std::string baseName(std::string_view machine) {
  std::string n(machine);
  for (char& c : n) {
    if (c == '@') c = '_';
  }
  return n;
}

std::string trim(std::string_view s) {
  std::size_t a = s.find_first_not_of(" \t");
  if (a == s.npos) return {};
  std::size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// The credentials form: user, password and its repetition, and Remember.
std::string credentialsForm(const std::string& userVar, const std::string& passVar, bool remember) {
  StackScope sc;
  Str pass = _msgText(kMsgPassword);
  std::string form = _msgText(kMsgUser).str() + ":" + userVar + ":" + userVar;
  // The password message holds two comma fields: the password label and the repeat label.
  form += "," + _listField(pass, ',', 1).str() + ":" + passVar;
  form += "," + _listField(pass, ',', 2).str() + ":" + kRetypeVar;
  if (remember) form += "," + _msgText(kMsgRemember).str() + ":" + kRememberVar;
  return form;
}

struct Assignment {
  std::string name, value;
};

// A credential variable's name: ends with _USER$ or _PASSW$, no blanks,
// quotes, "=" or control characters.
bool credentialName(std::string_view name) {
  if (!name.ends_with("_USER$") && !name.ends_with("_PASSW$")) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '=' || c == '\'' || c == '"' || c == 127)
      return false;
  }
  return true;
}

// The credentials file is data, never run: each line (blank ones aside) is
// NAME='literal' with NAME a credential variable and no quote inside the
// literal. 0 with the assignments (none for a missing file); 163 with the
// file and line for anything else.
[[nodiscard]] Code readCredentialsFile(const std::string& file, std::vector<Assignment>* out) {
  out->clear();
  std::string text;
  Code c = _hostFileText(file, &text);
  if (c == kErrFileNotFound) return kOk;
  if (c) return _errorDetail(c, Str::of(file));
  int number = 0;
  Code bad = kOk;
  _runEachLine(text, [&](std::string_view line) {
    ++number;
    // After the first bad line the rest are only counted, so the error names that first line.
    if (bad) return;
    std::string l = trim(line);
    if (l.empty()) return;
    const std::size_t eq = l.find('=');
    std::string_view name = eq == l.npos ? std::string_view(l) : std::string_view(l).substr(0, eq);
    std::string value = eq == l.npos ? std::string() : trim(std::string_view(l).substr(eq + 1));
    // Blanks before = are dropped. The value must be one quoted literal whose only quotes are its
    // first and last characters, so A_USER$ = 'bob' gives A_USER$ and bob.
    name = name.substr(0, name.find_last_not_of(" \t") + 1);
    if (credentialName(name) && value.size() >= 2 && value.front() == '\'' &&
        value.back() == '\'' && value.find('\'', 1) == value.size() - 1) {
      out->push_back({std::string(name), value.substr(1, value.size() - 2)});
      return;
    }
    bad = _errorDetail(kErrBadInput,
                       Str::of(file + ":" + std::to_string(number) +
                               ": only NAME_USER$='...' and NAME_PASSW$='...' lines are read"));
  });
  return bad;
}

// Keeps user and password of userVar and passVar in file beside the
// others it holds, one NAME='literal' line each.
[[nodiscard]] Code writeCredentials(const std::string& file, const std::string& userVar,
                                    const std::string& user, const std::string& passVar,
                                    const std::string& password) {
  // A quote in either value would end its literal early, so neither value is written.
  if (user.find('\'') != user.npos || password.find('\'') != password.npos)
    return _errorDetail(kErrBadInput, "a quote in the user name cannot be remembered"_s);
  std::vector<Assignment> kept;
  if (Code c = readCredentialsFile(file, &kept)) return c;
  std::string text;
  for (const Assignment& a : kept) {
    // Other lines keep their order, and this machine's pair is written last, replacing any earlier
    // one.
    if (a.name != userVar && a.name != passVar) text += a.name + "='" + a.value + "'\r\n";
  }
  text += userVar + "='" + user + "'\r\n" + passVar + "='" + password + "'\r\n";
  // The file is created or narrowed to mode 0600 before its text is replaced.
  if (Code c = _credFileSecure(file)) return c;
  return _fileReplace(file, text);
}

// Asks for the credentials; the variables hold the answer afterwards.
[[nodiscard]] Code ask(int flags, const std::string& file, const std::string& userVar,
                       const std::string& passVar) {
  StackScope sc;
  if (_traceTest(0, trace::kDetail)) (void)_logLine("Getting credentials from stdin"_s);
  const bool remember = !(flags & credflag::kNoRemember);
  Str title = _fmtBrackets(_msgField(kMsgAccess, 2), {Str::of(_credHostLabel(userVar))});
  (void)_varSetText(Str::of(kRetypeVar), Str());
  (void)_varSetNum(Str::of(kRememberVar), 0);
  Code c = _inputDialog(title, Str::of(credentialsForm(userVar, passVar, remember)),
                        formflag::kSystem | formflag::kNoRemember, 0);
  std::string user = trim(_varText(Str::of(userVar)).view());
  std::string password = _varText(Str::of(passVar)).str();
  bool same = password == _varText(Str::of(kRetypeVar)).view();
  bool keep = remember && _varNum(Str::of(kRememberVar)) != 0;
  // The plain password is kept in no variable.
  (void)_varSetText(Str::of(kRetypeVar), Str());
  (void)_varSetText(Str::of(passVar), Str());
  // The clearing comes before the code check, so a cancelled dialog also leaves no password in the
  // variables.
  if (c) return c;
  if (!same) return _errorDetail(kErrBadUserData, "The passwords typed differ"_s);
  if (Code e = _varSetText(Str::of(userVar), Str::of(user))) return e;
  // From here passVar holds the scrambled password, the same form the file keeps.
  if (Code e = _varSetText(Str::of(passVar), Str::of(_credScramble(user, password)))) return e;
  if (!keep) return kOk;
  return writeCredentials(file, userVar, user, passVar, _credScramble(user, password));
}

}  // namespace

std::string _credUserVar(std::string_view machine) { return baseName(machine) + "_USER$"; }
std::string _credPasswordVar(std::string_view machine) { return baseName(machine) + "_PASSW$"; }

// Takes the next-to-last '_' field: bob_host_USER$ gives host, and a name without '_' gives "".
std::string _credHostLabel(std::string_view userVar) {
  Mark m = _stackMark();
  Str name = Str::of(userVar);
  int n = _listCount(name, '_');
  std::string label = n >= 2 ? _listField(name, '_', n - 1).str() : std::string();
  _stackRelease(m);
  return label;
}

// Each byte is added to the key modulo 256 and written as two digits. The key then shifts left and
// takes the sum in by OR, dropping its high bits. For user A (65) and password B (66), 131 is
// written 43 and the next key is 195.
std::string _credScramble(std::string_view user, std::string_view password) {
  const unsigned char sum = keyOf(user);
  unsigned char key = sum;
  std::string out;
  for (char c : password) {
    unsigned v = (key + static_cast<unsigned char>(c)) & 0xFF;
    out.push_back(kDigits[v / 32]);
    out.push_back(kDigits[v % 32]);
    key = static_cast<unsigned char>((key << 1) | sum);
  }
  return out;
}

// Reverses _credScramble with the same key sequence. An odd length, a character outside kDigits or
// a first digit above 7 (a value over 255) gives false.
bool _credUnscramble(std::string_view user, std::string_view scrambled, std::string* password) {
  password->clear();
  if (scrambled.size() % 2) return false;
  const unsigned char sum = keyOf(user);
  unsigned char key = sum;
  for (std::size_t i = 0; i < scrambled.size(); i += 2) {
    std::size_t hi = kDigits.find(scrambled[i]), lo = kDigits.find(scrambled[i + 1]);
    if (hi == kDigits.npos || lo == kDigits.npos || hi > 7) return false;
    unsigned v = static_cast<unsigned>(hi * 32 + lo);
    password->push_back(static_cast<char>((v - key) & 0xFF));
    key = static_cast<unsigned char>((key << 1) | sum);
  }
  return true;
}

std::string _credHostField(std::string_view destination, int kind) {
  char sep;
  int k;
  switch (kind) {
    case 1: sep = '\\', k = 3; break;
    case 2: sep = '\\', k = 2; break;
    case 4: case 6: case 7: sep = '/', k = 3; break;
    case 5:
      sep = ':';
      k = std::max<int>(1, static_cast<int>(std::count(destination.begin(), destination.end(), ':')));
      break;
    default: return {};
  }
  for (int i = 1; i < k; ++i) {
    std::size_t at = destination.find(sep);
    if (at == destination.npos) return {};
    destination.remove_prefix(at + 1);
  }
  return std::string(destination.substr(0, destination.find(sep)));
}

std::string_view _credHostOf(std::string_view field) {
  std::size_t at = field.rfind('@');
  return at == field.npos ? field : field.substr(at + 1);
}

// Gives the part before @ only when the field holds exactly one @.
std::string_view _credUserOf(std::string_view field) {
  std::size_t at = field.find('@');
  if (at == field.npos || field.find('@', at + 1) != field.npos) return {};
  return field.substr(0, at);
}

// O_NOFOLLOW refuses a symbolic link at the path. A new file gets mode 0600 and fchmod narrows an
// existing one, while opening without truncation leaves the contents as they were.
Code _credFileSecure(const std::string& file) noexcept {
  int fd = ::open(_rtPath(file).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    if (fd >= 0) ::close(fd);
    return _errorDetail(kErrDenied, Str::of(file));
  }
  ::close(fd);
  return kOk;
}

Code _credGet(int flags, Str file, Str machine, Credentials* out) noexcept {
  StackScope sc;
  *out = {};
  std::string path = file.empty() ? std::string(kCredentialsFile) : file.str();
  struct stat st {};
  // Any group or other permission bit gets the file narrowed to 0600 before it is read.
  if (::stat(_rtPath(_hostResolvedPath(Str::of(path))).c_str(), &st) == 0 && (st.st_mode & 077)) {
    // Kept readable by its owner only, whoever loosened it.
    if (Code c = _credFileSecure(_hostResolvedPath(Str::of(path)))) return c;
  }
  std::vector<Assignment> assignments;
  if (Code c = readCredentialsFile(_hostResolvedPath(Str::of(path)), &assignments)) return c;
  // Every line becomes a variable, so other machines' credentials are set as well.
  for (const Assignment& a : assignments) {
    if (Code c = _varSetText(Str::of(a.name), Str::of(a.value))) return c;
  }
  const std::string userVar = _credUserVar(machine.view());
  const std::string passVar = _credPasswordVar(machine.view());
  auto answer = [&]() {
    out->user = _varText(Str::of(userVar)).str();
    out->password = _varText(Str::of(passVar)).str();
    return kOk;
  };
  if (!(flags & credflag::kNoRemember) && !_varText(Str::of(userVar)).empty() &&
      !_varText(Str::of(passVar)).empty()) {
    return answer();
  }
  // A default user comes from the machine name: for bob@host the name bob_host_USER$ has three
  // fields, so the user starts as bob.
  if (_listCount(Str::of(userVar), '_') > 2) {
    if (Code c = _varSetText(Str::of(userVar), _listField(Str::of(userVar), '_', 1))) return c;
  }
  if (Code c = _varSetText(Str::of(passVar), Str())) return c;
  // The password variable is already empty when kNoAsk returns kErrCanceled, so no loaded password
  // remains in it.
  if (flags & credflag::kNoAsk) return kErrCanceled;
  if (Code c = ask(flags, _hostResolvedPath(Str::of(path)), userVar, passVar)) return c;
  return answer();
}

}  // namespace wl
