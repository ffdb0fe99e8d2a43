// Statements files: a file of assignments run line by line, and the values
// of named variables saved back into one.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/expr_internal.h"
#include "runtime/file_replace.h"
#include "runtime/fn.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl {
namespace {

// The file's statements: lines without their line ends.
std::vector<std::string_view> fileLines(const std::string& data) {
  std::vector<std::string_view> lines;
  std::string_view d(data);
  while (!d.empty()) {
    std::size_t nl = d.find('\n');
    std::string_view line = d.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == d.npos) break;
    d.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Removes "prefix." outside quotes.
void stripPrefix(std::string& s, std::string_view prefix) {
  if (prefix.empty()) return;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      std::size_t e = s.find(c, i + 1);
      e = e == std::string::npos ? s.size() : e + 1;
      out.append(s, i, e - i);
      i = e;
      continue;
    }
    if (s.compare(i, prefix.size(), prefix) == 0 && i + prefix.size() < s.size() &&
        s[i + prefix.size()] == '.') {
      i += prefix.size() + 1;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  s.swap(out);
}

// The 0-based line (counted from first) of a failure in lines [first, end)
// joined with ";": semis counts the ";" before the failing statement; -1 means
// unknown, and then the first line whose parentheses do not balance is taken.
std::size_t failingLine(const std::vector<std::string_view>& lines, std::size_t first,
                        std::size_t end, long semis) {
  for (std::size_t k = first; k < end; ++k) {
    long inLine = static_cast<long>(std::count(lines[k].begin(), lines[k].end(), ';'));
    if (semis >= 0) {
      if (semis <= inLine) return k - first;
      semis -= inLine + 1;  // the joining ";"
    } else if (!_exprParensBalance(Str::of(lines[k]))) {
      return k - first;
    }
  }
  return 0;
}

}  // namespace

Code _exprFile(Str path, Str prefix, int flags) noexcept {
  if (path.isError()) return path.code();
  if (Code c = _fnNestedWork(kFnFileRunSteps)) return c;
  std::string file = _hostResolvedPath(path);
  // Statements files pass the safe file access check like every other read;
  // its detail, when it gives one, says why.
  if (Code c = _hostFileAccess(Str::of(file), false)) {
    _errorRecord(c, src::kExpExec);
    return _errorDetailText().empty() ? _errorDetail(c, Str::of(file)) : c;
  }
  std::string data;
  Code read = _hostFileText(file, &data);
  bool ok = read == 0;
  // Only a missing file has no statements; one that cannot be read is an error.
  if (read && read != kErrFileNotFound) {
    _errorRecord(read, src::kExpExec);
    return read == kErrTooLong || read == kErrFileIo ? _errorDetail(read, Str::of(file)) : read;
  }
  std::vector<std::string_view> lines = fileLines(data);
  if (!ok || lines.empty()) {
    if (!(flags & 1)) return kOk;
    _errorRecord(kErrFileNotFound, src::kExpExec);
    return _errorDetail(kErrFileNotFound, Str::of(file));
  }
  // Lines are joined with ";"; a file longer than one text runs in chunks of whole lines.
  std::size_t i = 0;
  while (i < lines.size()) {
    std::string chunk;
    std::size_t first = i;
    while (i < lines.size()) {
      std::string line(lines[i]);
      stripPrefix(line, prefix.view());
      std::size_t add = line.size() + (chunk.empty() ? 0 : 1);
      if (chunk.size() + add > kMaxText && i > first) break;
      if (i > first) chunk.push_back(';');
      chunk.append(line);
      ++i;
    }
    Str text = Str::of(chunk);
    if (text.isError()) {
      _errorRecord(kErrTooLong, src::kExpExec);
      return _errorDetail(kErrTooLong, Str::of(file + ":" + std::to_string(first + 1)));
    }
    if (Code c = _exprRun(text)) {
      std::size_t line = first + failingLine(lines, first, i, _exprFailSemis());
      Mark m = _stackMark();
      Str where = _fmtBrackets("[$]:[%i]"_s, {Str::of(file), static_cast<int>(line + 1)});
      _errorDetail(c, where, true);
      _stackRelease(m);
      return c;
    }
  }
  return kOk;
}

namespace {

// The statements of a file (lines joined with ";"), split at top-level ";".
std::vector<std::string> splitStatements(const std::string& joined) {
  std::vector<std::string> out;
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i <= joined.size(); ++i) {
    if (i == joined.size() || (joined[i] == ';' && depth == 0)) {
      if (i > start) out.emplace_back(joined, start, i - start);
      start = i + 1;
      continue;
    }
    char c = joined[i];
    if (c == '\'' || c == '"') {
      std::size_t e = joined.find(c, i + 1);
      i = e == std::string::npos ? joined.size() - 1 : e;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    }
  }
  return out;
}

std::string statementName(std::string_view st) {
  std::size_t eq = st.find('=');
  std::string name(st.substr(0, eq));
  std::string out;
  for (char c : name) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

// «NAME=value» for one entry of the names list, on the string stack.
Str savedStatement(Str entry, std::string* name) {
  StackScope sc;
  Str e = _strTrim(entry, 3);
  if (e.view().rfind("_$(", 0) == 0) {
    // «_$(t;e)»: the table entry (t, e).
    Str inner = _strEnclosed(e, '(', false);
    int t = _exprInt(_listField(inner, ';', 1));
    int k = _exprInt(_listField(inner, ';', 2));
    Str v = _strQuote(_tabGet(t, static_cast<std::size_t>(k)), '\'', true);
    if (v.isError()) return v;
    *name = e.str();
    Str st = _fmtBrackets("_$([%i];[%i];[$])"_s, {t, k, v});
    return sc.ret(st);
  }
  std::uint16_t eq = _strFindChar(e, '=', false);
  Str varName = eq == kNotFound ? e : e.take(eq);
  Str source = eq == kNotFound ? e : e.drop(eq + 1u);
  *name = varName.str();
  Str value = _strTrim(_strTrim(_exprText(source), 1), 2);
  if (value.isError()) return value;
  if (_varType(varName) == VarType::Text) value = _strQuote(value, '\'', true);
  else if (value.empty()) value = "0"_s;
  if (value.isError()) return value;
  return sc.ret(_strConcat(_strConcat(varName, "="_s), value));
}

// The statements of a file joined with ";" as one text.
std::string joinedStatements(const std::string& file) {
  std::string old;
  (void)_hostFileText(file, &old);  // a file that cannot be read has no statements
  std::string joined;
  for (std::string_view line : fileLines(old)) {
    if (!joined.empty()) joined.push_back(';');
    joined.append(line);
  }
  return joined;
}

}  // namespace

Str _exprFileNames(Str path) noexcept {
  if (path.isError()) return path;
  std::string file = _hostResolvedPath(path);
  if (Code c = _hostFileAccess(Str::of(file), false)) return Str::error(c);
  std::vector<std::string> seen;
  std::string list;
  for (const std::string& st : splitStatements(joinedStatements(file))) {
    std::string name = statementName(st);
    if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    if (!list.empty()) list.push_back(',');
    list += name;
  }
  return _strPush(list);
}

Code _exprFileSave(Str path, Str names, int flags, Str prefix) noexcept {
  if (path.isError()) return path.code();
  if (names.isError()) return names.code();
  std::string file = _hostResolvedPath(path);
  if (Code c = _hostFileAccess(Str::of(file), true)) {
    _errorRecord(c, src::kExpExec);
    return _errorDetail(c, Str::of(file));
  }
  std::string joined = joinedStatements(file);
  std::vector<std::string> written;
  std::vector<std::string> out;
  for (int k = 1, n = _listCount(names, ','); k <= n; ++k) {
    StackScope sc;
    std::string name;
    Str st = savedStatement(_listField(names, ',', k), &name);
    if (st.isError()) return st.code();
    bool seen = false;
    for (const std::string& w : written) seen = seen || w == name;
    if (!seen) {
      written.push_back(name);
      out.push_back(st.str());
    }
  }
  // With a prefix the file holds the values of several owners: only this
  // owner's statements are replaced, the others stay as they were written.
  const std::string owner = prefix.empty() ? std::string() : prefix.str() + ".";
  for (std::string& st : out) st.insert(0, owner);
  for (const std::string& st : splitStatements(joined)) {
    std::string name = statementName(st);
    if (!owner.empty()) {
      if (name.rfind(owner, 0) != 0) {
        out.push_back(st);
        continue;
      }
      name.erase(0, owner.size());
    }
    bool seen = false;
    for (const std::string& w : written) seen = seen || w == name;
    if (seen) continue;
    written.push_back(name);
    out.push_back(st);
  }
  bool lines = (flags & 4) || !prefix.empty();
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += lines ? "\r\n" : ";";
    text += out[i];
  }
  if (lines && !text.empty()) text += "\r\n";
  if (Code c = _fileReplace(file, text)) return _errorRecord(c, src::kStreams);
  return _exprFile(path, prefix, 1);
}

}  // namespace wl
