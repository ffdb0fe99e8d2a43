#include "services/ui.h"

#include <atomic>

#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/files.h"
#include "services/ui_unattended.h"

namespace wl {
namespace {

// Without a front end nothing can be asked: boxes fail, dialogs cancel.
class NoUi final : public Ui {
 public:
  UiButton messageBox(Str, Str, int, bool) override { return UiButton::kFailed; }
  Code inputDialog(UiForm&) override { return kErrCanceled; }
  Code chooseItem(Str, const std::vector<std::string>&, int, int, int* index) override {
    *index = 0;
    return kErrCanceled;
  }
  Code chooseFile(bool, Str, Str, const std::vector<std::string>&, int,
                  std::vector<std::string>*) override {
    return kErrCanceled;
  }
  Code chooseFolder(Str, Str, std::string*) override { return kErrCanceled; }
  Code chooseColour(Str, std::string*) override { return kErrCanceled; }
  Code chooseFont(std::string*) override { return kErrCanceled; }
  Code progressShow(Str) override { return kOk; }
  void progressSet(int, int) override {}
  void progressClose() override {}
  void consoleWrite(Str) override {}
  Code openFile(Str) override { return kErrCanceled; }
  void pump() override {}
  void notify(Str, int) override {}
};

NoUi g_none;
std::atomic<Ui*> g_installed{nullptr};
UnattendedUi g_unattended;

}  // namespace

void _uiSet(Ui* ui) noexcept {
  g_installed = ui;
  g_unattended.setDisplay(ui);
}

bool _uiUnattended() noexcept {
  int n = _cmdTrack(sys::kInHnd);
  return n > 0 && _fileIsOpen(n);
}

Ui& _ui() noexcept {
  if (_uiUnattended()) return g_unattended;
  Ui* ui = g_installed;
  return ui ? *ui : g_none;
}

Code _uiAnswersOpen(Str path) noexcept {
  Code n = _fileOpen(path, fileflag::kReadOnly);
  if (n > 121) return n;
  _sysIntSet(sys::kInHnd, n);
  return kOk;
}

}  // namespace wl
