/*
 * Lets the user pick a site from a history file in the starting folder or browse for a folder,
 * then makes the site's config/Webloom folder current, offering to create a tree there, or a whole
 * starter site, when none is found. _historicLines reads the history lines, _historicLine splits
 * each into folder, name and shown text, _siteOpen checks, creates or enters the folder, and
 * _siteChoose drives the list. Browsing stores the folder in lastfolder.txt and appends it to the
 * history.
 */
#include "app/chooser.h"

#include <unistd.h>

#include <filesystem>

#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/choose.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/project.h"
#include "site/site.h"
#include "site/tree.h"

namespace wl {
namespace {

constexpr const char* kHistoric = "historic.txt";
constexpr const char* kLastFolder = "lastfolder.txt";

// Strips only blanks and tabs, at both ends.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b);
}

// An unreadable file gives "".
std::string readFile(const std::string& path) {
  Mark m = _stackMark();
  Str t = _fileLoad(Str::of(path));
  std::string s = t.ok() ? t.str() : std::string();
  _stackRelease(m);
  return s;
}

bool askYes(Ui& ui, const std::string& text) {
  return ui.messageBox(Str::of(text), Str(), box::kYesNo, true) == UiButton::kYes;
}

// Shows code as 131 with the folder as its detail.
void showOpenFailure(Ui& ui, const std::string& folder) {
  Mark m = _stackMark();
  (void)_errorDetail(kErrFileIo, Str::of(folder));
  Str text = _errorText(kErrFileIo);
  (void)ui.messageBox(text, Str(), box::kError, true);
  _errorDetailClear();
  _stackRelease(m);
}

}  // namespace

// "/s/a, A, Site A" gives folder "/s/a", name "A" and shown "Site A". "/s/a,A" gives "A" for both
// name and shown. With no comma, folder and shown are the whole line and name stays empty.
HistoricLine _historicLine(const std::string& line) {
  HistoricLine h;
  std::size_t first = line.find(',');
  h.folder = trim(line.substr(0, first));
  if (first != std::string::npos) {
    std::size_t second = line.find(',', first + 1);
    h.name = trim(line.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                     : second - first - 1));
  }
  std::size_t last = line.rfind(',');
  h.shown = trim(last == std::string::npos ? line : line.substr(last + 1));
  return h;
}

// Splits on line ends, drops a trailing carriage return and skips empty lines.
std::vector<std::string> _historicLines(const std::string& folder) {
  std::vector<std::string> lines;
  const std::string text = readFile(pathtext::join(folder, kHistoric));
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

Code _siteOpen(Ui& ui, const std::string& folder, const std::string& treeName) {
  // The tree is looked for in config/Webloom under the folder made absolute.
  const std::string config = pathtext::resolve(pathtext::absolute(folder), "config/Webloom");
  const std::string tree = pathtext::join(config, treeName);
  std::error_code ec;
  if (!std::filesystem::exists(_rtFsPath(tree), ec)) {
    if (!askYes(ui, "No Tree found. Create?")) return kErrCanceled;
    // A folder that is no site yet gets the whole starter site, so it builds
    // at once; one that has some of a site keeps it and gets the tree alone.
    Mark m = _stackMark();
    // A folder without config/Webloom gets the starter site. When that folder exists or the
    // starter site fails, the error detail is cleared, the folder is made with _pathCreate, and
    // the tree is written if the code is below kErrType and the tree is still missing.
    Code c =
        std::filesystem::exists(_rtFsPath(config), ec) ? kErrFileExists : createStarterSite(folder);
    if (c) {
      _errorDetailClear();
      c = _pathCreate(Str::of(config));
    }
    if (c < kErrType && !std::filesystem::exists(_rtFsPath(tree), ec))
      c = _fileSave(Str::of(tree), Str::of(kDefaultTree));
    _stackRelease(m);
    // After creating, the folder is not entered; the caller's second _siteOpen finds the tree and
    // enters it.
    return c;
  }
  return _rtEnterFolder(config) ? kOk : Code{0xFFFF};
}

// Entry 1 is Browse or Create and entry k from 2 up is history line k - 2: index 3 picks lines[1].
// Index 0 or less is a cancel.
Code _siteChoose(Ui& ui, int* selection, ChosenSite* out) {
  const std::string start = pathtext::cwd();
  const std::vector<std::string> lines = _historicLines(start);
  std::vector<std::string> entries{"Browse or Create"};
  for (const std::string& l : lines) entries.push_back(_historicLine(l).shown);
  Mark m = _stackMark();
  const std::string treeName = _treeFileName().str();
  _stackRelease(m);

  int index = 0;
  const int flags = lines.size() < 10 ? 9 : 11;
  (void)ui.chooseItem("Choose Site"_s, entries, flags, *selection, &index);
  *selection = index;
  if (index <= 0) return kErrCanceled;

  HistoricLine chosen;
  if (index == 1) {
    std::string initial = readFile(pathtext::join(start, kLastFolder));
    initial = _chooseFolderStart(Str::of(initial));
    std::string folder;
    if (ui.chooseFolder(Str::of(initial), "Choose Site Folder"_s, &folder) != kOk ||
        folder.empty())
      return kErrCanceled;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    m = _stackMark();
    (void)_lastFolderWrite(Str::of(pathtext::join(start, kLastFolder)), Str::of(folder));
    _stackRelease(m);
    const std::string name(pathtext::nameOf(folder));
    Code c = _siteOpen(ui, folder, treeName);
    // A refusal returns kErrCanceled and shows nothing; larger codes show a file error naming the
    // folder. Both return kErrQuiet.
    if (c) {
      // Asking the same question again after a refusal helps nobody.
      if (c > kErrCanceled) showOpenFailure(ui, folder);
      return kErrQuiet;
    }
    m = _stackMark();
    (void)_historicAppend(Str::of(pathtext::join(start, kHistoric)), Str::of(folder),
                          Str::of(name));
    _stackRelease(m);
    // A browsed folder uses its last path part as both name and shown text.
    chosen = {folder, name, name};
  } else {
    chosen = _historicLine(lines[static_cast<std::size_t>(index - 2)]);
  }
  // A folder shorter than two characters, such as an empty one from a history line, is rejected
  // without a message.
  if (chosen.folder.size() < 2) return kErrQuiet;
  // On the Browse path this second call enters the folder the first one may only have created.
  if (Code c = _siteOpen(ui, chosen.folder, treeName)) {
    if (c > kErrCanceled) showOpenFailure(ui, chosen.folder);
    return kErrQuiet;
  }
  out->folder = chosen.folder;
  out->name = chosen.name;
  return kOk;
}

}  // namespace wl
