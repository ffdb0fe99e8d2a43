/*
 * Chooses which Ui answers a question. A pour that runs ahead of its turn gets the NullUi, an
 * unattended run gets the UnattendedUi that reads the answers file, and otherwise the installed
 * front end answers, or the NullUi when there is none. The file also parses colour texts, scales
 * progress-bar positions and keeps a bit set of working threads. The installed Ui, the replay
 * delay and the working bits are atomics shared by all threads.
 */
#include "services/ui.h"

#include <atomic>
#include <bit>
#include <cctype>
#include <iterator>
#include <string>

#include "runtime/pour_record.h"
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
std::atomic<int> g_replayMs{1000};

}  // namespace

void _uiSet(Ui* ui) noexcept {
  // The unattended Ui is handed the same display so that it can replay its answers on it.
  g_installed = ui;
  g_unattended.setDisplay(ui);
}

bool _uiUnattended() noexcept {
  int n = _cmdTrack(sys::kInHnd);
  return n > 0 && _fileIsOpen(n);
}

Ui& _ui() noexcept {
  // What a person answers is no file. A pour ahead of its turn asks no
  // one: it is poured again in turn.
  if (_pourEffect()) return g_none;
  if (_uiUnattended()) return g_unattended;
  Ui* ui = g_installed;
  return ui ? *ui : g_none;
}

Code _uiAnswersOpen(Str path) noexcept {
  // Results above 121 are error codes, and lower ones are file numbers, which are stored in
  // _INHND.
  Code n = _fileOpen(path, fileflag::kReadOnly);
  if (n > 121) return n;
  _sysIntSet(sys::kInHnd, n);
  return kOk;
}

void _uiReplayDelay(int ms) noexcept {
  // A negative delay is clamped to 0.
  g_replayMs = ms < 0 ? 0 : ms;
}

int _uiReplayMs() noexcept {
  return g_replayMs;
}

namespace {

struct Named {
  const char* name;
  unsigned rgb;
};
// The runtime's colour list; the last is the grid colour.
constexpr Named kColours[] = {
    {"white", 0xFFFFFF},   {"blue", 0x0000FF},        {"green", 0x008000},
    {"red", 0xFF0000},     {"yellow", 0xFFFF00},      {"skyblue", 0x87CEEB},
    {"springgreen", 0x00FF7F}, {"salmon", 0xFA8072},  {"grey", 0x808080},
    {"pink", 0xFFC0CB},    {"black", 0x000000},       {"lightcyan", 0xE0FFFF},
    {"lightseagreen", 0x20B2AA}, {"gainsboro", 0xDCDCDC},
};
constexpr int kBarRange = 200;

}  // namespace

bool _uiColour(std::string_view text, unsigned* rgb) noexcept {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  // The text must be "#" and exactly six hex digits in either case, for example "#00FF7F".
  if (text[0] == '#') {
    if (text.size() != 7) return false;
    unsigned v = 0;
    for (char c : text.substr(1)) {
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : std::isxdigit(static_cast<unsigned char>(c)) ? (std::tolower(c) - 'a' + 10)
                                                             : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    *rgb = v;
    return true;
  }
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    unsigned n = 0;
    for (char c : text) {
      // Checking n > 100 before multiplying stops overflow on long digit strings. Any number of 14
      // or more is refused by the size test, so "13" gives gainsboro and "007" gives salmon.
      if (!std::isdigit(static_cast<unsigned char>(c)) || n > 100) return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n >= std::size(kColours)) return false;
    *rgb = kColours[n].rgb;
    return true;
  }
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Named& c : kColours) {
    if (lower == c.name) {
      *rgb = c.rgb;
      return true;
    }
  }
  return false;
}

int _uiProgressBar(int position, int range) noexcept {
  // With range 100, position 50 gives 100, and range 0 leaves the position unscaled. Values past
  // 200 wrap to 1..200: 250 gives 50, 400 gives 200 and 401 gives 1.
  long long scaled = range > 0 ? static_cast<long long>(position) * kBarRange / range : position;
  if (scaled <= 0) return 0;
  return static_cast<int>(scaled > kBarRange ? (scaled - 1) % kBarRange + 1 : scaled);
}

void _uiWorkingSet(int slot, bool working) noexcept {
  // Slots outside 0..15 are ignored, so the bits fit in 16 flags.
  if (slot < 0 || slot > 15) return;
  unsigned bit = 1u << slot;
  if (working) {
    g_working.fetch_or(bit);
  } else {
    g_working.fetch_and(~bit);
  }
}

int _uiWorkingCount() noexcept {
  // The count is the number of slots whose bit is set.
  return std::popcount(g_working.load());
}

}  // namespace wl
