/*
 * Parses a macro file into name, separator and value lines, lays them out as a one-column form,
 * and runs the editor that adds undefined names and rewrites the file. The rewrite matches form
 * fields to entries by index, so the form must keep the entries' order.
 */
#include "css/editor.h"

#include <algorithm>

#include "runtime/stack.h"
#include "services/files.h"
#include "services/log.h"
#include "services/messages.h"

namespace wl {

std::vector<MacroEntry> _cssMacroEntries(const std::string& text) {
  std::vector<MacroEntry> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Strips the carriage return of CRLF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines holding only blanks are dropped, so they vanish when the file is rewritten.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    MacroEntry e;
    // A line with neither "=" nor ":" becomes the name and keeps the default '=', so "FOO" is
    // written back as "FOO=".
    std::size_t sep = line.find_first_of("=:");
    e.name = line.substr(0, sep);
    if (sep != std::string::npos) {
      e.sep = line[sep];
      e.value = line.substr(sep + 1);
    }
    out.push_back(std::move(e));
  }
  return out;
}

UiForm _cssMacroForm(const std::vector<MacroEntry>& entries) {
  UiForm form;
  form.title = "Macro Edition";
  std::size_t longest = 0;
  for (const MacroEntry& e : entries) longest = std::max(longest, e.name.size());
  int row = 0;
  for (const MacroEntry& e : entries) {
    UiField f;
    f.label = e.name;
    f.type = 'A';
    f.width = 255;
    // Rows start at 1. Each field starts one column past the longest name, so all values line up.
    f.row = f.labelRow = ++row;
    f.labelColumn = 1;
    f.column = static_cast<int>(longest) + 2;
    f.value = e.value;
    form.fields.push_back(std::move(f));
  }
  return form;
}

Code _cssMacroEditor(const std::string& macroFile,
                     const std::vector<std::string>& undefined) noexcept {
  StackScope sc;
  if (!undefined.empty()) {
    std::string lines, line;
    for (const std::string& n : undefined) {
      // The names go to the message box one per CRLF line and to the log comma-separated. Both
      // texts are cut to 60000 bytes.
      lines += "\r\n" + n;
      line += (line.empty() ? "" : ",") + n;
    }
    (void)_logLine(_strPush(line.substr(0, 60000)));
    std::string text = "Next Macro(s) is/are undefined. Look Log File:" + lines;
    _msgBox(_strPush(text.substr(0, 60000)), Str(), box::kInfo);
  }
  Str old = _fileLoad(Str::of(macroFile));
  // A missing file is edited as empty, and any other load error ends the editor.
  if (old.isError() && old.code() != kErrFileNotFound) return old.code();
  std::vector<MacroEntry> entries = _cssMacroEntries(old.ok() ? old.str() : std::string());
  for (const std::string& n : undefined) {
    auto same = [&n](const MacroEntry& e) { return e.name == n; };
    if (std::none_of(entries.begin(), entries.end(), same)) entries.push_back({n, '=', ""});
  }
  // stable_sort keeps duplicate names in file order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const MacroEntry& a, const MacroEntry& b) { return a.name < b.name; });
  UiForm form = _cssMacroForm(entries);
  Code rc = _ui().inputDialog(form);
  // Results above 8 end the editor without writing.
  if (rc > 8) return rc;
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const MacroEntry& e = entries[i];
    text += e.name + e.sep + form.fields[i].value + "\r\n";
  }
  Code c = _fileReplace(macroFile, text);
  // Only write errors of 128 and above are returned. Otherwise the result is kErrQuiet.
  return c >= 128 ? c : kErrQuiet;
}

}  // namespace wl
