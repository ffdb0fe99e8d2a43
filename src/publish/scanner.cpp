/*
 * Checks a local web site for broken links: from a start page it walks the href values of every
 * page depth first (and src and <link href> values when resources are checked), reporting broken
 * links and resources to the console, external links to an HTML log and failures to the log and
 * the console, then writes a summary. A Scanner keeps its state in entries appended to user string
 * table 15, records their first index in _USER01, and restores _USER01, _TRACE and the log name
 * when destroyed. _scanOnce scans one start file; _scanRun asks for a start through a form and
 * scans again until the user cancels. _scanResolve and _scanLinkFile turn a written link into the
 * path that is checked and remembered, and the start file is kept in kScanCfgFile for the next
 * run.
 */
#include "publish/scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "publish/page_links.h"
#include "publish/runner.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/form.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"

namespace wl {
namespace {

constexpr int kUserTable = 15;
constexpr std::uint16_t kMsgCancelled = 6, kMsgTitle = 49;
constexpr const char* kDefaultExclusions = "/cgi-bin/,/authusers/,#";
// The start field's default is the entry at _USER01+1, the kStartFile entry; the answers come back
// as a comma list of start file, verbose and keep-console, fields 1 to 3.
constexpr const char* kStartForm =
    "'Start file:':'A120'::_$(.usrstr;_USER01+1),'Verbose:':'L1','Keep Console opened:':'L1' "
    "/FLDBUTTONS$='FILE'";
// Entries of the scan state after _USER01.
enum Entry { kLocalNames, kStartFile, kBaseDir, kCurDir, kExterns, kVisited, kEntries };
// Report flags: the label in the low byte, then where the line goes.
constexpr int kBroken = 1, kExtern = 2, kFail = 3, kBrokenResource = 4;
// These bits sit above the label byte, so kBroken | kToConsole is 513: label 1 shown on the
// console.
constexpr int kToLog = 256, kToConsole = 512, kToHtml = 1024;
// Pages are read in blocks of a counted string's length.
constexpr std::size_t kPageBlock = 65535;
// Trace bits for report: a line with level 48 is shown when _TRACE has bit 16 or 32, so turning on
// verbose (32) also shows the curdir lines.
constexpr int kLevelPage = 32, kLevelCurDir = 48;

// "a/b/c.html" gives "a/b"; both a name without a slash and "/x" give "".
std::string folderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == path.npos ? std::string() : std::string(path.substr(0, slash));
}

// Only the last name's last dot counts: "a.tar.gz" gives "gz", "dir.v/file" gives "".
std::string_view extensionOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == path.npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == name.npos ? std::string_view() : name.substr(dot + 1);
}

// A name holding ':' is never a page; the extensions are compared case sensitively.
bool isPage(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (path.substr(slash == path.npos ? 0 : slash + 1).find(':') != path.npos) return false;
  std::string_view ext = extensionOf(path);
  return ext == "html" || ext == "var" || ext == "htm";
}

