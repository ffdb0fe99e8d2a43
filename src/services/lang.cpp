/*
 * Loads the program's own language files and translates label keys with them. _langLoad reads
 * "webloom" plus a language suffix from a folder, and parseLanguage turns its [messages] and
 * [words] sections into two NUL-separated buffers. Both buffers are stored in entries of
 * tab::kErr, and then _langFillTexts refreshes the derived texts from the new messages. _langText
 * later splits a key into words, looks each one up in the word buffer and copies the source word's
 * case onto the translation. Small UTF-8 helpers supply the case of ASCII, Latin-1, Œ œ and Ÿ;
 * English loads nothing and leaves both buffers empty.
 */
#include "services/lang.h"

#include <cctype>
#include <string>

#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"

namespace wl {
namespace {

// The tab::kErr entries holding the message buffer and the word dictionary; _langLoad writes both
// and the two accessors below read them.
constexpr int kMessagesEntry = 12, kWordsEntry = 13;

// Case of the letters of the five languages in UTF-8 text: ASCII, the
// Latin-1 letters (À..Þ and à..ÿ), Œ œ and Ÿ. Other characters, and bytes
// that are no UTF-8, have no case and are kept as they are.

// The code point at s[i] when it is one of at most two bytes (what the
// letters above need), else the byte itself; *len gets its length.
char32_t letterAt(std::string_view s, std::size_t i, std::size_t* len) {
  const auto c = static_cast<unsigned char>(s[i]);
  *len = 1;
  // A lead byte 110xxxxx followed by a continuation byte 10xxxxxx forms a two-byte code point;
  // anything else, including the bytes of longer sequences, is taken one byte at a time. For
  // example "é" is C3 A9, giving (0x03 << 6) | 0x29 = 0xE9.
  if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
    *len = 2;
    return static_cast<char32_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
  }
  return c;
}

bool isLower(char32_t c) {
  // Lower case here means a..z, the Latin-1 range ß..ÿ without the division sign at 0xF7, and œ
  // (U+0153).
  return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) || c == 0x153;
}

// Writes one or two bytes only, which covers every value letterAt can return (all below 0x800).
void appendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The letter at s[i] upper-cased onto out; returns its length in bytes.
std::size_t appendUpper(std::string_view s, std::size_t i, std::string* out) {
  std::size_t len;
  const char32_t c = letterAt(s, i, &len);
  // A single byte is upper-cased only when it is ASCII a..z; any other single byte, such as a part
  // of a three-byte character, is copied unchanged.
  if (len == 1) {
    *out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : s[i];
  } else if (c == 0xDF) {
    *out += "SS";  // ß has no capital of its own in common use
  } else if (c == 0xFF) {
    // The capital Ÿ lies outside Latin-1, so ÿ is mapped by hand; œ to Œ below is handled the same
    // way.
    appendUtf8(out, 0x178);
  } else if (c == 0x153) {
    appendUtf8(out, 0x152);
  } else {
    // Latin-1 lower-case letters sit 0x20 above their capitals, so é 0xE9 becomes É 0xC9.
    appendUtf8(out, isLower(c) ? c - 0x20 : c);
  }
  return len;
}

std::string upper(std::string_view s) {
  std::string u;
  u.reserve(s.size());
  // Each step advances by the byte length of the source character, so a two-byte letter is never
  // split.
  for (std::size_t i = 0; i < s.size();) i += appendUpper(s, i, &u);
  return u;
}

// Whether the k-th character (from 0) of s is a lower-case letter.
bool lowerAt(std::string_view s, int k) {
  std::size_t i = 0, len = 0;
  // Steps by characters as letterAt sees them, so a two-byte letter counts as one; a k past the
  // end gives false.
  for (; i < s.size(); i += len) {
    const char32_t c = letterAt(s, i, &len);
    if (k-- == 0) return isLower(c);
  }
  return false;
}

std::size_t characters(std::string_view s) {
  std::size_t n = 0, len = 0;
  for (std::size_t i = 0; i < s.size(); i += len, ++n) letterAt(s, i, &len);
  return n;
}

// The translation of an upper-cased word, or false when the dictionary lacks it.
bool lookup(std::string_view dict, const std::string& word, std::string* out) {
  // The leading NUL anchors the match at the start of an entry, so "\0PATH=" cannot match inside
  // "_FRAME_PATH="; parseLanguage puts a NUL before every entry, the first one included. When a
  // key appears twice, the first entry wins.
  std::string needle = '\0' + word + '=';
  std::size_t at = dict.find(needle);
  if (at == dict.npos) return false;
  std::size_t start = at + needle.size();
  // The value runs to the next NUL, or to the end of the buffer for the last entry.
  std::size_t end = dict.find('\0', start);
  *out = std::string(dict.substr(start, end == dict.npos ? dict.npos : end - start));
  return true;
}

