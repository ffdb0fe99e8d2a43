/*
 * Reads and writes the project's plain text files: the list of known sites, the last folder, the
 * domain settings file, the program configuration, the site record and the SDK files two levels
 * above the frame page's folder, and derives file names from the tree file name. Most functions
 * mark the string stack on entry and return through _stackReturn or _stackReturnCode, so pushed
 * temporaries are released and only the result stays pushed. _varsFileRun is the one way variables
 * files are run, for the configuration, _sdk_assign.txt and the site variables file. _siteVarsRead
 * first empties every known site variable, so a site that does not assign a name does not keep a
 * value from the site read before it.
 */
#include "site/project.h"


#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/lang.h"
#include "services/paths.h"
#include "site/hreflang.h"
#include "site/tree.h"

namespace wl {
namespace {


// The lines of a text read with CR LF or LF ends.
std::vector<std::string_view> linesOf(std::string_view text) {
  // Splits at LF with no empty line after a final line end, so "a\r\n\r\nb\r\n" gives "a", "",
  // "b". Empty lines in the middle are kept.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    text.remove_prefix(nl == text.npos ? text.size() : nl + 1);
  }
  return out;
}


}  // namespace

namespace {

// Writes after the safe access check (pos as _fileSave).
[[nodiscard]] Code save(Str file, Str text, std::int64_t pos) {
  // The access check comes first, so a refused file is never written.
  if (Code rc = _hostFileAccess(file, true)) return rc;
  return _fileSave(file, text, pos);
}

}  // namespace

// historic -> { folder "," name CRLF }     (split at the last comma)
Code _historicRead(Str file, std::vector<KnownSite>* sites) noexcept {
  // The vector is cleared before loading, so a missing or unreadable file leaves it empty.
  sites->clear();
  Mark m = _stackMark();
  Str text = _hostFileLoad(file);
  // A missing file counts as an empty list, while any other load error is returned.
  if (text.isError())
    return _stackReturnCode(m, text.code() == kErrFileNotFound ? kOk : text.code());
  for (std::string_view line : linesOf(text.view())) {
    if (line.empty()) continue;
    // Splitting at the last comma lets a folder hold commas: "C:\a,b\site,Shop" gives the folder
    // "C:\a,b\site" and the name "Shop". A line without a comma is all folder, with an empty name.
    std::size_t comma = line.rfind(',');
    if (comma == line.npos)
      sites->push_back({std::string(line), std::string()});
    else
      sites->push_back({std::string(line.substr(0, comma)), std::string(line.substr(comma + 1))});
  }
  return _stackReturnCode(m, kOk);
}

Code _historicAppend(Str file, Str folder, Str name) noexcept {
  Mark m = _stackMark();
  Str line = _fmtBrackets("[$],[$]\r\n"_s, {folder, name});
  if (line.isError()) return _stackReturnCode(m, line.code());
  return _stackReturnCode(m, save(file, line, kAppendEnd));
}

Str _lastFolderRead(Str file) noexcept {
  Mark m = _stackMark();
  Str text = _hostFileLoad(file);
  // Only a missing file becomes "". Other load errors come back as the error Str itself.
  if (text.isError() && text.code() == kErrFileNotFound) return _stackReturn(m, ""_s);
  return _stackReturn(m, text);
}

Code _lastFolderWrite(Str file, Str folder) noexcept {
  return save(file, folder, kReplace);
}

Code _domainSettingsWrite(Str startFolder, Str siteName, int language, Str url) noexcept {
  // The name becomes the file <site name>.txt, so it is checked before anything is pushed, and the
  // label check's code is returned with the name in the detail.
  if (Code rc = _treeLabelCheck(siteName)) {
    std::string why = "site name not usable as a file name: " + siteName.str();
    return _errorDetail(rc, Str::of(why));
  }
  Mark m = _stackMark();
  // 254 writes "NONE", and 0..kLangCount-1 takes field language + 1 of kLangCodes, since fields
  // count from 1. Any other language gives an error Str in place of a code.
  Str code = language == kLangNone ? "NONE"_s
             : language >= 0 && language < kLangCount
                 ? _listField(Str::of(kLangCodes), ',', language + 1)
                 : Str::error(kErrBadInput);
  Str text = _fmtBrackets("[$]\r\n[$]\r\n"_s, {code, _strTrim(url, 3)});
  Str file = _pathJoin(startFolder, _fmtBrackets("[$].txt"_s, {siteName}));
  // When both fail, the text's code is returned.
  if (text.isError() || file.isError())
    return _stackReturnCode(m, text.isError() ? text.code() : file.code());
  return _stackReturnCode(m, save(file, text, kReplace));
}

