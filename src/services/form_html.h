// The HTML form writer: a form description and a value list in, one HTML form
// out, written through the runtime's HTML element writer at its current
// indentation.
#pragma once

#include "runtime/str.h"

namespace wl {

// Kinds of _formHtml: the ACCEPT directive's first argument by position in
// "MACROS,FILE,CUSTOM,FLOAT"; any other value writes a plain form too.
inline constexpr int kFormHtmlMacros = 1;
inline constexpr int kFormHtmlFile = 2;
inline constexpr int kFormHtmlCustom = 3;
inline constexpr int kFormHtmlFloat = 4;

// Writes one HTML form for the form description: one row per field with its
// label and an input of the field's type, filled with the field's item of the
// comma list values (its default when the list has no such item), then a
// submit button. The description is taken as written, NOT encoded for HTML
// (encoding it first would break its quotes and expressions): labels and
// values are encoded here. Kind 4 writes the floating variant, a box n
// characters wide; n also tells apart the element ids of several forms on one
// page. Returns 0, or the error code when the description cannot be read
// (nothing is written then).
[[nodiscard]] Code _formHtml(Str description, Str values, int kind, int n);

}  // namespace wl
