// The HTML functions of the expression language (HtmlCode$, HtmlSelect,
// Query$, HtmlLang$, HtmlLangSel$, HtmlNoPrint$, HtmlAltFile$, HtmlAccept$,
// Domain$), and the request they read: request parameters from the command
// line, the session id, the request's language.
#pragma once

#include "runtime/str.h"

namespace wl {

// Registers the nine functions, in the order above, with the function
// library (_fnStart must have run); also makes _htmlPrint write error values
// as the full error text. Returns the first failing registration's code.
// Registrations belong to the current runtime: call again after _rtStart.
[[nodiscard]] Code _htmlFunctionsRegister() noexcept;

// The request parameter name: the command-line option of that name (looked
// up like _cmdOption's names, unquoted), expanded by the installed macro
// expansion with flags 257, and for a name holding "page" or "path" (any
// case) with "\" made "/". *present tells whether the command line holds the
// name at all. Pushed.
Str _htmlRequestParam(Str name, bool* present = nullptr) noexcept;

// The session id (Query$('sid')): the variable sid$ when not empty, else the
// request parameter "sid", else the logged-in user of REMOTE_USER (after an
// empty file "lists/user" + name was written in the default folder), else
// the six unique characters of a new file "lists/sid??????" there. An id
// taken from the request, the user or a new file is stored in sid$. A
// request sid or a user name that is not a safe name (1 to 64 of the
// characters A-Z a-z 0-9 . _ - @, not starting with ".", no "..") fails with
// 163 and nothing is written. Pushed.
Str _htmlSessionId() noexcept;

// The current language index (0..4) of a page: with dynamic pages (bit
// 16384 of _AUXSTAT) the request's (parameter "lang", else the first of
// HTTP_ACCEPT_LANGUAGE, else EN; an unknown code counts as EN), else the
// page's language suffix (system string table 9, entry 2); -1 when a static
// page has none.
[[nodiscard]] int _htmlLanguage() noexcept;

// Query$ with two arguments (pushed): words whose first "|"-field is FILTER
// or CLEAR build a query from pairs; any other words append to pairs the
// named command-line options whose values are not empty.
Str _htmlQuery(Str pairs, Str words) noexcept;

}  // namespace wl
