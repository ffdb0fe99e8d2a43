// The build manifest: every file the builds of a site wrote (pages, menu
// files, the type map, sitemap.xml), so that a later build can remove what
// the tree no longer produces, and never a file the builds did not write.
// One file beside the build cache, versioned and replaced whole.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "runtime/str.h"
#include "site/tree.h"

namespace wl {

class BuildManifest {
 public:
  static constexpr std::uint32_t kVersion = 1;
  static constexpr const char* kFileName = "build.manifest";

  // Starts from file's list for siteFolder; a missing or damaged file, or
  // one of another version, lists nothing. Entries that are not plain paths
  // below the site folder (absolute, "..", empty levels) are dropped.
  void open(const std::string& file, const std::string& siteFolder);
  [[nodiscard]] std::size_t loaded() const { return old_.size(); }

  // A file this build produces (absolute); one outside the site folder is
  // not listed.
  void produce(const std::string& path);

  // The files of the earlier list that this build does not produce and that
  // are still there (absolute, sorted).
  [[nodiscard]] std::vector<std::string> orphans() const;

  // Deletes an orphan: a regular file (a link is not followed) in a folder
  // that really lies in the site folder; 175 otherwise, or when it cannot be
  // removed. It leaves the list.
  [[nodiscard]] Code remove(const std::string& path);

  // Writes the list: the produced files and the earlier ones, as far as
  // they exist (replaced atomically, only when it changed).
  [[nodiscard]] Code save() const;

 private:
  [[nodiscard]] std::string relative(const std::string& path) const;

  std::string file_, site_;
  std::set<std::string> old_, now_;  // paths relative to the site folder
};

// What a site build writes after its pages.
struct BuildOutputs {
  std::string siteFolder, configFolder;
  std::string treeFile;  // absolute
  std::uint16_t langMask = 0;
  bool emulation = false;  // write nothing; prune only lists
  bool prune = false;
  // Gets each file pruned (or, with emulation, that would be).
  std::vector<std::string>* pruned = nullptr;
  // The pages the build wrote; a cancelled build lists only these.
  const std::vector<std::string>* pages = nullptr;
};

// The end of a site build over tree (unless emulating): sitemap.xml when
// SITEURL$ is set, then the manifest of what the build produced; with
// prune, and only when the build went well (buildError 0), the files of the
// earlier manifest that the tree no longer produces are deleted first (with
// emulation: only told). A cancelled build (buildError 122) writes no
// sitemap and adds to the manifest only its menu files, type map and the
// pages it wrote, so that it stops at once and a later prune still finds
// them. The first error.
[[nodiscard]] Code _buildOutputsFinish(const SiteTree& tree, const BuildOutputs& o,
                                       Code buildError) noexcept;

}  // namespace wl
