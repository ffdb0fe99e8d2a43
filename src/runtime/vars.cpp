/*
 * Keeps the interpreter's variables for one runtime context: integer, number, text and array
 * variables, the system integers, named constants and %NAME% expansion. Vars holds one name list
 * per VarType value 0 to 3, each with a hash index from name to slot. Every list is mirrored as a
 * comma-separated text in table kVarNames, and text values live in table kVarTexts at the same
 * slot. Numbers are 64-bit integers scaled by 10^_PRECIS and travel on the string stack as 8-byte
 * entries. The free functions reach the context's Vars through vars(), and snapshot() and
 * restore() drop every name created after a saved point.
 */
#include "runtime/vars.h"

#include <cstring>

#include "runtime/context.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"

namespace wl {

// The system integers in slot order: a name's position is its slot in ints_, and "=N" gives its
// default, else 0. With 52 names, _DEVHIG starts at 24, _TRACE at slot 31 starts at 1, and _PRECIS
// at slot 32 starts at 2.
const char* const kSysVarList =
    "_AUXSTAT,_RELRES,_CURFIL,_CUREDFLD,_DEVHIG=24,_DEVWID=80,_DEVLIN,_DEVPOS,_DEVPAG,_CURROW,"
    "_STAT,_LASTKEY=4,_SGN,_UPSTAT=1,_IER,_SYSCOMPAT,_SQLSTK,_COUNT,_HCOUNT,_ADMSTAT,_COMPAT,"
    "_SCRSTAT,_LMAX,_LNUM,_LLST,_HNUM,_SAFE,_LB=128,_AUX,_KEYMAP,_SERIAL,_TRACE=1,_PRECIS=2,"
    "_BYEAR=2000,_BKYEAR=80,_DX,_INHND,_OUTHND,_FLDS,_CFLD,_DOCST,_WMAXROW,_BUTTSTYLE,_SEPCHR,"
    "_VER,_LANG,_SQLCONN,_ANDRKEY,_WIZCUR,_USER01,_USER02,_USER03";
// The system texts take the first slots of the text list and of table kVarTexts, so _LTEXT$ is
// text slot 2.
const char* const kSysTextVarList = "_ACUM$,_ACUMX$,_LTEXT$";

namespace {

// Arrays larger than this are refused with 145 rather than exhausting memory.
constexpr std::size_t kMaxArrayElements = std::size_t{1} << 20;

// The Vars object of the current runtime context; each free function below works on it.
Vars& vars() { return *_ctx().vars; }

// An array's element kind comes from the last character of its bare name, so "TOT#" holds numbers,
// "N$" texts, and "K" or an empty name integers.
VarType elementType(Str arrayName) {
  if (arrayName.empty()) return VarType::Integer;
  char last = static_cast<char>(arrayName[arrayName.size() - 1]);
  return last == '$' ? VarType::Text : last == '#' ? VarType::Number : VarType::Integer;
}

// A comma would split the name into two fields of the comma list in table kVarNames, so such names
// are never stored.
bool storableName(Str name) {
  return !name.empty() && std::memchr(name.data(), ',', name.size()) == nullptr;
}

}  // namespace

// Each test scans the whole name, so a marker anywhere counts: "X@Y" gives None, "T#(1)" gives
// Array although it holds "#", and "$#" gives Text.
VarType _varType(Str name) noexcept {
  std::string_view v = name.view();
  if (v.find('@') != v.npos) return VarType::None;
  if (v.find('(') != v.npos) return VarType::Array;
  if (v.find('$') != v.npos) return VarType::Text;
  if (v.find('#') != v.npos) return VarType::Number;
  return VarType::Integer;
}

// The element count is the product of the dimensions, so {3, 4} gives 12 and an empty dims gives
// 1.
std::size_t Vars::Array::size() const {
  std::size_t n = 1;
  for (std::uint32_t d : dims) n *= d;
  return n;
}

// The system integers must be created first and in list order, because _sysInt uses their list
// position as the slot in ints_.
Vars::Vars() {
  Str list = _strMake(kSysVarList);
  std::uint16_t n = _listCount(list, ',');
  // _listField counts from 1, so k runs from 1 to the field count.
  for (int k = 1; k <= n; ++k) {
    Str field = _listField(list, ',', k);
    std::string_view f = field.view();
    std::size_t eq = f.find('=');
    std::uint16_t slot;
    (void)appendName(0, Str::of(f.substr(0, eq)), &slot);  // built-in names: fixed and valid
    // atoi reads the digits after "=", stopping at the next comma; with no "=" the default is 0.
    ints_.push_back(eq == f.npos ? 0 : static_cast<std::int16_t>(std::atoi(f.data() + eq + 1)));
  }
  // Each system text starts as an empty entry of table kVarTexts at the slot its name received.
  Str texts = _strMake(kSysTextVarList);
  for (int k = 1, m = _listCount(texts, ','); k <= m; ++k) {
    std::uint16_t slot;
    (void)appendName(2, _listField(texts, ',', k), &slot);  // as above
    (void)_ctx().tables->set(tab::kVarTexts, slot, Str());  // an empty text always fits
  }
}

// Looks up the name in the list chosen by its type; a name of type None is never looked up and
// returns kNoSlot.
VarRef Vars::find(Str name) const {
  VarType t = _varType(name);
  // VarType values 0 to 3 double as indexes into names_, index_ and list_bytes_.
  int list = t == VarType::None ? -1 : static_cast<int>(t);
  if (t == VarType::Array) {
    // Arrays are listed by the part before "(".
    std::string_view v = name.view();
    name = Str::of(v.substr(0, v.find('(')));
  }
  // An array reference such as "TOT#(2,3)" has been cut to "TOT#" by this point, so it finds the
  // array list entry.
  if (list < 0) return {t, kNoSlot};
  // index_ is keyed by std::string, so each lookup copies the name; comparison is case-sensitive.
  auto it = index_[list].find(std::string(name.view()));
  return {t, it == index_[list].end() ? kNoSlot : it->second};
}

// Unlike find, the name is used as given, so the caller must pass it without "(".
VarRef Vars::findArray(Str name) const {
  auto it = index_[3].find(std::string(name.view()));
  return {VarType::Array, it == index_[3].end() ? kNoSlot : it->second};
}

// Adds a name to the end of one list and to its text in kVarNames, giving it the next slot; a
// failed table write leaves the list and table text as they were.
Code Vars::appendName(int list, Str name, std::uint16_t* slot) {
  // kNoSlot is the "not found" marker, so a list may hold at most 65535 names.
  if (!storableName(name) || names_[list].size() >= kNoSlot) return kErrVarName;
  bool first = names_[list].empty();
  // The length of the comma list after adding: a list text "A,B" (3 bytes) plus "CD" becomes 3 + 1
  // + 2 = 6 bytes, and the first name adds no comma.
  std::size_t bytes = list_bytes_[list] + (first ? 0 : 1) + name.size();
  if (bytes > kMaxText) return kErrVarName;
  SysTables& t = *_ctx().tables;
  // When the table has fewer entries than list + 1, writing entry 3 to its own value grows it so
  // entries 0 to 3 all exist.
  if (t.count(tab::kVarNames) <= static_cast<std::size_t>(list)) {
    if (t.set(tab::kVarNames, 3, t.get(tab::kVarNames, 3))) return kErrVarName;
  }
  // The comma goes in before the name; if the name then fails, the cut below shortens the text
  // back to its old length.
  if (!first && t.append(tab::kVarNames, list, ","_s)) return kErrVarName;
  if (t.append(tab::kVarNames, list, name)) {
    if (!first)
      (void)t.cut(tab::kVarNames, list, list_bytes_[list]);  // undoes the ",": cannot fail
    return kErrVarName;
  }
  // The counters and index change only after both table writes succeed, so a refused name leaves
  // no trace.
  list_bytes_[list] = bytes;
  *slot = static_cast<std::uint16_t>(names_[list].size());
  names_[list].emplace_back(name.view());
  index_[list].emplace(names_[list].back(), *slot);
  return kOk;
}

// Creates a variable of the given type with value 0 or an empty text; its value slot equals its
// name slot because each list grows in step with its value store.
Code Vars::add(Str name, VarType type, std::uint16_t* slot) {
  int list = static_cast<int>(type);
  if (Code c = appendName(list, name, slot)) return c;
  switch (type) {
    case VarType::Integer: ints_.push_back(0); break;
    case VarType::Number: nums_.push_back(0); break;
    case VarType::Text:
      // If the empty text cannot be stored, the new name is taken back out of names_ and index_.
      if (Code c = _ctx().tables->set(tab::kVarTexts, *slot, Str())) {
        index_[list].erase(names_[list].back());
        names_[list].pop_back();
        return c;
      }
      break;
    default: break;
  }
  return kOk;
}

// Creates an array with all elements 0 or empty; n dimensions are copied from dims.
Code Vars::addArray(Str name, VarType element, const std::uint32_t* dims, int n,
                    std::uint16_t* slot) {
  Array a;
  a.element = element;
  a.dims.assign(dims, dims + n);
  // The element count is checked while it is multiplied, before any name is stored: {1024, 1024}
  // gives 2^20 and is accepted, {1024, 1025} is refused with kErrMemory.
  std::size_t size = 1;
  for (int i = 0; i < n; ++i) {
    size *= dims[i];
    if (size > kMaxArrayElements) return kErrMemory;
  }
  // Arrays share the list at index 3, so an array's slot in arrays_ matches its name slot.
  if (Code c = appendName(3, name, slot)) return c;
  if (element == VarType::Text) a.texts.resize(size);
  else a.nums.resize(size);
  arrays_.push_back(std::move(a));
  return kOk;
}

// Feeds every name, value and array to feed in a fixed order, so two states give the same byte
// stream only when these all match.
void Vars::digest(DigestFeed feed, void* arg) const {
  // Each text is fed with its length first, so "AB" then "C" differs from "A" then "BC".
  auto text = [&](const std::string& t) {
    const std::size_t n = t.size();
    feed(arg, &n, sizeof n);
    feed(arg, t.data(), n);
  };
  // Each list is preceded by its name count for the same reason.
  for (const auto& list : names_) {
    const std::size_t n = list.size();
    feed(arg, &n, sizeof n);
    for (const std::string& name : list) text(name);
  }
  // Integers and numbers go as raw bytes of their vectors, in slot order.
  feed(arg, ints_.data(), ints_.size() * sizeof ints_[0]);
  feed(arg, nums_.data(), nums_.size() * sizeof nums_[0]);
  for (const Array& a : arrays_) {
    feed(arg, &a.element, sizeof a.element);
    feed(arg, a.dims.data(), a.dims.size() * sizeof a.dims[0]);
    feed(arg, a.nums.data(), a.nums.size() * sizeof a.nums[0]);
    for (const std::string& t : a.texts) text(t);
  }
}

// Records only the counts, not the values, so restore can drop later names but cannot undo changes
// to older ones.
VarSnapshot Vars::snapshot() const {
  VarSnapshot s;
  for (int i = 0; i < 4; ++i) s.names[i] = static_cast<std::uint16_t>(names_[i].size());
  s.ints = static_cast<std::uint16_t>(ints_.size());
  s.nums = static_cast<std::uint16_t>(nums_.size());
  s.arrays = static_cast<std::uint16_t>(arrays_.size());
  // Text values are counted by the entries of table kVarTexts, not by the text name list.
  s.texts = _ctx().tables->count(tab::kVarTexts);
  return s;
}

// Nothing is changed unless every list is at least as long as in the snapshot; otherwise
// kErrInternal is returned.
Code Vars::restore(const VarSnapshot& s) {
  for (int i = 0; i < 4; ++i) {
    // A list shorter than saved means an older snapshot was restored since this one was taken.
    if (names_[i].size() < s.names[i]) return kErrInternal;
  }
  SysTables& t = *_ctx().tables;
  for (int i = 0; i < 4; ++i) {
    while (names_[i].size() > s.names[i]) {
      const std::string& last = names_[i].back();
      // Each removed name takes its length and, unless it was the only name, the comma before it
      // off the byte count, so the cut below leaves exactly the remaining names.
      list_bytes_[i] -= last.size() + (names_[i].size() > 1 ? 1 : 0);
      index_[i].erase(last);
      names_[i].pop_back();
    }
    (void)t.cut(tab::kVarNames, i, list_bytes_[i]);  // entries 0..3 exist; shrinking cannot fail
  }
  // Value stores only shrink; entries kept keep their current values.
  if (ints_.size() > s.ints) ints_.resize(s.ints);
  if (nums_.size() > s.nums) nums_.resize(s.nums);
  if (arrays_.size() > s.arrays) arrays_.resize(s.arrays);
  (void)t.truncate(tab::kVarTexts, s.texts);  // a valid table: cannot fail
  return kOk;
}

// ---- numbers ----

std::int64_t _numScale() noexcept {
  // Scale factors for _PRECIS 0 to 4.
  static constexpr std::int64_t kPow[] = {1, 10, 100, 1000, 10000};
  // _PRECIS is clamped to 0..4, so its default 2 gives a scale of 100 and a value of 3.75 is held
  // as 375.
  int p = _sysInt(sys::kPrecis);
  return kPow[p < 0 ? 0 : p > 4 ? 4 : p];
}

// Rounds the quotient to the nearest whole number; a zero divisor gives 0.
std::int64_t _numDivRound(std::int64_t a, std::int64_t b) noexcept {
  if (b == 0) return 0;
  // Work in unsigned magnitudes so that INT64_MIN cannot overflow.
  bool neg = (a < 0) != (b < 0);
  std::uint64_t ua = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
  std::uint64_t ub = b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
  std::uint64_t q = ua / ub, r = ua % ub;
  // r >= ub - r tests 2r >= ub without overflow: 5 / 2 gives q 2, r 1, and 1 >= 1 rounds up to 3,
  // while 4 / 3 gives r 1 < 2 and stays 1.
  if (r >= ub - r) ++q;  // halves away from zero
  return neg ? static_cast<std::int64_t>(0 - q) : static_cast<std::int64_t>(q);
}

// Pushes the raw 8 bytes of v as a string-stack entry; kErrMemory when the stack has no room.
Str _numPush(std::int64_t v) noexcept {
  char* p = _stackAllocPtr(sizeof v);
  if (!p) return Str::error(kErrMemory);
  std::memcpy(p, &v, sizeof v);
  return Str(p, sizeof v);
}

// Only an entry of exactly 8 bytes is read; any other entry counts as 0.
std::int64_t _numRead(Str entry) noexcept {
  std::int64_t v = 0;
  if (entry.size() == sizeof v) std::memcpy(&v, entry.data(), sizeof v);
  return v;
}

// Rounds the scaled value to a whole number and keeps the low 16 bits: 375 gives 4, 3276800 gives
// 32768 which wraps to -32768, and 6553600 gives 65536 which wraps to 0.
std::int16_t _numToInt16(std::int64_t v) noexcept {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(static_cast<std::uint64_t>(_numDivRound(v, _numScale()))));
}

