/*
 * MacroTable keeps each loaded macro file as one string whose line breaks became ':'. It looks up
 * names in those strings with _optFind and _optValue, and a later load wins for a value.
 * _cssSubstitute replaces each [name] reference, records unknown names, and turns escaped braces
 * into brackets.
 */
#include "css/macros.h"

#include <algorithm>

#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "services/files.h"

namespace wl {

void MacroTable::add(std::string_view fileText) {
  std::string joined;
  joined.reserve(fileText.size());
  for (std::size_t i = 0; i < fileText.size(); ++i) {
    char c = fileText[i];
    // A CRLF pair becomes a single ':', so "A=1\r\nB=2" is stored as "A=1:B=2".
    if (c == '\r' && i + 1 < fileText.size() && fileText[i + 1] == '\n') continue;
    joined += c == '\r' || c == '\n' ? ':' : c;
  }
  loads_.push_back(std::move(joined));
}

bool MacroTable::defined(std::string_view name) const {
  Str key = Str::of(name);
  // An empty or failing name is never defined.
  if (key.isError() || key.empty()) return false;
  return std::any_of(loads_.begin(), loads_.end(), [key](const std::string& t) {
    return _optFind(Str::of(t), key, 0).offset != kNotFound;
  });
}

std::string MacroTable::value(std::string_view name) const {
  Str key = Str::of(name);
  if (key.isError() || key.empty()) return {};
  // Loads are searched newest first, so a later file overrides an earlier one.
  for (auto it = loads_.rbegin(); it != loads_.rend(); ++it) {
    Str text = Str::of(*it);
    if (_optFind(text, key, 0).offset == kNotFound) continue;
    StackScope sc;
    Str v = _optValue(text, key, opt::kToken);
    // A name that is found but whose value cannot be read gives an empty value.
    return v.ok() ? v.str() : std::string();
  }
  return {};
}

void MacroTable::record(std::string_view name) {
  // Each undefined name is kept once, in the order first seen.
  if (std::find(undefined_.begin(), undefined_.end(), name) == undefined_.end())
    undefined_.emplace_back(name);
  StackScope sc;
  (void)_errorDetail(kErrQuiet, Str::of(name.substr(0, 255)), !_errorDetailText().empty());
}

CssText MacroTable::required(std::string_view name) {
  if (defined(name)) return {value(name), 0};
  record(name);
  return {{}, kErrQuiet};
}

Code _cssMacroFileLoad(const std::string& path, MacroTable* table) noexcept {
  StackScope sc;
  Str text = _fileLoad(Str::of(path));
  if (text.isError()) {
    Code c = text.code();
    // Only codes of 128 and above get the path recorded as detail.
    if (c >= 128) (void)_errorDetail(c, Str::of(path));
    return c;
  }
  table->add(text.view());
  return kOk;
}

CssText _cssSubstitute(std::string_view in, MacroTable& table) noexcept {
  CssText out;
  std::string& t = out.text;
  t.assign(in);
  // The limit grows with the input's brackets, so three "[" allow kCssMaxReplacements+3
  // replacements.
  const long limit = kCssMaxReplacements + static_cast<long>(std::count(in.begin(), in.end(), '['));
  long replaced = 0;
  // Text before the first reference holds no "[" at all (any "[" there would
  // have been the first reference), so after a replacement the search may
  // start where the value went instead of at the start of the text.
  std::size_t from = 0;
  for (;;) {
    std::size_t open = t.find('[', from);
    if (open == std::string::npos) break;
    std::size_t close = t.find(']', open + 1);
    // An unclosed "[" ends the scan and leaves the rest of the text as it is.
    if (close == std::string::npos) break;
    std::string name = t.substr(open + 1, close - open - 1);
    if (!table.defined(name)) {
      table.record(name);
      out.code = kErrQuiet;
      // An undefined reference is removed ("a[X]b" becomes "ab"). The scan goes on, so every
      // undefined name gets recorded.
      t.erase(open, close - open + 1);
      from = open;
      continue;
    }
    if (++replaced > limit) {
      StackScope sc;
      Str why = _strPush("macro substitution does not end (a macro refers to itself): [" +
                         name.substr(0, 200) + "]");
      return {{}, _errorDetail(kErrLoop, why)};
    }
    // The search resumes at open, so references inside the value are expanded too. A macro that
    // refers to itself runs into the limit.
    t.replace(open, close - open + 1, table.value(name));
    if (t.size() > kMaxText) {
      return {{}, _errorDetail(kErrTooLong, "macro substitution: text over 65535 bytes"_s)};
    }
    from = open;
  }
  // After substitution, "\{" becomes "[" and "\}" becomes "]", so escaped brackets are never taken
  // as references. The ++p steps past the character just written.
  for (std::size_t p = 0; (p = t.find('\\', p)) != std::string::npos; ++p) {
    if (p + 1 < t.size() && (t[p + 1] == '{' || t[p + 1] == '}'))
      t.replace(p, 2, 1, t[p + 1] == '{' ? '[' : ']');
  }
  // Any undefined reference empties the result while keeping kErrQuiet.
  if (out.code) out.text.clear();
  return out;
}

}  // namespace wl