Code _varsFileRun(Str name) noexcept {
  if (name.isError()) return name.code();
  Mark m = _stackMark();
  Str found = _pathExpand(name);
  if (found.isError()) return _stackReturnCode(m, found.code());
  // When the expanded name does not exist, its file name and extension are tried in each folder of
  // the data-folder list in order, and the first one found wins. When none is found, the expanded
  // name is run as it stands.
  if (_pathExists(found) != kOk) {
    Str folders = _pathRole(role::kData);
    Str base = _pathSplit(found, part::kName | part::kExt);
    for (int k = 1, n = _listCount(folders, ','); k <= n; ++k) {
      Str candidate = _pathJoin(_listField(folders, ',', k), base);
      if (candidate.ok() && _pathExists(candidate) == kOk) {
        found = candidate;
        break;
      }
    }
  }
  Code rc = _exprFile(found);
  // Results below 128 count as success, and only codes from 128 up are returned.
  return _stackReturnCode(m, rc < 128 ? kOk : rc);
}

Code _configRead(Str file) noexcept {
  return _varsFileRun(file);
}

Code _configWrite(Str file) noexcept {
  StackScope sc;
  Str names = Str::of(kConfigVars);
  // Each of the five variables is created with an empty value of its type when never assigned, so
  // every one of them is written.
  for (int k = 1, n = _listCount(names, ','); k <= n; ++k) {
    Str name = _listField(names, ',', k);
    const bool text = _varType(name) == VarType::Text;
    if (_varFind(name).slot == kNoSlot) {
      if (Code rc = text ? _varSetText(name, ""_s) : _varSetNum(name, 0)) return rc;
    }
    // A text value must be quotable with single quotes, or it could not be read back from the
    // file. The first one that fails stops the write with 163, naming the variable.
    if (text && _strQuote(_varText(name), '\'', true).isError()) {
      Str why =
          _fmtBrackets("[$]: a value holding both kinds of quotes cannot be written"_s, {name});
      return _errorDetail(kErrBadInput, why);
    }
  }
  return _exprFileSave(file, names);
}

Str _treeFileName() noexcept {
  // The trimmed tree_file$, or a pushed copy of the default name when that is empty.
  Str v = _strTrim(_varText("tree_file$"_s), 3);
  if (v.isError()) return v;
  return v.empty() ? _strCopy(Str::of(kDefaultTreeFile)) : v;
}

Str _treeDerivedName(Str treeFile, Str suffix) noexcept {
  Mark m = _stackMark();
  // The drive, folder and name go before the suffix and the extension after it: "C:\s\site.txt"
  // with "Vars" gives "C:\s\siteVars.txt".
  Str base = _pathSplit(treeFile, part::kDrive | part::kFolder | part::kName);
  Str ext = _pathSplit(treeFile, part::kExt);
  return _stackReturn(m, _fmtBrackets("[$][$][$]"_s, {base, suffix, ext}));
}

Str _treeLangFileName(Str treeFile, int language) noexcept {
  // For no language, ".txt" is replaced by "_none.txt": "site.txt" gives "site_none.txt".
  if (language == kLangNone) return _strReplace(treeFile, ".txt"_s, "_none.txt"_s, true);
  if (language < 0 || language >= kLangCount) return Str::error(kErrBadInput);
  return _langFileName(treeFile, language);
}

Str _treeMenuFileName(Str treeFile, bool touch, int language) noexcept {
  Mark m = _stackMark();
  // As an example, "site.txt" with touch false and language 1 gives "site_menu_es.txt".
  Str name = _treeDerivedName(treeFile, touch ? "_menuTouch"_s : "_menu"_s);
  if (language != kLangNone) name = _langFileName(name, language);
  return _stackReturn(m, name);
}

// Only spaces are trimmed. At most five digits are allowed, so v stays below 100000 and cannot
// overflow, and "65536" passes the length check but fails the range check.
bool _recordNumber(std::string_view s, std::uint16_t* out) noexcept {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}