// ---- variables ----

VarRef _varFind(Str name) noexcept { return vars().find(name); }

// Pushes the variable's value for the evaluator; an unknown name pushes 0 or an empty text without
// creating the variable.
Code _varGet(Str name) noexcept {
  VarRef r = _varFind(name);
  switch (r.type) {
    case VarType::None: return kErrSyntax;
    case VarType::Text: {
      Str v = r.slot == kNoSlot ? Str() : _tabGet(tab::kVarTexts, r.slot);
      Str c = _strCopy(v);
      return c.isError() ? c.code() : 1;
    }
    case VarType::Number: {
      Str c = _numPush(r.slot == kNoSlot ? 0 : vars().numAt(r.slot));
      return c.code();
    }
    case VarType::Integer: {
      // Integers are stored unscaled, so the stored 4 is pushed as 400 when _PRECIS is 2.
      std::int64_t v = r.slot == kNoSlot ? 0 : std::int64_t{vars().intAt(r.slot)} * _numScale();
      return _numPush(v).code();
    }
    case VarType::Array: return kErrSyntax;
  }
  return kErrSyntax;
}

// Returns the scaled value with no stack use; text, array and unknown names give 0.
std::int64_t _varNum(Str name) noexcept {
  VarRef r = _varFind(name);
  if (r.slot == kNoSlot) return 0;
  if (r.type == VarType::Number) return vars().numAt(r.slot);
  if (r.type == VarType::Integer) return std::int64_t{vars().intAt(r.slot)} * _numScale();
  return 0;
}

