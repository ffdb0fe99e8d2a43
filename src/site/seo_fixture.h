// A small three-language site for the hreflang, sitemap.xml and prune
// tests: a tree with a branch that has a child, and a frame page that
// writes the hreflang links.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/context.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/htmlfn.h"
#include "services/test_support.h"
#include "site/build.h"

namespace wl::testing {

inline constexpr std::uint16_t kEnEsFr = 0b111;

class SeoSiteTest : public ServicesTest {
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
    write("config/Webloom/Webloom.txt", "index\r\nabout_us\r\n\tcontact_us\r\n");
    write("templates/frames/main.html", "<head>\n[HREFLANG$()]\n</head>\n");
    vars("https://example.org/");
  }

  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(site_ + "/" + name).parent_path());
    spit(site_ + "/" + name, text);
  }
  // The site variables with SITEURL$ as url ("": not set).
  void vars(const std::string& url) {
    write("config/Webloom/WebloomVars.txt",
          url.empty() ? "RELPATH$=''\r\n" : "RELPATH$=''\r\nSITEURL$='" + url + "'\r\n");
  }

  SiteBuild job(std::uint16_t langMask = kEnEsFr) const {
    SiteBuild in;
    in.framePage = frames_ + "/main.html";
    in.treeFile = "Webloom.txt";
    in.siteFolder = site_;
    in.configFolder = config_;
    in.langMask = langMask;
    in.bits = _buildDecisionBits(true, false, false, 0);
    return in;
  }
  Code build(const SiteBuild& in) {
    counts_ = BuildCounts{};
    _sysIntSet(sys::kCount, 0);  // every build reads the site variables again
    return _buildSite(in, nullptr, &counts_);
  }

  // The files below the site folder, the configuration and frames aside.
  std::vector<std::string> outputs() const {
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
