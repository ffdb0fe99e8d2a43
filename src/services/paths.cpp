/*
 * Handles paths as text and derives the program's working folders. The pathtext helpers turn
 * backslashes into slashes and treat one letter plus a colon as a drive; they split, join, resolve
 * and normalize strings without touching the file system. The services above them build role
 * folders from entries of the application table, expand %NAME% placeholders (the Linux root, role
 * names, then Windows environment names mapped to Linux folders, then the system names), and push
 * every result onto the string stack. The Linux root setting is shared between threads under a
 * mutex.
 */
#include "services/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "runtime/list.h"
#include "runtime/pour_record.h"
#include "runtime/stack.h"
#include "runtime/sysbits.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"

namespace wl {

namespace pathtext {

// Every helper below looks only for '/', so any input path passes through here first.
std::string slashes(std::string_view p) {
  std::string s(p);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

std::size_t driveLength(std::string_view p) {
  // A drive is one letter and ":"; any other colon is part of a name
  // ("R&D: notes" is a page, not a drive).
  const bool letter = !p.empty() && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z');
  // Or-ing 0x20 folds an upper-case ASCII letter to lower case, so "C:" and "c:" both give 2,
  // while "R&D: notes" gives 0.
  return letter && p.size() >= 2 && p[1] == ':' ? 2 : 0;
}

// A leading separator or a drive counts, so "C:x" is absolute here even with no slash after the
// drive.
bool isAbsolute(std::string_view p) {
  return (!p.empty() && isSep(p[0])) || driveLength(p) > 0;
}

namespace {
// Index just past the last separator after the drive, or the drive's length.
std::size_t nameStart(std::string_view p) {
  // A separator inside the drive never counts: "C:/a/b.txt" gives 5, "C:b.txt" 2 and "b.txt" 0.
  std::size_t d = driveLength(p);
  std::size_t last = p.find_last_of("/\\");
  return last == p.npos || last < d ? d : last + 1;
}
}  // namespace

// For "C:/a/b.txt" d is 2 and n is 5, which is above 3, so the result is "C:/a"; for "C:/b.txt" n
// is 3 and "C:/" keeps its root. A bare name gives "".
std::string folderOf(std::string_view p) {
  std::size_t d = driveLength(p);
  std::size_t n = nameStart(p);
  // Strip the trailing separator, but keep a root ("/" or "C:/").
  if (n > d + 1) --n;
  return slashes(p.substr(0, n));
}

std::string_view nameOf(std::string_view p) {
  return p.substr(nameStart(p));
}

// No slash is added after a drive colon, so join("C:", "x") gives "C:x"; an empty side returns the
// other side alone.
std::string join(std::string_view folder, std::string_view name) {
  std::string f = slashes(folder);
  if (f.empty()) return slashes(name);
  if (name.empty()) return f;
  if (f.back() != '/' && f.back() != ':') f += '/';
  return f + slashes(name);
}

namespace {
void replaceDotSegments(std::string* s) {
  // Erases the "/." and keeps the slash, searching again each time so runs such as "a/././b" end
  // as "a/b".
  for (std::size_t i; (i = s->find("/./")) != std::string::npos;) s->erase(i, 2);
}
}  // namespace

// The leading ".." parts of relative each remove the last part of base: for "/a/b" and "../c", "b"
// is cut and the result is "/a/c". An absolute relative ignores base.
std::string resolve(std::string_view base, std::string_view relative) {
  std::string r = slashes(relative);
  if (isAbsolute(r)) {
    replaceDotSegments(&r);
    return r;
  }
  std::string b = slashes(base);
  std::size_t root = driveLength(b);
  // The root counts its slash, so trimming trailing slashes leaves "/" or "C:/" whole.
  if (root < b.size() && b[root] == '/') ++root;
  while (b.size() > root && b.back() == '/') b.pop_back();
  std::string_view rest = r;
  while (rest == ".." || rest.starts_with("../")) {
    // Three characters for "../", two for a final bare "..".
    rest.remove_prefix(rest.size() > 2 ? 3 : 2);
    std::size_t last = b.rfind('/');
    std::size_t cut = last == std::string::npos || last < root ? root : last + 1;
    std::string_view lastPart = std::string_view(b).substr(cut);
    // ".." at an absolute root is dropped: "/" with "../x" gives "/x".
    if (lastPart.empty() && root > 0) continue;  // at the root: nothing to remove
    // An empty or already upward base grows instead: "" with "../x" gives "..", then "../x".
    if (lastPart.empty() || lastPart == "..") {
      b = join(b, "..");  // above a relative start
      continue;
    }
    // Erasing from the separator before the part keeps the root: "/a" becomes "/", "a/b" becomes
    // "a", and "a" becomes "".
    b.erase(cut > root ? cut - 1 : cut);
  }
  std::string out = rest.empty() ? b : join(b, rest);
  replaceDotSegments(&out);
  return out;
}

// Empty and "." parts vanish and ".." removes the part before it. A relative path keeps ".." it
// cannot remove, so "a/../../b" gives "../b", while an absolute one drops it, so "/.." gives "/".
// An empty result becomes ".".
std::string normalize(std::string_view p) {
  std::string s = slashes(p);
  std::size_t root = driveLength(s);
  bool absolute = root < s.size() && s[root] == '/';
  std::string prefix = s.substr(0, root) + (absolute ? "/" : "");
  std::vector<std::string_view> parts;
  std::string_view rest = std::string_view(s).substr(prefix.size());
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == rest.npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // nothing above the root
    }
    parts.push_back(part);
  }
  std::string out = prefix;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string cwd() {
  return _rtFolder();
}

// A relative path is taken from the runtime's folder, not from the process's.
std::string absolute(std::string_view p) {
  return normalize(isAbsolute(p) ? p : join(cwd(), p));
}

// The match must end at a separator: "/a/b/c" and "/a/b" itself lie within "/a/b", "/a/bc" does
// not. An empty folder contains nothing.
bool within(std::string_view path, std::string_view folder) {
  if (folder.empty() || !path.starts_with(folder)) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

}  // namespace pathtext

using namespace pathtext;

namespace {

// Guards g_linuxRoot, which _pathSetLinuxRoot writes and _pathLinuxRoot reads, possibly from
// different threads.
std::mutex g_settingsMutex;
std::string g_linuxRoot = kLinuxRootDefault;

// Told to a pour: a page whose path names %TEMP% or ~ depends on them.
std::string env(const char* name) {
  const char* v = _pourGetenv(name);
  return v ? std::string(v) : std::string();
}

std::string home() {
  std::string h = env("HOME");
  if (!h.empty()) return h;
  // An empty or unset HOME falls back to the user's password entry, then to "/".
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string("/");
}

std::string configHome() {
  std::string x = env("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME is taken, else HOME's .config.
  return !x.empty() && x[0] == '/' ? x : home() + "/.config";
}

std::string tempFolder() {
  std::string t = env("TMPDIR");
  return t.empty() ? std::string("/tmp") : t;
}

// The Windows environment names a path may use, with their Linux meaning.
struct EnvName {
  const char* name;
  std::string (*value)();
};
const EnvName kEnvNames[] = {
    {"ALLUSERSPROFILE", [] { return std::string("/var/lib"); }},
    {"APPDATA", configHome},
    {"ProgramData", [] { return std::string("/var/lib"); }},
    {"CommonProgramFiles", [] { return std::string("/usr/lib"); }},
    {"HOMEDRIVE", [] { return std::string(); }},
    {"HOMEPATH", home},
    {"ProgramFiles", [] { return std::string("/usr"); }},
    {"ProgramFiles(x86)", [] { return std::string("/usr"); }},
    {"SYSTEMDRIVE", [] { return std::string(); }},
    {"SystemRoot", [] { return std::string("/"); }},
    {"TEMP", tempFolder},
    {"USERPROFILE", home},
};

// Compares byte by byte after toupper, so "temp" matches "TEMP"; lengths must be equal first.
bool sameUpper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string appString(int entry) {
  return slashes(_tabGet(tab::kApp, entry).view());
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The program file: the command line's first word, quotes removed.
std::string programFile() {
  // Leading blanks are skipped; a quoted first word ends at the next quote, or at the end of the
  // line when none follows.
  std::string_view line = _tabGet(tab::kApp, tab::kCmdLine).view();
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (!line.empty() && line.front() == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  return std::string(line.substr(0, line.find(' ')));
}

std::string roleFolder(int bit) {
  switch (bit) {
    case role::kRunPath: {
      std::string prog = programFile();
      // A program named without any folder gives an empty run path.
      return nameStart(prog) == 0 ? std::string() : folderOf(prog);
    }
    case role::kDefault:
      return appString(tab::kDefaultDir);
    case role::kData: {
      // A data folder set through _pathSetData wins over the derived one.
      if (Str set = _tabGet(tab::kApp, tab::kDataDir); !set.empty()) return slashes(set.view());
      const char* rel = _sysFlag(sys::kAuxStat, aux::kDynamic) ? "lists" : "../data";
      // A program on a drive from F: on keeps its data beside the default folder.
      std::string run = roleFolder(role::kRunPath);
      // The drive letter byte is compared as it stands: "G:" takes the default folder, "C:" the
      // documents folder.
      bool late = driveLength(run) > 0 && static_cast<unsigned char>(run[0]) >= 'F';
      int base = late ? role::kDefault : role::kDocs;
      // Recurses only into the run path, default and docs roles, never into data, so this cannot
      // loop.
      return resolve(roleFolder(base), rel);
    }
    case role::kDocs: {
      std::string d = appString(tab::kDocDir);
      return d.empty() ? cwd() : d;
    }
    case role::kHelp: {
      std::string h = appString(tab::kHelpDir);
      return h.empty() ? join(appString(tab::kDefaultDir), "Help") : h;
    }
    case role::kBackup:
      return join(appString(tab::kDocDir), "Backups");
    case role::kBackRel: {
      Str db = _tabGet(tab::kApp, tab::kDbConn);
      std::string f = join(cwd(), "Backups");
      // The first two comma fields of the database connection, trimmed of blanks, nest under the
      // runtime folder's Backups.
      f = join(f, trimBlanks(_listField(db, ',', 1).view()));
      return join(f, trimBlanks(_listField(db, ',', 2).view()));
    }
  }
  return std::string();
}

// The value of a placeholder of rules 1 to 3; false for any other name.
bool placeholder(std::string_view name, std::string* value) {
  // LINUX_ROOT is tried first, then the role names, then the environment names.
  if (name == "LINUX_ROOT") {
    *value = _pathLinuxRoot();
    return true;
  }
  // _listFind gives a 1-based position, 0 when absent, so role k is bit 1 << (k - 1).
  if (std::uint16_t k = _listFind(_strMake(kRoleNames), Str::of(name), ',')) {
    *value = roleFolder(1 << (k - 1));
    return true;
  }
  for (const EnvName& e : kEnvNames) {
    if (name == e.name || sameUpper(name, e.name)) {
      *value = e.value();
      return true;
    }
  }
  return false;
}

}  // namespace

void _pathSetLinuxRoot(Str folder) noexcept {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  // An error value resets the root to its default instead of storing it.
  g_linuxRoot = folder.ok() ? folder.str() : std::string(kLinuxRootDefault);
}

std::string _pathLinuxRoot() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return g_linuxRoot;
}

Code _pathSetData(Str folder) noexcept {
  // An error value clears the setting, so the data role goes back to its derived folder.
  return _tabSet(tab::kApp, tab::kDataDir, folder.ok() ? folder : Str());
}

Str _pathRole(int mask) noexcept {
  std::string out;
  bool first = true;
  // Chosen roles come out in ascending bit order, comma-separated; an empty role still takes its
  // place between commas.
  for (int bit = 1; bit <= role::kBackRel; bit <<= 1) {
    if (!(mask & bit)) continue;
    if (!first) out += ',';
    out += roleFolder(bit);
    first = false;
  }
  return _strPush(out);
}

Str _pathExpand(Str path) noexcept {
  if (path.isError()) return path;
  std::string_view text = path.view();
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t a = text.find('%', pos);
    if (a == text.npos) break;
    // A single '%' with no partner ends the scan, and the rest of the text is copied unchanged.
    std::size_t b = text.find('%', a + 1);
    if (b == text.npos) break;
    std::string value;
    // An unknown name hands the whole rest of the text, from its first '%', to _sysExpand; its
    // result is copied out before the mark is released, and an error is returned across the mark.
    if (!placeholder(text.substr(a + 1, b - a - 1), &value)) {
      // Any other name: the system names take over the rest of the text.
      out.append(text.substr(pos, a - pos));
      Mark m = _stackMark();
      Str tail = _sysExpand(Str::of(text.substr(a)));
      if (tail.isError()) return _stackReturn(m, tail);
      out.append(tail.view());
      _stackRelease(m);
      return _strPush(out);
    }
    out.append(text.substr(pos, a - pos));
    out += value;
    // Scanning resumes after the closing '%', so a value that itself holds '%' is not expanded
    // again.
    pos = b + 1;
  }
  out.append(text.substr(pos));
  return _strPush(out);
}

Str _pathSplit(Str path, int parts) noexcept {
  if (path.isError()) return path;
  std::string p = slashes(path.view());
  std::size_t d = driveLength(p);
  std::size_t n = nameStart(p);
  std::string_view name = std::string_view(p).substr(n);
  // The extension starts at the last dot of the name alone, so a dot in a folder name does not
  // count.
  std::size_t dot = name.rfind('.');
  if (dot == name.npos) dot = name.size();
  std::string out;
  if (parts & part::kDrive) out.append(p, 0, d);
  if (parts & part::kFolder) out.append(p, d, n - d);
  if (parts & part::kName) out.append(name.substr(0, dot));
  if (parts & part::kExt) out.append(name.substr(dot));
  // Parts keep drive, folder, name, extension order: "C:\a\b.tar.gz" gives "C:", "/a/", "b.tar"
  // and ".gz".
  return _strPush(out);
}

Str _pathJoin(Str folder, Str name) noexcept {
  if (folder.isError()) return folder;
  if (name.isError()) return name;
  std::string n = slashes(name.view());
  // An absolute name ignores the folder.
  if (isAbsolute(n)) return _strPush(n);
  std::size_t start = nameStart(n);
  if (start == 0) return _strPush(join(folder.view(), n));
  // A folder part of the name is resolved against the folder: "/a/b" with "../x/y.txt" gives
  // "/a/x/y.txt".
  std::string dir = resolve(folder.view(), std::string_view(n).substr(0, start));
  return _strPush(join(dir, std::string_view(n).substr(start)));
}

Str _pathResolve(Str base, Str relative) noexcept {
  if (base.isError()) return base;
  if (relative.isError()) return relative;
  return _strPush(resolve(base.view(), relative.view()));
}

Str _pathBackup(Str file) noexcept {
  if (file.isError()) return file;
  std::string f = slashes(file.view());
  std::string folder;
  // The file's folder with its drive colon dropped: "C:/data/f.txt" gives "C/data", "/srv/f.txt"
  // gives "/srv".
  for (char c : folderOf(f.substr(0, nameStart(f)))) {
    if (c != ':') folder += c;
  }
  // The file's own absolute folder nests under the backup folder.
  std::size_t lead = folder.find_first_not_of('/');
  folder.erase(0, lead == std::string::npos ? folder.size() : lead);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char dated[32];
  std::strftime(dated, sizeof dated, "Backups(%Y%m%d)", &tm);
  std::string dir =
      folder.empty() ? roleFolder(role::kBackup) : resolve(roleFolder(role::kBackup), folder);
  return _strPush(join(join(dir, dated), nameOf(f)));
}

}  // namespace wl