// Returns the table entry itself; the result lives only as long as that entry is unchanged.
Str _varText(Str name) noexcept {
  VarRef r = _varFind(name);
  if (r.type != VarType::Text || r.slot == kNoSlot) return Str();
  return _tabGet(tab::kVarTexts, r.slot);
}

namespace {
// The slot of an existing variable, or a new variable of the given type created with value 0.
[[nodiscard]] Code slotFor(Str name, VarType type, std::uint16_t* slot) {
  VarRef r = vars().find(name);
  if (r.slot != kNoSlot) {
    *slot = r.slot;
    return kOk;
  }
  return vars().add(name, type, slot);
}
}  // namespace

// Assignment creates the variable on first use; a text name is refused with kErrType before any
// name is stored.
Code _varSetNum(Str name, std::int64_t scaled) noexcept {
  VarType t = _varType(name);
  if (t == VarType::None || t == VarType::Array) return kErrSyntax;
  if (t == VarType::Text) return kErrType;
  std::uint16_t slot;
  if (Code c = slotFor(name, t, &slot)) return c;
  // An integer variable takes the rounded, wrapped whole value, so 375 is stored as 4.
  if (t == VarType::Integer) vars().setIntAt(slot, _numToInt16(scaled));
  else vars().setNumAt(slot, scaled);
  return kOk;
}

