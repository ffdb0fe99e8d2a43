#include "app/run_loop.h"

#include <unistd.h>

#include "publish/console_cmds.h"
#include "runtime/context.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/cmdline.h"
#include "services/errors.h"
#include "services/htmlfn.h"
#include "services/paths.h"
#include "services/startup.h"
#include "services/ui.h"
#include "site/directives.h"
#include "site/project.h"

namespace wl {

Code _appStart(const std::vector<std::string>& args, bool answers) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  _cmdSetArgs(static_cast<int>(argv.size()), argv.data());
  _servicesStart(_strMake(kAppId), Str::of(kAppTitle));
  // The HTML functions come with the services; these are the build's.
  Code c = _directiveFunctionsRegister();
  if (c == kErrUndef) c = kOk;
  if (c) return c;
  _consoleModuleInstall();
  if (!answers || _cmdMode() != 4) return kOk;
  Mark m = _stackMark();
  Str file = _cmdOption(cmd::kInput);
  c = file.empty() ? kOk : _uiAnswersOpen(file);
  _stackRelease(m);
  return c;
}

Code _siteClose(const std::string& startFolder, const std::string& siteName, int language,
                const std::string& url) {
  if (!_rtEnterFolder(startFolder)) return 0xFFFF;
  Mark m = _stackMark();
  Code c = _configWrite(Str::of(pathtext::join(startFolder, kConfigFile)));
  // A site without a name has no file of its own to keep its settings in.
  if (!c && !siteName.empty())
    c = _domainSettingsWrite(Str::of(startFolder), Str::of(siteName), language, Str::of(url));
  return _stackReturnCode(m, c);
}

Code RunLoop::pass(int* selection) {
  (void)_rtStart();
  // A start that fails would fail the same way on every pass: it ends the loop.
  // The answers file serves the first pass: read again, it would repeat it.
  if (Code c = _appStart(args, passes++ == 0)) {
    _rtClose();
    return c < kErrCanceled ? kErrCanceled : c;
  }
  Ui& u = ui ? *ui : _ui();
  Mark m = _stackMark();
  Code rc = _configRead(Str::of(kConfigFile));
  const std::string treeName = _treeFileName().str();
  _stackRelease(m);
  if (!rc) {
    const std::string start = pathtext::cwd();
    ChosenSite chosen;
    if (!site.empty()) {
      // Opened as the chooser would, and remembered as a browsed folder is.
      chosen.folder = pathtext::absolute(site);
      chosen.name = std::string(pathtext::nameOf(chosen.folder));
      site.clear();
      rc = _siteOpen(u, chosen.folder, treeName);
      if (!rc && _rtEnterFolder(start)) {
        bool known = false;
        for (const std::string& l : _historicLines(start))
          known = known || _historicLine(l).folder == chosen.folder;
        m = _stackMark();
        if (!known)
          (void)_historicAppend(Str::of(pathtext::join(start, "historic.txt")),
                                Str::of(chosen.folder), Str::of(chosen.name));
        _stackRelease(m);
        rc = _siteOpen(u, chosen.folder, treeName);
      }
      if (rc > kErrCanceled) rc = kErrQuiet;
      if (rc == kErrCanceled) rc = kErrQuiet;  // back to the chooser
    } else {
      rc = _siteChoose(u, selection, &chosen);
    }
    if (!rc) {
      int language = 0;
      std::string url;
      chosen.start = start;
      if (mainWindow) mainWindow(chosen, treeName, &language, &url);
      if (Code c = _siteClose(start, chosen.name, language, url)) {
        m = _stackMark();
        _errorShow(c);
        _stackRelease(m);
      }
    }
  }
  if (rc == kErrQuiet) rc = kOk;
  (void)_errorReport(rc, 0);
  _rtClose();
  return rc;
}

Code RunLoop::run() {
  int selection = -1;
  Code rc = kOk;
  do {
    rc = pass(&selection);
  } while (rc < kErrCanceled);
  return rc;
}

}  // namespace wl
