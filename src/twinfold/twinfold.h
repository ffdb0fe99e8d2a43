// Twinfold: two folders side by side, file against file, with the commands
// of its menu. UI-free: a window shows lines() and forwards command ids to
// command(); every question goes through the UI seam.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "runtime/str.h"
#include "services/folders.h"

namespace wl {

// Command ids of dialog 104 and menu 130.
namespace twcmd {
inline constexpr int kAbout = 16, kBrowseLeft = 1005, kBrowseRight = 1006, kCompare = 1011,
                     kCopyRight = 1012, kCopyLeft = 1013, kDeleteLeft = 1014, kDeleteRight = 1015,
                     kGotoFirst = 31001, kExit = 32772, kInsertCurrent = 32773, kMoveDown = 32774,
                     kMoveUp = 32775, kDeleteEntry = 32776, kAllLeft = 32777, kAllRight = 32778,
                     kRestoreEquals = 32779, kFullSyncro = 32780, kExportEquals = 32781,
                     kExportNotEquals = 32782, kRpcConfig = 32783, kHelp = 32785,
                     kFullTreeCompare = 32786;
}

// How the two files of a name relate: 1-based positions in kTwinMarkers.
namespace relation {
inline constexpr int kEqual = 1, kLeftNewer = 2, kRightNewer = 3, kAdapted = 4, kOnlyLeft = 5,
                     kOnlyRight = 6;
}
inline constexpr const char* kTwinMarkers = "==,>>,<<,##,++,XX";
inline constexpr std::uint32_t kTwinTolerance = 1000;

// Bulk operation flags.
namespace bulkflag {
inline constexpr int kRightToLeft = 1, kCountOnly = 2, kContents = 4, kRestore = 8;
}

enum class Side : std::uint8_t { kLeft = 0, kRight = 1 };

// The relation of two records (status 164 for a missing side) without the
// adap rule.
[[nodiscard]] int _twinRelation(const DirEntry& left, const DirEntry& right) noexcept;
// The names of the adapted copies a right folder keeps in its "adap"
// subfolder, lower-cased.
[[nodiscard]] std::set<std::string> _twinAdaptedNames(const std::string& folder);
// Whether a pair of that relation is an adapted one: the files differ and
// the name is among the adapted names.
[[nodiscard]] bool _twinAdapted(int relation, std::string_view name,
                                const std::set<std::string>& adapted);

// One list line: " " name (width w) size ("#,###,###") " " date " " hh:mm " " marker.
[[nodiscard]] std::string _twinLine(std::string_view name, const DirEntry& e, std::size_t width,
                                    int relation);
// The name of a line: its last 27 characters dropped, blanks trimmed.
[[nodiscard]] std::string _twinLineName(std::string_view line);

// The two folders of a Go to entry "'left,right'" (quotes optional).
[[nodiscard]] std::array<std::string, 2> _twinPairFolders(const std::string& pair);

// An entry of menu 130 ("Go to/Exit"); the Go to pairs come from
// Twinfold::gotoMenu().
struct TwinMenuEntry {
  int id;
  const char* path;
};
[[nodiscard]] const std::vector<TwinMenuEntry>& _twinMenu();

// A folder entry a comparison leaves out, and why.
struct TwinSkipped {
  std::string path;
  std::string reason;
};

// The window sizes of the widening rule for a character unit u.
struct TwinLayout {
  int dialogWidth, boxWidth, rightBoxX;
};

class Twinfold {
 public:
  Twinfold();
  ~Twinfold();
  Twinfold(const Twinfold&) = delete;
  Twinfold& operator=(const Twinfold&) = delete;

  // Dialog start: the default folder becomes the current folder; with DPATH
  // its two folders are compared and the menus disabled, else the Go to
  // list is read and entry 1 opened.
  [[nodiscard]] Code start();

