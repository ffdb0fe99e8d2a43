#include "app/commands.h"

#include "runtime/error.h"
#include "runtime/stack.h"
#include "services/errors.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/ui.h"

namespace wl {

std::string _appErrorText(Code code) {
  Mark m = _stackMark();
  Str t = _errorText(code);
  std::string s = t.ok() ? t.str() : "Error " + std::to_string(code);
  _stackRelease(m);
  return s;
}

Code _appShow(Ui& ui, Code code) {
  if (code == kOk || code == kErrQuiet || code == kErrCanceled) return code;
  std::string text = _appErrorText(code);
  // The cause (a refused connection, a host key, a password) is the detail:
  // a warning's short text alone does not say it.
  Mark m = _stackMark();
  const Str detail = _errorDetailText();
  if (detail.ok() && !detail.empty() && text.find(detail.view()) == std::string::npos)
    text += ": " + detail.str();
  _stackRelease(m);
  (void)ui.messageBox(Str::of(text), Str(), code < kErrCanceled ? box::kWarning : box::kError,
                      true);
  _errorDetailClear();
  return code;
}

bool _appAsk(Ui& ui, const std::string& text) {
  return ui.messageBox(Str::of(text), Str(), box::kYesNo, true) == UiButton::kYes;
}

}  // namespace wl
