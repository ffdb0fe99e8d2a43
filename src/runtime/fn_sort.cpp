// SORT$: sorting a list, and sorted-list objects behind 24-byte descriptors.
//
// A descriptor is a text anyone can write, so it is never trusted: its
// handle must be a live object handle of the sorted-list kind (_objIs), the
// record is then taken from this thread's own table of lists (never from
// the address the handle carries), and the random tag and the position in
// the descriptor must agree with that record.
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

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

// A record and its order of arrival, which keeps equal keys in that order.
struct Record {
  std::string text;  // padded to the record length
  std::uint64_t arrival;
};
// Key order (descending with the flag), then order of arrival.
struct RecordOrder {
  std::size_t keyLength = 0;
  bool down = false;
  bool operator()(const Record& a, const Record& b) const {
    const int c = std::string_view(a.text).substr(0, keyLength).compare(
        std::string_view(b.text).substr(0, keyLength));
    if (c != 0) return down ? c > 0 : c < 0;
    return a.arrival < b.arrival;
  }
};
// A balanced tree that also finds a record by its position and a position
// by its record: adding, moving and reading are all O(log n).
using Records = __gnu_pbds::tree<Record, __gnu_pbds::null_type, RecordOrder, __gnu_pbds::rb_tree_tag,
                                 __gnu_pbds::tree_order_statistics_node_update>;

struct SortList {
  SortList(std::size_t record, std::size_t key, int f)
      : recordLength(record), keyLength(key), flags(f), records(RecordOrder{key, (f & kDescending) != 0}) {}
  ~SortList();
  std::uint64_t tag = 0;
  ObjHandle handle = 0;
  std::size_t recordLength, keyLength;
  int flags;
  Records records;
  std::uint64_t arrivals = 0;
  std::size_t bytes = 0;
};

// The sort lists of one context and the bytes their records take.
struct SortState {
  SortState() = default;
  // Lists belong to the context that made them: a cloned one starts without.
  SortState(const SortState&) = delete;
  SortState& operator=(const SortState&) = delete;
  std::vector<std::unique_ptr<SortList>> lists;
  std::size_t bytes = 0;
  std::mt19937_64 rng{std::random_device{}()};
  // Kept between calls of SORT$: a long list then costs no fresh memory pages.
  std::vector<Str> fields;
  // A later page reads a list through its descriptor, tag and handle included.
  void digest(DigestFeed feed, void* arg) const {
    for (const auto& l : lists) {
      for (std::uint64_t v : {l->tag, std::uint64_t{l->handle}, std::uint64_t{l->recordLength},
                              std::uint64_t{l->keyLength}, static_cast<std::uint64_t>(l->flags),
                              l->arrivals, std::uint64_t{l->records.size()}}) {
        feed(arg, &v, sizeof v);
      }
      for (const Record& r : l->records) {
        const std::size_t n = r.text.size();
        feed(arg, &n, sizeof n);
        feed(arg, r.text.data(), n);
        feed(arg, &r.arrival, sizeof r.arrival);
      }
    }
  }
};
SortState& sortState() { return _ctxState<SortState>(); }

SortList::~SortList() {
  if (handle) _objDrop(handle);
}

std::uint64_t newTag() { return sortState().rng() | 1; }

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

[[nodiscard]] Code pushDescriptor(const SortList& l, std::uint32_t position) {
  char d[kDescriptorSize];
  std::memcpy(d, &l.handle, 8);
  std::memcpy(d + 8, &l.tag, 8);
  std::memcpy(d + 16, &position, 4);
  std::memcpy(d + 20, kMagic, 4);
  return pushText(Str(d, kDescriptorSize));
}

// The list a descriptor names, checked as described above.
[[nodiscard]] Code resolve(Str d, SortList** list, std::uint32_t* position) {
  if (d.size() != kDescriptorSize) return kErrSyntax;
  ObjHandle handle;
  std::uint64_t tag;
  std::memcpy(&handle, d.data(), 8);
  std::memcpy(&tag, d.data() + 8, 8);
  std::memcpy(position, d.data() + 16, 4);
  if (std::memcmp(d.data() + 20, kMagic, 4) != 0) return kErrBadInput;
  if (_objIs(kObjSortList, sizeof(SortList), handle) != kOk) return kErrBadInput;
  auto it = std::find_if(sortState().lists.begin(), sortState().lists.end(),
                         [handle](const std::unique_ptr<SortList>& l) { return l->handle == handle; });
  if (it == sortState().lists.end() || (*it)->tag != tag) return kErrBadInput;
  SortList* l = it->get();
  if (*position >= std::max<std::size_t>(l->records.size(), 1)) return kErrBadInput;
  *list = l;
  return kOk;
}