// record -> the file's lines joined with ",", then by position:
//           frame "," tree "," macros "," number "," number "," ... (five)
// Missing fields are empty, missing numbers 0.
SiteRecord _siteRecordRead(Str file) noexcept {
  SiteRecord rec;
  Mark m = _stackMark();
  Str text = _hostFileLoad(file);
  if (text.isError()) {
    // An unreadable or missing file leaves every field at its default, and _USER01 is still set
    // below, from those zeros.
    rec.status = text.code();
  } else {
    // Joining the lines with commas makes line ends and commas the same separator: "main.html",
    // "site.txt", "mac.txt", "1,0,3,20,0" give eight fields.
    std::string joined;
    bool first = true;
    for (std::string_view line : linesOf(text.view())) {
      if (!first) joined += ',';
      joined += line;
      first = false;
    }
    // A plain split: a quote in a file name is no list quoting.
    std::vector<std::string_view> fields;
    // Every comma ends a field, so ",," gives empty fields and a trailing comma gives an empty
    // last field.
    for (std::string_view rest = joined;;) {
      std::size_t comma = rest.find(',');
      fields.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
    rec.framePage = field(0);
    rec.treeFile = field(1);
    rec.macroFile = field(2);
    std::uint16_t v[5] = {};
    for (std::size_t k = 0; k < 5; ++k) {
      std::string_view f = field(3 + k);
      // A blank or absent number field keeps its 0 and is no error.
      if (f.find_first_not_of(' ') == std::string_view::npos) continue;
      // One bad number zeroes all five, including those already read, and stops. The names keep
      // the values set above.
      if (!_recordNumber(f, &v[k])) {
        std::string why = file.str() + ": number " + std::to_string(k + 1) +
                          " is not one from 0 to 65535";
        rec.status = _errorDetail(kErrBadInput, Str::of(why));
        for (std::uint16_t& x : v) x = 0;
        break;
      }
    }
    rec.langMask = v[0];
    // options and language keep only the low byte of their number.
    rec.options = static_cast<std::uint8_t>(v[1]);
    rec.window = v[2];
    rec.maxPages = v[3];
    rec.language = static_cast<std::uint8_t>(v[4]);
  }
  // The names were copied into rec's strings, so the loaded text can be released here.
  _stackRelease(m);
  // Language goes in the high byte and options in the low byte: language 1 with options 5 gives
  // 0x0105, that is 261.
  _sysIntSet(sys::kUser01, static_cast<std::int16_t>(rec.language << 8 | rec.options));
  return rec;
}

Code _siteRecordWrite(Str file, const SiteRecord& rec) noexcept {
  // The reader splits the joined lines at commas: such a name would come
  // back as other fields.
  for (const std::string* name : {&rec.framePage, &rec.treeFile, &rec.macroFile}) {
    // Any comma, CR or LF fails the write before the file is touched.
    if (name->find_first_of(",\r\n") != std::string::npos) {
      Mark m = _stackMark();
      Str why = _fmtBrackets("[$]: a name in the site record cannot hold a comma or a line break: [$]"_s,
                             {file, Str::of(*name)});
      return _stackReturnCode(m, _errorDetail(kErrBadInput, why));
    }
  }
  StackScope sc;
  if (Code rc = _hostFileAccess(file, true)) return rc;
  Str frame = Str::of(rec.framePage);
  // When the stored first line and rec.framePage resolve to the same path, the stored text is
  // written again, so "main.html" stays relative rather than becoming the full path.
  Str old = _hostFileLoad(file);
  if (old.ok()) {
    std::vector<std::string_view> lines = linesOf(old.view());
    Str stored = Str::of(lines.empty() ? std::string_view() : lines[0]);
    if (!stored.empty() && _framePageResolve(stored) == _framePageResolve(frame)) frame = stored;
  }
  // Three name lines ended by CR LF, then the five numbers on one line without a line end, in the
  // order the reader takes them.
  Str text = _fmtBrackets(
      "[$]\r\n[$]\r\n[$]\r\n[%x],[%x],[%x],[%x],[%x]"_s,
      {frame, Str::of(rec.treeFile), Str::of(rec.macroFile), rec.langMask,
       std::uint16_t{rec.options}, rec.window, rec.maxPages, std::uint16_t{rec.language}});
  if (text.isError()) return text.code();
  return _fileSave(file, text);
}

Str _framePageResolve(Str name) noexcept {
  // Error, empty and absolute names come back as copies, unchanged.
  if (name.isError() || name.empty() || pathtext::isAbsolute(name.view())) return _strCopy(name);
  Mark m = _stackMark();
  Str folder = _varText("framePath$"_s);
  // Without framePath$, the folder is built from the first ":" field of the application name
  // entry, under the user's Documents folder.
  if (folder.empty()) {
    Str code = _listField(_tabGet(tab::kApp, tab::kApName), ':', 1);
    folder = _pathExpand(_fmtBrackets("%USERPROFILE%/Documents/[$]/frames"_s, {code}));
  }
  return _stackReturn(m, _pathJoin(folder, name));
}

Str _sdkFolder(Str framePage) noexcept {
  if (framePage.isError()) return framePage;
  // Separators are normalized before the folder is taken: "X/Y/frames/main.html" has the folder
  // "X/Y/frames", and "../../sdk" from there gives "X/sdk".
  std::string folder = pathtext::folderOf(pathtext::slashes(framePage.view()));
  return _strPush(pathtext::resolve(folder, "../../sdk"));
}

Str _sdkPath(Str framePage, Str name) noexcept {
  Mark m = _stackMark();
  return _stackReturn(m, _pathJoin(_sdkFolder(framePage), name));
}

namespace {

// The lines of an SDK file with blanks trimmed, empty ones left out; a
// missing file has none.
[[nodiscard]] Code sdkLines(Str framePage, Str name, std::string* file, std::vector<std::string>* out) {
  StackScope sc;
  Str path = _sdkPath(framePage, name);
  if (path.isError()) return path.code();
  *file = path.str();
  Str text = _hostFileLoad(path);
  // A missing file gives no lines and no error.
  if (text.isError()) return text.code() == kErrFileNotFound ? 0 : text.code();
  for (std::string_view line : linesOf(text.view())) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Empty lines are kept, so an index into out plus one is the file's line number. Callers skip
    // the empty ones themselves.
    out->emplace_back(line);
  }
  return kOk;
}

// Empty lines are skipped, so no separator is doubled and an all-empty file gives "".
Str joined(const std::vector<std::string>& lines, char sep) {
  std::string out;
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    if (!out.empty()) out += sep;
    out += l;
  }
  return _strPush(out);
}

