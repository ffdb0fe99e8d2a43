/*
 * Handles the files behind the CSS tools: loading a tool's macro and variables files into a
 * MacroTable, substituting chosen templates into a site's CSS folder with a macro-editing retry
 * loop, and refreshing a site's CSS files from templates by file age. Every substitution goes
 * through substituteInto, which loads a template, expands it against the table and writes it
 * behind kCssMarker through _cssWriteSection. Undefined names come back as kErrQuiet with the
 * table's undefined list filled, so clearUndefined is called before each template. Pushed strings
 * live on the runtime stack and each StackScope releases them.
 */
#include "css/parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <limits>

#include "css/editor.h"
#include "css/section.h"
#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/project.h"

namespace wl {

namespace fs = std::filesystem;

// Generator kinds (menu, images) read their files from fields 6 and 7, the parse kind from fields
// 1 and 2, and any other kind reads only the macro file of field 1.
Code _cssLoadFiles(const CssValues& v, int kind, MacroTable* table) noexcept {
  const bool generator = kind == csskind::kMenu || kind == csskind::kImages;
  const std::string macros = v.field(generator ? 6 : 1);
  const std::string vars = generator ? v.field(7) : kind == csskind::kParse ? v.field(2) : "";
  if (!macros.empty()) {
    // A site without its macro file yet has every name undefined: the
    // runner then offers the defaults' macro file and the editor.
    Code c = _cssMacroFileLoad(_cssPath(macros), table);
    if (c == kErrFileNotFound) {
      StackScope sc;
      (void)_logLine(_errorText(c));
    } else if (c) {
      return c;
    }
  }
  if (!vars.empty()) {
    StackScope sc;
    // A variables-file code below 128 is let through; only 128 and above ends the load.
    if (Code c = _varsFileRun(Str::of(vars)); c >= 128) return c;
  }
  _errorDetailClear();
  (void)_errorRecord(0, 0);
  return kOk;
}

namespace {

// A template substituted and written behind the marker of target.
[[nodiscard]] Code substituteInto(const std::string& source, const std::string& target,
                                  MacroTable& table) {
  // Releases the template text and whatever the substitution pushed once the write is done.
  StackScope sc;
  Str text = _fileLoad(Str::of(source));
  // A load failure is returned with the template path as detail.
  if (text.isError()) return _errorDetail(text.code(), Str::of(source), true);
  CssText sub = _cssSubstitute(text.view(), table);
  // On kErrQuiet from undefined names, or a loop, the target is not touched.
  if (sub.code) return sub.code;
  return _cssWriteSection(target, kCssMarker, sub.text);
}

}  // namespace

// Templates are processed in order; a success advances k and is appended to *written, while
// kErrQuiet keeps k on the same template, opens the editor on its undefined names, reloads the
// files and tries again. The round counter is local to the call, so the limit covers the whole
// choice, not each template.
Code _cssFileParse(const CssValues& v, const std::string& defaults, MacroTable& table,
                   std::vector<std::string>* written, int* editorRounds) noexcept {
  int rounds = 0;
  if (v.empty()) return kErrCanceled;
  if (Code c = _cssLoadFiles(v, csskind::kParse, &table)) return c;
  StackScope sc;
  std::vector<std::string> names;
  const std::string initial = pathtext::join(defaults, "*");
  Code c = _ui().chooseFile(false, _msgText(85), Str::of(initial), {"CSS", "*.css"}, 32, &names);
  if (c) return c;
  if (names.empty() || names[0].empty()) return kErrCanceled;
  std::vector<std::string> chosen;
  // One chosen name is a full path; with several, the first is the folder and the rest are names
  // in it, so {d, a.css, b.css} gives absolute(d)/a.css and absolute(d)/b.css.
  if (names.size() == 1) chosen.push_back(pathtext::absolute(pathtext::slashes(names[0])));
  for (std::size_t k = 1; k < names.size(); ++k)
    chosen.push_back(pathtext::join(pathtext::absolute(pathtext::slashes(names[0])), names[k]));
  // Each output keeps its template's file name inside the folder of field 3.
  const std::string folder = _cssPath(v.field(3));
  for (std::size_t k = 0; k < chosen.size();) {
    const std::string target = pathtext::join(folder, pathtext::nameOf(chosen[k]));
    // Clearing first keeps names from an earlier template out of what the editor is shown.
    table.clearUndefined();
    c = substituteInto(chosen[k], target, table);
    if (c == kErrQuiet) {
      // After kCssMaxEditorRounds edits the kErrQuiet is returned rather than opening the editor
      // again.
      if (rounds == kCssMaxEditorRounds) return c;
      ++rounds;
      if (editorRounds) ++*editorRounds;
      c = _cssMacroEditor(_cssPath(v.field(1)), table.undefined());
      // Only kErrQuiet from the editor continues the loop; any other code, 0 included, ends the
      // parse with it.
      if (c != kErrQuiet) return c;
      // A fresh table, so only definitions from the reloaded files remain.
      table = MacroTable();
      if ((c = _cssLoadFiles(v, csskind::kParse, &table))) return c;
      continue;  // the same template again
    }
    if (c) return c;
    if (written) written->push_back(target);
    ++k;
  }
  return kOk;
}

namespace {

// The time since the file's last write in whole minutes; a missing file
// dates from 1 January 1900, a time to come is the largest age.
std::int64_t ageMinutes(const std::string& path) {
  struct stat st {};
  const std::int64_t now = std::time(nullptr);
  // (now + constant) / 60 exceeds now / 60, which no past file's age reaches, so a missing file
  // counts as the oldest and a missing target is never skipped.
  if (::stat(_rtPath(path).c_str(), &st) != 0) return (now + 2208988800LL) / 60;
  // A future time would otherwise give a negative age; the maximum keeps such a target from ever
  // counting as newer.
  if (st.st_mtime > now) return std::numeric_limits<std::int64_t>::max();
  return (now - st.st_mtime) / 60;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // The error_code overload gives false instead of throwing when either path is missing.
  return fs::equivalent(_rtFsPath(a), _rtFsPath(b), ec);
}

// The names of target's files that match pattern.
std::vector<std::string> listed(const std::string& target, const std::string& pattern) {
  std::vector<std::string> out;
  StackScope sc;
  DirListing list;
  // A listing error gives an empty list, which the caller treats as no match.
  if (_dirList(Str::of(pathtext::join(target, pattern)), attr::kFile, &list)) return out;
  std::vector<Str> names;
  _listFields(list.names, '\0', &names);
  // Names and entries are walked together up to the shorter one; folder entries are dropped.
  for (std::size_t k = 0; k < names.size() && k < list.entries.size(); ++k)
    if (!(list.entries[k].attributes & attr::kFolder)) out.push_back(names[k].str());
  return out;
}

// A template whose macros are not all defined: its file is left as it is,
// and the failure is logged with the names, so the other files can go on.
void failTemplate(CssUpdateResult* r, const std::string& file, const std::string& source,
                  const std::vector<std::string>& undefined) {
  std::string names;
  // e.g. {NOPE, GONE} gives "NOPE, GONE".
  for (const std::string& n : undefined) names += (names.empty() ? "" : ", ") + n;
  std::string why = file + ": undefined macros in " + source + ": " + names;
  r->failures.push_back(why);
  // The mark and release drop the pushed detail text, cut to 60000 characters; clearing before and
  // after keeps this failure's detail apart from any other.
  Mark m = _stackMark();
  _errorDetailClear();
  (void)_errorDetail(kErrQuiet, _strPush(why.substr(0, 60000)));
  (void)_logLine(_errorText(kErrQuiet));
  _errorDetailClear();
  _stackRelease(m);
}

}  // namespace

// Fills a CssUpdateResult rather than returning at the first trouble: a missing template or one
// with undefined names is counted and logged and the loop goes on, while any other error sets
// r.code and the loop stops at its next turn.
CssUpdateResult _cssSiteUpdate(const std::string& macroFile, const std::string& sources,
                               const std::string& target, const std::string& filter,
                               const std::string& siteFolder) noexcept {
  CssUpdateResult r;
  StackScope sc;
  // A filter starting with '-' is an exclusion list such as -styles.css,-media.css: all *.css
  // files are listed and those named are skipped.
  const bool excluding = !filter.empty() && filter[0] == '-';
  const std::string pattern = filter.empty() || excluding ? "*.css" : filter;
  const std::string exclusions = excluding ? filter : "";
  const std::string macroPath = macroFile.empty() ? "" : _cssPath(macroFile);
  // With no macro file the path is empty, stat fails and the macro age is the largest, so only
  // template ages decide.
  const std::int64_t macroAge = ageMinutes(macroPath);
  std::error_code ec;
  if (!fs::is_directory(_rtFsPath(target), ec)) {
    // kErrUndef from _pathCreate is not taken as a failure; any other code ends the run before
    // anything is listed.
    if (Code c = _pathCreate(Str::of(target)); c && c != kErrUndef) {
      r.code = _errorDetail(c, Str::of(target), true);
      return r;
    }
  }
  MacroTable table;
  // A failed macro load leaves names empty, so nothing is written and listed is 0.
  if (!macroPath.empty()) r.code = _cssMacroFileLoad(macroPath, &table);
  std::vector<std::string> names;
  if (!r.code) {
    names = listed(target, pattern);
    // A named filter with no match still names one file, target/filter, so a missing file is made
    // from its template.
    if (names.empty() && pattern != "*.css") {
      names.push_back(pathtext::join(target, pattern));
    } else if (names.empty()) {
      std::vector<Str> standard;
      _listFields(Str::of(kCssStandardList), ',', &standard);
      // "\res\css\" names the site's own CSS folder, never a folder outside it.
      for (Str s : standard) names.push_back(pathtext::join(siteFolder, "res/css/" + s.str()));
    }
  }
  // Counts every name, including those later excluded or skipped as folders.
  r.listed = static_cast<std::uint16_t>(names.size());
  std::vector<Str> folders;
  _listFields(Str::of(sources), ',', &folders);
  for (const std::string& n : names) {
    if (r.code) break;
    const std::string file(pathtext::nameOf(n));
    const std::string t = pathtext::resolve(target, n);
    if (fs::is_directory(_rtFsPath(t), ec)) continue;
    if (!exclusions.empty() && _listFind(Str::of(exclusions), _strPush("-" + file), ',')) continue;
    // The first template found; the target itself is never its own template.
    std::string s;
    auto usable = [&t](const std::string& p) {
      std::error_code e;
      return fs::is_regular_file(_rtFsPath(p), e) && !sameFile(p, t);
    };
    // n itself, made absolute, is tried first, then each source folder in the order given; the
    // first usable file wins.
    if (usable(pathtext::absolute(pathtext::slashes(n)))) s = pathtext::absolute(pathtext::slashes(n));
    for (std::size_t k = 0; s.empty() && k < folders.size(); ++k) {
      std::string p = pathtext::join(pathtext::slashes(folders[k].view()), file);
      if (usable(p)) s = p;
    }
    // A missing template is counted, named in missingNames and logged with n and the sources as
    // detail, and the loop goes on.
    if (s.empty()) {
      ++r.missing;
      r.missingNames.push_back(n);
      Mark m = _stackMark();
      (void)_errorDetail(kErrFileNotFound, _strPush(n + "," + sources));
      (void)_logLine(_errorText(kErrFileNotFound));
      _errorDetailClear();
      _stackRelease(m);
      continue;
    }
    const std::int64_t targetAge = ageMinutes(t);
    // Ages are minutes since the last write, so smaller is newer: the target is skipped only when
    // newer than both the macro file and its template. With both at 120 and the target at 60 it is
    // skipped; rewriting the macro file makes its age 0 and the target is refreshed.
    if (targetAge < macroAge && targetAge < ageMinutes(s)) continue;
    table.clearUndefined();
    Code c = substituteInto(s, t, table);
    if (c == kErrQuiet) {
      failTemplate(&r, file, s, table.undefined());
      continue;
    }
    // Any other failure sets r.code, which breaks the loop at its next turn; files already written
    // stay.
    if (c) r.code = _errorDetail(c, Str::of(t), true);
    else ++r.updated;
  }
  // Precedence: an error that stopped the run, then kErrQuiet for failed templates, then kErrUndef
  // for missing ones.
  if (!r.code && !r.failures.empty()) r.code = kErrQuiet;
  if (!r.code && r.missing) r.code = kErrUndef;
  const int trace = _sysInt(sys::kTrace);
  // Trace bit 1 logs the summary only for codes of 120 and above; bit 32 logs every run. The
  // filters part shows the pattern only when a filter was given, which for an exclusion list is
  // *.css.
  if (((trace & 1) && r.code >= 120) || (trace & 32)) {
    std::string line = "Parsing CSS " + std::to_string(r.listed) + " Files. " +
                       std::to_string(r.updated) + " Updated. macro: " + macroFile +
                       ". source: " + sources + ". target: " + target +
                       ". filters: " + (filter.empty() ? "" : pattern) + "(" +
                       _errorShortText(r.code).str() + ")";
    (void)_logLine(_strPush(line.substr(0, 60000)));
  }
  return r;
}

}  // namespace wl