// The translation in the case pattern of the source word.
std::string withCaseOf(std::string t, std::string_view source) {
  while (!source.empty() && source.front() == '_') source.remove_prefix(1);
  // The translation is left alone when it does not start lower-case (a capital translation such as
  // "Carpeta" stays) or when the source, stripped of its leading underscores, starts lower-case.
  if (t.empty() || !lowerAt(t, 0) || source.empty() || lowerAt(source, 0)) return t;
  // A one-letter source, or one whose second letter is not lower-case, counts as all capitals: "X"
  // turns "equis" into "EQUIS", and "FRAME_PATH" gives "RUTA DE MARCOS".
  if (characters(source) == 1 || !lowerAt(source, 1)) return upper(t);
  // Otherwise the source is capitalised, so only the first non-blank character is upper-cased:
  // "Frame_Path" turns "ruta de marcos" into "Ruta de marcos".
  std::size_t first = t.find_first_not_of(' ');
  if (first == t.npos) return t;
  std::string out = t.substr(0, first);
  std::size_t len = appendUpper(t, first, &out);
  return out + t.substr(first + len);
}

bool isWordSeparator(char c) {
  // Separators split a key into words and are copied unchanged; the underscore is not one, so
  // "_Frame_Path" is looked up as a single word.
  return c == '/' || c == '.' || c == ':' || c == ' ';
}

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      char c = n == 't' ? '\t' : n == 'r' ? '\r' : n == 'n' ? '\n' : n == '\\' ? '\\' : 0;
      if (c) {
        out += c;
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool isMessageLine(std::string_view line) {
  // Exactly four digits and a blank; the text after them may be empty.
  if (line.size() < 5 || line[4] != ' ') return false;
  for (int i = 0; i < 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  }
  return true;
}

// Parses a language file into the two buffers; 163 with "file:line: reason".
[[nodiscard]] Code parseLanguage(std::string_view text, const std::string& file,
                                 std::string* messages, std::string* words) {
  enum { kNone, kMessages, kWords } section = kNone;
  // Every line is counted, blank and comment lines included, so an error names the line as an
  // editor shows it.
  int lineNo = 0;
  auto fail = [&](const char* reason) {
    return _errorDetail(kErrBadInput, Str::of(file + ":" + std::to_string(lineNo) + ": " + reason));
  };
  while (!text.empty()) {
    ++lineNo;
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == text.npos ? std::string_view() : text.substr(nl + 1);
    // The CR of a CRLF file is dropped before the checks, so headers and comments match either
    // way.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line == "[messages]") {
      section = kMessages;
    } else if (line == "[words]") {
      section = kWords;
    } else if (section == kMessages) {
      // Each message is stored as NUL, the four digits and the blank, then the unescaped text.
      if (!isMessageLine(line)) return fail("expected a four-digit number, a blank and the text");
      *messages += '\0';
      *messages += line.substr(0, 5);
      *messages += unescape(line.substr(5));
    } else if (section == kWords) {
      std::size_t eq = line.find('=');
      // An empty key or a line without "=" fails; keys are upper-cased on the next line so that
      // lookup of upper(word) finds them whatever case the file used.
      if (eq == 0 || eq == line.npos) return fail("expected KEY=translation");
      *words += '\0' + upper(line.substr(0, eq)) + '=' + unescape(line.substr(eq + 1));
    } else {
      // Any entry line before the first section header is an error.
      return fail("expected [messages] or [words]");
    }
  }
  // The size is checked once, after the whole file, so an over-long file fails with kErrTooLong
  // naming only the file.
  if (messages->size() > kMaxText || words->size() > kMaxText) {
    return _errorDetail(kErrTooLong, Str::of(file));
  }
  return kOk;
}

}  // namespace

Str _langFileName(Str path, int language) noexcept {
  if (path.isError()) return path;
  if (language == kLangCurrent) {
    // Asking for the current language sets this flag and then builds the English name.
    _sysFlagSet(sys::kLang, 64, true);
    language = 0;
  }
  std::string p = pathtext::slashes(path.view());
  if (language >= 0 && language < kLangCount) {
    // The dot is searched for only from the start of the name part, so dots in folder names
    // ("/site/v1.2/menu") are ignored; a name without a dot gets the suffix at its end.
    std::size_t start = p.size() - pathtext::nameOf(p).size();
    std::size_t dot = p.find('.', start);
    // Fields of kLangSuffixes count from 1, so index 0 takes "_en".
    Str suffix = _listField(_strMake(kLangSuffixes), ',', language + 1);
    p.insert(dot == p.npos ? p.size() : dot, suffix.view());
  }
  return _strPush(p);
}