// name -> ( letter | digit | "_" ) { letter | digit | "_" } [ "$" | "#" ]
// The names of _sdk_vars.txt later make up an input form, so nothing else passes.
bool plainVariableName(std::string_view name) {
  // Only one final "$" or "#" is removed: "$" alone is empty and fails, and "a$$" fails on its
  // remaining "$".
  if (!name.empty() && (name.back() == '$' || name.back() == '#')) name.remove_suffix(1);
  if (name.empty()) return false;
  for (char c : name) {
    if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return false;
  }
  return true;
}

[[nodiscard]] Code setEmpty(Str name) {
  return _varType(name) == VarType::Text ? _varSetText(name, ""_s) : _varSetNum(name, 0);
}

}  // namespace

Str _sdkVarNames(Str framePage) noexcept {
  std::string file;
  std::vector<std::string> lines;
  // An sdkLines error becomes an error Str, and a missing file gives "".
  if (Code rc = sdkLines(framePage, "_sdk_vars.txt"_s, &file, &lines)) return Str::error(rc);
  return joined(lines, ',');
}

Str _sdkPageInit(Str framePage) noexcept {
  std::string file;
  std::vector<std::string> lines;
  if (Code rc = sdkLines(framePage, "page_init.txt"_s, &file, &lines)) return Str::error(rc);
  return joined(lines, ';');
}

Code _sdkAssignRun(Str framePage) noexcept {
  Mark m = _stackMark();
  // The mark releases the path that _sdkPath pushed.
  return _stackReturnCode(m, _varsFileRun(_sdkPath(framePage, "_sdk_assign.txt"_s)));
}

Code _siteVarsRead(Str treeFile, Str framePage) noexcept {
  StackScope sc;
  // Every site and publishing variable is emptied by its type before any file runs.
  for (Str list : {Str::of(kSiteVars), Str::of(kPublishVars)}) {
    for (int k = 1, n = _listCount(list, ','); k <= n; ++k) {
      if (Code rc = setEmpty(_listField(list, ',', k))) return rc;
    }
  }
  // Not offered by the editor, but a site without it must not keep another's.
  if (Code rc = setEmpty(Str::of(kSiteUrlVar))) return rc;
  std::string file;
  std::vector<std::string> lines;
  if (Code rc = sdkLines(framePage, "_sdk_vars.txt"_s, &file, &lines)) return rc;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    // Each line that is not empty must be a plain name, which is emptied like the fixed names. The
    // first line that is not stops the read with kErrVarName, with "file:line" in the detail.
    Code rc = plainVariableName(lines[i]) ? setEmpty(Str::of(lines[i])) : kErrVarName;
    if (rc) {
      std::string why = file + ":" + std::to_string(i + 1) + ": not a variable name: " + lines[i];
      return _errorDetail(rc, Str::of(why));
    }
  }
  // The site variables file, "<tree name>Vars.<ext>", runs last, so its assignments override the
  // emptied values.
  return _varsFileRun(_treeDerivedName(treeFile, "Vars"_s));
}

}  // namespace wl
