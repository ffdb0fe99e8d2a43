#include "services/startup.h"

#include "runtime/context.h"
#include "runtime/fn.h"
#include "runtime/macro.h"
#include "runtime/script.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "services/cmdline.h"
#include "services/errors.h"
#include "services/htmlfn.h"
#include "services/lang.h"
#include "services/log.h"
#include "services/paths.h"
#include "services/runtime_host.h"

namespace wl {
void _servicesStart(Str appId, Str description) noexcept {
  _rtSetAssertHandler(_assertFail);
  // The language's functions, its macro expansion and script runner, and the
  // services as the runtime's host (safe file access, log, pump, names).
  _fnStart();
  _macroStart();
  _scriptInstall();
  _servicesInstallHost();
  (void)_htmlFunctionsRegister();  // the built-ins always fit a fresh context
  Mark m = _stackMark();
  Str name = _cmdOption(cmd::kApName);
  if (name.empty() || name.isError()) name = appId;
  Str second = _listField(_tabGet(tab::kApp, tab::kApName), ':', 2);
  if (!second.empty()) name = _strConcat(_strConcat(name, ":"_s), second);
  // The start reports to no one: a name that does not fit stays at its default.
  (void)_tabSet(tab::kApp, tab::kApName, name);
  (void)_tabSet(tab::kApp, tab::kApDesc, description);
  if (_tabGet(tab::kApp, tab::kDefaultDir).empty()) {
    Str dpath = _cmdOption(cmd::kDPath);
    (void)_tabSet(tab::kApp, tab::kDefaultDir,
                  dpath.ok() && !dpath.empty() ? dpath : _pathRole(role::kRunPath));
  }
  if (_tabGet(tab::kApp, tab::kHelpDir).empty()) {
    (void)_tabSet(tab::kApp, tab::kHelpDir, _pathRole(role::kHelp));
  }
  _langFillTexts();
  _stackRelease(m);
}

}  // namespace wl
