/*
 * Publishes a site's public files to the destination named by a variable. _publishSite reads the
 * site's variables, then _publishCommand builds the destination and _publish classifies it.
 * _publish asks for a mode when none is given and hands off to FTP or to rsync. _publishRsync
 * checks its inputs, builds one rsync command line and runs it on the machine through _runRemote.
 * It then either counts rsync's output lines or leaves the output to be shown, and turns rsync's
 * own failure statuses into a readable error.
 */
#include "publish/publisher.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "publish/credentials.h"
#include "publish/process.h"
#include "publish/runner.h"
#include "publish/ssh.h"
#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "services/messages.h"
#include "services/safety.h"
#include "site/build.h"
#include "site/project.h"
#include "site/site.h"

namespace wl {
namespace {

constexpr std::uint16_t kMsgTitle = 49, kMsgNotDefined = 10, kMsgFolder = 69, kMsgTargetFile = 88;
constexpr std::size_t kCommandLimit = 1024;
// Only the last 16384 bytes of rsync's output are kept for display after a failure.
constexpr std::size_t kKeptOutput = 16384;
constexpr Code kErrSystemCmd = 173;  // "SYSTEMCMDERROR"
// Treated as success below.
constexpr int kRsyncVanished = 24;   // files vanished while rsync ran

// rsync's exit status, and what it means.
std::string rsyncFailure(int status) {
  static const std::pair<int, const char*> kMeanings[] = {
      {1, "syntax or usage error"}, {2, "protocol incompatibility"},
      {3, "errors selecting input/output files or folders"},
      {5, "error starting the client-server protocol"}, {10, "error in socket I/O"},
      {11, "error in file I/O"}, {12, "error in the rsync protocol data stream"},
      {20, "interrupted"}, {23, "partial transfer due to error"},
      {25, "the --max-delete limit stopped deletions"}, {30, "timeout in data send/receive"},
      {126, "rsync cannot run on the machine"}, {127, "rsync is not installed on the machine"}};
  std::string text = "rsync ended with status " + std::to_string(status);
  // An unknown status gives only the number; 23 gives "rsync ended with status 23: partial
  // transfer due to error".
  for (const auto& [code, meaning] : kMeanings) {
    if (code == status) text += std::string(": ") + meaning;
  }
  return text;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// 1-based position, or 0 when absent, so callers can test it in an if. _publishKind returns this
// position as the kind, so the order of its lists fixes the kind numbers.
int indexIn(const std::vector<std::string_view>& list, std::string_view item) {
  auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? 0 : static_cast<int>(it - list.begin()) + 1;
}

// "u@h" gives {"u", "h"}, empty text gives one empty field, and a trailing separator gives a
// trailing empty field.
std::vector<std::string_view> fields(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == text.npos) return out;
    text.remove_prefix(at + 1);
  }
}

// A path for rsync's command line: one shell word that cannot read as an option.
std::string pathWord(std::string_view path) {
  std::string p(path);
  // "-x" becomes "./-x" before quoting.
  if (p.starts_with("-")) p = "./" + p;
  return _shellQuote(p);
}

}  // namespace

int _publishKind(std::string_view destination) {
  static const std::vector<std::string_view> kDrives = {"\\", "ras", "rpc", "ftp",
                                                        "ssl", "http", "https", "bth"};
  static const std::vector<std::string_view> kFields = {"[smb]", "[ras]", "[rpc]", "[ftp]",
                                                        "[ssl]", "[http]", "[https]", "[bth]"};
  // The text before the first colon is compared case-blind with kDrives. Failing that, the text
  // before the first backslash is compared with kFields, such as "[FTP]". Then a leading double
  // backslash means a share, and any ":/" means kSsl.
  std::size_t colon = destination.find(':');
  if (colon != destination.npos) {
    std::string drive = lower(destination.substr(0, colon));
    if (drive == "ftps") return pubkind::kFtp;  // FTP that must run over TLS
    if (int k = indexIn(kDrives, drive)) return k;
  }
  if (int k = indexIn(kFields, lower(destination.substr(0, destination.find('\\'))))) return k;
  if (destination.starts_with("\\\\")) return pubkind::kShare;
  if (destination.find(":/") != destination.npos) return pubkind::kSsl;
  return pubkind::kUnknown;
}

int _publishAskMode(Ui& ui) {
  // Choices 1 to 3 map in order to these modes; a failed or out-of-range choice gives kAsk.
  static const int kModes[] = {pubmode::kCount, pubmode::kList, pubmode::kPublish};
  StackScope sc;
  int index = 0;
  if (ui.chooseItem(_msgText(kMsgTitle), {"Only Count", "Only show files", "Publish"}, 0, 1,
                    &index) != kOk ||
      index < 1 || index > 3)
    return pubmode::kAsk;
  return kModes[index - 1];
}

std::string _publishRsyncCommand(std::string_view source, std::string_view destination,
                                 int mode, const std::vector<std::string>& exclusions) {
  // -a without -D: FIFOs and devices are not recreated on the server.
  std::string cmd = "rsync -rlptv --safe-links --del";
  // A mode with bit 0 set only simulates the transfer.
  if (mode & 1) cmd += " --dry-run";
  for (const std::string& item : exclusions) cmd += " --exclude=" + _shellQuote(item);
  // "--" ends the options. The trailing "/" on both paths makes rsync copy the source's contents
  // into the destination folder.
  cmd += " -- " + pathWord(std::string(source) + "/") + " " +
         pathWord(std::string(destination) + "/");
  // Empty past 1024 bytes, which the caller reports as too long.
  return cmd.size() > kCommandLimit ? std::string() : cmd;
}

