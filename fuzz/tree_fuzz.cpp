// The tree file loader over a fuzzed tree file: no input may crash, hang or
// leave broken links; a tree saved and read again is the same tree.
//
// Input: the tree file. Its "#include" lines name files of the scratch
// folder (the first one written holds the input again, so includes nest and
// loop). Each loaded branch gets its page path (the label checks); a few
// moves and a delete, picked by the input's first bytes, edit the tree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_sandbox.h"
#include "runtime/stack.h"
#include "site/tree.h"

namespace {

using wl::operator""_s;

// The walk as depth-tabbed whole texts; aborts on a broken link.
std::string walk(const wl::SiteTree& tree) {
  std::string out;
  int depth = 0;
  for (wl::TreePos p = tree.walkFirst(); p.node >= 0; p = tree.walkNext(p, true)) {
    depth += p.depthChange;
    if (depth < 0) std::abort();
    const wl::TreeNode r = tree.node(p.node);
    if (r.next >= 0 && tree.node(r.next).prev != p.node) std::abort();
    if (r.prev >= 0 && tree.node(r.prev).next != p.node) std::abort();
    if (r.child >= 0 && (tree.node(r.child).parent != p.node || tree.node(r.child).prev != -1))
      std::abort();
    out.append(static_cast<std::size_t>(depth), '\t');
    out += tree.field(p.node, wl::branch::kWhole).str();
    out += '\n';
  }
  return out;
}

void write(const std::string& name, const std::uint8_t* data, std::size_t size) {
  wl::Mark m = wl::_stackMark();
  std::string path = fuzzsupport::sandboxed(wl::Str::of(name)).str();
  wl::_stackRelease(m);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The save renames its temporary file by its real name, in the scratch folder.
  static bool ready = fuzzsupport::startKeepingInside("wl-treefuzz");
  if (!ready || size > 300000) return 0;
  write("part.txt", data, size);
  wl::Mark m = wl::_stackMark();
  wl::SiteTree tree;
  if (tree.loadText("site.txt"_s, wl::Str::of(std::string_view(
                                      reinterpret_cast<const char*>(data), size))) == 0) {
    const std::string before = walk(tree);
    for (std::size_t n = 0; n < tree.nodeCount(); ++n) {
      wl::Mark pm = wl::_stackMark();
      (void)wl::_treePagePath(tree, static_cast<int>(n));
      (void)tree.where(static_cast<int>(n));
      wl::_stackRelease(pm);
    }
    // Saved and read again, the tree is the same.
    const std::string saved = fuzzsupport::sandbox() + "/saved.txt";
    wl::Str file = wl::Str::of(saved);
    std::remove(saved.c_str());  // no backup to make: a backup per run would pile up
    if (tree.save(file) == 0) {
      wl::SiteTree again;
      if (again.load(file) != 0 || walk(again) != before) std::abort();
    }
    if (tree.nodeCount() > 0 && size >= 3) {
      const int count = static_cast<int>(tree.nodeCount());
      tree.moveUp(data[0] % count);
      tree.moveDown(data[1] % count);
      (void)tree.remove(data[2] % count);
      (void)walk(tree);
    }
  }
  wl::_stackRelease(m);
  fuzzsupport::everyThousand([] { (void)wl::_rtStart(); });
  return 0;
}
