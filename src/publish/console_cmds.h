// The console command module of the scripts: screen windows with a text
// cursor and colours, form fields collected at the cursor and read as one
// form, messages, choice lists, the progress window and waits (commands
// ACCEPT, BOUNDS, COLOR, LOCATE, MESSAGE, PRINT, READ, WAIT, WINMENU,
// WINOPEN, WINCLOSE, WINSELECT, WINPROG). Other commands go to the next
// module. Everything a person sees goes through the UI seam.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/str.h"

namespace wl {

// Levels 0 (the base, no window) to 7; at most eight screen windows.
inline constexpr int kConsoleMaxLevel = 7;
inline constexpr std::size_t kConsoleMaxWindows = 8;
// System integers the commands answer in.
inline constexpr int kSysAnswer = 10, kSysKey = 11;
// The form fields ACCEPT collects.
inline constexpr int kScreenFieldTable = 32;

// The ten values of a level: 0 its number, 1-2 taken from the level below,
// 3 the cursor row, 4 the cursor column (from 1), 5-6 the screen metrics at
// opening, 7-8 the colours, 9 its first form field in table 32.
using ConsoleLevel = std::array<std::uint16_t, 10>;
namespace lv {
inline constexpr int kNumber = 0, kRow = 3, kColumn = 4, kColour1 = 7, kColour2 = 8, kFirstField = 9;
}

// Installs the module (again: nothing changes).
void _consoleModuleInstall() noexcept;
void _consoleModuleRemove() noexcept;

// The calling context's current level and its values (for tests and the UI).
[[nodiscard]] int _consoleLevel() noexcept;
[[nodiscard]] const ConsoleLevel& _consoleLevelValues() noexcept;
[[nodiscard]] std::size_t _consoleWindowCount() noexcept;

}  // namespace wl
