// The starter site: a site that builds as it is.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/error.h"
#include "runtime/stack.h"
#include "services/errors.h"
#include "services/paths.h"
#include "site/project.h"
#include "site/site.h"
#include "site/tree.h"

namespace wl {
namespace {


// The frame page: every page of the site is poured through it. The menu
// file of the page's language is included from the configuration folder.
constexpr const char* kFramePage =
    "<!DOCTYPE html>\r\n"
    "<html lang=\"[HtmlLang$('';2)]\">\r\n"
    "<head>\r\n"
    "  <meta charset=\"utf-8\">\r\n"
    "  <title>[LANG('Site_title')]</title>\r\n"
    "  <link rel=\"stylesheet\" href=\"/res/css/style.css\">\r\n"
    "</head>\r\n"
    "<body>\r\n"
    "  <header>\r\n"
    "    <p class=\"site-title\">[LANG('Site_title')]</p>\r\n"
    "    [LANG_SEL]\r\n"
    "    <nav class=\"menu\">\r\n"
    "      [INCLUDE('Webloom_menu'+CHK$(HtmlLang$('';2)>'';'_'+HtmlLang$('';2))+'.txt',,0)]\r\n"
    "    </nav>\r\n"
    "  </header>\r\n"
    "  <nav class=\"breadcrumb\">[CURBRANCH]</nav>\r\n"
    "  <main>\r\n"
    "    [INCLUDE]\r\n"
    "  </main>\r\n"
    "  <footer>[LANG('Footer')]</footer>\r\n"
    "</body>\r\n"
    "</html>\r\n";

constexpr const char* kStyle =
    "body { font-family: sans-serif; margin: 0 auto; max-width: 60em; padding: 0 1em; }\r\n"
    "header, footer { padding: 1em 0; }\r\n"
    "#navbar, #navbar ul { list-style: none; padding: 0; }\r\n"
    "#navbar > li { display: inline-block; margin-right: 1em; position: relative; }\r\n"
    "#navbar li ul { display: none; position: absolute; background: #fff; }\r\n"
    "#navbar li:hover ul { display: block; }\r\n"
    ".breadcrumb { font-size: small; }\r\n";

struct StarterFile {
  const char* path;  // below the site folder
  std::string text;
};

std::vector<StarterFile> starterFiles(const std::string& name) {
  std::string tree;
  for (const char* p = kDefaultTree; *p; ++p) {
    if (*p == '\n') tree += '\r';
    tree += *p;
  }
  auto sub = [](const char* title, const char* body) {
    return std::string("<h1>") + title + "</h1>\r\n<p>" + body + "</p>\r\n";
  };
  return {
      {"config/Webloom/config.txt", "main.html\r\nWebloom.txt\r\nmacros.txt\r\n1,128,0,65535,0"},
      {"config/Webloom/Webloom.txt", tree},
      {"config/Webloom/WebloomVars.txt", "RELPATH$=''\r\nAVOIDPAGES$=''\r\n"},
      {"config/Webloom/macros.txt", "SITE_NAME=" + name + "\r\n"},
      {"config/Webloom/Webloom_en.txt",
       "Site_title=" + name +
           "\r\nindex=Home\r\nabout_us=About us\r\ncontact_us=Contact us\r\n"
           "sitemap=Sitemap\r\npagenotfound=Page not found\r\nFooter=Made with Webloom\r\n"},
      {"templates/frames/main.html", kFramePage},
      {"templates/frames/index.sub.html", sub("Welcome", "This is the home page.")},
      {"templates/frames/about_us.sub.html", sub("About us", "Who we are.")},
      {"templates/frames/about_us_contact_us.sub.html", sub("Contact us", "How to reach us.")},
      {"templates/frames/sitemap.sub.html", "<h1>Sitemap</h1>\r\n[SITEMAP]\r\n"},
      {"templates/frames/pagenotfound.sub.html",
       sub("Page not found", "The page you asked for is not here.")},
      {"sdk/page_init.txt", ""},
      {"res/css/style.css", kStyle},
  };
}

// A failure of the system on path, with its own reason: a name too long is
// bad input, a refusal 175, anything else 131.
Code systemFailure(const std::string& path, std::error_code ec) {
  Code c = ec == std::errc::filename_too_long ? kErrBadInput
           : ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted
               ? Code{175}
               : kErrFileIo;
  Mark m = _stackMark();
  // The reason first: a long detail is cut at its end.
  return _stackReturnCode(m, _errorDetail(c, _strPush(ec.message() + ": " + path)));
}

}  // namespace

Code createStarterSite(const std::string& folder, std::string* created) {
  std::string site = pathtext::absolute(folder);
  while (site.size() > 1 && site.back() == '/') site.pop_back();
  if (created) *created = site;
  std::string name(pathtext::nameOf(site));
  std::vector<StarterFile> files = starterFiles(name);
  // Nothing is written over: a file already there stops the whole site.
  for (const StarterFile& f : files) {
    std::string path = site + "/" + f.path;
    std::error_code ec;
    bool there = std::filesystem::exists(path, ec);
    if (ec) return systemFailure(path, ec);
    if (there) {
      Mark m = _stackMark();
      Str why = _strPush("a site already exists here (" + path + ")");
      return _stackReturnCode(m, _errorDetail(kErrFileExists, why));
    }
  }
  for (const StarterFile& f : files) {
    std::filesystem::path path = site + "/" + f.path;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return systemFailure(path.parent_path().string(), ec);
    std::ofstream file(path, std::ios::binary);
    if (!file.is_open())
      return systemFailure(path.string(), std::error_code(errno, std::generic_category()));
    file << f.text;
    if (!file.flush()) {
      Mark m = _stackMark();
      return _stackReturnCode(
          m, _errorDetail(kErrFileIo, _strPush("cannot write " + path.string())));
    }
  }
  return kOk;
}

}  // namespace wl
