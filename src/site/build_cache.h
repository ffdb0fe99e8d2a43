// The build cache: what each page's last pour read, so that a rebuild
// leaves alone the pages whose pour could give nothing new. One file beside
// the site's configuration, versioned and replaced whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "runtime/pour_record.h"
#include "runtime/str.h"

namespace wl {

class SiteTree;

// A digest of everything a page can see and leave behind in the runtime:
// variables, system tables and the first error.
[[nodiscard]] std::uint64_t _buildStateDigest() noexcept;

// A digest of what a whole build depends on beyond each page's own reads:
// the tree as loaded and the names under the frames folder (a new file
// there can change which file a name finds).
[[nodiscard]] std::uint64_t _buildTreeDigest(const SiteTree& tree) noexcept;
[[nodiscard]] std::uint64_t _buildFolderDigest(const std::string& folder) noexcept;
[[nodiscard]] std::uint64_t _buildTextDigest(std::string_view text) noexcept;

class BuildCache {
 public:
  static constexpr std::uint32_t kVersion = 2;
  static constexpr const char* kFileName = "build.cache";

  // Starts a build whose settings digest to key, from file's entries when
  // it holds a cache of this version for the same key, written by the same
  // program (its _programStamp: a new program may pour otherwise); a
  // missing, damaged or other cache leaves nothing to reuse.
  void open(const std::string& file, std::uint64_t key, std::string_view program);
  [[nodiscard]] std::size_t loaded() const { return old_.size(); }

  // The lines the page logged when last poured, when pouring it again from
  // the state digested as pre could give nothing new: not volatile, every
  // file it read and environment variable it looked up as they were, the output file untouched since. The entry is
  // kept for the next build. nullptr: pour it.
  // The paths it read are added to *reads when given; seen is the output as
  // just looked at (stat), if it was.
  const std::vector<std::string>* reuse(int language, const std::string& output,
                                        std::uint64_t pre,
                                        std::vector<std::string>* reads = nullptr,
                                        const struct stat* seen = nullptr);
  // Keeps the entry of a page this build passed without pouring it.
  void keep(int language, const std::string& output);
  // Keeps what a pour that left the state as it found it (pre == post) and
  // wrote or kept output read; any other pour is poured again next time.
  void record(int language, const std::string& output, std::uint64_t pre, std::uint64_t post,
              PourRecord&& pour);

  // After files were written by others than a pour (the menu files, a
  // page_init that writes): what this build found of every file is looked
  // up again.
  void forget() { now_.clear(); }

  // A cache for one language's pages poured on another thread: it takes
  // this one's entries of language; merge gives back what it kept.
  [[nodiscard]] BuildCache split(int language);
  void merge(BuildCache&& part);
  // Of a language's share, the entries of the pages written to outputs, as a
  // share of their own (the language's pages poured in two parts).
  [[nodiscard]] BuildCache take(int language, const std::vector<std::string>& outputs);

  // Writes the entries of this build (replacing the file whole).
  [[nodiscard]] Code save() const;

 private:
  struct FileState {
    std::int64_t size = -1;  // -1 missing, -2 a folder
    std::int64_t mtime = 0;
    std::uint64_t hash = 0;
  };
  struct OutputState {
    std::int64_t size = -1, mtime = 0, ctime = 0;
    std::uint64_t inode = 0;
    bool operator==(const OutputState&) const = default;
  };
  struct Entry {
    std::uint64_t pre = 0;
    OutputState output;
    // Absolute paths, each as the pour found it (a page after a file was
    // written finds it otherwise than one before).
    std::vector<std::pair<std::string, FileState>> reads;
    std::vector<std::string> log;
    std::vector<std::pair<std::string, std::string>> env;
  };

  const FileState& current(const std::string& path);
  static OutputState outputState(const std::string& path, const struct stat* seen = nullptr);
  // The entry's key, in a buffer of this cache's own (valid until the next call).
  const std::string& keyOf(int language, std::string_view output);

  std::string file_;
  std::uint64_t key_ = 0;
  std::string program_;
  std::unordered_map<std::string, Entry> old_, next_;
  // The states of the last build, by path (to spare hashing what kept its
  // size and time), and what this build found (forgotten after a pour that
  // may have written files).
  std::shared_ptr<const std::unordered_map<std::string, FileState>> oldFiles_;
  std::unordered_map<std::string, FileState> now_;
  std::string scratchKey_;
  // How many entries the file held (oldFiles_ is set only when it held a
  // cache); whether this build changed any (a share's count when merged).
  bool changed_ = false;
  std::size_t loadedCount_ = 0;
  std::vector<const FileState*> states_;  // what reuse found, file by file
};

}  // namespace wl
