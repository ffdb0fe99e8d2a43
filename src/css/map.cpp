/*
 * Scans CSS text into top-level rule blocks and uses them to map a folder's style sheets and to
 * edit one selector's rules across them. _cssMapBuild runs _cssBlocks over each sheet and again
 * over each @media body; _cssRuleFind locates one rule's byte range the same way, and
 * _cssRuleReplace splices new text into that range after checking that the file still holds the
 * old rule there. _cssManage writes the map once, then rebuilds it before every choice and passes
 * the chosen entry to editSelector.
 */
#include "css/map.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/ui.h"

namespace wl {

namespace fs = std::filesystem;

namespace {

// The end of a comment or quoted span that starts at i, or i when none does.
std::size_t skipSpan(std::string_view t, std::size_t i) {
  if (t.compare(i, 2, "/*") == 0) {
    std::size_t e = t.find("*/", i + 2);
    return e == std::string_view::npos ? t.size() : e + 2;
  }
  if (t[i] == '"' || t[i] == '\'') {
    // A backslash skips the next character, so an escaped quote does not end the span; an unclosed
    // quote runs to the end of the text.
    for (std::size_t j = i + 1; j < t.size(); ++j) {
      if (t[j] == '\\') ++j;
      else if (t[j] == t[i]) return j + 1;
    }
    return t.size();
  }
  return i;
}

// Collapses each whitespace run to one blank and trims both ends, so a selector split over lines
// as "h1," and "  h2 " becomes "h1, h2".
std::string squeezed(std::string_view s) {
  std::string out;
  for (char c : s) {
    bool blank = std::isspace(static_cast<unsigned char>(c));
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// blocks   -> { separator | comment | block }
// block    -> selector "{" body "}"
// body     -> { text | quoted | comment | ("{" | "[") body ("}" | "]") }
std::vector<CssBlock> _cssBlocks(std::string_view t) {
  std::vector<CssBlock> out;
  std::size_t i = 0;
  while (i < t.size()) {
    // Only comments are passed over here; a quoted span starts a block and is kept whole in its
    // selector by the loop below.
    if (std::size_t e = skipSpan(t, i); e != i && t[i] == '/') {
      i = e;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(t[i])) || t[i] == ',' || t[i] == ';' ||
        t[i] == '}') {
      ++i;
      continue;
    }
    CssBlock b;
    b.start = i;
    std::string selector;
    // Braces inside quoted spans open no block, so @import 'a{b}.css'; reaches its ";" and is
    // dropped as a statement.
    while (i < t.size() && t[i] != '{') {
      std::size_t e = skipSpan(t, i);
      if (e != i) {
        if (t[i] != '/') selector.append(t.substr(i, e - i));
        i = e;
        continue;
      }
      if (t[i] == ';') break;  // a statement such as @import, no block
      selector += t[i++];
    }
    if (i >= t.size() || t[i] == ';') continue;
    b.selector = squeezed(selector);
    b.bodyStart = ++i;
    // Square brackets nest with braces, and quoted or commented spans are skipped, so a body
    // closes only at its own matching brace; when it closes, bodyEnd is that brace and end is one
    // past it.
    int depth = 1;
    while (i < t.size() && depth > 0) {
      std::size_t e = skipSpan(t, i);
      if (e != i) {
        i = e;
        continue;
      }
      if (t[i] == '{' || t[i] == '[') ++depth;
      else if (t[i] == '}' || t[i] == ']') --depth;
      ++i;
    }
    b.bodyEnd = depth == 0 ? i - 1 : t.size();
    b.end = i;
    out.push_back(std::move(b));
  }
  return out;
}

std::string CssMap::line(const CssMapEntry& e) {
  std::string s = e.key + "=";
  for (std::size_t k = 0; k < e.files.size(); ++k) s += (k ? "," : "") + e.files[k];
  return s;
}

namespace {

bool isMedia(const std::string& selector) {
  // Because selectors are already squeezed, "@media print" matches while "@mediax" does not.
  return selector.compare(0, 6, "@media") == 0 && (selector.size() == 6 || selector[6] == ' ');
}

// A new key gets a new entry; an existing one gains the file only once, so a selector met twice in
// one file is listed once.
void addTo(std::vector<CssMapEntry>* list, const std::string& key, const std::string& file) {
  auto it = std::find_if(list->begin(), list->end(),
                         [&key](const CssMapEntry& e) { return e.key == key; });
  if (it == list->end()) {
    list->push_back({key, {file}});
  } else if (std::find(it->files.begin(), it->files.end(), file) == it->files.end()) {
    it->files.push_back(file);
  }
}

// The style sheets of folder, without those whose name less its digits is
// also there.
std::vector<std::string> styleSheets(const std::string& folder) {
  std::vector<std::string> all;
  std::error_code ec;
  // On a missing folder the iteration just ends, so _cssMapBuild sees no sheets and reports not
  // found.
  for (const auto& e : fs::directory_iterator(_rtFsPath(folder), ec)) {
    if (!e.is_regular_file(ec) || e.path().extension() != ".css") continue;
    all.push_back(e.path().filename().string());
  }
  std::sort(all.begin(), all.end());
  std::vector<std::string> out;
  for (const std::string& n : all) {
    std::string plain;
    for (char c : n)
      if (!std::isdigit(static_cast<unsigned char>(c))) plain += c;
    // Dropping digits from "a2.css" gives "a.css": when that file exists the numbered one is
    // skipped, while "c3.css" stays if there is no "c.css". The sort above is what lets
    // binary_search work.
    if (plain != n && std::binary_search(all.begin(), all.end(), plain)) continue;
    out.push_back(n);
  }
  return out;
}

Code readFile(const std::string& path, std::string* text) {
  StackScope sc;
  Str s = _fileLoad(Str::of(path));
  if (s.isError()) return _errorDetail(s.code(), Str::of(path), true);
  *text = s.str();
  return kOk;
}

}  // namespace

Code _cssMapBuild(const std::string& folder, CssMap* map) noexcept {
  *map = CssMap();
  map->files = styleSheets(folder);
  if (map->files.empty()) {
    StackScope sc;
    return _errorDetail(kErrFileNotFound, _strPush(pathtext::join(folder, "*.css")));
  }
  struct Inner {
    std::size_t media;  // 1-based
    std::string selector, file;
  };
  std::vector<Inner> inner;
  std::vector<std::pair<std::string, std::string>> top;  // selector, file
  for (const std::string& f : map->files) {
    std::string text;
    if (Code c = readFile(pathtext::join(folder, f), &text)) return c;
    for (const CssBlock& b : _cssBlocks(text)) {
      if (isMedia(b.selector)) {
        addTo(&map->media, b.selector, f);
        std::size_t n = 0;
        while (map->media[n].key != b.selector) ++n;
        std::string_view body = std::string_view(text).substr(b.bodyStart, b.bodyEnd - b.bodyStart);
        for (const CssBlock& in : _cssBlocks(body))
          if (in.selector.empty() || in.selector[0] != '@') inner.push_back({n + 1, in.selector, f});
      } else if (!b.selector.empty() && b.selector[0] != '@') {
        top.emplace_back(b.selector, f);
      }
    }
  }
  // Selectors inside @media list their file with "(n)", as "b.css(2)" for the second header met;
  // top-level ones list the bare file name.
  for (std::size_t n = 1; n <= map->media.size(); ++n)
    for (const Inner& in : inner)
      if (in.media == n) addTo(&map->entries, in.selector, in.file + "(" + std::to_string(n) + ")");
  for (const auto& [selector, file] : top) addTo(&map->entries, selector, file);
  // Both sorts make the output independent of the insertion order above; "b.css" sorts before
  // "b.css(1)" as its prefix.
  for (CssMapEntry& e : map->entries) std::sort(e.files.begin(), e.files.end());
  std::sort(map->entries.begin(), map->entries.end(),
            [](const CssMapEntry& a, const CssMapEntry& b) { return a.key < b.key; });
  return kOk;
}

std::string _cssMapText(const CssMap& map) {
  std::string out;
  for (std::size_t n = 0; n < map.media.size(); ++n)
    out += "(" + std::to_string(n + 1) + ") " + CssMap::line(map.media[n]) + "\r\n";
  for (std::size_t k = 0; k < map.entries.size(); ++k)
    out += (k ? "\r\n" : "") + CssMap::line(map.entries[k]);
  return out;
}

bool _cssRuleFind(const std::string& folder, const std::string& file, const std::string& media,
                  const std::string& selector, CssRule* rule) {
  std::string text;
  // An unreadable file counts as no rule, and the error detail readFile set is cleared.
  if (readFile(pathtext::join(folder, file), &text)) {
    _errorDetailClear();
    return false;
  }
  std::size_t offset = 0;
  std::vector<CssBlock> blocks = _cssBlocks(text);
  // Only the first top-level block whose selector equals the header is searched, and offset turns
  // positions in its body back into positions in the file.
  if (!media.empty()) {
    auto m = std::find_if(blocks.begin(), blocks.end(),
                          [&media](const CssBlock& b) { return b.selector == media; });
    if (m == blocks.end()) return false;
    offset = m->bodyStart;
    blocks = _cssBlocks(std::string_view(text).substr(m->bodyStart, m->bodyEnd - m->bodyStart));
  }
  for (const CssBlock& b : blocks) {
    if (b.selector != selector) continue;
    rule->file = file;
    rule->start = offset + b.start;
    rule->end = offset + b.end;
    rule->text = text.substr(rule->start, rule->end - rule->start);
    return true;
  }
  return false;
}

Code _cssRuleReplace(const std::string& folder, const CssRule& rule,
                     const std::string& text) noexcept {
  const std::string path = pathtext::join(folder, rule.file);
  std::string old;
  if (Code c = readFile(path, &old)) return c;
  // The file is read anew and the recorded range must still hold the rule's text; otherwise
  // nothing is written.
  if (old.compare(rule.start, rule.end - rule.start, rule.text) != 0) {
    StackScope sc;
    return _errorDetail(kErrFileExists, _strPush(path + ": changed since the rule was read"));
  }
  old.replace(rule.start, rule.end - rule.start, text);
  return _fileReplace(path, old);
}

namespace {

// Splits "a.css(2)" into the file and its @media header.
void fileAndMedia(const CssMap& map, const std::string& item, std::string* file,
                  std::string* media) {
  *file = item;
  media->clear();
  // "a.css(2)" splits at the last "(" with n 2 and header media[1]; without a closing ")" or with
  // n outside 1 to media.size() the item stays a plain file with no header.
  std::size_t open = item.rfind('(');
  if (open == std::string::npos || item.back() != ')') return;
  std::size_t n = std::strtoul(item.c_str() + open + 1, nullptr, 10);
  if (n < 1 || n > map.media.size()) return;
  *file = item.substr(0, open);
  *media = map.media[n - 1].key;
}

// One round of the editor: the rules of entry, one pane per file; the
// panes that changed written back.
[[nodiscard]] Code editSelector(const std::string& folder, const CssMap& map,
                                const CssMapEntry& entry) {
  // rules and form.fields grow together, so index k of each refers to the same rule when changes
  // are written back.
  std::vector<CssRule> rules;
  UiForm form;
  form.title = entry.key;
  int row = 0;
  for (const std::string& item : entry.files) {
    std::string file, media;
    fileAndMedia(map, item, &file, &media);
    CssRule r;
    if (!_cssRuleFind(folder, file, media, entry.key, &r)) continue;
    UiField f;
    f.label = item;
    f.type = 'R';
    f.width = 4096;
    f.row = f.labelRow = ++row;
    f.labelColumn = 1;
    f.column = 16;
    f.value = r.text;
    form.fields.push_back(std::move(f));
    rules.push_back(std::move(r));
  }
  if (rules.empty()) return kOk;
  Code rc = _ui().inputDialog(form);
  // A cancelled dialog writes nothing and counts as success.
  if (rc) return rc == kErrCanceled ? kOk : rc;
  // Changed panes are written in order; the first failure stops the rest, and earlier writes stay
  // in place.
  for (std::size_t k = 0; k < rules.size(); ++k) {
    if (form.fields[k].value == rules[k].text) continue;
    if (Code c = _cssRuleReplace(folder, rules[k], form.fields[k].value)) return c;
  }
  return kOk;
}

}  // namespace

Code _cssManage(const std::string& folder) noexcept {
  if (folder.empty()) return kErrCanceled;
  CssMap map;
  if (Code c = _cssMapBuild(folder, &map)) return c;
  std::error_code ec;
  // The old map file of the current folder is removed first, any error ignored.
  fs::remove(_rtFsPath(kCssMapFile), ec);
  // Only codes of 128 and above from the write stop the manager.
  if (Code c = _fileReplace(pathtext::absolute(kCssMapFile), _cssMapText(map)); c >= 128) return c;
  for (;;) {
    // A map that changed on disk is read again before each choice.
    if (Code c = _cssMapBuild(folder, &map)) return c;
    std::vector<std::string> items;
    for (const CssMapEntry& e : map.entries) {
      std::string shown = CssMap::line(e);
      std::replace(shown.begin(), shown.end(), ',', ';');
      items.push_back(std::move(shown));
    }
    int index = 0;
    StackScope sc;
    Code c = _ui().chooseItem(_msgText(msg::kChoose), items, 0, 1, &index);
    // index is 1-based; cancelling, or no choice, ends with success, and this is checked before
    // other codes.
    if (c == kErrCanceled || index < 1) return kOk;
    if (c) return c;
    if (Code e = editSelector(folder, map, map.entries[static_cast<std::size_t>(index - 1)]))
      return e;
  }
}

}  // namespace wl