Str _langMessages() noexcept {
  return _tabGet(tab::kErr, kMessagesEntry);
}
Str _langWords() noexcept {
  return _tabGet(tab::kErr, kWordsEntry);
}

Str _langText(Str text) noexcept {
  if (text.isError()) return text;
  std::string_view all = text.view();
  std::size_t lead = all.find_first_not_of(' ');
  std::string_view body = all.substr(lead == all.npos ? all.size() : lead);
  // After leading blanks, a key has exactly one underscore first and is longer than three
  // characters; "__Frame" and "_ab" are not keys.
  bool isKey = body.size() > 3 && body[0] == '_' && body[1] != '_';
  Str dict = _langWords();
  // A dictionary of at most one character counts as none, so under English every text comes back
  // unchanged.
  if (!isKey || dict.size() <= 1) return text;
  // The leading blanks are copied first and kept in front of the translation.
  std::string out(all.substr(0, all.size() - body.size()));
  bool found = true;
  for (std::size_t i = 0; i < body.size();) {
    if (isWordSeparator(body[i])) {
      out += body[i++];
      continue;
    }
    std::size_t end = i;
    while (end < body.size() && !isWordSeparator(body[end])) ++end;
    std::string_view word = body.substr(i, end - i);
    std::string t;
    // A single missing word abandons the whole translation.
    if (lookup(dict.view(), upper(word), &t)) {
      out += withCaseOf(t, word);
    } else {
      found = false;
      break;
    }
    i = end;
  }
  if (found) return _strPush(out);
  // The trace mask is 16 for keys without leading blanks and 32 for keys with them.
  if (_traceTest(127, body.size() == all.size() ? 16 : 32)) {
    StackScope sc;
    (void)_logLine(_strConcat("LangResText: "_s, text));  // a trace line: best effort
  }
  // A key holding "__" comes back whole; otherwise every underscore in the whole text, the leading
  // one too, becomes a blank, so "_Frame_Title" gives " Frame Title".
  if (all.find("__") != all.npos) return text;
  std::string shown(all);
  for (char& c : shown) {
    if (c == '_') c = ' ';
  }
  return _strPush(shown);
}

void _langFillTexts() noexcept {
  Mark m = _stackMark();
  std::string t = _msgText(msg::kLangTexts).str();
  for (char& c : t) {
    // The ';'-separated fields of the message become NUL-separated before the copy is stored.
    if (c == ';') c = '\0';
  }
  // Too long a list leaves the texts of the language before.
  (void)_tabSet(tab::kApp, tab::kLangTexts, Str::of(t));
  _stackRelease(m);
}

Code _langLoad(int language, Str folder) noexcept {
  if (folder.isError()) return folder.code();
  if (language < 0 || language >= kLangCount) return kErrBadInput;
  // Parsing goes into these locals, so a failing file leaves the stored buffers as they were; for
  // language 0 both stay empty.
  std::string messages, words;
  if (language > 0) {
    Mark m = _stackMark();
    // Language 1, for example, reads "webloom_es.txt" in folder.
    Str file = _pathJoin(folder, _langFileName("webloom.txt"_s, language));
    Str text = _fileLoad(file);
    Code rc =
        text.isError() ? text.code() : parseLanguage(text.view(), file.str(), &messages, &words);
    _stackRelease(m);
    // A missing file is reported as kErrLangMissing rather than as a plain file-not-found code.
    if (rc == kErrFileNotFound) return kErrLangMissing;
    if (rc) return rc;
  }
  if (Code rc = _tabSet(tab::kErr, kMessagesEntry, Str::of(messages))) return rc;
  if (Code rc = _tabSet(tab::kErr, kWordsEntry, Str::of(words))) return rc;
  // Runs after both buffers are stored, since it reads its message through them.
  _langFillTexts();
  return kOk;
}

int _langIndex(Str code) noexcept {
  // _listFind counts from 1, so subtracting 1 gives the 0-based index; the code is upper-cased
  // first, so "de" finds "DE" at index 3.
  return _listFind(_strMake(kLangCodes), Str::of(upper(code.view())), ',') - 1;
}

}  // namespace wl
