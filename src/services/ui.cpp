#include "services/ui.h"

#include <atomic>
#include <bit>

#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/files.h"
#include "services/ui_unattended.h"

namespace wl {
namespace {

NullUi g_none;  // without a front end nothing can be asked
std::atomic<Ui*> g_installed{nullptr};
UnattendedUi g_unattended;
std::atomic<unsigned> g_working{0};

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

void _uiWorkingSet(int slot, bool working) noexcept {
  if (slot < 0 || slot > 15) return;
  unsigned bit = 1u << slot;
  if (working) {
    g_working.fetch_or(bit);
  } else {
    g_working.fetch_and(~bit);
  }
}

int _uiWorkingCount() noexcept {
  return std::popcount(g_working.load());
}

}  // namespace wl
