/*
 * Holds a site's page tree as branches linked by index through parallel vectors: texts_ holds
 * branch texts, nodes_ the parent, child, previous and next links, sources_ the file and line each
 * branch was read from, and dead_ marks removed branches. loadFrom builds the tree from
 * tab-indented lines; serialize and save write it back with CRLF line ends, keeping a timestamped
 * backup of an older, different file. walkFirst and walkNext visit branches in pre-order and
 * report depth changes, and the editing calls relink branches and set changed_, which close checks
 * before discarding. _treeLabelCheck and _treePagePath turn a branch's labels into a page path and
 * refuse labels that cannot be file names.
 */
#include "site/tree.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string_view>

#include "runtime/error.h"
#include "runtime/format.h"
#include "runtime/host.h"
#include "runtime/list.h"
#include "runtime/script_reader.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/folders.h"
#include "services/messages.h"
#include "services/paths.h"

namespace wl {
namespace {

constexpr std::uint32_t kSourceTreeIO = 24;      // "TreeIO" of the error sources
constexpr std::uint16_t kMsgTreeButtons = 28;    // "New,Top,Prev.,Next,Bottom,..."
constexpr std::uint16_t kMsgLossOfData = 18;     // "Posible loss of data."
constexpr std::uint16_t kMsgCancelConfirm = 20;  // "Cancel, Please Confirm"

// Records the code under the tree's error source and passes it through, so callers can write
// return fail(rc).
[[nodiscard]] Code fail(Code code) {
  _errorRecord(code, kSourceTreeIO);
  return code;
}

// A text fit for an error detail: control bytes (NUL would freeze the detail) as \xNN.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      // "\xNN" plus its NUL takes five bytes, so eight is enough; a tab (0x09) becomes \x09.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The label is the text before the first comma with trailing blanks cut off: "about us
// ,about.html" gives "about us". Leading blanks stay.
std::string_view labelOf(std::string_view text) {
  std::string_view label = text.substr(0, text.find(','));
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.remove_suffix(1);
  return label;
}

}  // namespace

// first_ of -1 means no tree; a cleared tree counts as unchanged.
void SiteTree::clear() noexcept {
  texts_.clear();
  nodes_.clear();
  sources_.clear();
  files_.clear();
  dead_.clear();
  first_ = -1;
  changed_ = false;
}

// Unsaved edits make this return false and leave everything in place unless discard is set.
bool SiteTree::close(bool discard) noexcept {
  if (changed_ && !discard) return false;
  clear();
  return true;
}

SiteTree::Question SiteTree::closeQuestion() {
  // Both strings are copied into the Question before the stack mark frees the temporary message
  // texts.
  Mark m = _stackMark();
  Question q{_msgText(kMsgLossOfData).str(), _strTrim(_msgField(kMsgCancelConfirm, 2), 3).str()};
  _stackRelease(m);
  return q;
}

bool SiteTree::valid(int n) const noexcept {
  // Removed branches keep their slot, so an index in range can still be invalid through dead_.
  return n >= 0 && static_cast<std::size_t>(n) < nodes_.size() &&
         !dead_[static_cast<std::size_t>(n)];
}

TreeNode SiteTree::node(int n) const noexcept {
  return n >= 0 && static_cast<std::size_t>(n) < nodes_.size() ? nodes_[static_cast<std::size_t>(n)]
                                                               : TreeNode{};
}

int SiteTree::create(Str text, Code* code) noexcept {
  // The limit keeps every index within the std::int16_t links of TreeNode.
  if (nodes_.size() >= kMaxNodes) {
    if (code) *code = _errorDetail(kErrDataBound, "more than 32767 branches"_s);
    return -1;
  }
  TreeNode r;
  // Each parallel vector grows by one entry, so index n addresses the branch's text, links, source
  // and dead flag alike.
  r.text = static_cast<std::int16_t>(texts_.size());
  texts_.push_back(text.str());
  nodes_.push_back(r);
  sources_.emplace_back();
  dead_.push_back(false);
  changed_ = true;
  return static_cast<int>(nodes_.size() - 1);
}

int SiteTree::lastChild(int n) const noexcept {
  // Walks the next links from the first child; the result is -1 when there are no children.
  int c = node(n).child;
  while (c >= 0 && node(c).next >= 0) c = node(c).next;
  return c;
}

void SiteTree::unlink(int n) noexcept {
  TreeNode& r = at(n);
  // Only one of three links points at n: a previous sibling's next, the parent's child, or first_
  // for the first top-level branch.
  if (r.prev >= 0)
    at(r.prev).next = r.next;
  else if (r.parent >= 0)
    at(r.parent).child = r.next;
  else if (first_ == n)
    first_ = r.next;
  if (r.next >= 0) at(r.next).prev = r.prev;
  // n is left detached, ready to be inserted elsewhere.
  r.parent = r.prev = r.next = -1;
}

void SiteTree::insertBefore(int n, int before) noexcept {
  TreeNode& r = at(n);
  TreeNode& b = at(before);
  r.parent = b.parent;
  r.prev = b.prev;
  r.next = static_cast<std::int16_t>(before);
  // Inserting before the first branch of a level makes n the parent's first child, or first_ at
  // the top level.
  if (b.prev >= 0)
    at(b.prev).next = static_cast<std::int16_t>(n);
  else if (b.parent >= 0)
    at(b.parent).child = static_cast<std::int16_t>(n);
  else
    first_ = n;
  b.prev = static_cast<std::int16_t>(n);
}

void SiteTree::insertAfter(int n, int after) noexcept {
  TreeNode& r = at(n);
  TreeNode& a = at(after);
  r.parent = a.parent;
  r.prev = static_cast<std::int16_t>(after);
  r.next = a.next;
  // n never becomes a first child here, so neither the parent's child link nor first_ needs
  // updating.
  if (a.next >= 0) at(a.next).prev = static_cast<std::int16_t>(n);
  a.next = static_cast<std::int16_t>(n);
}

void SiteTree::appendChild(int n, int parent) noexcept {
  // With existing children n follows the last one; otherwise it becomes the only child.
  int last = lastChild(parent);
  if (last >= 0) return insertAfter(n, last);
  TreeNode& r = at(n);
  r.parent = static_cast<std::int16_t>(parent);
  r.prev = r.next = -1;
  at(parent).child = static_cast<std::int16_t>(n);
}

// ---- load and save ----

Code SiteTree::load(Str file) noexcept {
  // Clearing first leaves an empty tree when the file cannot be opened.
  clear();
  LineReader reader;
  if (Code rc = reader.open(file)) return fail(rc);
  return loadFrom(reader);
}

Code SiteTree::loadText(Str name, Str text) noexcept {
  clear();
  LineReader reader;
  if (Code rc = reader.openText(name, text)) return fail(rc);
  return loadFrom(reader);
}

// tree  -> { line }
// line  -> { TAB } text          (depth = number of leading tabs)
// A line hangs under the nearest line above it on the path of the line
// before it that has fewer tabs, or follows the one with as many. Only
// branches on that path are remembered, so a line never hangs from an
// unrelated earlier subtree.
Code SiteTree::loadFrom(LineReader& reader) noexcept {
  struct Open {
    std::size_t tabs;
    int node;
  };
  // path keeps the previous line and its ancestors. For "a", "about_us", "\tcontact_us", "news":
  // at news, contact_us (1 tab) is popped, about_us (0 tabs) becomes the sibling, and news goes
  // after it.
  std::vector<Open> path;  // the line before and its ancestors, tabs growing
  int lastTop = -1;
  SourceLine line;
  while (reader.next(&line)) {
    std::string_view text = line.text.view();
    // A blank line (a trailing one is common) names no page.
    if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::size_t h = 0;
    while (h < text.size() && text[h] == '\t') ++h;
    // Spaces would become part of the page's name and of its file's.
    if (text[h] == ' ') {
      clear();
      std::string why = line.file.str() + ":" + std::to_string(line.line) +
                        ": indented with spaces; a tree is indented with tabs, one per level";
      Mark m = _stackMark();
      return fail(_stackReturnCode(m, _errorDetail(kErrBadInput, _strPush(why))));
    }
    while (!path.empty() && path.back().tabs > h) path.pop_back();
    int sibling = -1;
    if (!path.empty() && path.back().tabs == h) {
      sibling = path.back().node;
      path.pop_back();
    }
    // A jump in depth, as in "a" then "\t\t\tb", hangs b directly under a, since a is the deepest
    // entry left with fewer tabs.
    const int parent = path.empty() ? -1 : path.back().node;
    Code code = kOk;
    int n = create(line.text.drop(h), &code);
    if (n < 0) {
      clear();
      return fail(code);
    }
    // A file name is stored only when it differs from the previous line's, so consecutive lines
    // share one entry in files_.
    if (files_.empty() || files_.back() != line.file.view()) files_.push_back(line.file.str());
    sources_.back() = {static_cast<std::uint32_t>(files_.size() - 1), line.line};
    if (sibling >= 0)
      insertAfter(n, sibling);
    else if (parent >= 0)
      appendChild(n, parent);
    else if (lastTop >= 0)
      insertAfter(n, lastTop);
    else
      first_ = n;
    // lastTop matters when a top-level line has fewer tabs than an earlier one: after "\tx" then
    // "y", the path empties and y goes after x.
    if (parent < 0) lastTop = n;
    path.push_back({h, n});
  }
  if (Code rc = reader.status()) {
    clear();
    return fail(rc);
  }
  // create marked each branch as a change; a freshly read tree has none.
  changed_ = false;
  return kOk;
}

std::string SiteTree::serialize() const {
  std::string out;
  int depth = 0;
  // Dead branches are unlinked, so the walk never reaches them; depth accumulates each step's
  // change and gives the tab count.
  for (TreePos p = walkFirst(); p.node >= 0; p = walkNext(p, true)) {
    depth += p.depthChange;
    out.append(static_cast<std::size_t>(depth), '\t');
    out += texts_[static_cast<std::size_t>(p.rec.text)];
    out += "\r\n";
  }
  return out;
}

Str SiteTree::backupName(Str file) noexcept {
  if (file.isError()) return file;
  Mark m = _stackMark();
  // The name is the file's drive, folder and name, then ".YYYYMMDD.HHMMSS" in local time, then its
  // extension; later tries insert "-2", "-3" before the extension.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, ".%Y%m%d.%H%M%S", &tm);
  Str base = _pathSplit(file, part::kDrive | part::kFolder | part::kName);
  Str ext = _pathSplit(file, part::kExt);
  Str name = _fmtBrackets("[$][$][$]"_s, {base, _strMake(stamp), ext});
  // Two saves within one second must not overwrite the older backup.
  for (int k = 2; name.ok() && _pathExists(name) == kOk; ++k)
    name = _fmtBrackets("[$][$]-[%i][$]"_s, {base, _strMake(stamp), k, ext});
  return _stackReturn(m, name);
}

Code SiteTree::save(Str file) noexcept {
  // An error Str passes its own code through without being recorded again.
  if (file.isError()) return file.code();
  if (file.empty()) return fail(_errorDetail(kErrBadInput, "tree file name is empty"_s));
  Mark m = _stackMark();
  // Every exit frees the stack mark, and failures are recorded under the tree's error source.
  auto done = [&](Code rc) { return _stackReturnCode(m, rc ? fail(rc) : rc); };
  std::string text = serialize();
  Str body = Str::of(text);
  if (body.isError()) return done(_errorDetail(kErrTooLong, file));
  if (Code rc = _hostFileAccess(file, true)) return done(rc);

  Str old = _fileLoad(file);
  // A missing file is fine: a first save has nothing to back up.
  if (old.isError() && old.code() != kErrFileNotFound) return done(old.code());
  // An unchanged tree needs no backup: it would be deleted at once.
  const bool backedUp = old.ok() && old.view() != body.view();
  Str backup;
  if (backedUp) {
    backup = backupName(file);
    if (backup.isError()) return done(backup.code());
    if (Code rc = _fileSave(backup, old)) return done(rc);
  }
  // Called only when the replace fails; after a successful save the backup is kept.
  auto dropBackup = [&] {
    if (backedUp) (void)_fileDelete(backup);  // a backup left behind harms nothing
  };
  // Replaced whole, so an interrupted save never leaves a half-written tree
  // file; it keeps its mode.
  if (Code rc = _fileReplace(pathtext::slashes(file.view()), body.view())) {
    dropBackup();
    return done(rc);
  }
  changed_ = false;
  return done(kOk);
}

// ---- walk, fields, search ----

TreePos SiteTree::walkFirst() const noexcept {
  TreePos p;
  // On an empty tree the node stays -1, which ends walks that test node >= 0.
  p.node = first_;
  p.rec = node(first_);
  return p;
}

// Pre-order step: depthChange is 1 into a first child, 0 to a next sibling, and negative when
// climbing, e.g. from the last child contact_us under about_us to news it is -1. When nothing
// follows, the node stays unset and depthChange holds how far it climbed.
TreePos SiteTree::walkNext(TreePos pos, bool descend) const noexcept {
  int n = pos.node;
  TreePos out;
  if (!valid(n)) return out;
  if (descend && node(n).child >= 0) {
    out.depthChange = 1;
    out.node = node(n).child;
    out.rec = node(out.node);
    return out;
  }
  int d = 0;
  while (n >= 0) {
    if (node(n).next >= 0) {
      out.depthChange = d;
      out.node = node(n).next;
      out.rec = node(out.node);
      return out;
    }
    n = node(n).parent;
    --d;
  }
  out.depthChange = d;
  return out;
}

Str SiteTree::field(int n, int kind) const noexcept {
  if (!valid(n)) return Str::error(kErrOutBound);
  std::string_view text = texts_[static_cast<std::size_t>(node(n).text)];
  if (kind == branch::kLabel) return Str::of(labelOf(text));
  // The file field is all after the first comma, or empty when there is none; any other kind gives
  // the whole text.
  if (kind == branch::kFile) {
    std::size_t comma = text.find(',');
    return Str::of(comma == text.npos ? std::string_view() : text.substr(comma + 1));
  }
  return Str::of(text);
}

std::string SiteTree::where(int n) const {
  // An empty result means the branch was not read from a file or is not valid.
  if (!valid(n) || sources_[static_cast<std::size_t>(n)].line == 0) return std::string();
  const Source& src = sources_[static_cast<std::size_t>(n)];
  return files_[src.file] + ":" + std::to_string(src.line);
}

Code SiteTree::setText(int n, Str text) noexcept {
  if (text.isError()) return text.code();
  if (!valid(n)) return kErrOutBound;
  // A line break or a leading tab would come back as other branches or
  // another depth when the file is read again.
  if (_strFindAny(text, "\r\n"_s, true) != kNotFound || (!text.empty() && text[0] == '\t'))
    return _errorDetail(kErrBadInput,
                        _fmtBrackets("branch text with a line break or a leading tab: [$]"_s,
                                     {Str::of(printable(text.view()))}));
  texts_[static_cast<std::size_t>(node(n).text)] = text.str();
  changed_ = true;
  return kOk;
}

TreePos SiteTree::find(Str path) const noexcept {
  TreePos none;
  if (path.isError() || path.empty()) return none;
  // The path's first character is its separator: "\about_us\contact_us" matches about_us, then
  // contact_us among its children.
  const char sep = static_cast<char>(path[0]);
  std::string_view rest = path.view().substr(1);
  int start = first_;
  TreePos match;
  for (;;) {
    std::size_t cut = rest.find(sep);
    std::string_view level = rest.substr(0, cut);
    int n = start;
    while (n >= 0 && field(n, branch::kLabel).view() != level) {
      TreePos p;
      p.node = n;
      // walkNext without descending goes on past the last sibling to whatever follows the parent.
      n = walkNext(p, false).node;
    }
    if (n < 0) return none;
    match.node = n;
    match.rec = node(n);
    if (cut == rest.npos) return match;
    rest.remove_prefix(cut + 1);
    start = node(n).child;
  }
}

// ---- editing ----

int SiteTree::addBranch(int selected, Code* code) noexcept {
  Mark m = _stackMark();
  // The new branch takes its text from the first field of the tree button message.
  int n = create(_msgField(kMsgTreeButtons, 1), code);
  _stackRelease(m);
  if (n < 0) return n;
  if (first_ < 0) {
    first_ = n;
  } else if (!valid(selected)) {
    int last = first_;
    while (node(last).next >= 0) last = node(last).next;
    insertAfter(n, last);
  } else {
    appendChild(n, selected);
  }
  return n;
}

Code SiteTree::remove(int n) noexcept {
  if (!valid(n)) return kErrOutBound;
  // Only leaves can be removed, so no subtree is ever orphaned.
  if (node(n).child >= 0) {
    std::string why = "branch has children: " + printable(field(n, branch::kLabel).view());
    return _errorDetail(kErrBadInput, Str::of(why));
  }
  const TreeNode r = node(n);
  // The last remaining branch clears all storage, dead slots included; changed_ is set again after
  // clear resets it.
  if (first_ == n && r.next < 0) {
    clear();
    changed_ = true;
    return kOk;
  }
  unlink(n);
  // The slot stays allocated so other branches keep their indices.
  dead_[static_cast<std::size_t>(n)] = true;
  changed_ = true;
  return kOk;
}

bool SiteTree::moveUp(int n) noexcept {
  if (!valid(n)) return false;
  const TreeNode r = node(n);
  if (r.prev >= 0) {
    const int p = r.prev;
    unlink(n);
    // Past a leaf sibling it swaps places; a sibling with children takes n as its last child. A
    // first child moves up to just before its parent; the first top-level branch cannot move.
    if (node(p).child < 0)
      insertBefore(n, p);
    else
      appendChild(n, p);
  } else if (r.parent >= 0) {
    const int parent = r.parent;
    unlink(n);
    insertBefore(n, parent);
  } else {
    return false;
  }
  changed_ = true;
  return true;
}

bool SiteTree::moveDown(int n) noexcept {
  if (!valid(n)) return false;
  const TreeNode r = node(n);
  if (r.next >= 0) {
    const int next = r.next;
    unlink(n);
    // A leaf next sibling is passed; a next sibling with children takes n as its first child.
    if (node(next).child < 0)
      insertAfter(n, next);
    else
      insertBefore(n, node(next).child);
  } else if (r.parent >= 0) {
    int a = r.parent;
    int top = a;
    // Climbs to the nearest ancestor with a next sibling; n goes just before that sibling. If none
    // has one, top is the last top-level branch and n goes after it.
    while (a >= 0 && node(a).next < 0) {
      top = a;
      a = node(a).parent;
    }
    unlink(n);
    if (a >= 0)
      insertBefore(n, node(a).next);
    else
      insertAfter(n, top);
  } else {
    return false;
  }
  changed_ = true;
  return true;
}

Str SiteTree::propertiesForm(int n) const noexcept {
  if (!valid(n)) return Str::error(kErrOutBound);
  Mark m = _stackMark();
  Str label = _strQuote(field(n, branch::kLabel), '\'');
  Str file = _strQuote(field(n, branch::kFile), '\'');
  return _stackReturn(m, _fmtBrackets("'Label:':'A35'::[$],'File:':'A60'::[$]"_s, {label, file}));
}

Code SiteTree::setProperties(int n, Str values) noexcept {
  if (!valid(n)) return kErrOutBound;
  Mark m = _stackMark();
  std::string text;
  // Fields 1 and 2 of the comma list become label and file, with quotes stripped, joined as
  // "label,file"; setText then checks the result.
  for (int k = 1; k <= 2; ++k) {
    Str answer = _strUnquote(_listField(values, ',', k));
    if (answer.isError()) return _stackReturnCode(m, answer.code());
    if (k > 1) text += ',';
    for (char c : answer.view())
      if (c != '\'') text += c;
  }
  return _stackReturnCode(m, setText(n, Str::of(text)));
}

// ---- output paths ----

Code _treeLabelCheck(Str label, const char** why) noexcept {
  if (label.isError()) return label.code();
  // The page file is the label, a language suffix and ".html".
  constexpr std::size_t kMaxLabel = 255 - std::string_view("_en.html").size();
  std::string_view v = label.view();
  const char* reason = nullptr;
  if (v.empty())
    reason = "is empty";
  else if (v == "." || v == "..")
    reason = "names a folder, not a page";
  else if (v.size() > kMaxLabel)
    reason = "is too long for a file name";
  else if (pathtext::driveLength(v) > 0)
    reason = "starts like a drive (a letter and \":\")";
  // Scanning stops at the first reason found, so only one is reported.
  for (std::size_t i = 0; i < v.size() && !reason; ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    if (c < 0x20 || c == 0x7f)
      reason = "holds a control character";
    else if (c == '/' || c == '\\')
      reason = "holds a folder separator";
    else if (c == '?' || c == '#')
      reason = "holds \"?\" or \"#\", which would end its link";
  }
  if (!reason) return kOk;
  // why is set only on failure; kOk leaves it untouched.
  if (why) *why = reason;
  return kErrBadInput;
}

Str _treePagePath(const SiteTree& tree, int node) noexcept {
  std::vector<int> nodes;
  // Collects the branch and its ancestors, root first: contact_us under about_us gives
  // "about_us/contact_us".
  for (int n = node; n >= 0; n = tree.node(n).parent) nodes.insert(nodes.begin(), n);
  if (nodes.empty()) return Str::error(kErrOutBound);
  std::string path;
  for (int n : nodes) {
    Str label = tree.field(n, branch::kLabel);
    if (label.isError()) return label;
    if (!path.empty()) path += '/';
    path += label.view();
    const char* why = nullptr;
    if (_treeLabelCheck(label, &why)) {
      std::string at = tree.where(n);
      // The error names the tree file and line when known, otherwise the path up to the faulty
      // label.
      if (at.empty()) at = "branch " + printable(path);
      std::string detail = at + ": branch label \"" + printable(label.view()) + "\" " + why;
      return Str::error(_errorDetail(kErrBadInput, Str::of(detail)));
    }
  }
  return _strPush(path);
}

}  // namespace wl
