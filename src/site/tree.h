// The site tree: the site's branches as linked node records, loaded from and
// saved to the tree file (one branch a line, nested by leading tabs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/str.h"

namespace wl {

class LineReader;

// The tree file written for a new site.
inline constexpr const char* kDefaultTree =
    "index\nabout_us\n\tcontact_us\nsitemap\npagenotfound\n";

// One branch: indexes of its text and of its neighbours, -1 for none.
struct TreeNode {
  std::int16_t text = -1, parent = -1, child = -1, prev = -1, next = -1;
};

// A step of a walk: the depth change (+1 down, -1 per level up), the node
// (-1 at the end) and its record.
struct TreePos {
  int depthChange = 0;
  int node = -1;
  TreeNode rec;
};

// Kinds of SiteTree::field.
namespace branch {
inline constexpr int kWhole = 0, kLabel = 1, kFile = 2;
}

// Node records are never reused: a deleted node keeps its number, unlinked.
// Every edit keeps the links consistent (a node's next sibling has it as
// previous sibling, children point at their parent, a first child has no
// previous sibling). At most 32767 branches (the links are 16-bit).
class SiteTree {
 public:
  static constexpr std::size_t kMaxNodes = 32767;

  // Clears the tree, then reads file through the line reader ("#include"
  // lines followed). Lines holding nothing but blanks and tabs are no
  // branches. A line goes under the nearest line above it that has fewer
  // leading tabs, after that line's other children, so a line several tabs
  // deeper than the one before it hangs from that one (and a first line
  // with tabs is a top-level branch). Load errors leave the tree empty.
  [[nodiscard]] Code load(Str file) noexcept;
  // The same over text held in memory, named name in messages.
  [[nodiscard]] Code loadText(Str name, Str text) noexcept;
  // Writes the tree (tabs, whole text, CR LF) into a temporary file beside
  // file and renames it over file. When the new bytes differ from the old
  // file's, the old file is first copied to its backup name (backupName),
  // which stays. A failed save leaves the old file in place and no backup.
  [[nodiscard]] Code save(Str file) noexcept;
  void clear() noexcept;
  // Closing the editor: an unchanged tree, or any tree with discard set, is
  // cleared (true). A changed tree is kept (false): it has unsaved changes,
  // and the caller asks (closeQuestion) and closes again with discard.
  bool close(bool discard = false) noexcept;
  // The question about unsaved changes: its text and caption.
  struct Question {
    std::string text, caption;
  };
  [[nodiscard]] static Question closeQuestion();

  [[nodiscard]] bool empty() const noexcept { return first_ < 0; }
  [[nodiscard]] bool changed() const noexcept { return changed_; }
  [[nodiscard]] std::size_t nodeCount() const noexcept { return nodes_.size(); }
  [[nodiscard]] TreeNode node(int n) const noexcept;

  // Pre-order walk: the first top-level branch; then into the first child
  // when descend is set, else the next sibling, else up to the parent's
  // next sibling (descend is not applied after a climb).
  [[nodiscard]] TreePos walkFirst() const noexcept;
  [[nodiscard]] TreePos walkNext(TreePos pos, bool descend) const noexcept;

  // A part of a branch text (a view, valid until the next edit): 0 the whole
  // text, 1 the label (up to the first comma, trailing blanks removed), 2 the
  // file property (after the first comma, "" when none).
  [[nodiscard]] Str field(int node, int kind) const noexcept;
  [[nodiscard]] Code setText(int node, Str text) noexcept;
  // "file:line" of the tree file line a loaded branch came from; "" for a
  // branch made by an edit.
  [[nodiscard]] std::string where(int node) const;

  // path starts with its separator ("/about_us/contact_us"); each level is
  // looked for from the first child of the previous match (the first
  // top-level branch for the first level) forward through next siblings and
  // on past the last sibling through the branches that follow at the levels
  // above. The position of the last match, node -1 when a level is missing.
  [[nodiscard]] TreePos find(Str path) const noexcept;

  // Adds a branch labelled "New" relative to selected (-1: none) and returns
  // its node, or -1 with 168 in *code when the tree is full.
  int addBranch(int selected, Code* code = nullptr) noexcept;
  // 163 (nothing changes) for a branch with children.
  [[nodiscard]] Code remove(int node) noexcept;
  // True when the branch moved.
  bool moveUp(int node) noexcept;
  bool moveDown(int node) noexcept;

  // Branch Properties: the form that asks for the label and the file
  // property of node, for the caller's input dialog (pushed; 165 for no
  // branch). The values are quoted literals: a label is data, never an
  // expression.
  [[nodiscard]] Str propertiesForm(int node) const noexcept;
  // The form's answers (the dialog's value list): joined with a comma and
  // with every single quote removed, they become the branch text.
  [[nodiscard]] Code setProperties(int node, Str values) noexcept;

  // The dated backup name of a tree file, folder/name.YYYYMMDD.HHMMSS.ext,
  // with "-2", "-3"... before the extension while that name is taken (pushed).
  static Str backupName(Str file) noexcept;

 private:
  [[nodiscard]] Code loadFrom(LineReader& reader) noexcept;
  int create(Str text, Code* code) noexcept;
  bool valid(int n) const noexcept;
  TreeNode& at(int n) { return nodes_[static_cast<std::size_t>(n)]; }
  int lastChild(int n) const noexcept;
  void unlink(int n) noexcept;
  void insertBefore(int n, int before) noexcept;
  void insertAfter(int n, int after) noexcept;
  void appendChild(int n, int parent) noexcept;
  std::string serialize() const;

  // Where a loaded branch came from: an index of files_ and a 1-based line.
  struct Source {
    std::uint32_t file = 0, line = 0;
  };

  std::vector<std::string> texts_;
  std::vector<TreeNode> nodes_;
  std::vector<Source> sources_;
  std::vector<std::string> files_;
  std::vector<bool> dead_;
  int first_ = -1;  // first top-level branch
  bool changed_ = false;
};

// The path of a branch below the site folder: the labels from its top-level
// ancestor down to it (trailing blanks removed), joined with "/" (pushed).
// A label that _treeLabelCheck refuses gives 163 with its tree line (or
// branch path), the label and the reason as detail.
Str _treePagePath(const SiteTree& tree, int node) noexcept;
// 0 when label can stand as one file or folder name and as a level of its
// own link, else 163 with a short reason in *why (when given): an empty
// label, "." or "..", a "/" or "\", NUL or another control character, a
// "?" or "#" (the link would end there), a name too long for a page file,
// or a start that paths read as a drive (a letter and ":").
[[nodiscard]] Code _treeLabelCheck(Str label, const char** why = nullptr) noexcept;

}  // namespace wl
