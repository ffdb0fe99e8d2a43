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

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int indexIn(const std::vector<std::string_view>& list, std::string_view item) {
  auto it = std::find(list.begin(), list.end(), item);
  return it == list.end() ? 0 : static_cast<int>(it - list.begin()) + 1;
}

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
  if (p.starts_with("-")) p = "./" + p;
  return _shellQuote(p);
}

}  // namespace

int _publishKind(std::string_view destination) {
  static const std::vector<std::string_view> kDrives = {"\\", "ras", "rpc", "ftp",
                                                        "ssl", "http", "https", "bth"};
  static const std::vector<std::string_view> kFields = {"[smb]", "[ras]", "[rpc]", "[ftp]",
                                                        "[ssl]", "[http]", "[https]", "[bth]"};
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
                                 int mode) {
  std::string cmd = "rsync -avL --del";
  if (mode & 1) cmd += " --dry-run";
  for (std::string_view item : fields(kPublishExclusions, ','))
    cmd += " --exclude=" + _shellQuote(item);
  // Nor are the credentials of the site's configuration folder.
  cmd += " --exclude=" + _shellQuote(kCredentialsFile);
  cmd += " -- " + pathWord(std::string(source) + "/") + " " +
         pathWord(std::string(destination) + "/");
  if (!(mode & 2)) cmd += " | wc -l";
  return cmd.size() > kCommandLimit ? std::string() : cmd;
}

Code _publishRsync(Str machine, Str source, Str destination, int mode) noexcept {
  if (mode == pubmode::kAsk) return kErrCanceled;
  if (fields(machine.view(), '@').size() != 2) return _errorDetail(kErrBadInput, Str::of(kSslMachineVar));
  if (source.view().find('/') == std::string_view::npos)
    return _errorDetail(kErrBadInput, source);
  if (_publishKind(destination.view()) != pubkind::kSsl)
    return _errorDetail(kErrBadInput, Str::of(kPublishAtVar));
  std::string command = _publishRsyncCommand(source.view(), destination.view(), mode);
  if (command.empty()) return _errorDetail(kErrTooLong, "rsync command"_s);
  RunOptions run;
  run.flags = runflag::kNoEcho;
  std::string request = machine.str() + "," + command;
  run.commandAt = machine.size() + 1;  // the command may hold commas
  _runConsoleWrite(Str::of(command), 1, kConsoleAppend);
  return _runRemote(Str::of(request), run);
}

Code _publish(Ui& ui, Str machine, Str siteFolder, Str destination, int mode) noexcept {
  StackScope sc;
  if (siteFolder.empty() || destination.empty()) {
    return _errorDetail(kErrBadInput, destination.empty() ? _msgText(kMsgTargetFile)
                                                          : _msgField(kMsgFolder, 1));
  }
  int kind = _publishKind(destination.view());
  if (kind >= pubkind::kShare && kind <= pubkind::kRpc) return kErrRemoved;
  if (kind != pubkind::kFtp && kind != pubkind::kSsl)
    return _errorDetail(kErrBadInput, Str::of(kPublishAtVar));
  if (mode == pubmode::kAsk) mode = _publishAskMode(ui);
  if (kind == pubkind::kFtp) return _publishFtp(ui, siteFolder, destination, mode);
  std::vector<std::string_view> parts = fields(destination.view(), ':');
  std::string source(parts.size() > 1 ? parts[1] : std::string_view());
  ui.consoleOpen(0);
  return _publishRsync(machine, Str::of(source), destination, mode);
}

Code _publishCommand(Ui& ui, Str siteFolder, int mode) noexcept {
  StackScope sc;
  std::string at = _varText(Str::of(kPublishAtVar)).str();
  if (at.empty()) {
    return _errorDetail(kErrBadInput,
                        Str::of(std::string(kPublishAtVar) + ": " + _msgText(kMsgNotDefined).str()));
  }
  std::string folder = siteFolder.str();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string destination = at;
  if (_publishKind(at) != pubkind::kFtp) destination += folder.substr(folder.rfind('/') + 1);
  std::string machine = _varText(Str::of(kSslMachineVar)).str();
  return _publish(ui, Str::of(machine), Str::of(folder), Str::of(destination), mode);
}

Code _publishSite(Ui& ui, const Site& site, int mode) noexcept {
  WorkingFolder here(site.configFolder());
  Code c = kOk;
  {
    StackScope sc;
    Str frame = _framePageResolve(Str::of(site.record().framePage));
    std::string framePage = frame.ok() ? frame.str() : std::string();
    SafetyConfinement confined(_buildFolders(site.folder(), site.configFolder(), framePage, {}).safe);
    c = _siteVarsRead(Str::of(site.treeFile()), frame.ok() ? frame : Str());
  }
  return c < 128 ? _publishCommand(ui, Str::of(site.folder()), mode) : c;
}

}  // namespace wl
