// A small three-language site for the hreflang, sitemap.xml and prune
// tests: a tree with a branch that has a child, and a frame page that
// writes the hreflang links.
#pragma once

#include <cstdint>
#include <string>

#include "site/site_fixture.h"

namespace wl::testing {

inline constexpr std::uint16_t kEnEsFr = 0b111;

class SeoSiteTest : public SiteFolderTest {
 protected:
  void SetUp() override {
    SiteFolderTest::SetUp();
    write("config/Webloom/Webloom.txt", "index\r\nabout_us\r\n\tcontact_us\r\n");
    write("templates/frames/main.html", "<head>\n[HREFLANG$()]\n</head>\n");
    vars("https://example.org/");
  }

  // The site variables with SITEURL$ as url ("": not set).
  void vars(const std::string& url) {
    write("config/Webloom/WebloomVars.txt",
          url.empty() ? "RELPATH$=''\r\n" : "RELPATH$=''\r\nSITEURL$='" + url + "'\r\n");
  }

  SiteBuild job(std::uint16_t langMask = kEnEsFr) const {
    return SiteFolderTest::job(langMask, true);
  }
};

}  // namespace wl::testing