// Only regular files count, so a link to a folder is reported as broken.
bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(_rtPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty pieces are dropped: "a,,b," gives {"a", "b"}.
std::vector<std::string> splitAny(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ',' || c == '\0') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Strips one pair of matching outer quotes; a lone quote stays.
std::string unquote(std::string s) {
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// One scanner run: the scan state in the user string table, the files, and
// the walk. Restores _USER01, _TRACE and the log file when it ends.
class Scanner {
 public:
  // savedLog_ is read in the initialiser list, before _logStart replaces the log name; the
  // destructor puts it back.
  Scanner(Ui& ui, Str exclusions, bool resources)
      : ui_(ui),
        resources_(resources),
        savedUser01_(_sysInt(sys::kUser01)),
        savedTrace_(_sysInt(sys::kTrace)),
        savedLog_(_tabGet(tab::kErr, tab::kLogName).str()) {
    // The exclusions given come on top of the default ones.
    exclusions_ = splitAny(kDefaultExclusions);
    for (std::string& e : splitAny(exclusions.view())) exclusions_.push_back(std::move(e));
    _logStart(Str::of(kScanLogFile));
    // The entries are appended at the table's current end, and the destructor truncates back to
    // this count.
    base_ = _tabCount(kUserTable);
    _sysIntSet(sys::kUser01, static_cast<int>(base_));
    for (int k = 0; k < kEntries; ++k) (void)_tabPush(kUserTable, Str());
    loadLocalNames();
    cwd_ = _rtFolder();
  }
  ~Scanner() {
    if (html_) std::fclose(html_);
    (void)_tabTruncate(kUserTable, base_);
    _sysIntSet(sys::kUser01, savedUser01_);
    _sysIntSet(sys::kTrace, savedTrace_);
    (void)_tabSet(tab::kErr, tab::kLogName, Str::of(savedLog_));
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  std::string storedStart() const { return entry(kStartFile); }

  // The start file becomes the scan's, and the one proposed next time. Its
  // folder is taken from the working folder when the start is relative.
  void storeStart(const std::string& start) {
    // An empty start gives an empty folder; otherwise the folder is absolute.
    const std::string folder =
        start.empty() ? "" : folderOf(pathtext::absolute(pathtext::slashes(start)));
    setCurDir(folder);
    setEntry(kStartFile, start);
    setEntry(kBaseDir, folder);
    // Written so that startFromCfg proposes this start next time.
    std::ofstream(_rtFsPath(kScanCfgFile), std::ios::binary | std::ios::trunc) << start;
  }

  // One scan of the stored start file; the summary line is written.
  [[nodiscard]] Code scan(ScanCounts* counts) {
    // Each scan starts a new HTML log and empty visited and extern sets, so repeating a scan in
    // _scanRun reports everything again.
    std::remove(kHtmlLogFile);
    if (html_) std::fclose(html_);
    html_ = nullptr;
    visited_.clear();
    externs_.clear();
    counts_ = {};
    cancelled_ = false;
    char real[PATH_MAX];
    // When the base folder cannot be resolved its text is used as written; insideSite compares
    // against this.
    rootReal_ = ::realpath(_rtPath(entry(kBaseDir)).c_str(), real) ? real : entry(kBaseDir);
    (void)ui_.progressShow(Str::of(entry(kStartFile)));
    // Only the start's name is walked: it resolves against curDir_, which storeStart set to the
    // start's folder.
    Code c = walk(std::string(pathtext::nameOf(entry(kStartFile))));
    ui_.progressClose();
    if (html_) std::fclose(html_);
    html_ = nullptr;
    // The summary is written even after a cancel or an error.
    report(0, kToConsole,
           "Scanned Pages:" + std::to_string(counts_.pages) +
               ", Broken Links:" + std::to_string(counts_.broken) +
               ", Externs:" + std::to_string(counts_.externs) +
               ", Broken Resources:" + std::to_string(counts_.resources) +
               ", Fails:" + std::to_string(counts_.failed));
    if (counts) *counts = counts_;
    return c;
  }

  void offerExterns() {
    if (counts_.externs == 0) return;
    // Browser number 2 gets a file URL of the HTML log under the working folder.
    if (ui_.messageBox("View Extern Links?"_s, Str(), box::kYesNo, true) != UiButton::kYes) return;
    (void)_runExternal(2, {"file://" + cwd_ + "/" + kHtmlLogFile});
  }

  void report(int level, int flags, const std::string& text) {
    // A level of 0 is always reported; otherwise _TRACE must share a bit with level, with bit 0 of
    // _TRACE ignored.
    if (level != 0 && !(_sysInt(sys::kTrace) & ~1 & level)) return;
    static const char* const kLabels[] = {"", "Broken Link: ", "Extern Link: ", "Fail: ",
                                          "Broken Resource: "};
    int label = flags & 0xFF;
    // Counting here makes every kFail report one failure in the summary.
    if (label == kFail) ++counts_.failed;
    std::string line = (label >= 1 && label <= 4 ? kLabels[label] : "") + text;
    if (flags & kToLog) (void)_logLine(Str::of(line));
    if (flags & kToConsole) ui_.consoleWrite(Str::of(line + "\n"), 0, kConsoleAppend);
    if (flags & kToHtml) {
      // The log is opened on the first extern line and appended to; scan removed the old one
      // beforehand.
      if (!html_) html_ = std::fopen(_rtPath(kHtmlLogFile).c_str(), "ab");
      if (html_) std::fprintf(html_, "%s<br>\r\n", line.c_str());
    }
  }

 private:
  std::string entry(int k) const { return _tabGet(kUserTable, base_ + k).str(); }
  void setEntry(int k, const std::string& text) {
    (void)_tabSet(kUserTable, base_ + k, Str::of(text));
  }
  void setCurDir(const std::string& dir) {
    // An unchanged folder writes nothing, so the curdir line appears only on a change.
    if (dir == curDir_) return;
    curDir_ = dir;
    setEntry(kCurDir, dir);
    report(kLevelCurDir, kToConsole, "---------- Curdir:" + dir);
  }

  // Each line "prefix<TAB>replacement" maps link prefixes; all non-empty lines, tab or not, are
  // joined by commas into the kLocalNames entry, which is left empty when the joined text exceeds
  // a counted string's 65535 bytes.
  void loadLocalNames() {
    std::ifstream in(_rtFsPath(kLocalNamesFile), std::ios::binary);
    std::string line, joined;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (!joined.empty()) joined += ',';
      joined += line;
      std::size_t tab = line.find('\t');
      if (tab != line.npos) localNames_.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    if (joined.size() <= 65535) setEntry(kLocalNames, joined);
  }

  std::string localName(const std::string& url) const {
    for (const auto& [prefix, replacement] : localNames_) {
      if (!replacement.empty() && url.starts_with(prefix))
        return replacement + url.substr(prefix.size());
    }
    return url;
  }

  bool excluded(std::string_view link) const {
    for (const std::string& e : exclusions_) {
      // A substring match: the default "#" drops every link that holds a fragment.
      if (link.find(e) != link.npos) return true;
    }
    return false;
  }

  struct PageLink {
    LinkKind kind;
    std::string url;
  };

  // A page whose links are being walked.
  struct Frame {
    std::string link, savedCurDir;
    std::vector<PageLink> links;
    std::size_t next = 0;
  };

  // The walk, depth first in the order the links are written. The pages
  // being walked are kept in a list rather than on the call stack, so a
  // long chain of pages is no danger to the program.
  [[nodiscard]] Code walk(const std::string& startLink) {
    // Each frame is a page whose links are still being taken; an exhausted frame restores the
    // folder it was entered from and is popped. The loop ends on an error, a cancel or an empty
    // list.
    std::vector<Frame> frames;
    Code c = scanLink("", {LinkKind::kLink, startLink}, &frames);
    while (!c && !cancelled_ && !frames.empty()) {
      Frame& f = frames.back();
      if (f.next == f.links.size()) {
        setCurDir(f.savedCurDir);
        frames.pop_back();
        continue;
      }
      // Copied first: scanLink may push a frame, and the reallocation would leave f dangling.
      std::string calling = f.link;
      PageLink next = f.links[f.next++];
      c = scanLink(calling, next, &frames);
    }
    // After an early stop, the folder from before the start page is put back.
    if (!frames.empty()) setCurDir(frames.front().savedCurDir);
    return c;
  }

  // Whether path really lies in the start page's folder: a file reached
  // through a symbolic link or ".." out of it is not the site's.
  bool insideSite(const std::string& path) const {
    char real[PATH_MAX];
    // A missing file passes here; fileExists has already reported it.
    if (!::realpath(_rtPath(path).c_str(), real)) return true;  // missing: reported as broken
    std::string_view r(real);
    // The '/' after the prefix keeps "/site2" from counting as inside "/site".
    return rootReal_ == "/" || r == rootReal_ ||
           (r.starts_with(rootReal_) && r[rootReal_.size()] == '/');
  }

  // Scan link: one step of the walk; a page with links is pushed on frames.
  [[nodiscard]] Code scanLink(const std::string& calling, const PageLink& link,
                              std::vector<Frame>* frames) {
    const std::string& url = link.url;
    const bool resource = link.kind == LinkKind::kResource;
    std::string path = _scanResolve(url, entry(kBaseDir), curDir_);
    // A colon from index 2 on marks a scheme ("http:" has it at 4); a drive letter's colon at
    // index 1 does not.
    const bool external = url.find(':', 2) != url.npos;
    if (external) {
      // A file the page loads from elsewhere is not the site's to check.
      if (resource) return kOk;
      // Reported once per calling page, so not through the visited list.
      if (url.starts_with("mailto")) return kOk;
      // Keyed by calling page and link: a link from two pages is reported twice, from one page
      // once.
      if (!externs_.insert(calling + '\t' + url).second) return kOk;
      ++counts_.externs;
      report(0, kExtern | kToHtml,
             "<a href=\"" + url + "\">" + url + "</a> called from " + calling);
      return kOk;
    }
    // Broken targets are remembered too, so each is reported only from the first page that calls
    // it.
    if (!visited_.insert(path).second) return kOk;
    if (!fileExists(path)) {
      ++(resource ? counts_.resources : counts_.broken);
      report(0, (resource ? kBrokenResource : kBroken) | kToConsole,
             url + " called from " + calling + " (basedir:" + entry(kBaseDir) +
                 ", curdir:" + curDir_);
      return kOk;
    }
    if (!insideSite(path)) {
      report(0, kFail | kToLog | kToConsole,
             url + " called from " + calling + " leaves the site folder " + rootReal_);
      return kOk;
    }
    // Non-pages such as images are only checked for existence.
    if (!isPage(path)) return kOk;
    ++counts_.pages;
    report(kLevelPage, kToConsole, url);
    // A cancel does not stop this page; walk stops before taking the next link.
    if (ui_.progressShow(Str::of(url)) == kErrCanceled) cancelled_ = true;
    Frame f;
    // A .var file is a type map; its URI lines name the pages.
    Code c = extensionOf(path) == "var" ? typeMapLinks(path, &f.links)
                                        : pageLinks(path, url, &f.links);
    if (c) {
      StackScope sc;
      report(0, kFail | kToLog | kToConsole,
             _errorShortText(c).str() + ": " + _errorDetailText().str());
      // A page that cannot be read is a failure, but the walk goes on.
      return kOk;
    }
    if (f.links.empty()) return kOk;
    f.link = url;
    f.savedCurDir = curDir_;
    // A link with a drive colon leaves the current folder as it is.
    if (url.find(':') == url.npos) setCurDir(folderOf(path));
    frames->push_back(std::move(f));
    return kOk;
  }

  // The links of a page: the double-quoted values of its href attributes,
  // and of its src and <link href> ones when resources are checked.
  [[nodiscard]] Code pageLinks(const std::string& path, const std::string& link,
                               std::vector<PageLink>* out) {
    std::unordered_set<std::string> seen;
    PageLinkFinder finder(
        [&](LinkKind kind, std::string_view value) {
          if (kind == LinkKind::kResource && !resources_) return;
          std::string v(value);
          // The kind is part of the key, so one URL as both link and resource is kept twice;
          // exclusions test the value before localName maps it.
          if (excluded(v) || !seen.insert(static_cast<char>(kind) + v).second) return;
          out->push_back({kind, localName(v)});
        },
        [&](std::string_view context) {
          // Problems the finder meets are failures, tagged with the page's link.
          report(0, kFail | kToLog | kToConsole, std::string(context) + " (" + link + ")");
        });
    // Pieces of at most 65535 bytes; the last flag lets the finder finish an open tag.
    return _readPieces(path, kPageBlock, [&](std::string_view piece, bool last) {
      finder.feed(piece, last);
    });
  }

  // The pages a type map names in its URI lines.
  [[nodiscard]] Code typeMapLinks(const std::string& path, std::vector<PageLink>* out) {
    std::string text;
    auto append = [&text](std::string_view piece, bool) { text += piece; };
    if (Code c = _readPieces(path, kPageBlock, append)) return c;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::string packed;
      for (char ch : line) {
        // Removing every space and tab lets "URI: a.html" match, but also joins words inside a
        // URI.
        if (ch != ' ' && ch != '\t' && ch != '\r') packed.push_back(ch);
      }
      if (packed.size() < 4 || (packed.compare(0, 4, "URI:") != 0 && packed.compare(0, 4, "URI=") != 0))
        continue;
      std::string uri = packed.substr(4);
      if (!uri.empty() && isPage(uri)) out->push_back({LinkKind::kLink, uri});
    }
    return kOk;
  }

  Ui& ui_;
  bool resources_;
  int savedUser01_, savedTrace_;
  std::string savedLog_, cwd_, curDir_, rootReal_;
  std::size_t base_ = 0;
  std::vector<std::string> exclusions_;
  std::vector<std::pair<std::string, std::string>> localNames_;
  std::unordered_set<std::string> visited_, externs_;
  ScanCounts counts_;
  bool cancelled_ = false;
  std::FILE* html_ = nullptr;
};

// Only the first line counts; a missing file gives "".
std::string startFromCfg() {
  std::ifstream in(_rtFsPath(kScanCfgFile), std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string _scanLinkFile(std::string_view link) {
  // An attribute value is HTML text: "&amp;" stands for "&".
  std::string text;
  for (std::size_t i = 0; i < link.size(); ++i) {
    // Entities are decoded before the cut at '?' and '#', so "&#39;" does not end the file name;
    // each is decoded once, so "&amp;amp;" gives "&amp;".
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    bool named = false;
    for (const auto& [entity, c] : kEntities)
      if (link.substr(i, entity.size()) == entity) {
        text += c;
        i += entity.size() - 1;
        named = true;
        break;
      }
    if (!named) text += link[i];
  }
  // The query and the fragment are no part of the file.
  text = text.substr(0, text.find_first_of("?#"));
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string file;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a%20b.html?x" gives "a b.html"; a '%' without two hex digits after it stays.
    const int hi = text[i] == '%' && i + 2 < text.size() ? hex(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hex(text[i + 2]) : -1;
    const char c = static_cast<char>(hi * 16 + lo);
    // An encoded separator would name another folder than the one written.
    if (lo >= 0 && c != '/' && c != '\\' && c != '\0') {
      file += c;
      i += 2;
    } else {
      file += text[i];
    }
  }
  return file;
}

// Backslashes become slashes, a link starting with '/' joins the base folder and any other the
// current one. "." and empty parts vanish and ".." removes the part before it: current "/site/a"
// with "../b/./c.html" gives "/site/b/c.html". Extra ".." are dropped in an absolute path and kept
// at the front of a relative one.
std::string _scanResolve(std::string_view link, std::string_view base, std::string_view current) {
  std::string l = _scanLinkFile(link);
  for (char& c : l) {
    if (c == '\\') c = '/';
  }
  if (l.size() >= 2 && l[1] == ':') return l;  // a drive: taken as written
  std::string joined;
  if (!l.empty() && l[0] == '/')
    joined = std::string(base) + l;
  else
    joined = std::string(current) + "/" + l;
  // Fold "." and ".." so that one file has one path in the visited list.
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  const bool absolute = !joined.empty() && joined[0] == '/';
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == rest.npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..")
      parts.pop_back();
    else if (part != ".." || !absolute)
      parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// With no start given, the stored one is used; neither gives kErrBadInput.
Code _scanOnce(Ui& ui, Str start, Str exclusions, bool verbose, ScanCounts* counts,
               bool resources) noexcept {
  std::string file = start.empty() ? startFromCfg() : start.str();
  if (file.empty()) {
    return _errorDetail(kErrBadInput,
                        Str::of(std::string("no start file given, and ") + kScanCfgFile +
                                " names none"));
  }
  // Nothing to report links from: a mistyped start is the caller's error.
  if (!fileExists(pathtext::slashes(file))) return _errorDetail(kErrFileNotFound, Str::of(file));
  Scanner scanner(ui, exclusions, resources);
  // Set after the Scanner saved _TRACE, so its destructor removes the verbose bit again.
  if (verbose) _sysIntSet(sys::kTrace, _sysInt(sys::kTrace) | kLevelPage);
  scanner.storeStart(file);
  return scanner.scan(counts);
}

Code _scanRun(Ui& ui, Str start, Str exclusions) noexcept {
  std::string proposed = start.empty() ? startFromCfg() : start.str();
  Code c = kOk;
  bool keep = false;
  {
    Scanner scanner(ui, exclusions, true);
    // Stored first so that the form's start field proposes it.
    scanner.storeStart(proposed);
    ui.consoleOpen(0);
    for (;;) {
      StackScope sc;
      scanner.report(0, kToConsole, "Waiting for user.....");
      Str values;
      std::string file;
      if (_inputDialogWith(ui, _msgText(kMsgTitle), Str::of(kStartForm), 0, 0, &values) == kOk) {
        std::string answers = values.str();
        file = unquote(_listField(values, ',', 1).str());
        // Verbose sets or clears the page bit for each scan; the Scanner restores the original
        // _TRACE at the end.
        int trace = _sysInt(sys::kTrace) & ~kLevelPage;
        if (unquote(_listField(values, ',', 2).str()) == "1") trace |= kLevelPage;
        _sysIntSet(sys::kTrace, trace);
        keep = unquote(_listField(values, ',', 3).str()) == "1";
      } else {
        keep = false;
      }
      // An empty answer from a cancelled form is stored too, clearing the remembered start.
      scanner.storeStart(file);
      if (file.empty()) {
        scanner.report(0, kToConsole, _msgText(kMsgCancelled).str());
        break;
      }
      // A cancel during a scan is no error, so the form is shown again; only an error ends the
      // loop.
      if ((c = scanner.scan(nullptr))) break;
      scanner.offerExterns();
    }
  }
  // Shown after the Scanner's block ends, so the log name and the table are already restored.
  if (c) _errorShow(c);
  if (!keep) ui.consoleClose();
  return c;
}

}  // namespace wl
