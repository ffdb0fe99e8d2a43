// The request of a dynamic page: parameters from the command line, the
// session id, the request's language, Query$ and HtmlLangSel$.
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/fn.h"
#include "runtime/hooks.h"
#include "runtime/list.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/cmdline.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/htmlfn.h"
#include "services/lang.h"
#include "services/paths.h"
#include "services/safety.h"

namespace wl {
namespace {

// Named options as _cmdOption reads them: values end at blanks and "&", a "/"
// belongs to the value, quoted values may hold blanks.
constexpr int kLookup = opt::kToggleCase | opt::kSlashInValue | opt::kQuotedValue;
// Keys ending in one of these five suffixes are the only ones a FILTER in _htmlQuery keeps; every
// other key is dropped.
constexpr std::string_view kFilterSuffixes[] = {"_EQ", "_BT", "_BE", "_ST", "_SE"};

// Only A-Z are lowered, so every other byte, UTF-8 included, is kept as it stands.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Only s is lowered, so `what` must already be lower case, as "page" and "path" are here.
bool containsNoCase(std::string_view s, std::string_view what) {
  return lower(s).find(what) != std::string::npos;
}

// The command line's arguments (table 0, entry 1 after its first word).
Str arguments() {
  // Every request lookup in this file reads this text, so parameters always come from the command
  // line and never from stdin.
  return _cmdOption(0);
}

// True when key=... is one of the «key=value» entries of the query text q
// (at its start or after "&" or "?").
bool hasKey(std::string_view q, std::string_view key) {
  // Every place where key occurs is tried. A hit counts only at an entry's start and when "="
  // follows at once. Example: in "xx=3" the key "x" fails at 0, where "x" follows, and at 1, where
  // "x" comes before it, so it is not found.
  for (std::size_t at = 0; (at = q.find(key, at)) != std::string_view::npos; ++at) {
    bool starts = at == 0 || q[at - 1] == '&' || q[at - 1] == '?';
    std::size_t end = at + key.size();
    if (starts && end < q.size() && q[end] == '=') return true;
  }
  return false;
}

// The «key=value» entries of a pair list: fields separated by ":" (and, for
// the command line, blanks), outside quoted spans.
template <class F>
void forEachPair(Str list, bool commandLine, F f) {
  // The replaced list and every field are released at the end, so key and value are views into
  // released text: f must copy anything it keeps.
  Mark m = _stackMark();
  // On the command line blanks separate options, so they are turned into ":" and one field split
  // handles both kinds of list.
  Str colons = commandLine ? _strReplace(list, " "_s, ":"_s, false) : list;
  for (int k = 1, n = _listCount(colons, ':'); k <= n; ++k) {
    std::string_view pair = _listField(colons, ':', k).view();
    std::size_t eq = pair.find('=');
    // Fields with no "=", such as the program name or a bare word like "page", are skipped.
    if (eq == std::string_view::npos) continue;
    std::string_view key = pair.substr(0, eq);
    std::string_view value = pair.substr(eq + 1);
    // Example: "b=w=z" gives key "b" and value "w". "=q" gives an empty key, which the callers
    // reject.
    value = value.substr(0, value.find('='));  // up to the next "="
    f(key, value);
  }
  _stackRelease(m);
}

// One pair of quotes is removed only when both ends hold the same quote, so "'x" and "'x\"" come
// back unchanged.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// A name that can stand in a file name inside lists/: see _htmlSessionId.
bool safeName(std::string_view s) {
  // Checking the length before the characters also rules out names of 65 or more allowed
  // characters.
  if (s.empty() || s.size() > 64 || s[0] == '.') return false;
  if (s.find("..") != std::string_view::npos) return false;
  // Every character must be in the allowed set, so "/", "\\", blanks, ";", "%" and control bytes
  // all fail. The test of hostile names covers each of these.
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-' || c == '@';
    if (!ok) return false;
  }
  return true;
}

// An empty app table entry means the working folder. Otherwise the stored folder is used with its
// slashes normalised.
std::string defaultFolder() {
  Str d = _tabGet(tab::kApp, tab::kDefaultDir);
  return d.empty() ? std::string(".") : pathtext::slashes(d.view());
}

// A nonzero code means sid$ was not set, and every caller then returns that code as an error.
[[nodiscard]] Code storeSid(std::string_view id) {
  return _varSetText("sid$"_s, Str::of(id));
}

// A session id from the request: refused unless safe, else kept in sid$.
Str takeRequestSid(Str id) {
  // The check comes before the store, so an unsafe request id never reaches sid$. The test shows
  // this as "#163".
  if (!safeName(id.view())) return Str::error(_errorDetail(kErrBadInput, "Query$: unsafe sid"_s));
  if (Code c = storeSid(id.view())) return Str::error(c);
  return id;
}

// The language code of an index, lower case.
std::string_view codeOf(int index) {
  // The order gives the index meaning: 0 en, 1 es, 2 fr, 3 de, 4 it. An index outside the range
  // gives an empty code.
  static constexpr std::string_view kCodes[] = {"en", "es", "fr", "de", "it"};
  return index >= 0 && index < kLangCount ? kCodes[index] : std::string_view();
}

// Characters of a request's address that must not end an attribute value.
std::string attributeSafe(std::string_view s) {
  // Only the four characters that could close a quoted attribute or open a tag are replaced. "&"
  // is kept so that query separators survive, e.g. /p?"><script> becomes
  // /p?&quot;&gt;&lt;script&gt;.
  std::string r;
  for (char c : s) {
    switch (c) {
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&#39;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

}  // namespace

Str _htmlRequestParam(Str name, bool* present) noexcept {
  if (name.isError()) return name;
  StackScope sc;
  Str args = arguments();
  OptSpan span = _optFind(args, name, kLookup);
  // The second try uses the name with its case changed by _strCase mode 0, which is how
  // Query$('X') finds x=1.
  if (span.offset == kNotFound) span = _optFind(args, _strCase(name, 0), kLookup);
  // A name given with an empty value, such as "e=", counts as present. Query$ relies on this to
  // skip its fallbacks.
  if (present) *present = span.offset != kNotFound;
  if (span.offset == kNotFound) return sc.ret(Str());
  // A request value comes from the visitor: it is taken as it stands, never
  // macro-expanded, so it cannot make the page evaluate an expression.
  Str v = _strUnquote(args.slice(span.offset, span.length));
  // The name test ignores case, so both "PAGE" and "folder_path" get forward slashes, e.g.
  // 'c:\x\y' becomes c:/x/y.
  if (v.ok() && (containsNoCase(name.view(), "page") || containsNoCase(name.view(), "path")))
    v = _strPush(pathtext::slashes(v.view()));
  return sc.ret(v);
}

Str _htmlSessionId() noexcept {
  StackScope sc;
  // Once sid$ is set, later calls return it without reading the request or touching the disk.
  Str sid = _varText("sid$"_s);
  if (!sid.empty()) return sc.ret(sid);
  Str request = _htmlRequestParam("sid"_s);
  if (request.isError()) return sc.ret(request);
  if (!request.empty()) return sc.ret(takeRequestSid(request));
  std::string lists = pathtext::join(defaultFolder(), "lists");
  const char* user = _pourGetenv("REMOTE_USER");
  // An empty REMOTE_USER counts as no user, and control goes on to the anonymous file.
  if (user && *user) {
    std::string_view name(user);
    if (!safeName(name)) {
      return sc.ret(Str::error(_errorDetail(kErrBadInput, "Query$: unsafe REMOTE_USER"_s)));
    }
    // A kErrUndef from creating the folder is not treated as a failure, just as kOk is not.
    Code c = _pathCreate(Str::of(lists));
    if (c != kOk && c != kErrUndef) return sc.ret(Str::error(c));
    std::string file = pathtext::join(lists, "user" + std::string(name));
    // The path is checked under the default folder before the empty file is written. A failure at
    // either step returns before sid$ is set.
    c = safetyIo(safe::kUnderDefault, Str::of(file));
    if (!c) c = _fileSave(Str::of(file), Str(), kReplace);
    if (c) return sc.ret(Str::error(c));
    if (Code s = storeSid(name)) return sc.ret(Str::error(s));
    return sc.ret(Str::of(name));
  }
  Code c = _pathCreate(Str::of(lists));
  if (c != kOk && c != kErrUndef) return sc.ret(Str::error(c));
  // The "sid%s" pattern makes _pathTemp create a new file with a unique name. The id is that name
  // with the "sid" prefix removed; the tests expect six characters.
  Str file = _pathTemp(Str::of(pathtext::join(lists, "sid%s")), Str());
  if (file.isError()) return sc.ret(file);
  std::string_view id = pathtext::nameOf(file.view());
  id.remove_prefix(3);  // "sid"
  if (Code s = storeSid(id)) return sc.ret(Str::error(s));
  return sc.ret(Str::of(id));
}

int _htmlLanguage() noexcept {
  Mark m = _stackMark();
  int index = 0;
  if (_sysFlag(sys::kAuxStat, aux::kDynamic)) {
    std::string code(_htmlRequestParam("lang"_s).view());
    if (code.empty()) {
      const char* accept = _pourGetenv("HTTP_ACCEPT_LANGUAGE");
      std::string_view a = accept ? accept : "";
      // Only the primary part of the first tag is kept. Example: "fr-CH,fr;q=0.9" is cut at "-" to
      // "fr". A header such as "fr,de" is cut at ",".
      a = a.substr(0, a.find('-'));
      a = a.substr(0, a.find(','));
      code = a.empty() ? "EN" : std::string(a);
    }
    // Unknown codes fall back to index 0, so "pt" and even "<x>" both give en, and request text
    // never reaches the output.
    index = _langIndex(Str::of(code));
    if (index < 0) index = 0;
  } else {
    Str suffix = _tabGet(tab::kErr, 2);
    // The suffix (e.g. "_es") goes through _strCase mode 2 and is looked up in the comma list of
    // suffixes. The 1-based position minus 1 is the index, so a suffix not in the list also gives
    // -1.
    index = suffix.empty() ? -1 : _listFind(_strMake(kLangSuffixes), _strCase(suffix, 2), ',') - 1;
  }
  _stackRelease(m);
  return index;
}

Str _htmlQuery(Str pairs, Str words) noexcept {
  if (pairs.isError()) return pairs;
  if (words.isError()) return words;
  StackScope sc;
  // The words are upper-cased, so 'clear' and 'CLEAR' both pick the building mode.
  Str upper = _strCase(words, 1);
  std::string_view mode = _listField(upper, '|', 1).view();
  std::string out;
  if (mode == "FILTER" || mode == "CLEAR") {
    // FILTER may be any "|" field, so "CLEAR|FILTER" also filters.
    bool filter = _listFind(upper, "FILTER"_s, '|') != 0;
    bool fromCommandLine = pairs.empty();
    Str list = fromCommandLine ? arguments() : pairs;
    forEachPair(list, fromCommandLine, [&](std::string_view key, std::string_view value) {
      std::string v = unquote(value);
      // Empty keys, values that are empty after unquoting, and repeated keys are skipped, so the
      // first key wins: "x=1:x=2" keeps x=1.
      if (key.empty() || v.empty() || hasKey(out, key)) return;
      if (filter) {
        bool taken = false;
        for (std::string_view s : kFilterSuffixes) taken = taken || key.ends_with(s);
        if (!taken) return;
      }
      if (!out.empty()) out += '&';
      out.append(key).append("=").append(v);
    });
    return sc.ret(_strPush(out));
  }
  // Otherwise the pairs are kept as given, and only names they do not already hold are appended:
  // 'a=5' keeps a=5 even when the command line has a=1.
  out = pairs.str();
  auto add = [&](std::string_view name) {
    if (name.empty() || hasKey(out, name)) return;
    // The strings pushed by each lookup are dropped once the value has been appended to out.
    StackScope value;
    Str v = _optValue(arguments(), Str::of(name), kLookup | opt::kUnquote);
    if (!v.empty()) {
      if (!out.empty()) out += '&';
      out.append(name).append("=").append(v.view());
    }
  };
  if (words.empty()) {
    // With no words, every option key on the command line is carried, in command-line order.
    forEachPair(arguments(), true, [&](std::string_view key, std::string_view) { add(key); });
  } else {
    for (int k = 1, n = _listCount(words, ','); k <= n; ++k)
      add(_strTrim(_listField(words, ',', k), 3).view());
  }
  return sc.ret(_strPush(out));
}

// Handlers, registered by htmlfn.cpp.
// Handlers, registered by htmlfn.cpp.
namespace htmlfn {

// Query$(name) | Query$(pairs; words)
[[nodiscard]] Code query(FnArgs& a) {
  // Zero or three or more arguments are refused; the tests show this as "#147".
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  Str first, second;
  if (Code c = _fnArgText(a, 1, &first)) return c;
  if (a.count == 2) {
    if (Code c = _fnArgText(a, 2, &second)) return c;
    Mark m = _stackMark();
    // The arguments are views of table 35: copy before anything else runs.
    Str p = _strCopy(first), w = _strCopy(second);
    // The result is kept across the release of everything pushed since the mark.
    return _stackReturn(m, _htmlQuery(p, w)).code();
  }
  StackScope sc;
  Str name = _strCopy(first);
  bool present = false;
  Str v = _htmlRequestParam(name, &present);
  // A sid from the request goes through the same safety check and store as in _htmlSessionId.
  if (v.ok() && !v.empty() && name == "sid"_s) return sc.ret(takeRequestSid(v)).code();
  // A name present with an empty value returns empty, with no fallback to the session id or the
  // environment.
  if (v.isError() || present || !v.empty()) return sc.ret(v).code();
  if (name == "sid"_s) return sc.ret(_htmlSessionId()).code();
  // Other absent names fall back to the environment variable of the same name, and an unset one
  // gives empty text.
  const char* env = _pourGetenv(name.str().c_str());
  return sc.ret(_strMake(env ? env : "")).code();
}

// HtmlLangSel$(x)
[[nodiscard]] Code langSel(FnArgs& a) {
  if (Code c = _fnArgRange(a, 0, 1)) return c;
  ArgKind kind = _fnArgKind(a, 1);
  // With no argument the result is empty text, and the language is not looked up.
  if (kind == ArgKind::Empty) return _strCopy(Str()).code();
  StackScope sc;
  int current = _htmlLanguage();
  if (kind == ArgKind::Text) {
    Str x;
    if (Code c = _fnArgText(a, 1, &x)) return c;
    if (current < 0) return sc.ret(_strCopy(Str())).code();
    // Example: 'lang' on a Spanish page gives "lang=es".
    std::string r = x.str() + "=" + std::string(codeOf(current));
    return sc.ret(_strPush(r)).code();
  }
  int n = 0;
  if (Code c = _fnArgInt(a, 1, &n, 0)) return c;
  // An index outside the language range is refused with kErrSyntax, which the tests show as
  // "#147".
  if (n < 0 || n >= kLangCount) return kErrSyntax;
  // A link to the page's current language, taken from the low five bits of the language setting,
  // is empty.
  if (n == (_sysInt(sys::kLang) & 31)) return sc.ret(_strCopy(Str())).code();
  std::string address;
  if (_sysFlag(sys::kAuxStat, aux::kDynamic)) {
    const char* uri = _pourGetenv("REQUEST_URI");
    address = uri ? uri : "";
  } else {
    address = pathtext::slashes(_tabGet(tab::kErr, 0).view());
  }
  std::string set = "lang=" + std::string(codeOf(n));
  std::string requested(_optValue(arguments(), "lang"_s, kLookup).view());
  // The address is edited in place only when it holds "lang=" plus the request's own lang value.
  // Example: "/cgi/page?x=1&lang=de&y=2" with lang=de and n=0 becomes "...&lang=en&y=2". Without a
  // parameter, ...&lang=es is appended even after an existing lang=de.
  std::size_t at = requested.empty() ? std::string::npos : address.find("lang=" + requested);
  if (at != std::string::npos)
    address.replace(at, 5 + requested.size(), set);
  else
    address += (address.find('?') == std::string::npos ? "?" : "&") + set;
  // The escaping runs last, so both a REQUEST_URI and a stored page path reach the attribute
  // escaped.
  return sc.ret(_strPush(attributeSafe(address))).code();
}

}  // namespace htmlfn
}  // namespace wl