Code _publishRsync(Str machine, Str source, Str destination, int mode,
                   const PublicFiles& site) noexcept {
  // kAsk here means _publishAskMode got no choice.
  if (mode == pubmode::kAsk) return kErrCanceled;
  // The machine must hold exactly one "@", as in "user@host".
  if (fields(machine.view(), '@').size() != 2) return _errorDetail(kErrBadInput, Str::of(kSslMachineVar));
  if (source.view().find('/') == std::string_view::npos)
    return _errorDetail(kErrBadInput, source);
  if (_publishKind(destination.view()) != pubkind::kSsl)
    return _errorDetail(kErrBadInput, Str::of(kPublishAtVar));
  std::string command =
      _publishRsyncCommand(source.view(), destination.view(), mode, site.rsyncExclusions());
  if (command.empty()) return _errorDetail(kErrTooLong, "rsync command"_s);
  RunOptions run;
  run.flags = runflag::kNoEcho;
  std::string request = machine.str() + "," + command;
  // For machine "u@h" (size 3), commandAt is 4, the first byte after the first comma, so commas
  // inside the command do not split the request.
  run.commandAt = machine.size() + 1;  // the command may hold commas
  _runConsoleWrite(Str::of(command), 1, kConsoleAppend);
  // Counting here keeps rsync's status; what it wrote is shown only when it failed.
  const bool counting = !(mode & 2);
  std::size_t lines = 0;
  std::string kept;
  if (counting) {
    run.sink = [&](std::string_view piece) {
      // Lines are counted by newlines, so a last line without one is not counted.
      lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
      kept.append(piece);
      if (kept.size() > kKeptOutput) kept.erase(0, kept.size() - kKeptOutput);
      return kOk;
    };
  }
  Code c = _runRemote(Str::of(request), run);
  // Only a code from 1 to 121 that equals the exit status is taken as rsync's own status; the kept
  // output is then shown before the error.
  if (c > 0 && c < 122 && run.exitStatus == c && c != kRsyncVanished) {
    if (counting) _runConsoleWrite(Str::of(kept), 0, kConsoleAppend);
    return _errorDetail(kErrSystemCmd, Str::of(rsyncFailure(c)));
  }
  if (c == kRsyncVanished) c = kOk;  // rsync named them; the rest went
  if (counting && c == kOk) _runConsoleWrite(Str::of(std::to_string(lines)), 1, kConsoleAppend);
  return c;
}

Code _publish(Ui& ui, Str machine, const PublicFiles& site, Str destination, int mode) noexcept {
  StackScope sc;
  if (site.root().empty() || destination.empty()) {
    return _errorDetail(kErrBadInput, destination.empty() ? _msgText(kMsgTargetFile)
                                                          : _msgField(kMsgFolder, 1));
  }
  int kind = _publishKind(destination.view());
  // Kinds from kShare to kRpc are no longer published.
  if (kind >= pubkind::kShare && kind <= pubkind::kRpc) return kErrRemoved;
  if (kind != pubkind::kFtp && kind != pubkind::kSsl)
    return _errorDetail(kErrBadInput, Str::of(kPublishAtVar));
  if (mode == pubmode::kAsk) mode = _publishAskMode(ui);
  if (kind == pubkind::kFtp) return _publishFtp(ui, site, destination, mode);
  std::vector<std::string_view> parts = fields(destination.view(), ':');
  // For "h:/www/site" the second field is "/www/site"; a destination without a colon gives an
  // empty source.
  std::string source(parts.size() > 1 ? parts[1] : std::string_view());
  ui.consoleOpen(0);
  return _publishRsync(machine, Str::of(source), destination, mode, site);
}

Code _publishCommand(Ui& ui, const PublicFiles& site, int mode) noexcept {
  StackScope sc;
  std::string at = _varText(Str::of(kPublishAtVar)).str();
  if (at.empty()) {
    return _errorDetail(kErrBadInput,
                        Str::of(std::string(kPublishAtVar) + ": " + _msgText(kMsgNotDefined).str()));
  }
  std::string folder = site.folder();
  std::string destination = at;
  // For an rsync destination "h:/www/" and site folder "/home/u/mysite", the result is
  // "h:/www/mysite". A folder without "/" is appended whole, since npos + 1 wraps to 0.
  if (_publishKind(at) != pubkind::kFtp) destination += folder.substr(folder.rfind('/') + 1);
  std::string machine = _varText(Str::of(kSslMachineVar)).str();
  return _publish(ui, Str::of(machine), site, Str::of(destination), mode);
}

Code _publishSite(Ui& ui, const Site& site, int mode) noexcept {
  // Before the site's statements may move framePath$.
  const PublicFiles rules = PublicFiles::of(site);
  WorkingFolder here(site.configFolder());
  Code c = kOk;
  {
    StackScope sc;
    Str frame = _framePageResolve(Str::of(site.record().framePage));
    std::string framePage = frame.ok() ? frame.str() : std::string();
    // The confinement lasts only while the site's variables are read, and ends with this scope.
    SafetyConfinement confined(_buildFolders(site.folder(), site.configFolder(), framePage, {}).safe);
    c = _siteVarsRead(Str::of(site.treeFile()), frame.ok() ? frame : Str());
  }
  // A code below 128 does not stop publishing.
  return c < 128 ? _publishCommand(ui, rules, mode) : c;
}

}  // namespace wl