[[nodiscard]] Code create(FnArgs& a) {
  if (Code c = _fnArgRange(a, 2, 4)) return c;
  std::int64_t x, y;
  int flags;
  if (Code c = _fnArgWhole(a, 2, &x, 0)) return c;
  if (Code c = _fnArgWhole(a, 3, &y, x)) return c;
  if (Code c = _fnArgInt(a, 4, &flags, 0)) return c;
  std::int64_t record = std::max(x, y), key = std::min(x, y);
  if (record < 1 || record > static_cast<std::int64_t>(kMaxText) || key < 0) return kErrBadInput;
  if (sortState().lists.size() >= kMaxLists) return kErrDataBound;
  _objSetKindSize(kObjSortList, sizeof(SortList));
  auto l = std::make_unique<SortList>(static_cast<std::size_t>(record),
                                      static_cast<std::size_t>(key == 0 ? record : key), flags);
  l->tag = newTag();
  l->handle = _objMake(kObjSortList, sizeof(SortList), l.get());
  sortState().lists.push_back(std::move(l));
  return pushDescriptor(*sortState().lists.back(), 0);
}

[[nodiscard]] Code add(FnArgs& a, SortList& l, std::uint32_t current) {
  if (Code c = _fnArgRange(a, 3, 3)) return c;
  Str text;
  if (Code c = _fnArgText(a, 3, &text)) return c;
  if (text.size() > l.recordLength) return kErrBadInput;
  if (l.records.size() >= kMaxRecords) return kErrDataBound;
  if (sortState().bytes + l.recordLength > kMaxBytes) return kErrMemory;
  Record record{std::string(text.view()), l.arrivals};
  record.text.resize(l.recordLength, ' ');
  // After the records of an equal key: the arrival number is the highest yet.
  const std::size_t pos = l.records.order_of_key(record);
  if ((l.flags & kUnique) && pos > 0) {
    const std::string_view before = l.records.find_by_order(pos - 1)->text;
    if (before.substr(0, l.keyLength) == std::string_view(record.text).substr(0, l.keyLength)) {
      _sysIntSet(sys::kIer, 5);  // refused: the descriptor stays as it was
      return pushDescriptor(l, current);
    }
  }
  l.records.insert(std::move(record));
  ++l.arrivals;
  l.bytes += l.recordLength;
  sortState().bytes += l.recordLength;
  _sysIntSet(sys::kIer, 0);
  return pushDescriptor(l, static_cast<std::uint32_t>(pos));
}

[[nodiscard]] Code move(FnArgs& a, SortList& l, std::uint32_t pos) {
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

[[nodiscard]] Code get(FnArgs& a, const SortList& l, std::uint32_t pos) {
  if (Code c = _fnArgRange(a, 2, 2)) return c;
  if (l.records.empty()) return pushText(Str());
  std::string_view r = l.records.find_by_order(pos)->text;
  if (l.flags & kTrimmed) r = trimRight(r);
  return pushText(Str::of(r));
}

[[nodiscard]] Code kill(FnArgs& a, SortList* l) {
  if (Code c = _fnArgRange(a, 2, 2)) return c;
  sortState().bytes -= l->bytes;
  sortState().lists.erase(std::find_if(sortState().lists.begin(), sortState().lists.end(),
                             [l](const std::unique_ptr<SortList>& p) { return p.get() == l; }));
  return pushText(Str());
}

// SORT$(list; flags): the fields sorted, padded to the longest.
[[nodiscard]] Code sortList(FnArgs& a) {
  if (Code c = _fnArgRange(a, 1, 2)) return c;
  Str list;
  int flags;
  if (Code c = _fnArgText(a, 1, &list)) return c;
  if (Code c = _fnArgInt(a, 2, &flags, 0)) return c;
  const char sep = (flags & kNulSeparated) ? '\0' : ',';
  std::vector<Str>& fields = sortState().fields;
  _listFields(list, sep, &fields);
  std::size_t longest = 0;
  for (Str f : fields) longest = std::max<std::size_t>(longest, f.size());
  // Equal fields keep their order in the list, where their views lie in
  // rising addresses: a stable sort without a stable sort's extra buffer.
  const bool down = flags & kDescending;
  std::sort(fields.begin(), fields.end(), [down](Str x, Str y) {
    const int c = comparePadded(x.view(), y.view());
    if (c != 0) return down ? c > 0 : c < 0;
    return x.data() < y.data();
  });
  if (flags & kUnique) {
    fields.erase(std::unique(fields.begin(), fields.end(),
                             [](Str x, Str y) { return comparePadded(x.view(), y.view()) == 0; }),
                 fields.end());
  }
  Mark m = _stackMark();
  StackWriter w;
  for (std::size_t i = 0; i < fields.size() && w.code() == kOk; ++i) {
    if (i) w.put(sep);
    std::string_view f = (flags & kTrimmed) ? trimRight(fields[i].view()) : fields[i].view();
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
