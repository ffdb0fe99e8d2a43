/*
 * Keeps, for each language and output file, what that page's last pour depended on, so that a
 * later build can leave the page alone when nothing it depended on changed. open loads the
 * previous build's file into old_, but only when its trailing hash, magic, version, key and
 * program all match. reuse and keep move entries that still hold from old_ to next_, record stores
 * the entry of a fresh pour, and save writes next_ back. File states met during a build are
 * memoised in now_. The last build's file hashes are shared read-only with the parts that split
 * and take cut off, and merge joins those parts back in.
 */
#include "site/build_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define XXH_STATIC_LINKING_ONLY  // hashing states on the stack
#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "runtime/context.h"
#include "runtime/file_replace.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/paths.h"
#include "site/tree.h"

namespace wl {
namespace {

// The first bytes of a cache file; open rejects any file that does not begin with them.
constexpr char kMagic[8] = {'W', 'L', 'B', 'C', 'A', 'C', 'H', 'E'};

// Many small pieces are fed: they are gathered before XXH3 sees them.
struct Hasher {
  Hasher() {
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
  }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  // Gathers small pieces in buf. A piece that does not fit flushes buf first, and a piece larger
  // than the whole 2048-byte buffer then goes straight to XXH3. The void* argument lets the
  // runtime's digest methods call it as a plain callback.
  static void feed(void* arg, const void* data, std::size_t size) {
    auto* h = static_cast<Hasher*>(arg);
    if (size > sizeof h->buf - h->used) {
      h->flush();
      if (size > sizeof h->buf) {
        XXH3_64bits_update(&h->state, data, size);
        return;
      }
    }
    if (size) std::memcpy(h->buf + h->used, data, size);
    h->used += size;
  }
  // The length goes first, so the pieces "ab","c" and "a","bc" hash differently.
  void add(std::string_view s) {
    const std::size_t n = s.size();
    feed(this, &n, sizeof n);
    feed(this, s.data(), n);
  }
  template <class T>
  void value(const T& v) {
    feed(this, &v, sizeof v);
  }
  void flush() {
    if (used) XXH3_64bits_update(&state, buf, used);
    used = 0;
  }
  std::uint64_t digest() {
    flush();
    return XXH3_64bits_digest(&state);
  }
  XXH3_state_t state;
  char buf[2048];
  std::size_t used = 0;
};

// Nanoseconds since the epoch; for example, 2 s and 5 ns give 2000000005.
std::int64_t nanos(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The content hash of a regular file; 0 with *ok false when it cannot be read.
std::uint64_t contentHash(const std::string& path, bool* ok) {
  *ok = false;
  // O_NONBLOCK keeps open from waiting when the path is a FIFO.
  const int fd = ::open(_rtPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  Hasher h;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) Hasher::feed(&h, buf, static_cast<std::size_t>(n));
  ::close(fd);
  *ok = n == 0;
  // *ok is set only when the reads ended at end of file; after a read error it stays false, though
  // the digest of the bytes read so far is still returned.
  return h.digest();
}

// Little-endian record writing and bounded reading.
struct Writer {
  // Values are appended as their in-memory bytes, and text as a 32-bit length followed by the
  // bytes, which is the layout Reader::text reads back.
  std::string out;
  template <class T>
  void value(T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void text(std::string_view s) {
    value(static_cast<std::uint32_t>(s.size()));
    out.append(s);
  }
};

struct Reader {
  std::string_view in;
  bool ok = true;
  template <class T>
  T value() {
    // A short input clears ok and yields a zero value without consuming anything, so callers check
    // ok after a run of reads.
    T v{};
    if (in.size() < sizeof v) {
      ok = false;
      return v;
    }
    std::memcpy(&v, in.data(), sizeof v);
    in.remove_prefix(sizeof v);
    return v;
  }
  std::string text() {
    const auto n = value<std::uint32_t>();
    // Also checks ok, so a length that failed to read is never used to slice the input.
    if (!ok || in.size() < n) {
      ok = false;
      return {};
    }
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
};

bool readWhole(const std::string& path, std::string* out) {
  const int fd = ::open(_rtPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Only a regular file counts. Its size comes from fstat, and the reads must deliver exactly that
  // many bytes, so a file that shrinks while being read gives false.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out->resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    ssize_t n = 0;
    while (got < out->size() && (n = ::read(fd, out->data() + got, out->size() - got)) > 0)
      got += static_cast<std::size_t>(n);
    ok = got == out->size();
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::uint64_t _buildStateDigest() noexcept {
  Hasher h;
  Context& ctx = _ctx();
  ctx.vars->digest(&Hasher::feed, &h);
  ctx.tables->digest(&Hasher::feed, &h);
  _ctxStatesDigest(&Hasher::feed, &h);
  h.value(ctx.firstErrorCode);
  h.value(ctx.firstErrorSource);
  return h.digest();
}

std::uint64_t _buildTreeDigest(const SiteTree& tree) noexcept {
  Hasher h;
  // Hashes the walk order, each step's depth change and node index, and the branch's whole field,
  // so moving, relabelling or regrouping a branch changes the digest.
  for (TreePos pos = tree.walkFirst(); pos.node >= 0; pos = tree.walkNext(pos, true)) {
    h.value(pos.depthChange);
    h.value(pos.node);
    h.add(tree.field(pos.node, branch::kWhole).view());
  }
  return h.digest();
}

std::uint64_t _buildFolderDigest(const std::string& folder) noexcept {
  std::vector<std::string> names;
  std::error_code ec;
  namespace fs = std::filesystem;
  // Only names are hashed, sorted so that directory order does not matter. An iteration error ends
  // the listing early, and no folder deeper than 32 levels is entered.
  for (fs::recursive_directory_iterator it(_rtFsPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it.depth() > 32) it.disable_recursion_pending();
    names.push_back(it->path().string());
  }
  std::sort(names.begin(), names.end());
  Hasher h;
  for (const std::string& n : names) h.add(n);
  return h.digest();
}

std::uint64_t _buildTextDigest(std::string_view text) noexcept {
  return XXH3_64bits(text.data(), text.size());
}

// The key is one byte holding the language (kBuildNoLanguage gives the char value 254), followed
// by the output path. The result is the scratch member, which the next call overwrites.
const std::string& BuildCache::keyOf(int language, std::string_view output) {
  scratchKey_.assign(1, static_cast<char>(language));
  scratchKey_ += output;
  return scratchKey_;
}

void BuildCache::open(const std::string& file, std::uint64_t key, std::string_view program) {
  file_ = file;
  key_ = key;
  program_ = program;
  old_.clear();
  next_.clear();
  oldFiles_.reset();
  now_.clear();
  changed_ = false;
  loadedCount_ = 0;
  // Every field was reset above, so any rejection below leaves an empty cache that reuses nothing.
  std::string bytes;
  if (!readWhole(file, &bytes) || bytes.size() < sizeof kMagic + 8) return;
  // The last 8 bytes are a hash of the rest: a cut or damaged file is no cache.
  std::uint64_t stored;
  std::memcpy(&stored, bytes.data() + bytes.size() - 8, 8);
  std::string_view body(bytes.data(), bytes.size() - 8);
  if (XXH3_64bits(body.data(), body.size()) != stored) return;
  if (body.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) return;
  Reader r{body.substr(sizeof kMagic)};
  if (r.value<std::uint32_t>() != kVersion || r.value<std::uint64_t>() != key || !r.ok) return;
  if (r.text() != program || !r.ok) return;
  // The shared table of file states: entries refer to it by index, so a file read by many pages is
  // stored once for each state it was found in.
  std::vector<std::pair<std::string, FileState>> states(r.value<std::uint32_t>());
  std::unordered_map<std::string, FileState> files;
  for (auto& [p, s] : states) {
    if (!r.ok) break;
    p = r.text();
    s.size = r.value<std::int64_t>();
    s.mtime = r.value<std::int64_t>();
    s.hash = r.value<std::uint64_t>();
    files[p] = s;
  }
  std::unordered_map<std::string, Entry> entries;
  for (auto n = r.value<std::uint32_t>(); r.ok && n > 0; --n) {
    std::string k = r.text();
    Entry e;
    e.pre = r.value<std::uint64_t>();
    e.output.size = r.value<std::int64_t>();
    e.output.mtime = r.value<std::int64_t>();
    e.output.ctime = r.value<std::int64_t>();
    e.output.inode = r.value<std::uint64_t>();
    for (auto m = r.value<std::uint32_t>(); r.ok && m > 0; --m) {
      const auto index = r.value<std::uint32_t>();
      // An index outside the table marks the file as damaged.
      if (index >= states.size()) r.ok = false;
      if (r.ok) e.reads.push_back(states[index]);
    }
    for (auto m = r.value<std::uint32_t>(); r.ok && m > 0; --m) e.log.push_back(r.text());
    for (auto m = r.value<std::uint32_t>(); r.ok && m > 0; --m) {
      std::string name = r.text();
      e.env.emplace_back(std::move(name), r.text());
    }
    entries.emplace(std::move(k), std::move(e));
  }
  // old_ is replaced only when the whole file was read without error and with no bytes left over;
  // a non-null oldFiles_ is what tells save that a file was loaded.
  if (!r.ok || !r.in.empty()) return;
  old_ = std::move(entries);
  loadedCount_ = old_.size();
  oldFiles_ = std::make_shared<const std::unordered_map<std::string, FileState>>(std::move(files));
}

// Memoised in now_, so each path is stat'ed and hashed at most once until record drops it.
const BuildCache::FileState& BuildCache::current(const std::string& path) {
  auto [it, fresh] = now_.try_emplace(path);
  FileState& s = it->second;
  if (!fresh) return s;
  struct stat st {};
  if (::stat(_rtPath(path).c_str(), &st) != 0) return s;  // missing
  s.mtime = nanos(st.st_mtim);
  // A folder is marked by size -2 and compared by its time alone.
  if (S_ISDIR(st.st_mode)) {
    s.size = -2;
    return s;
  }
  s.size = static_cast<std::int64_t>(st.st_size);
  // Same size and time as last build: taken as the same bytes, unread.
  if (oldFiles_) {
    auto old = oldFiles_->find(path);
    if (old != oldFiles_->end() && old->second.size == s.size && old->second.mtime == s.mtime) {
      s.hash = old->second.hash;
      return s;
    }
  }
  bool ok;
  s.hash = contentHash(path, &ok);
  if (!ok) s.size = -3;  // unreadable: never equal to what was read
  return s;
}

// seen lets a caller pass in a stat it has already made instead of stat'ing again.
BuildCache::OutputState BuildCache::outputState(const std::string& path,
                                                const struct stat* seen) {
  OutputState o;
  struct stat st {};
  if (seen)
    st = *seen;
  else if (::stat(_rtPath(path).c_str(), &st) != 0)
    return o;
  if (!S_ISREG(st.st_mode)) return o;
  o.size = static_cast<std::int64_t>(st.st_size);
  o.mtime = nanos(st.st_mtim);
  o.ctime = nanos(st.st_ctim);
  o.inode = static_cast<std::uint64_t>(st.st_ino);
  return o;
}

const std::vector<std::string>* BuildCache::reuse(int language, const std::string& output,
                                                  std::uint64_t pre,
                                                  std::vector<std::string>* reads,
                                                  const struct stat* seen) {
  auto it = old_.find(keyOf(language, output));
  if (it == old_.end()) return nullptr;
  const Entry& e = it->second;
  // The output must still be the recorded file, with the same size, modification time, change time
  // and inode, so a page that was edited or replaced by hand is poured again.
  if (e.pre != pre || e.output.size < 0 || !(outputState(output, seen) == e.output))
    return nullptr;
  // Each environment variable the pour looked at must still map to the same value.
  for (const auto& [name, value] : e.env)
    if (_pourEnvValue(std::getenv(name.c_str())) != value) return nullptr;
  states_.clear();
  for (const auto& [path, was] : e.reads) {
    const FileState& is = current(path);
    // Files compare by size and content hash, folders by their marker and time. For example, a
    // file touched without edits keeps its hash and still passes.
    const bool same = was.size == is.size &&
                      (is.size == -2 ? was.mtime == is.mtime : was.hash == is.hash);
    if (!same) return nullptr;
    // Pointers into now_ stay valid as it grows, because unordered_map never moves its elements.
    states_.push_back(&is);
  }
  // Moving the node removes the entry from old_, so save and merge treat it as carried over.
  auto kept = next_.insert(old_.extract(it)).position;
  // Same bytes under a new time: the new time spares the next build a hash.
  std::size_t k = 0;
  for (auto& [path, state] : kept->second.reads) {
    const FileState& now = *states_[k++];
    if (state.size != now.size || state.mtime != now.mtime || state.hash != now.hash) {
      state = now;
      changed_ = true;
    }
    // The paths of the entry's reads are reported to the caller.
    if (reads) reads->push_back(path);
  }
  return &kept->second.log;
}

// Carries an entry over without checking it.
void BuildCache::keep(int language, const std::string& output) {
  auto it = old_.find(keyOf(language, output));
  if (it == old_.end()) return;
  next_.insert_or_assign(it->first, std::move(it->second));
  old_.erase(it);
}

void BuildCache::record(int language, const std::string& output, std::uint64_t pre,
                        std::uint64_t post, PourRecord&& pour) {
  const std::string key = keyOf(language, output);
  old_.erase(key);
  changed_ = true;
  // What this build wrote is read afresh by the pages after it.
  now_.erase(pathtext::absolute(output));
  // After a volatile pour no memoised state is kept.
  if (pour.volatileUse) now_.clear();
  // A volatile pour, or one whose pre and post values differ, leaves no entry at all.
  if (pour.volatileUse || pre != post) {
    next_.erase(key);
    return;
  }
  Entry e;
  e.pre = pre;
  e.output = outputState(output);
  // An output that does not stat as a regular file gets no entry.
  if (e.output.size < 0) return;
  e.reads.reserve(pour.reads.size());
  for (const std::string& r : pour.reads) {
    std::string path = pathtext::absolute(pathtext::slashes(r));
    // States are taken after the pour, so the next build compares against what this pour left
    // behind.
    const FileState state = current(path);
    e.reads.emplace_back(std::move(path), state);
  }
  e.log = std::move(pour.log);
  e.env = std::move(pour.env);
  next_.insert_or_assign(key, std::move(e));
}

BuildCache BuildCache::split(int language) {
  BuildCache part;
  // The part shares the read-only table of last build's states, so its current calls skip hashing
  // unchanged files just as this cache does. Its file_ stays empty, so calling save on the part
  // writes nothing.
  part.oldFiles_ = oldFiles_;
  const char tag = static_cast<char>(language);
  for (auto it = old_.begin(); it != old_.end();) {
    if (!it->first.empty() && it->first.front() == tag) {
      part.old_.insert(old_.extract(it++));
    } else {
      ++it;
    }
  }
  return part;
}

BuildCache BuildCache::take(int language, const std::vector<std::string>& outputs) {
  BuildCache part;
  part.oldFiles_ = oldFiles_;
  for (const std::string& output : outputs) {
    auto it = old_.find(keyOf(language, output));
    if (it != old_.end()) part.old_.insert(old_.extract(it));
  }
  return part;
}

void BuildCache::merge(BuildCache&& part) {
  changed_ = changed_ || part.changed_ || !part.old_.empty();
  // Nodes whose keys next_ lacks move across; the ones left behind are duplicates, which then
  // replace this cache's entries. Entries the part left unreused count as a change, because save
  // must drop them.
  next_.merge(part.next_);
  for (auto& [k, e] : part.next_) next_.insert_or_assign(k, std::move(e));
}

Code BuildCache::save() const {
  // Every entry kept as it was read: the file already says it all.
  if (file_.empty() || (oldFiles_ && !changed_ && old_.empty() && next_.size() == loadedCount_))
    return kOk;
  // A file read by many pages is written once, for each state they found it in.
  std::unordered_map<std::string_view, std::vector<std::pair<FileState, std::uint32_t>>> byPath;
  std::vector<const std::pair<std::string, FileState>*> states;
  std::vector<std::uint32_t> indexes;  // of every entry's reads, in order
  // This first pass numbers each distinct (path, state) pair. The second pass below walks next_ in
  // the same order, since next_ is not changed in between, and takes the indexes in turn.
  for (const auto& [k, e] : next_) {
    for (const auto& r : e.reads) {
      auto& seen = byPath[r.first];
      auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) {
        return s.first.size == r.second.size && s.first.mtime == r.second.mtime &&
               s.first.hash == r.second.hash;
      });
      if (it == seen.end()) {
        seen.emplace_back(r.second, static_cast<std::uint32_t>(states.size()));
        states.push_back(&r);
        indexes.push_back(seen.back().second);
      } else {
        indexes.push_back(it->second);
      }
    }
  }
  Writer w;
  w.out.append(kMagic, sizeof kMagic);
  w.value(kVersion);
  w.value(key_);
  w.text(program_);
  w.value(static_cast<std::uint32_t>(states.size()));
  for (const auto* r : states) {
    w.text(r->first);
    w.value(r->second.size);
    w.value(r->second.mtime);
    w.value(r->second.hash);
  }
  w.value(static_cast<std::uint32_t>(next_.size()));
  std::size_t next = 0;
  for (const auto& [k, e] : next_) {
    w.text(k);
    w.value(e.pre);
    w.value(e.output.size);
    w.value(e.output.mtime);
    w.value(e.output.ctime);
    w.value(e.output.inode);
    w.value(static_cast<std::uint32_t>(e.reads.size()));
    for (std::size_t r = 0; r < e.reads.size(); ++r) w.value(indexes[next++]);
    w.value(static_cast<std::uint32_t>(e.log.size()));
    for (const std::string& line : e.log) w.text(line);
    w.value(static_cast<std::uint32_t>(e.env.size()));
    for (const auto& [name, value] : e.env) {
      w.text(name);
      w.text(value);
    }
  }
  // The trailing hash covers every byte before it, which is what open checks.
  w.value(static_cast<std::uint64_t>(XXH3_64bits(w.out.data(), w.out.size())));
  return _fileReplace(file_, w.out);
}

}  // namespace wl
