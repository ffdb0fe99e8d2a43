// Twinfold's Go to list (historic.txt), its RPC settings and its start on
// a site's resource folders.
#include <cstdio>
#include <string>

#include "runtime/file_replace.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/cmdline.h"
#include "services/errors.h"
#include "services/folders.h"
#include "services/form.h"
#include "services/messages.h"
#include "services/paths.h"
#include "twinfold/twinfold.h"

namespace wl {

using namespace pathtext;

namespace {

// The RPC settings form: four fields separated by commas, each given as a quoted label, a quoted
// type code and a variable name written twice; rpcConfig passes it to _inputDialogSave.
constexpr const char* kRpcForm =
    "'Use RPC explorer':'L1':USE_RPC:USE_RPC,'Start Folder:':'A60':HOME$:HOME$,"
    "'IP scan range:':'A35':IP_RANGE$:IP_RANGE$,'Alias Names:':'A50':NAME_ALIAS$:NAME_ALIAS$";

// historic.txt and config.txt are both looked up in the application's default folder, not in
// either compared folder.
std::string defaultFile(std::string_view name) {
  return join(_tabGet(tab::kApp, tab::kDefaultDir).view(), name);
}

// Unquotes 'text' when the quotes enclose it.
std::string unquote(std::string s) {
  // Only a pair of enclosing single quotes is stripped: "'a,b'" becomes "a,b", while "'a,b" and a
  // lone "'" stay as they are.
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

std::array<std::string, 2> _twinPairFolders(const std::string& pair) {
  std::string s = unquote(pair);
  // The split is at the first comma, so a left folder cannot contain a comma but a right one can;
  // "'/x,/y'" gives {"/x", "/y"}, and text without a comma becomes the left folder with an empty
  // right one.
  std::size_t comma = s.find(',');
  if (comma == std::string::npos) return {s, std::string()};
  return {s.substr(0, comma), s.substr(comma + 1)};
}

Code Twinfold::rpcConfig() {
  StackScope sc;
  std::string file = defaultFile("config.txt");
  // The form's variables are saved to config.txt; the RPC test finds USE_RPC=1 and HOME$='...'
  // there after the dialog is answered.
  return _inputDialogSave("RPC Configuration"_s, _strMake(kRpcForm), Str::of(file), 0);
}

Code Twinfold::loadPairs() {
  pairs_.clear();
  std::string file = defaultFile("historic.txt");
  // A missing historic.txt is no error and just leaves the Go to list empty.
  std::FILE* f = std::fopen(_rtPath(file).c_str(), "rb");
  if (!f) return kOk;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The file is read in binary, so a trailing CR is removed here; this lets both LF and CRLF
    // files load the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are dropped, so Go to entry k is always the k-th non-empty line.
    if (!line.empty()) pairs_.push_back(line);
    start = end + 1;
  }
  return kOk;
}

Code Twinfold::savePairs() {
  std::string text;
  for (const std::string& p : pairs_) {
    // Entries are joined by CRLF with no line break after the last one; loadPairs reads this form
    // back unchanged.
    if (!text.empty()) text += "\r\n";
    text += p;
  }
  std::string file = defaultFile("historic.txt");
  return _fileReplace(file, text);
}

std::vector<std::string> Twinfold::gotoMenu() const {
  std::vector<std::string> menu;
  for (const std::string& p : pairs_) {
    auto [left, right] = _twinPairFolders(p);
    // Menu item k shows pairs_[k-1]; an entry without a comma shows an empty right side.
    menu.push_back(left + "   <-->   " + right);
  }
  return menu;
}

Code Twinfold::gotoEntry(int k) {
  if (k < 1 || static_cast<std::size_t>(k) > pairs_.size()) return kErrBadInput;
  // The entry is recorded in kUser01 before the comparison, so editPairs acts on it even if
  // compareFolders fails.
  _sysIntSet(sys::kUser01, k);
  auto [left, right] = _twinPairFolders(pairs_[static_cast<std::size_t>(k - 1)]);
  return compareFolders(left, right);
}

Code Twinfold::editPairs(int id) {
  int k = _sysInt(sys::kUser01);
  std::size_t n = pairs_.size();
  if (id == twcmd::kInsertCurrent) {
    if (folders_[0].empty() || folders_[1].empty()) return kOk;
    // The pair is built in the quoted form historic.txt uses, so the erase removes an exact
    // duplicate wherever it sits before the pair is put first.
    std::string pair = "'" + folders_[0] + "," + folders_[1] + "'";
    std::erase(pairs_, pair);
    pairs_.insert(pairs_.begin(), pair);
    k = 1;
  } else if (k < 1 || static_cast<std::size_t>(k) > n) {
    message("Please, choose a Goto entry or Insert Current", "Goto Menu");
    return kOk;
  } else if (id == twcmd::kMoveDown) {
    // Move Down on the last entry (and Move Up on the first) returns without saving or reopening
    // anything.
    if (static_cast<std::size_t>(k) == n) return kOk;
    std::swap(pairs_[static_cast<std::size_t>(k - 1)], pairs_[static_cast<std::size_t>(k)]);
    ++k;
  } else if (id == twcmd::kMoveUp) {
    if (k == 1) return kOk;
    std::swap(pairs_[static_cast<std::size_t>(k - 1)], pairs_[static_cast<std::size_t>(k - 2)]);
    --k;
  } else {
    pairs_.erase(pairs_.begin() + (k - 1));
    // k now points to the entry that took the deleted one's place, or to the new last entry; for
    // example, deleting 2 of 2 leaves 1, and an emptied list leaves 0, so nothing is opened below.
    k = std::min(k, static_cast<int>(pairs_.size()));
  }
  _sysIntSet(sys::kUser01, k);
  // Every change is written to historic.txt, and then entry k is compared again.
  if (Code c = savePairs(); c) return c;
  return k >= 1 ? gotoEntry(k) : kOk;
}

Code _twinfoldResource(std::string_view kind, std::string_view framePage,
                       const std::function<Code(Twinfold&)>& run) {
  // For /X/frames/main.html and kind "js", frames is /X/frames and left is /X/js; right is
  // resolved two levels above the working folder.
  std::string frames = folderOf(absolute(framePage));
  std::string left = join(folderOf(frames), kind);
  std::string right = resolve(cwd(), "../../res/" + std::string(kind));
  StackScope sc;
  // kErrUndef from _pathCreate counts as success, like kOk; any other code is returned, and it is
  // shown only when it is 122 or more and is not a cancel.
  if (Code c = _pathCreate(Str::of(right)); c != kOk && c != kErrUndef) {
    if (c >= 122 && c != kErrCanceled) _errorShow(c);
    return c;
  }
  std::string old = _tabGet(tab::kApp, tab::kCmdLine).str();
  // Only the first word of the command line is kept, so other options are dropped while DPATH is
  // in force for start().
  std::string first = old.substr(0, old.find(' '));
  _cmdSetLine(Str::of(first + " /DPATH:'" + left + "," + right + "'"));
  Twinfold dialog;
  Code rc = dialog.start();
  if (rc == kOk) rc = run(dialog);
  // The old command line is restored whether start or run succeeded or failed.
  _cmdSetLine(Str::of(old));
  return rc;
}

}  // namespace wl
