// The HTML functions of the expression language and their registration.
#include "services/htmlfn.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/fn.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/html.h"
#include "runtime/list.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/form_html.h"
#include "services/lang.h"
#include "services/langtexts.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"

namespace wl {

// Defined in htmlfn_request.cpp.
namespace htmlfn {
// Registered below with the other functions.
[[nodiscard]] Code query(FnArgs& a);
[[nodiscard]] Code langSel(FnArgs& a);
}  // namespace htmlfn

namespace {

// Once the collected lines exceed this size, they are printed and the buffer is cleared.
constexpr std::size_t kCodeChunk = 32764;  // HtmlCode$ writes out beyond this

Code pushText(std::string_view s) {
  return _strPush(s).code();
}

// ---- HtmlCode$(file; flags; first; last) ----

[[nodiscard]] Code htmlCode(FnArgs& a) {
  // Only the file is required; flags, first and last default to 0.
  if (Code c = _fnArgRange(a, 1, 4)) return c;
  Str file;
  int flags = 0, first = 0, last = 0;
  if (Code c = _fnArgText(a, 1, &file)) return c;
  if (Code c = _fnArgInt(a, 2, &flags, 0)) return c;
  if (Code c = _fnArgInt(a, 3, &first, 0)) return c;
  if (Code c = _fnArgInt(a, 4, &last, 0)) return c;
  StackScope sc;
  Str path = _hostResolve(file);
  if (path.isError()) return path.code();
  if (Code c = _hostFileAccess(path, false)) return c;
  std::string name = path.str();
  std::FILE* f = std::fopen(_rtPath(name).c_str(), "rb");
  if (!f) return _errorDetail(kErrFileNotFound, path);
  std::string out, line;
  Code rc = kOk;
  int number = 0;
  bool more = true;
  while (more && rc == kOk) {
    int ch;
    line.clear();
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') line.push_back(static_cast<char>(ch));
    if (ch == EOF) {
      more = false;
      // A final line without a line end is still processed, but a trailing line end does not make
      // an extra empty line.
      if (line.empty()) break;  // no last line after a final line end
    }
    // Strips the carriage return of CRLF lines before encoding.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    if (number <= first) continue;
    if (last > 0 && number > last) break;
    Mark lm = _stackMark();
    // flags pass straight to the encoder. The encoded text is copied into out before the mark is
    // released.
    Str enc = _htmlEncode(Str::of(line), flags);
    if (enc.isError())
      rc = enc.code();
    else
      out.append(enc.view()).push_back('\n');
    _stackRelease(lm);
    // Flushed text goes to the page directly, so the returned value holds only the lines after the
    // last flush.
    if (out.size() > kCodeChunk) {
      rc = _htmlPrint(kHtmlHere, Str::of(out));
      out.clear();
    }
  }
  std::fclose(f);
  if (rc) return rc;
  return sc.ret(_strPush(out)).code();
}

// ---- HtmlSelect(name; selected; labels; values) ----

[[nodiscard]] Code htmlSelect(FnArgs& a) {
  if (Code c = _fnArgRange(a, 3, 4)) return c;
  Str name, selected, labels, values;
  if (Code c = _fnArgText(a, 1, &name)) return c;
  // A whole number becomes its digits without a fraction, e.g. a chosen 3 is compared as "3". Any
  // other number is written with the system's kPrecis places.
  std::string number;  // a number chosen is compared as its shortest text
  if (_fnArgKind(a, 2) == ArgKind::Number) {
    std::int64_t v = 0;
    if (Code c = _fnArgNum(a, 2, &v, 0)) return c;
    std::int64_t scale = _numScale();
    number =
        v % scale == 0 ? std::to_string(v / scale) : _numToText(v, _sysInt(sys::kPrecis)).str();
    selected = Str::of(number);
  } else if (Code c = _fnArgText(a, 2, &selected)) {
    return c;
  }
  if (Code c = _fnArgText(a, 3, &labels)) return c;
  if (Code c = _fnArgText(a, 4, &values)) return c;
  StackScope sc;
  // Copies: the arguments are views of table 35.
  name = _strCopy(name);
  selected = _strCopy(selected);
  labels = _strCopy(labels);
  values = _strCopy(values);
  int depth = _htmlDepth();
  std::string open;
  // A name starting with "<" is taken as the complete opening tag and written as it is.
  if (!name.empty() && name[0] == '<') {
    open = name.str();
  } else {
    HtmlElement e;
    e.name = name;
    open = _htmlElementText(hw::kSelect, e).str();
  }
  // The select tag is written at the current depth and its options one level deeper.
  Code rc = _htmlPrint(depth, Str::of(open + "\n"));
  for (int k = 1, n = _listCount(labels, ','); k <= n && rc == kOk; ++k) {
    Mark om = _stackMark();
    Str label = _listField(labels, ',', k);
    // With fewer values than labels, the remaining options use their label as the value.
    Str value = _listCount(values, ',') >= k ? _listField(values, ',', k) : label;
    HtmlElement e;
    e.value = value;
    // Only an option whose value equals the chosen text gets the selected word.
    if (value == selected) e.extra = _htmlWord(hw::kSelected);
    Str option = _htmlElementText(hw::kOption, e);
    if (option.isError()) {
      rc = option.code();
    } else {
      std::string line = option.str() + label.str() + "</option>\n";
      rc = _htmlPrint(depth + 1, Str::of(line));
    }
    _stackRelease(om);
  }
  if (rc == kOk) rc = _htmlPrint(depth, "</select>\n"_s);
  return sc.retCode(rc);
}

// ---- HtmlLang$(key; mode) ----

// The value of NAME=value in a parameter set whose entries are separated by
// NUL, CR or LF; exact name first, then in any case.
bool allDigits(std::string_view s) {
  // Returns false for an empty text, so an empty key is never taken as a number.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The section [section] of a text (its lines up to the next "[" header).
std::string section(std::string_view text, std::string_view name) {
  // Only an exact "[name]" line opens the section. Lines before it are skipped, the first later
  // header ends it, and each kept line gets its own line feed.
  std::string header = "[" + std::string(name) + "]";
  std::string out;
  bool in = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (!line.empty() && line[0] == '[') {
      if (in) break;
      in = line == header;
      continue;
    }
    if (in) out.append(line).push_back('\n');
  }
  return out;
}

// A language text file's section, HTML-encoded: key «/file,section». Pushed.
Str langSection(Str key) {
  // The key after "/" splits at its first comma into file and section. Without a comma, the
  // section name is empty and only a "[]" header would match.
  std::string_view k = key.view().substr(1);
  std::size_t comma = k.find(',');
  std::string file(k.substr(0, comma));
  std::string_view sect =
      comma == std::string_view::npos ? std::string_view() : k.substr(comma + 1);
  StackScope sc;
  int language = _htmlLanguage();
  // A negative HTML language means the current language is used.
  Str named = _langFileName(Str::of(file), language < 0 ? kLangCurrent : language);
  Str path = _pathJoin(_tabGet(tab::kApp, tab::kDefaultDir), named);
  Str text = _hostFileLoad(path);
  // A missing file fails with the path in the detail.
  if (text.isError()) return sc.ret(Str::error(_errorDetail(text.code(), path)));
  Str body = _strPush(section(text.view(), sect));
  return sc.ret(_htmlEncode(body));
}

[[nodiscard]] Code htmlLang(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  StackScope sc;
  Str key;
  if (_fnArgKind(a, 1) == ArgKind::Number) {
    int n = 0;
    if (Code c = _fnArgInt(a, 1, &n, 0)) return c;
    key = _strPush(std::to_string(n));
  } else {
    if (Code c = _fnArgText(a, 1, &key)) return c;
    key = _strCopy(key);
  }
  int mode = 0;
  if (Code c = _fnArgInt(a, 2, &mode, 0)) return c;
  if (mode == 1) {  // code → index; "" for an unknown code
    // Mode 1 maps a code to its index; an empty key gives the page's own language index, and an
    // unknown code gives an empty text.
    int index = key.empty() ? _htmlLanguage() : _langIndex(key);
    return sc.ret(index < 0 ? _strCopy(Str()) : _strPush(std::to_string(index))).code();
  }
  if (mode == 2) {  // index → code, lower case
    int index =
        key.empty() ? _htmlLanguage() : (allDigits(key.view()) ? std::atoi(key.str().c_str()) : -1);
    Str codes = _strCase(_strMake(kLangCodes), 2);
    Str code = index >= 0 && index < kLangCount ? _listField(codes, ',', index + 1) : Str();
    return sc.ret(_strCopy(code)).code();
  }
  // Any mode other than 0, 1 or 2 is refused.
  if (mode != 0) return kErrBadInput;
  // Up to five digits is taken as a message number, e.g. "12" returns message 12; longer digit
  // strings fall through to the text lookup.
  if (allDigits(key.view()) && key.size() <= 5) {
    Str text = _msgText(static_cast<std::uint16_t>(std::atoi(key.str().c_str())));
    return sc.ret(text).code();
  }
  // On dynamic pages, a key starting with "/" reads a language-file section, and any other key is
  // looked up with one leading underscore, added when missing.
  if (_sysFlag(sys::kAuxStat, aux::kDynamic)) {
    if (!key.empty() && key[0] == '/') return sc.ret(langSection(key)).code();
    Str k = !key.empty() && key[0] == '_' ? key : _strConcat("_"_s, key);
    return sc.ret(_langText(k)).code();
  }
  std::string_view value;
  // Otherwise the built-in dictionary is searched first.
  if (_langTextsFind(key.view(), &value)) return sc.ret(_strPush(value)).code();
  // While a build runs, a key the dictionary lacks is told, as the build's own
  // translation tells it; a key found is no news (a site looks up thousands).
  VarRef compat = _varFind("_SYSCOMPAT"_s);
  // Logged only while flag 2 of _SYSCOMPAT is set; a missing variable skips logging.
  if (compat.slot != kNoSlot && _sysFlag(compat.slot, 2))
    (void)_logLine(_strConcat("--- LangCode: "_s, key));  // best effort
  // A key without a text comes back with underscores turned into spaces: Site_Name gives "Site
  // Name".
  return sc.ret(_strReplace(key, "_"_s, " "_s, true)).code();
}

// ---- HtmlNoPrint$(on; scope) ----

[[nodiscard]] Code htmlNoPrint(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  int on = 0, scope = 0;
  if (Code c = _fnArgInt(a, 1, &on, 0)) return c;
  if (Code c = _fnArgInt(a, 2, &scope, 0)) return c;
  // on = 0 clears NoPrint and leaves ParseOff alone. A scope of 2 or more turns ParseOff on.
  // Otherwise NoPrint is set, except for on = 1 with scope = 1, which clears it.
  if (on == 0)
    _sysFlagSet(sys::kAuxStat, aux::kNoPrint, false);
  else if (scope >= 2)
    _sysFlagSet(sys::kAuxStat, aux::kParseOff, true);
  else
    _sysFlagSet(sys::kAuxStat, aux::kNoPrint, !(on == 1 && scope == 1));
  // Returns an empty text.
  return _strCopy(Str()).code();
}

// ---- HtmlAltFile$(file; folders; fallback) ----

// The document root: DOCUMENT_ROOT for dynamic pages, else the default folder.
std::string documentRoot() {
  const char* env = _pourGetenv("DOCUMENT_ROOT");
  // DOCUMENT_ROOT is used only on dynamic pages and only when it is set and non-empty.
  if (_sysFlag(sys::kAuxStat, aux::kDynamic) && env && *env) return pathtext::slashes(env);
  Str d = _tabGet(tab::kApp, tab::kDefaultDir);
  // Without a default folder, the current folder "." is the root.
  return d.empty() ? std::string(".") : pathtext::slashes(d.view());
}

// A relative name that stays below its folder.
bool staysInside(std::string_view p) {
  // Rejects any embedded NUL and any segment that is exactly "..": "a/../b" fails while "a/..b"
  // passes.
  std::string s = pathtext::slashes(p);
  if (s.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    if (s.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

[[nodiscard]] Code htmlAltFile(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str file, folders, fallback;
  if (Code c = _fnArgText(a, 1, &file)) return c;
  if (Code c = _fnArgText(a, 2, &folders)) return c;
  if (Code c = _fnArgText(a, 3, &fallback)) return c;
  StackScope sc;
  std::string name = pathtext::slashes(file.view());
  std::string list = folders.str(), other = fallback.str();
  while (!name.empty() && name[0] == '/') name.erase(0, 1);
  // An empty or escaping name returns the fallback without looking at any file.
  if (name.empty() || !staysInside(name)) return sc.ret(_strPush(other)).code();
  int language = _htmlLanguage();
  std::string localized =
      language >= 0 ? std::string(_langFileName(Str::of(name), language).view()) : name;
  std::string root = documentRoot();
  Str fl = Str::of(list);
  int n = _listCount(fl, ',');
  // An empty folder list still runs once, with folder "" meaning the root itself.
  for (int k = 1; k <= (n ? n : 1); ++k) {
    std::string folder = pathtext::slashes(_strTrim(_listField(fl, ',', k), 3).view());
    while (!folder.empty() && folder[0] == '/') folder.erase(0, 1);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // The folder is trimmed and stripped of edge slashes; folders that would leave the root are
    // skipped.
    if (!staysInside(folder)) continue;
    for (const std::string& candidate : {localized, name}) {
      std::string rel = folder.empty() ? candidate : folder + "/" + candidate;
      HostFileInfo info;
      std::string full = pathtext::join(root, rel);
      // Only a file counts, not a folder, and the first one found is returned relative to the
      // root, e.g. "/docs/page.html".
      if (_hostFileInfo(Str::of(full), &info) == kOk && !info.folder)
        return sc.ret(_strPush("/" + rel)).code();
    }
  }
  return sc.ret(_strPush(other)).code();
}

// ---- HtmlAccept$(kind; description; source) ----

[[nodiscard]] Code htmlAccept(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 3)) return c;
  Str kindText, description;
  if (Code c = _fnArgText(a, 1, &kindText)) return c;
  if (Code c = _fnArgText(a, 2, &description)) return c;
  StackScope sc;
  // The kind is the trimmed, upper-cased first argument's position in the list, 1 to 4; anything
  // else is a syntax error.
  int kind = _listFind("MACROS,FILE,CUSTOM,FLOAT"_s, _strCase(_strTrim(kindText, 3), 1), ',');
  if (kind == 0) return kErrSyntax;
  description = _strCopy(description);
  Str values;
  int n = 0;
  // For FLOAT, a numeric third argument is only the width, and the form is written without values.
  if (kind == kFormHtmlFloat && _fnArgKind(a, 3) == ArgKind::Number) {
    if (Code c = _fnArgInt(a, 3, &n, 0)) return c;
  } else {
    Str source;
    if (Code c = _fnArgText(a, 3, &source)) return c;
    source = _strCopy(source);
    switch (kind) {
      case kFormHtmlMacros:  // the values of a ":"-separated NAME=value list
        // For "A=1:B=2", takes the part after "=" of each ":" item.
        values = _listColumn(source, ':', '=', 2, 65535);
        break;
      case kFormHtmlFile: {  // "file" or "file,n": column n (default 1) of its lines
        std::uint16_t comma = _strFindChar(source, ',', false);
        Str name = comma == kNotFound ? source : source.take(comma);
        // "data.csv,3" reads column 3. A missing or non-numeric column gives 0, which is raised to
        // 1 below.
        int column = comma == kNotFound ? 1 : std::atoi(source.drop(comma + 1u).str().c_str());
        Str text = _hostFileLoad(_hostResolve(_strUnquote(_strTrim(name, 3))));
        if (text.isError()) return _errorDetail(text.code(), name);
        // Carriage returns are dropped so CRLF files split cleanly on line feeds.
        Str lines = _strReplace(text, "\r"_s, ""_s, true);
        values = _listColumn(lines, '\n', ',', column < 1 ? 1 : column, 65535);
        break;
      }
      case kFormHtmlCustom:
        values = source;
        break;
      case kFormHtmlFloat: {  // "n;list"
        std::uint16_t semi = _strFindChar(source, ';', false);
        // "30;a,b" gives width 30 and values "a,b"; without ";" the whole text is the width and
        // there are no values.
        n = std::atoi((semi == kNotFound ? source : source.take(semi)).str().c_str());
        values = semi == kNotFound ? Str() : source.drop(semi + 1u);
        break;
      }
    }
    if (values.isError()) return values.code();
  }
  Code rc = _formHtml(description, values, kind, n);
  if (rc) return rc;
  // The form has already been printed, so the function's value is an empty text.
  return sc.ret(_strCopy(Str())).code();
}

// ---- Domain$(name; mode) ----

std::string_view cutSlash(std::string_view s) {
  // Keeps the text before the first "/", or all of it when there is none.
  return s.substr(0, s.find('/'));
}

// A leading "www", "mail" or "mail2" label and its dot removed.
std::string_view dropServiceLabel(std::string_view s) {
  std::size_t dot = s.find('.');
  if (dot == std::string_view::npos) return s;
  std::string label(s.substr(0, dot));
  for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (label == "www" || label == "mail" || label == "mail2") return s.substr(dot + 1);
  return s;
}

// "a.b.example.org" gives "example.org". A name with no dot, or whose only dot is the first
// character, comes back unchanged.
std::string_view lastTwoLabels(std::string_view s) {
  std::size_t last = s.rfind('.');
  if (last == std::string_view::npos || last == 0) return s;
  std::size_t before = s.rfind('.', last - 1);
  return before == std::string_view::npos ? s : s.substr(before + 1);
}

[[nodiscard]] Code domain(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 2)) return c;
  // With no arguments, SERVER_NAME is used with its path and service label removed; if it is
  // unset, the result is empty.
  if (a.count == 0) {
    const char* env = _pourGetenv("SERVER_NAME");
    return pushText(dropServiceLabel(cutSlash(env ? env : "")));
  }
  Str name;
  int mode = 0;
  if (Code c = _fnArgText(a, 1, &name)) return c;
  if (Code c = _fnArgInt(a, 2, &mode, 0)) return c;
  // The first argument names the environment variable to read, and mode 0 returns it up to its
  // first "/".
  const char* env = _pourGetenv(name.str().c_str());
  std::string_view v = cutSlash(env ? env : "");
  switch (mode) {
    case 0:
      return pushText(v);
    case 1:
      return pushText(lastTwoLabels(v));
    case 2:
      return pushText(dropServiceLabel(v));
    default:
      return kErrBadInput;
  }
}

Str fullErrorText(int code) {
  return _errorText(code);
}

}  // namespace

Code _htmlFunctionsRegister() noexcept {
  // Hooked in first so the HTML writer can report full error texts.
  _htmlSetErrorText(fullErrorText);
  struct Entry {
    Str name;
    FnHandler handler;
    FnTouch touch;
  };
  using enum FnTouch;
  const Entry entries[] = {
      {"HtmlCode$"_s, htmlCode, kTold},
      {"HtmlSelect"_s, htmlSelect, kTold},
      {"Query$"_s, htmlfn::query, kEffect},  // keeps session lists in files
      {"HtmlLang$"_s, htmlLang, kNone},
      {"HtmlLangSel$"_s, htmlfn::langSel, kTold},
      {"HtmlNoPrint$"_s, htmlNoPrint, kNone},
      {"HtmlAltFile$"_s, htmlAltFile, kTold},
      {"HtmlAccept$"_s, htmlAccept, kTold},
      {"Domain$"_s, domain, kTold},
  };
  for (const Entry& e : entries) {
    // Registration stops at the first failure, leaving the entries before it registered.
    Code c = _fnRegister(e.name, e.handler, kFnArgsAll, e.touch);
    if (c) return c;
  }
  return kOk;
}

}  // namespace wl
