// A site in a test's temporary folder: its configuration and frames
// folders, the working folder in its configuration, files written from
// "-- path --" sections, and builds of it with their counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/htmlfn.h"
#include "services/test_support.h"
#include "services/ui.h"
#include "site/build.h"

namespace wl::testing {

// Writes below folder the files of text: a "-- path --" line starts a file,
// the lines after it are its text.
inline void writeSiteFiles(const std::string& folder, const std::string& text) {
  std::string name, body;
  auto flush = [&] {
    if (name.empty()) return;
    std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
    spit(folder + "/" + name, body);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("-- ", 0) == 0 && line.size() > 6 && line.ends_with(" --")) {
      flush();
      name = line.substr(3, line.size() - 6);
      body.clear();
    } else {
      body += line + "\n";
    }
  }
  flush();
}

// The files below a site folder and their bytes, the configuration and
// frames aside, and those of sources (what was there before a build): the
// pages a build wrote. Removed when asked.
using SiteFiles = std::map<std::string, std::string>;
inline SiteFiles sitePages(const std::string& folder, const SiteFiles& sources = {},
                           bool remove = false) {
  SiteFiles out;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    std::string rel = e.path().string().substr(folder.size() + 1);
    if (!e.is_regular_file() || rel.starts_with("config/") || rel.starts_with("templates/") ||
        sources.count(rel))
      continue;
    out[rel] = slurp(e.path().string());
  }
  if (remove)
    for (auto& [rel, text] : out) std::filesystem::remove(folder + "/" + rel);
  return out;
}

class SiteFolderTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_EQ(_htmlFunctionsRegister(), kOk);
    site_ = path("site");
    config_ = site_ + "/config/Webloom";
    frames_ = site_ + "/templates/frames";
    std::filesystem::create_directories(config_);
    std::filesystem::create_directories(frames_);
    std::filesystem::current_path(config_);
    ASSERT_EQ(_varSetText("framePath$"_s, Str::of(frames_)), kOk);
  }

  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(site_ + "/" + name).parent_path());
    spit(site_ + "/" + name, text);
  }
  void files(const std::string& text) { writeSiteFiles(site_, text); }

  SiteBuild job(std::uint16_t langMask, bool overwrite = false, int window = 0) const {
    SiteBuild in(_ui());
    in.framePage = frames_ + "/main.html";
    in.treeFile = "Webloom.txt";
    in.siteFolder = site_;
    in.configFolder = config_;
    in.langMask = langMask;
    in.bits = _buildDecisionBits(overwrite, false, false, window);
    in.minutes = _buildWindowMinutes(window);
    return in;
  }
  [[nodiscard]] Code build(const SiteBuild& in) {
    counts_ = BuildCounts{};
    _sysIntSet(sys::kCount, 0);  // every build reads the site variables again
    return _buildSite(in, nullptr, &counts_);
  }

  // The files below the site folder, the configuration and frames aside.
  std::vector<std::string> pages() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(site_)) {
      std::string rel = e.path().string().substr(site_.size() + 1);
      if (e.is_regular_file() && !rel.starts_with("config/") && !rel.starts_with("templates/"))
        names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string page(const std::string& name) const { return slurp(site_ + "/" + name); }

  std::string site_, config_, frames_;
  BuildCounts counts_;
};

}  // namespace wl::testing
