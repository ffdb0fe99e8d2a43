// Language resources: per-language file names, the message buffer, the word
// dictionary and the loader of the program's own language files.
#pragma once

#include <cstdint>

#include "runtime/str.h"

namespace wl {

inline constexpr int kLangCount = 5;  // EN, ES, FR, DE, IT
inline constexpr int kLangCurrent = 255;
inline constexpr const char* kLangSuffixes = "_en,_es,_fr,_de,_it";
inline constexpr const char* kLangCodes = "EN,ES,FR,DE,IT";
// Each language by its own name, as a reader of that language looks for it.
inline constexpr const char* kLangOwnNames = "English,Español,Français,Deutsch,Italiano";

// The path with the language suffix before the first dot of its name part
// (menu.txt → menu_en.txt, a.b.txt → a_en.b.txt); 255 is the current
// language (index 0, and sets bit 64 of _LANG); other indexes add nothing.
Str _langFileName(Str path, int language) noexcept;

// The message buffer (system string table 9, entry 12): NUL, four digits, a
// separator and the text, per entry. One character or less counts as absent.
[[nodiscard]] Str _langMessages() noexcept;
// The word dictionary (system string table 9, entry 13): NUL, KEY, "=" and
// the translation, per entry.
[[nodiscard]] Str _langWords() noexcept;

// Translates a label key (a text starting with one "_", longer than three
// characters) word by word through the dictionary, taking each word's case;
// other texts come back unchanged. A key with a word missing comes back with
// blanks for its underscores (unless it holds "__"). A translation is
// pushed; a text that comes back unchanged is text itself.
Str _langText(Str text) noexcept;

// Fills system string table 0, entry 0 (answer letters, answer words, month
// names) from message 0019, whose fields are separated by ";".
void _langFillTexts() noexcept;

// Switches the program's own texts to a language: 0 (English) empties both
// buffers, 1..4 read "webloom_xx.txt" from folder. A language file has a
// [messages] section of "NNNN text" lines and a [words] section of
// "KEY=translation" lines; "\t", "\r", "\n" and "\\" are escapes, "#" starts
// a comment line. 189 with the path when the file is missing, 163 with
// "file:line: reason" when it is malformed; the buffers are kept on failure.
[[nodiscard]] Code _langLoad(int language, Str folder) noexcept;
// The language index of a code such as "es" (any case), -1 when unknown.
[[nodiscard]] int _langIndex(Str code) noexcept;

}  // namespace wl