// An error value is passed through as its code before the name is examined.
Code _varSetText(Str name, Str value) noexcept {
  if (value.isError()) return value.code();
  VarType t = _varType(name);
  if (t == VarType::None || t == VarType::Array) return kErrSyntax;
  if (t != VarType::Text) return kErrType;
  std::uint16_t slot;
  if (Code c = slotFor(name, t, &slot)) return c;
  return _tabSet(tab::kVarTexts, slot, value);
}

// A numeric value is read back from its 8-byte stack entry, so a malformed entry assigns 0.
Code _varSet(Str name, Str value, bool isText) noexcept {
  return isText ? _varSetText(name, value) : _varSetNum(name, _numRead(value));
}

// ---- arrays ----

namespace {
// The element offset, or 168 when an index lies outside the dimensions.
[[nodiscard]] Code arrayOffset(const Vars::Array& a, const std::int64_t* index, int n,
                               std::size_t* off) {
  // The index count must match the array's dimension count exactly.
  if (n != static_cast<int>(a.dims.size())) return kErrDataBound;
  std::int64_t scale = _numScale();
  std::size_t o = 0;
  for (int i = 0; i < n; ++i) {
    // Indices arrive scaled; dividing truncates toward zero, so 150 with a scale of 100 is index
    // 1.
    std::int64_t k = index[i] / scale;
    if (k < 0 || static_cast<std::uint64_t>(k) >= a.dims[i]) return kErrDataBound;
    // Row-major offset: dims {3, 4} and indices {2, 1} give 0 * 3 + 2 = 2, then 2 * 4 + 1 = 9.
    o = o * a.dims[i] + static_cast<std::size_t>(k);
  }
  *off = o;
  return kOk;
}
}  // namespace

