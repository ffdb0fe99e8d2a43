#include "publish/scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "publish/runner.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/form.h"
#include "services/log.h"
#include "services/messages.h"

namespace wl {
namespace {

constexpr int kUserTable = 15;
constexpr std::uint16_t kMsgCancelled = 6, kMsgTitle = 49;
constexpr const char* kDefaultExclusions = "/cgi-bin/,/authusers/,#";
constexpr const char* kStartForm =
    "'Start file:':'A120'::_$(.usrstr;_USER01+1),'Verbose:':'L1','Keep Console opened:':'L1' "
    "/FLDBUTTONS$='FILE'";
// Entries of the scan state after _USER01.
enum Entry { kLocalNames, kStartFile, kBaseDir, kCurDir, kExterns, kVisited, kEntries };
// Report flags: the label in the low byte, then where the line goes.
constexpr int kBroken = 1, kExtern = 2, kFail = 3, kToLog = 256, kToConsole = 512, kToHtml = 1024;
constexpr int kLevelPage = 32, kLevelCurDir = 48;

std::string folderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == path.npos ? std::string() : std::string(path.substr(0, slash));
}

std::string_view extensionOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == path.npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  return dot == name.npos ? std::string_view() : name.substr(dot + 1);
}

bool isPage(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (path.substr(slash == path.npos ? 0 : slash + 1).find(':') != path.npos) return false;
  std::string_view ext = extensionOf(path);
  return ext == "html" || ext == "var" || ext == "htm";
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

std::string unquote(std::string s) {
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// One scanner run: the scan state in the user string table, the files, and
// the walk. Restores _USER01, _TRACE and the log file when it ends.
class Scanner {
 public:
  Scanner(Ui& ui, Str exclusions)
      : ui_(ui),
        savedUser01_(_sysInt(sys::kUser01)),
        savedTrace_(_sysInt(sys::kTrace)),
        savedLog_(_tabGet(tab::kErr, tab::kLogName).str()) {
    exclusions_ = splitAny(exclusions.empty() ? std::string_view(kDefaultExclusions)
                                              : exclusions.view());
    _logStart(Str::of(kScanLogFile));
    base_ = _tabCount(kUserTable);
    _sysIntSet(sys::kUser01, static_cast<int>(base_));
    for (int k = 0; k < kEntries; ++k) (void)_tabPush(kUserTable, Str());
    loadLocalNames();
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) cwd_ = cwd;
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

  // The start file becomes the scan's, and the one proposed next time.
  void storeStart(const std::string& start) {
    setCurDir(folderOf(start));
    setEntry(kStartFile, start);
    setEntry(kBaseDir, folderOf(start));
    std::ofstream(kScanCfgFile, std::ios::binary | std::ios::trunc) << start;
  }

  // One scan of the stored start file; the summary line is written.
  Code scan(ScanCounts* counts) {
    std::remove(kHtmlLogFile);
    if (html_) std::fclose(html_);
    html_ = nullptr;
    visited_.clear();
    externs_.clear();
    counts_ = {};
    cancelled_ = false;
    (void)ui_.progressShow(Str::of(entry(kStartFile)));
    std::string start = entry(kStartFile);
    std::size_t slash = start.rfind('/');
    Code c = walk(slash == start.npos ? start : start.substr(slash + 1));
    ui_.progressClose();
    if (html_) std::fclose(html_);
    html_ = nullptr;
    report(0, kToConsole,
           "Scanned Pages:" + std::to_string(counts_.pages) +
               ", Broken Links:" + std::to_string(counts_.broken) +
               ", Externs:" + std::to_string(counts_.externs));
    if (counts) *counts = counts_;
    return c;
  }

  void offerExterns() {
    if (counts_.externs == 0) return;
    if (ui_.messageBox("View Extern Links?"_s, Str(), box::kYesNo, true) != UiButton::kYes) return;
    (void)_runExternal(2, {"file://" + cwd_ + "/" + kHtmlLogFile});
  }

  void report(int level, int flags, const std::string& text) {
    if (level != 0 && !(_sysInt(sys::kTrace) & ~1 & level)) return;
    static const char* const kLabels[] = {"", "Broken Link: ", "Extern Link: ", "Fail: "};
    int label = flags & 0xFF;
    std::string line = (label >= 1 && label <= 3 ? kLabels[label] : "") + text;
    if (flags & kToLog) (void)_logLine(Str::of(line));
    if (flags & kToConsole) ui_.consoleWrite(Str::of(line + "\n"), 0, kConsoleAppend);
    if (flags & kToHtml) {
      if (!html_) html_ = std::fopen(kHtmlLogFile, "ab");
      if (html_) std::fprintf(html_, "%s<br>\r\n", line.c_str());
    }
  }

 private:
  std::string entry(int k) const { return _tabGet(kUserTable, base_ + k).str(); }
  void setEntry(int k, const std::string& text) {
    (void)_tabSet(kUserTable, base_ + k, Str::of(text));
  }
  void setCurDir(const std::string& dir) {
    if (dir == curDir_) return;
    curDir_ = dir;
    setEntry(kCurDir, dir);
    report(kLevelCurDir, kToConsole, "---------- Curdir:" + dir);
  }

  void loadLocalNames() {
    std::ifstream in(kLocalNamesFile, std::ios::binary);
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
      if (link.find(e) != link.npos) return true;
    }
    return false;
  }

  // A page whose links are being walked.
  struct Frame {
    std::string link, savedCurDir;
    std::vector<std::string> links;
    std::size_t next = 0;
  };

  // The walk, depth first in the order the links are written. The pages
  // being walked are kept in a list rather than on the call stack, so a
  // long chain of pages is no danger to the program.
  Code walk(const std::string& startLink) {
    std::vector<Frame> frames;
    Code c = scanLink("", startLink, &frames);
    while (!c && !cancelled_ && !frames.empty()) {
      Frame& f = frames.back();
      if (f.next == f.links.size()) {
        setCurDir(f.savedCurDir);
        frames.pop_back();
        continue;
      }
      std::string calling = f.link, next = f.links[f.next++];
      c = scanLink(calling, next, &frames);
    }
    if (!frames.empty()) setCurDir(frames.front().savedCurDir);
    return c;
  }

  // Scan link: one step of the walk; a page with links is pushed on frames.
  Code scanLink(const std::string& calling, const std::string& link, std::vector<Frame>* frames) {
    std::string path = _scanResolve(link, entry(kBaseDir), curDir_);
    const bool external = link.find(':', 2) != link.npos;
    if (external) {
      // Reported once per calling page, so not through the visited list.
      if (link.starts_with("mailto")) return kOk;
      if (!externs_.insert(calling + '\t' + link).second) return kOk;
      ++counts_.externs;
      report(0, kExtern | kToHtml,
             "<a href=\"" + link + "\">" + link + "</a> called from " + calling);
      return kOk;
    }
    if (!visited_.insert(path).second) return kOk;
    if (!fileExists(path)) {
      ++counts_.broken;
      report(0, kBroken | kToConsole,
             link + " called from " + calling + " (basedir:" + entry(kBaseDir) +
                 ", curdir:" + curDir_);
      return kOk;
    }
    if (!isPage(path)) return kOk;
    ++counts_.pages;
    report(kLevelPage, kToConsole, link);
    if (ui_.progressShow(Str::of(link)) == kErrCanceled) cancelled_ = true;
    Frame f;
    Code c = extensionOf(path) == "var" ? typeMapLinks(path, &f.links) : pageLinks(path, link, &f.links);
    if (c) {
      report(0, kFail | kToLog | kToConsole, _errorShortText(c).str());
      return kOk;
    }
    if (f.links.empty()) return kOk;
    f.link = link;
    f.savedCurDir = curDir_;
    if (link.find(':') == link.npos) setCurDir(folderOf(path));
    frames->push_back(std::move(f));
    return kOk;
  }

  // The links of a page: the double-quoted value after each " href".
  Code pageLinks(const std::string& path, const std::string& link, std::vector<std::string>* out) {
    ChunkReader reader;
    if (Code c = reader.open(Str::of(path), 65535)) return c;
    std::unordered_set<std::string> seen;
    for (;;) {
      Str chunk;
      Code c = reader.next(&chunk);
      if (c == kErrOutOfData) break;
      if (c >= kErrCanceled) return c;
      std::string_view text = chunk.view();
      for (std::size_t at = text.find(" href"); at != text.npos; at = text.find(" href", at + 5)) {
        std::size_t v = at + 5;
        while (v < text.size() && (text[v] == ' ' || text[v] == '=')) ++v;
        std::size_t end = v < text.size() && text[v] == '"' ? text.find('"', v + 1) : text.npos;
        if (end == text.npos || end == v + 1) {
          std::size_t from = at >= 6 ? at - 6 : 0;
          report(0, kFail | kToLog | kToConsole,
                 std::string(text.substr(from, 64)) + " (" + link + ")");
          continue;
        }
        std::string value(text.substr(v + 1, end - v - 1));
        if (excluded(value) || !seen.insert(value).second) continue;
        out->push_back(localName(value));
      }
      if (c == 1) break;
    }
    return kOk;
  }

  // The pages a type map names in its URI lines.
  Code typeMapLinks(const std::string& path, std::vector<std::string>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return _errorDetail(kErrFileNotFound, Str::of(path));
    std::string line;
    while (std::getline(in, line)) {
      std::string packed;
      for (char ch : line) {
        if (ch != ' ' && ch != '\t' && ch != '\r') packed.push_back(ch);
      }
      if (packed.size() < 4 || (packed.compare(0, 4, "URI:") != 0 && packed.compare(0, 4, "URI=") != 0))
        continue;
      std::string uri = packed.substr(4);
      if (!uri.empty() && isPage(uri)) out->push_back(uri);
    }
    return kOk;
  }

  Ui& ui_;
  int savedUser01_, savedTrace_;
  std::string savedLog_, cwd_, curDir_;
  std::size_t base_ = 0;
  std::vector<std::string> exclusions_;
  std::vector<std::pair<std::string, std::string>> localNames_;
  std::unordered_set<std::string> visited_, externs_;
  ScanCounts counts_;
  bool cancelled_ = false;
  std::FILE* html_ = nullptr;
};

std::string startFromCfg() {
  std::ifstream in(kScanCfgFile, std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string _scanResolve(std::string_view link, std::string_view base, std::string_view current) {
  std::string l(link);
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

Code _scanOnce(Ui& ui, Str start, Str exclusions, bool verbose, ScanCounts* counts) noexcept {
  Scanner scanner(ui, exclusions);
  if (verbose) _sysIntSet(sys::kTrace, _sysInt(sys::kTrace) | kLevelPage);
  std::string file = start.empty() ? startFromCfg() : start.str();
  if (file.empty()) return _errorDetail(kErrBadInput, "No start file"_s);
  scanner.storeStart(file);
  return scanner.scan(counts);
}

Code _scanRun(Ui& ui, Str start, Str exclusions) noexcept {
  std::string proposed = start.empty() ? startFromCfg() : start.str();
  Code c = kOk;
  bool keep = false;
  {
    Scanner scanner(ui, exclusions);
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
        int trace = _sysInt(sys::kTrace) & ~kLevelPage;
        if (unquote(_listField(values, ',', 2).str()) == "1") trace |= kLevelPage;
        _sysIntSet(sys::kTrace, trace);
        keep = unquote(_listField(values, ',', 3).str()) == "1";
      } else {
        keep = false;
      }
      scanner.storeStart(file);
      if (file.empty()) {
        scanner.report(0, kToConsole, _msgText(kMsgCancelled).str());
        break;
      }
      if ((c = scanner.scan(nullptr))) break;
      scanner.offerExterns();
    }
  }
  if (c) _errorShow(c);
  if (!keep) ui.consoleClose();
  return c;
}

}  // namespace wl
