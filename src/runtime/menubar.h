// The option menu bar of a dynamic page (the MENU directive's facility).
#pragma once

#include "runtime/str.h"

namespace wl {

// The system string table that holds the menu: entry 0 "image folder,
// address prefix" (the folder relative to the default folder, where images
// are tested; the prefix written into the page, the folder when empty);
// entries 1.. the items of levels 1.., one comma list per level.
inline constexpr int kMenuTable = 5;

// Writes the menu as a table with one row per level (fewer than two entries:
// an empty table). The selected path is the leading digits of the request
// parameter "menuopt", else "opt": digit k is the position of the item
// selected on level k. An item is «label;title» with an optional condition
// in parentheses (expanded with flags 133, tested; an empty one is true).
// Each item links to SCRIPT_NAME "?opt=" P k, P being the selected digits of
// the levels above (left out when they form 0), k its position, with
// "&cfgfile=" and the option's value (URL-encoded) when it has one. An item
// shows the image label with "[$]" as "on" (selected) or "off" when table 5
// names an image folder and the file exists there, else its name part in a
// font element, followed by " | " unless it is the level's last. args, when
// not empty, is expanded with flags 5 and written at the end of each row.
// Styles come from MNUSTYLE$ (fields 1, 2, 5, 6: cell background, colour,
// padding top and left; field 1 also the selected item's padding top).
[[nodiscard]] Code _menuBar(Str args) noexcept;

}  // namespace wl
