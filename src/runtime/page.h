// The page macroprocessor: pours a template through bracket macros and page
// directives, line by line, into the page output (_htmlPrint).
//
// Per line: the line (without its line break) is kept as the top entry of
// system string table 32; its macros are replaced innermost first (values
// from _macroValue with flags 20 and the macro list, expanded again until
// none is left); a macro whose name is in the directive list is handed to
// the directive handler, which writes its own output in its place. Each
// piece of text (the text before a directive, the rest of the line after
// the last one) is written with its escaped brackets converted, at its own
// indentation plus the active one; a piece of nothing but blanks and tabs is
// not written. The last piece of a line is followed by a line feed, except
// on the template's last line, so blank template lines vanish. Quoted spans
// count only inside a macro: the quotes of the HTML around macros (attribute
// values, apostrophes in text) are plain text.
//
// _AUXSTAT bits: 16 drops lines up to and including "<!-- parseON -->"; 512
// fetch mode (only blocks between "<!-- Begin fetchContent -->" and
// "<!-- Ends fetchContent -->" are written, with "(NAME)" after
// fetchContent when the command-line option fetchContent is NAME); 8192 no
// output (cleared when an outermost page ends; a nested page restores it).
//
// Limits: a template line longer than kPageChunk bytes is poured in pieces
// of about that size, cut outside macros: a macro that runs past a piece's
// end makes the piece run on to its end, and one too long for a text (65535
// bytes) fails with 146 and a log line; a line whose macros expand past
// 65535 bytes fails with 146; expansions that loop fail with 129 (see
// macro.h).
#pragma once

#include <string_view>

#include "runtime/str.h"

namespace wl {

// Directive handler: the directive's number (its 1-based position in the
// directive list), its argument text, the macro list, the page flags given
// to ParsePageEx and the caller's data. It writes through _htmlPrint (or
// _pageWrite) and returns a status; 121 is a quiet failure. While it runs,
// table 32's top holds the rest of the line after the directive: a handler
// may replace it to change what follows. A handler passes the numbers it
// does not know to _pageDirectiveDefault.
using PageDirectiveFn = Code (*)(int number, Str args, Str macros, int flags, void* user);
// Page opener: the file to read for page (pushed), or an error value.
using PageOpenerFn = Str (*)(Str page, void* user);

// Directive numbers the macroprocessor treats specially: the text before
// them is not written (11: its indentation becomes the active one, as for
// the caller's include directive; 12: dropped).
inline constexpr int kPageDirectiveAccept = 11, kPageDirectiveLocalVars = 12;
// The directive the default handler knows.
inline constexpr int kPageDirectiveKeyPath = 9;
inline constexpr std::size_t kPageChunk = 32764;

struct PageParams {
  // The file name; «(expression)» names it by the expression's text value.
  Str page;
  Str macros;      // macro list: «NAME=value» settings
  Str directives;  // comma list of directive names
  PageDirectiveFn handler = nullptr;  // nullptr: _pageDirectiveDefault
  PageOpenerFn opener = nullptr;      // nullptr: the name resolved by the host
  void* user = nullptr;
  int includeDirective = 0;  // the caller's include directive number (0: none)
  int depth = 0;             // nesting depth, for page tracing
  int flags = 0;             // handed to the handler unchanged
  // The template's text when the caller already holds it (read once per
  // build); the file is not read then.
  const std::string_view* text = nullptr;
};

// Pours the page. Returns 0, 121 when a value or a handler failed quietly,
// or the first error of 128 or more (what was written before stays
// written). 164 for an empty page name (detail: message 41); a file that
// cannot be read gives its error with the detail «filename:... htmlpage:...
// DocRoot:... DocRootFileNm:...». A page name ending, before its extension,
// in "_en", "_es", "_fr", "_de" or "_it" stores that suffix as table 9
// entry 2.
[[nodiscard]] Code ParsePageEx(const PageParams& params) noexcept;

// Pours the page into the file target through _fileReplaceWith: target is
// replaced only when the page is complete (status below 128); otherwise it
// is left as it was. 172 (recorded) when the page cannot be written or put
// in place, 175 when safe access refuses target or it is no regular file.
[[nodiscard]] Code ParsePageExFile(const PageParams& params, Str target) noexcept;

// The default directive handler: number 9 writes the value reached by a key
// path (a comma list of expressions, each naming a key of the text the
// previous one reached, starting from the macro list); other numbers 163.
[[nodiscard]] Code _pageDirectiveDefault(int number, Str args, Str macros, int flags,
                                         void* user) noexcept;

// The active indentation level (units of two blanks) of the page being
// poured: directive handlers write their output at it.
[[nodiscard]] int _pageIndent() noexcept;

// Writes a piece as the macroprocessor does (escaped brackets converted, at
// its own indentation plus the active one; nothing for a blank piece), with
// a line feed when lineEnd.
[[nodiscard]] Code _pageWrite(Str piece, bool lineEnd) noexcept;

}  // namespace wl
