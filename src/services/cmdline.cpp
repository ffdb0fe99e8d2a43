#include "services/cmdline.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl {
namespace {

// True when word stands alone among the blank-separated arguments, in any case.
bool hasWord(Str args, Str word) {
  Mark m = _stackMark();
  Str upper = _strCase(args, 1), w = _strCase(word, 1);
  bool found = false;
  for (int k = 1, n = _listCount(upper, ' '); k <= n && !found; ++k) {
    Str f = _listField(upper, ' ', k);
    found = f == w || (f.size() == w.size() + 1 && (f[0] == '-' || f[0] == '/') && f.drop(1) == w);
  }
  _stackRelease(m);
  return found;
}

}  // namespace

bool _cmdYesWord(Str word) noexcept {
  Mark m = _stackMark();
  bool yes = !word.empty() && _listFind("YES,SI,Y,S,ON"_s, _strCase(word, 1), ',') != 0;
  _stackRelease(m);
  return yes;
}

void _cmdSetLine(Str line) noexcept {
  if (_tabSet(tab::kApp, tab::kCmdLine, line)) return;  // too long a line is not kept
  Mark m = _stackMark();
  Str trace = _cmdOption(cmd::kTrace);
  if (!trace.empty()) {
    unsigned char c = trace[0];
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    int v = word ? (_cmdYesWord(trace) ? 1 : 0) : std::atoi(trace.str().c_str());
    if (v != 0) _sysIntSet(sys::kTrace, v);
  }
  _stackRelease(m);
}

bool _cmdIsOption(std::string_view word) noexcept {
  std::size_t sign = word.find_first_of("=:");
  if (sign == 0 || sign == word.npos) return false;
  std::string name(word.substr(0, sign));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string_view list = kCmdOptionList;
  // A field may hold several spellings of one option ("?;HELP").
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = std::min(list.find_first_of(",;", at), list.size());
    if (list.substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

namespace {

// A value holding one of these would end early or open a quoted span.
bool needsQuotes(std::string_view value) {
  return value.find_first_of(" :&\"'") != value.npos;
}

// A quote the value does not hold, so that no lookup sees a span open or
// close inside it; a value holding both kinds may not read back whole.
char quoteFor(std::string_view value) {
  return value.find('"') == value.npos || value.find('\'') != value.npos ? '"' : '\'';
}

}  // namespace

void _cmdSetArgs(int argc, const char* const* argv) noexcept {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string_view a = argv[i] ? argv[i] : "";
    if (i) line.push_back(' ');
    // An option's value is quoted so that it is read whole; another word
    // only when it holds a blank.
    std::size_t from = i > 0 && _cmdIsOption(a) ? a.find_first_of("=:") + 1 : 0;
    std::string_view value = a.substr(from);
    bool quote = from ? needsQuotes(value) : a.find(' ') != a.npos && a.find('"') == a.npos;
    if (!quote) {
      line.append(a);
      continue;
    }
    char q = quoteFor(value);
    line.append(a.substr(0, from)).push_back(q);
    line.append(value).push_back(q);
  }
  if (line.size() > kMaxText) line.resize(kMaxText);
  _cmdSetLine(Str::of(line));
}

Str _cmdOption(int n) noexcept {
  StackScope sc;
  Str args = _cmdLineArgs();
  if (n == 0) return sc.ret(args);
  Str name = _listField(_strMake(kCmdOptionList), ',', n);
  if (name.empty()) return sc.ret(Str());
  // Option 1 has two spellings, "?" and "HELP".
  for (int k = 1, alts = _listCount(name, ';'); k <= alts; ++k) {
    Str alt = _listField(name, ';', k);
    Str v = _cmdLineValue(alt);
    if (!v.empty()) return sc.ret(v);
    if (n == cmd::kHelp && hasWord(args, alt)) return sc.ret("YES"_s);
  }
  return sc.ret(Str());
}

int _cmdMode() noexcept {
  Mark m = _stackMark();
  Str mode = _strCase(_cmdOption(cmd::kMode), 1);
  int k = mode.empty() ? 0 : _listFind(_strMake(kRunModes), mode, ',');
  _stackRelease(m);
  return k;
}

int _cmdTrack(int sysSlot) noexcept {
  if (_cmdMode() != 4) return 0;
  int v = _sysInt(sysSlot);
  return v == kErrUndef ? 0 : v;
}

}  // namespace wl
