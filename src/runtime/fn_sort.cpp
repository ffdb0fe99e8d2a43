// SORT$: sorting a list, and sorted-list objects behind 24-byte descriptors.
//
// A descriptor is a text anyone can write, so it is never trusted: its
// handle must be a live object handle of the sorted-list kind (_objIs), the
// record is then taken from this thread's own table of lists (never from
// the address the handle carries), and the random tag and the position in
// the descriptor must agree with that record.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/fn_internal.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/text.h"
#include "runtime/vars.h"

namespace wl::fnlib {
namespace {

constexpr std::uint16_t kObjSortList = 18;
constexpr std::size_t kDescriptorSize = 24;
constexpr char kMagic[4] = {'W', 'L', 'S', 'L'};
// Bounds of what scripts can hold: lists and bytes per thread, records per list.
constexpr std::size_t kMaxLists = 1024, kMaxRecords = 65535, kMaxBytes = std::size_t{64} << 20;

constexpr int kUnique = 1, kDescending = 2, kNulSeparated = 4, kTrimmed = 128;

struct SortList {
  std::uint64_t tag = 0;
  ObjHandle handle = 0;
  std::size_t recordLength = 0, keyLength = 0;
  int flags = 0;
  std::vector<std::string> records;
  std::size_t bytes = 0;
  ~SortList();
};

thread_local std::vector<std::unique_ptr<SortList>> t_lists;
thread_local std::size_t t_bytes = 0;

SortList::~SortList() {
  if (handle) _objDrop(handle);
  t_bytes -= bytes;
}

std::uint64_t newTag() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return rng() | 1;
}

// Byte comparison with the shorter side padded with blanks.
int comparePadded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  if (int c = n ? std::memcmp(a.data(), b.data(), n) : 0) return c;
  std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  int sign = a.size() > n ? 1 : -1;
  for (unsigned char c : rest) {
    if (c != ' ') return c > ' ' ? sign : -sign;
  }
  return 0;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

Code pushDescriptor(const SortList& l, std::uint32_t position) {
  char d[kDescriptorSize];
  std::memcpy(d, &l.handle, 8);
  std::memcpy(d + 8, &l.tag, 8);
  std::memcpy(d + 16, &position, 4);
  std::memcpy(d + 20, kMagic, 4);
  return pushText(Str(d, kDescriptorSize));
}

// The list a descriptor names, checked as described above.
Code resolve(Str d, SortList** list, std::uint32_t* position) {
  if (d.size() != kDescriptorSize) return kErrSyntax;
  ObjHandle handle;
  std::uint64_t tag;
  std::memcpy(&handle, d.data(), 8);
  std::memcpy(&tag, d.data() + 8, 8);
  std::memcpy(position, d.data() + 16, 4);
  if (std::memcmp(d.data() + 20, kMagic, 4) != 0) return kErrBadInput;
  if (_objIs(kObjSortList, sizeof(SortList), handle) != kOk) return kErrBadInput;
  auto it = std::find_if(t_lists.begin(), t_lists.end(),
                         [handle](const std::unique_ptr<SortList>& l) { return l->handle == handle; });
  if (it == t_lists.end() || (*it)->tag != tag) return kErrBadInput;
  SortList* l = it->get();
  if (*position >= std::max<std::size_t>(l->records.size(), 1)) return kErrBadInput;
  *list = l;
  return kOk;
}

Code create(FnArgs& a) {
  if (Code c = _fnArgRange(a, 2, 4)) return c;
  std::int64_t x, y;
  int flags;
  if (Code c = _fnArgWhole(a, 2, &x, 0)) return c;
  if (Code c = _fnArgWhole(a, 3, &y, x)) return c;
  if (Code c = _fnArgInt(a, 4, &flags, 0)) return c;
  std::int64_t record = std::max(x, y), key = std::min(x, y);
  if (record < 1 || record > static_cast<std::int64_t>(kMaxText) || key < 0) return kErrBadInput;
  if (t_lists.size() >= kMaxLists) return kErrDataBound;
  _objSetKindSize(kObjSortList, sizeof(SortList));
  auto l = std::make_unique<SortList>();
  l->tag = newTag();
  l->recordLength = static_cast<std::size_t>(record);
  l->keyLength = key == 0 ? l->recordLength : static_cast<std::size_t>(key);
  l->flags = flags;
  l->handle = _objMake(kObjSortList, sizeof(SortList), l.get());
  t_lists.push_back(std::move(l));
  return pushDescriptor(*t_lists.back(), 0);
}

Code add(FnArgs& a, SortList& l, std::uint32_t current) {
  if (Code c = _fnArgRange(a, 3, 3)) return c;
  Str text;
  if (Code c = _fnArgText(a, 3, &text)) return c;
  if (text.size() > l.recordLength) return kErrBadInput;
  if (l.records.size() >= kMaxRecords) return kErrDataBound;
  if (t_bytes + l.recordLength > kMaxBytes) return kErrMemory;
  std::string record(text.view());
  record.resize(l.recordLength, ' ');
  std::string_view key = std::string_view(record).substr(0, l.keyLength);
  auto keyOf = [&l](const std::string& r) { return std::string_view(r).substr(0, l.keyLength); };
  const bool down = l.flags & kDescending;
  // After the records of an equal key, so equal keys keep their order of arrival.
  auto at = std::find_if(l.records.begin(), l.records.end(), [&](const std::string& r) {
    int c = keyOf(r).compare(key);
    return down ? c < 0 : c > 0;
  });
  if ((l.flags & kUnique) && at != l.records.begin() && keyOf(*(at - 1)) == key) {
    _sysIntSet(sys::kIer, 5);  // refused: the descriptor stays as it was
    return pushDescriptor(l, current);
  }
  auto pos = static_cast<std::uint32_t>(at - l.records.begin());
  l.records.insert(at, std::move(record));
  l.bytes += l.recordLength;
  t_bytes += l.recordLength;
  _sysIntSet(sys::kIer, 0);
  return pushDescriptor(l, pos);
}

Code move(FnArgs& a, SortList& l, std::uint32_t pos) {
  if (Code c = _fnArgRange(a, 3, 3)) return c;
  Str command;
  if (Code c = _fnArgText(a, 3, &command)) return c;
  Mark m = _stackMark();
  Str alias = _optValue("NEXT=NXT:PREVIOUS=PRV:BOTTOM=BOT"_s, command, 0);
  if (!alias.empty()) command = alias;
  int k = _listFind(
      "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL,DNL,UPL,OK,RUN,ESC,CDN"_s,
      command, ',');
  _stackRelease(m);
  if (k == 0) return kErrSyntax;
  const std::uint32_t n = static_cast<std::uint32_t>(l.records.size());
  int ier = 0;
  switch (k) {
    case 2: pos = 0; ier = n ? 0 : 2; break;                // TOP
    case 3: if (pos == 0) ier = 2; else --pos; break;       // PRV
    case 5: if (pos + 1 >= n) ier = 2; else ++pos; break;   // NXT
    case 6: pos = n ? n - 1 : 0; ier = n ? 0 : 2; break;    // BOT
    default: break;
  }
  _sysIntSet(sys::kIer, ier);
  return pushDescriptor(l, pos);
}

Code get(FnArgs& a, const SortList& l, std::uint32_t pos) {
  if (Code c = _fnArgRange(a, 2, 2)) return c;
  if (l.records.empty()) return pushText(Str());
  std::string_view r = l.records[pos];
  if (l.flags & kTrimmed) r = trimRight(r);
  return pushText(Str::of(r));
}

Code kill(FnArgs& a, SortList* l) {
  if (Code c = _fnArgRange(a, 2, 2)) return c;
  t_lists.erase(std::find_if(t_lists.begin(), t_lists.end(),
                             [l](const std::unique_ptr<SortList>& p) { return p.get() == l; }));
  return pushText(Str());
}

// SORT$(list; flags): the fields sorted, padded to the longest.
Code sortList(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  Str list;
  int flags;
  if (Code c = _fnArgText(a, 1, &list)) return c;
  if (Code c = _fnArgInt(a, 2, &flags, 0)) return c;
  const char sep = (flags & kNulSeparated) ? '\0' : ',';
  std::vector<std::string_view> fields;
  std::size_t longest = 0;
  for (int k = 1, n = _listCount(list, sep); k <= n; ++k) {
    fields.push_back(_listField(list, sep, k).view());
    longest = std::max(longest, fields.back().size());
  }
  const bool down = flags & kDescending;
  std::stable_sort(fields.begin(), fields.end(), [down](std::string_view x, std::string_view y) {
    int c = comparePadded(x, y);
    return down ? c > 0 : c < 0;
  });
  if (flags & kUnique) {
    fields.erase(std::unique(fields.begin(), fields.end(),
                             [](std::string_view x, std::string_view y) { return comparePadded(x, y) == 0; }),
                 fields.end());
  }
  Mark m = _stackMark();
  StackWriter w;
  for (std::size_t i = 0; i < fields.size() && w.code() == kOk; ++i) {
    if (i) w.put(sep);
    std::string_view f = (flags & kTrimmed) ? trimRight(fields[i]) : fields[i];
    w.put(f);
    if (!(flags & kTrimmed) && f.size() < longest) w.put(std::string(longest - f.size(), ' '));
  }
  return _stackReturn(m, w.finish()).code();
}

}  // namespace

Code sort(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, kFnMaxArgs)) return c;
  Str op;
  if (Code c = _fnArgText(a, 1, &op)) return c;
  int k = _listFind("NEW,ADD,MOVE,GET,KILL"_s, op, ',');
  if (k == 0) return sortList(a);
  if (k == 1) return create(a);
  if (a.count < 2) return kErrSyntax;
  Str d;
  if (Code c = _fnArgText(a, 2, &d)) return c;
  SortList* l = nullptr;
  std::uint32_t pos = 0;
  if (Code c = resolve(d, &l, &pos)) return c;
  switch (k) {
    case 2: return add(a, *l, pos);
    case 3: return move(a, *l, pos);
    case 4: return get(a, *l, pos);
    default: return kill(a, l);
  }
}

}  // namespace wl::fnlib