// Pushes an element; at most 4 indices are taken.
Code _arrGet(Str name, const std::int64_t* index, int n) noexcept {
  if (n < 1 || n > 4) return kErrDim;
  VarRef r = vars().findArray(name);
  VarType el = elementType(name);
  if (r.slot == kNoSlot) {
    // An unknown array whose name begins with "_" reads as an empty text and is not created.
    if (!name.empty() && name[0] == '_') return _strCopy(Str()).isError() ? kErrMemory : 1;
    std::uint32_t dims[4];
    std::int64_t scale = _numScale();
    for (int i = 0; i < n; ++i) {
      // Any other unknown array is created with its dimensions taken from the indices of this
      // reference.
      std::int64_t k = index[i] / scale;
      if (k < 0 || k > 0x7fffffff) return kErrDataBound;
      dims[i] = static_cast<std::uint32_t>(k);
    }
    std::uint16_t slot;
    if (Code c = vars().addArray(name, el, dims, n, &slot)) return c;
    // The new array's indices run from 0 to one below each dimension, so "ARR(2)" creates two
    // elements and then reports kErrDataBound for index 2.
    return kErrDataBound;  // the creating reference lies just outside
  }
  const Vars::Array& a = *vars().array(r.slot);
  std::size_t off;
  if (Code c = arrayOffset(a, index, n, &off)) return c;
  if (a.element == VarType::Text) {
    Str c = _strPush(a.texts[off]);
    return c.isError() ? c.code() : 1;
  }
  std::int64_t v = a.nums[off];
  // Integer elements are held unscaled like integer variables and are scaled on read.
  if (a.element == VarType::Integer) v *= _numScale();
  return _numPush(v).code();
}

