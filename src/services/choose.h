// The runtime's choosers and progress window over the installed UI: what a
// caller passes (comma or NUL lists, file kinds, an initial folder that may
// be gone) becomes what the UI seam shows, and the answer comes back in the
// runtime's terms.
#pragma once

#include <string>
#include <vector>

#include "runtime/str.h"

namespace wl {

// A selection list over items (NUL-separated, else comma-separated); flags
// 1 pop-up, 2 sized to the longest item with the focus in the list, 4 at
// the focused control; initial is the 1-based item selected first. The
// chosen 1-based index, 0 when cancelled; kept in _STAT too.
int _chooseItem(Str title, Str items, int flags, int initial) noexcept;

// The filters a file dialog shows, as caption/pattern pairs: a list of
// caption,pattern pairs is taken as it is; a lone extension or pattern
// ("html", "*_index.txt") gets the caption of its file kind (messages
// 0061..0068) or "<EXT> Files (pattern)"; "All Files (*.*)" always ends it.
std::vector<std::string> _chooseFilters(Str filters);

// A save dialog with this flag does not ask to replace a file that exists:
// the caller keeps such a file as it is.
inline constexpr int kChooseKeepExisting = 256;

// The file open (or save) dialog, titled message 0049 when title is empty.
// Flag 32 allows several files; flag 128 restores the current folder; flag
// kChooseKeepExisting as above. 0 with the names, 122 when cancelled.
[[nodiscard]] Code _chooseFile(bool save, Str title, Str initial, Str filters, int flags,
                               std::vector<std::string>* names) noexcept;

// Where a folder browser starts: initial, else its nearest existing parent,
// else the current folder.
std::string _chooseFolderStart(Str initial);
// The folder browser (title message 0049 when empty): the chosen folder,
// empty when cancelled (pushed).
Str _chooseFolder(Str initial, Str title) noexcept;
// The colour dialog starting from text ("#rrggbb", a palette number or a
// colour name): "#" and six hexadecimal digits, empty when cancelled (pushed).
Str _chooseColour(Str text) noexcept;
// The font dialog: the face name, empty when cancelled (pushed).
Str _chooseFont() noexcept;

// The progress window of this runtime context: shows text (the window opens
// on first use); 122 once the user has cancelled.
[[nodiscard]] Code _progressShow(Str text) noexcept;
// The number of steps the bar stands for (0: 200, one unit a step).
void _progressTotal(int steps) noexcept;
// Advances the bar by amount steps (0 counts one); past the range it starts again at 1.
void _progressStep(int amount) noexcept;
void _progressClose() noexcept;

}  // namespace wl
