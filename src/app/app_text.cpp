/*
 * Text helpers for the app: reading a whole file, replacing every match in one pass, splitting
 * quoted form answers, trimming blanks, and turning a runtime variable or file error into plain
 * values. The two helpers that call the runtime take a stack mark first and release it, so nothing
 * they push stays on the stack.
 */
#include "app/app_text.h"

#include <fstream>
#include <sstream>

#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"

namespace wl::apptext {

// A missing or unreadable file gives an empty string, with *exists false when it is asked for.
std::string readText(const std::string& path, bool* exists) {
  std::ifstream in(_rtFsPath(path), std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One pass over s: a page text may hold a hundred thousand lines.
std::string replaceAll(const std::string& s, const std::string& what, const std::string& with) {
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  // Each search resumes after the last match, so replaced text is never searched again: "aaa" with
  // "aa" replaced by "b" gives "ba".
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, from)) {
    out.append(s, from, p - from);
    out += with;
    from = p + what.size();
  }
  out.append(s, from, std::string::npos);
  return out;
}

// The answers of a form: '...' items separated by commas ('' a quote).
std::vector<std::string> formValues(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (c == '\'') {
      // Example: 'it''s',x gives "it's" and "x"; an empty list gives one empty value.
      if (quoted && i + 1 < list.size() && list[i + 1] == '\'') {
        cur += '\'';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string varText(const char* name) {
  Mark m = _stackMark();
  Str v = _varText(Str::of(name));
  // An unset or failing variable gives an empty string; the text is copied out before the mark is
  // released.
  std::string s = v.ok() ? v.str() : std::string();
  _stackRelease(m);
  return s;
}

std::string trimmed(std::string s) {
  const char* blanks = " \t\r\n";
  s.erase(0, s.find_first_not_of(blanks));
  // For an all-blank s the first erase empties it, and npos + 1 wraps to 0, so this erase removes
  // nothing.
  s.erase(s.find_last_not_of(blanks) + 1);
  return s;
}

Code fileIoError(const std::string& file) {
  Mark m = _stackMark();
  return _stackReturnCode(m, _errorDetail(kErrFileIo, Str::of(file)));
}

}  // namespace wl::apptext