// Writes one element of an existing array; unlike _arrGet it never creates the array and returns
// kErrDim for an unknown name.
Code _arrSet(Str name, const std::int64_t* index, int n, Str value, bool isText) noexcept {
  if (value.isError()) return value.code();
  VarRef r = vars().findArray(name);
  if (r.slot == kNoSlot) return kErrDim;
  Vars::Array& a = *vars().array(r.slot);
  // Only the text-or-not kind must match; a number value may be stored into an integer array,
  // where it is rounded and wrapped.
  if ((a.element == VarType::Text) != isText) return kErrType;
  std::size_t off;
  if (Code c = arrayOffset(a, index, n, &off)) return c;
  if (isText) a.texts[off].assign(value.data(), value.size());
  else if (a.element == VarType::Integer) a.nums[off] = _numToInt16(_numRead(value));
  else a.nums[off] = _numRead(value);
  return kOk;
}

VarSnapshot _varSnapshot() noexcept { return vars().snapshot(); }
Code _varRestore(const VarSnapshot& s) noexcept { return vars().restore(s); }

// ---- system variables ----

int _sysInt(int slot) noexcept {
  // Out-of-range slots read as 0; slots 0 to kCount_ - 1 are the system integers because the
  // constructor creates them first.
  if (slot < 0 || slot >= sys::kCount_) return 0;
  return vars().intAt(static_cast<std::uint16_t>(slot));
}

void _sysIntSet(int slot, int value) noexcept {
  if (slot >= 0 && slot < sys::kCount_)
    vars().setIntAt(static_cast<std::uint16_t>(slot), static_cast<std::int16_t>(value));
}

bool _sysFlag(int slot, int mask) noexcept { return (_sysInt(slot) & mask) != 0; }

// A read-modify-write of one system integer, so the result is cut to 16 bits like any system
// integer.
void _sysFlagSet(int slot, int mask, bool on) noexcept {
  int v = _sysInt(slot);
  _sysIntSet(slot, on ? (v | mask) : (v & ~mask));
}

// ---- constants ----