  // Lists both folders and rebuilds every line.
  [[nodiscard]] Code compareFolders(const std::string& left, const std::string& right);
  // A folder typed into an edit field: expanded, must exist (else 164 shown).
  [[nodiscard]] Code setFolder(Side side, const std::string& text);

  // Runs a command of the dialog or its menu; errors are shown and returned.
  [[nodiscard]] Code command(int id);
  // The commands that walk many files or folders: a window runs them off
  // its own thread.
  [[nodiscard]] static bool isLong(int id);

  // Shows a notice with the Ok button.
  static void message(std::string_view text, std::string_view caption = "");

  void select(int index) { selected_ = index; }
  [[nodiscard]] int selected() const { return selected_; }
  // Double click: opens that side's file (a missing one created empty).
  [[nodiscard]] Code openLine(Side side, int index);

  [[nodiscard]] Code copyPair(Side from, int index);
  [[nodiscard]] Code deleteFile(Side side, int index);
  // The Compare button on a pair.
  [[nodiscard]] Code comparePair(int index);
  // A bulk pass; *count gets the lines taken.
  [[nodiscard]] Code bulk(int flags, int* count);

  [[nodiscard]] const std::vector<std::string>& lines(Side side) const {
    return lines_[static_cast<int>(side)];
  }
  [[nodiscard]] const std::string& folder(Side side) const {
    return folders_[static_cast<int>(side)];
  }
  // The entries the last comparison left out (FIFOs, devices, links out of
  // the folder).
  [[nodiscard]] const std::vector<TwinSkipped>& skipped() const { return skipped_; }
  [[nodiscard]] TwinLayout layout(int unit) const;
  [[nodiscard]] bool menusEnabled() const { return menusEnabled_; }

  // The Go to list: the pairs as written in historic.txt, and the menu texts.
  [[nodiscard]] const std::vector<std::string>& gotoPairs() const { return pairs_; }
  [[nodiscard]] std::vector<std::string> gotoMenu() const;
  [[nodiscard]] Code gotoEntry(int k);

  // The programs tried, in order, to show two files side by side; when none
  // is installed the differences of `diff -u` are opened as a text file.
  std::vector<std::string> diffViewers = {"meld", "kompare"};
  // The user guide's page; On Line Help opens its Twinfold section.
  std::string guide;

 private:
  struct Pair {
    std::string name[2];  // per side ("" when missing)
    DirEntry entry[2];
  };

  std::string path(Side side, int index) const;
  void rebuild(int index, int relation);
  [[nodiscard]] Code compareFiles(const std::string& left, const std::string& right);
  [[nodiscard]] Code bulkCommand(int countFlags, int copyFlags);
  [[nodiscard]] Code fullSyncro();
  [[nodiscard]] Code exportFiles(bool equal);
  [[nodiscard]] Code fullTreeCompare();
  [[nodiscard]] Code rpcConfig();
  [[nodiscard]] Code help();
  [[nodiscard]] Code loadPairs();
  [[nodiscard]] Code savePairs();
  [[nodiscard]] Code editPairs(int id);
  [[nodiscard]] bool askContinue(int count);
  void reap();

  std::array<std::string, 2> folders_;
  std::array<std::vector<std::string>, 2> lines_;
  std::vector<Pair> rows_;
  std::vector<TwinSkipped> skipped_;
  std::size_t width_ = 39;
  int selected_ = -1;
  bool menusEnabled_ = true;
  std::vector<std::string> pairs_;  // the Go to entries
  std::vector<pid_t> viewers_;       // viewers started, reaped when they end
};

// Runs a Twinfold on a site's resource kind ("js" or "img"): the kind's
// folder beside the frame page's folder against <site folder>/res/<kind>
// (created when missing), through the command-line option DPATH; the
// command line is restored afterwards. run shows the dialog.
[[nodiscard]] Code _twinfoldResource(std::string_view kind, std::string_view framePage,
                                     const std::function<Code(Twinfold&)>& run);

}  // namespace wl