namespace {
struct NumConst {
  const char* word;
  int value;
};
// Numeric constants by lowercase word; a lookup stops at the first matching word.
constexpr NumConst kNumConsts[] = {
    {"envron", 0},   {"lang", 0},       {"cmdline", 1},    {"apname", 2},     {"apdesc", 3},
    {"docpath", 5},  {"docroot", 5},    {"helppath", 7},   {"wwwpath", 7},    {"funclist", 8},
    {"butlabels", 9}, {"maskparms", 10}, {"dbconn", 11},    {"host", 13},      {"datem", 100},
    {"datey", 10000}, {"envvar", 9},     {"maincond", 1},   {"pdfhead", 3},    {"dialog", 7},
    {"aux", 31},     {"scrbuf", 32},    {"fsel", 33},      {"wret", 34},      {"fnparm", 35},
    {"usrfil", 36},  {"fileln", 37},    {"usrfif", 38},    {"usrstr", 15},    {"lang_id", 2},
    {"top", 36},     {"next", 16},      {"previous", 20},  {"bottom", 32},    {"noprint", 8192},
    {"iscgi", 16384}, {"compat_ser", 2048}, {"buffers", 6}, {"sysmsg", 9}};
struct TextConst {
  const char* word;
  Str text;
};
// Text constants; their names end in "$" and the lookup needs the "$" to match.
const TextConst kTextConsts[] = {{"lf$", "\r\n"_s},  {"lx$", "\n"_s},   {"tab$", "\t"_s},
                                 {"pchr$", "\\"_s},  {"qtd$", "\""_s},  {"qts$", "'"_s},
                                 {"null$", ""_s},    {"mo$", "["_s},    {"mc$", "]"_s},
                                 {"pch$", "\\"_s}};

// Only the looked-up word is folded to lower case, so the table words must already be lowercase:
// ".MO$" matches "mo$".
bool sameWord(Str word, const char* lower) {
  std::size_t n = std::strlen(lower);
  if (word.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = word[i];
    // Folds ASCII letters only; other bytes must match exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (c != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

// The word after "." when name is a constant reference, else an error value.
Str constWord(Str name) {
  // A constant reference is "." followed by a letter, so ".5" is not a constant and gives
  // kErrUndef.
  if (name.size() < 2 || name[0] != '.') return Str::error(kErrUndef);
  unsigned char c = name[1];
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter ? name.drop(1) : Str::error(kErrUndef);
}
}  // namespace

// Returns false for names that are not constant references or not in the table, leaving *text
// unchanged.
bool _constText(Str name, Str* text) noexcept {
  Str w = constWord(name);
  if (w.isError()) return false;
  for (const TextConst& c : kTextConsts) {
    if (sameWord(w, c.word)) {
      *text = c.text;
      return true;
    }
  }
  return false;
}

bool _constNum(Str name, int* value) noexcept {
  Str w = constWord(name);
  if (w.isError()) return false;
  for (const NumConst& c : kNumConsts) {
    if (sameWord(w, c.word)) {
      *value = c.value;
      return true;
    }
  }
  return false;
}

// ---- %NAME% expansion ----

namespace {
// The value of one %NAME% reference; unknown names give an empty text, which removes the
// reference.
Str expandName(Str name) {
  static const Str kApp[] = {"COMMANDLINE"_s, "APNAME"_s,  "APDESCRIP"_s, "LANGMODULE"_s,
                             "DOCPATH"_s,     "DATAPATH"_s, "HELPPATH"_s};
  for (int i = 0; i < 7; ++i) {
    if (name != kApp[i]) continue;
    Str v = _tabGet(tab::kApp, static_cast<std::size_t>(i + 1));
    // For APNAME only the first ":" field is used, cut to its first two characters.
    if (i == 1) return _listField(v, ':', 1).take(2);
    return v;
  }
  // _listFind gives the 1-based position of the name, or 0 when absent, and that position picks
  // the field of the database connection entry.
  std::uint16_t k = _listFind("DATABASE_HOST,DATABASE_DBNAME,DATABASE_USER,DATABASE_PASSW"_s,
                              name, ',');
  // The field goes through _strToken, which in the tests turns " 'db one'" into "db one".
  if (k) return _strToken(_listField(_tabGet(tab::kApp, tab::kDbConn), ',', k));
  return Str();
}
}  // namespace

// Replaces each %NAME% in the text with its value; an error value is returned as it is.
Str _sysExpand(Str text) noexcept {
  if (text.isError()) return text;
  StackScope sc;
  Str cur = text;
  // The guard bounds the rounds, so a value that itself contains a %NAME% reference cannot repeat
  // forever.
  for (int guard = 0; guard < 1000; ++guard) {
    std::uint16_t a = _strFindChar(cur, '%', true);
    if (a == kNotFound) break;
    std::uint16_t b = _strFindChar(cur.drop(a + 1u), '%', true);
    // A lone "%" ends expansion, and so does an empty "%%", so "a%%b%APNAME%" is returned
    // unchanged.
    if (b == kNotFound || b == 0) break;
    // b is the name's length, so the reference is b + 2 bytes long with both percent signs.
    Str ref = cur.slice(a, b + 2u);
    Str value = expandName(cur.slice(a + 1u, b));
    Str next = _strReplace(cur, ref, value, true);
    if (next.isError()) return sc.ret(next);
    cur = sc.ret(next);
  }
  return sc.ret(cur);
}

}  // namespace wl
