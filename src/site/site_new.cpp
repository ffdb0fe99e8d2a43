// The starter site: a site that builds as it is.
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/error.h"
#include "runtime/file_replace.h"
#include "runtime/stack.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/lang.h"
#include "services/paths.h"
#include "site/project.h"
#include "site/site.h"
#include "site/tree.h"

namespace wl {
namespace {


// The frame page: every page of the site is poured through it. The menu
// file of the page's language is included from the configuration folder.
constexpr const char* kFramePage =
    "<!DOCTYPE html>\n"
    "<html lang=\"[HtmlLang$('';2)]\">\n"
    "<head>\n"
    "  <meta charset=\"utf-8\">\n"
    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "  <title>[LANG('Site_title')]</title>\n"
    "  <link rel=\"stylesheet\" href=\"/res/css/style.css\">\n"
    "</head>\n"
    "<body>\n"
    "  <header>\n"
    "    <a class=\"site-title\" href=\"/index[LANG_ID].html\">[LANG('Site_title')]</a>\n"
    "@LANGSEL@"
    "    <nav class=\"menu\" aria-label=\"[LANG('Menu')]\">\n"
    "      [INCLUDE('Webloom_menu'+CHK$(HtmlLang$('';2)>'';'_'+HtmlLang$('';2))+'.txt',,0)]\n"
    "    </nav>\n"
    "  </header>\n"
    "  <nav class=\"breadcrumb\" aria-label=\"[LANG('Breadcrumb')]\">[CURBRANCH(' › ')]</nav>\n"
    "  <main>\n"
    "    [INCLUDE]\n"
    "  </main>\n"
    "  <footer>[LANG('Footer')]</footer>\n"
    "</body>\n"
    "</html>\n";

// Readable on a phone as on a desktop: one column, the menu wraps.
constexpr const char* kStyle =
    "*, *::before, *::after { box-sizing: border-box; }\n"
    "body { font: 1.0625rem/1.6 system-ui, sans-serif; color: #222; background: #fff;\n"
    "       margin: 0 auto; max-width: 46rem; padding: 0 1rem; }\n"
    "a { color: #0b57a4; }\n"
    "header { display: flex; flex-wrap: wrap; align-items: center; gap: .5rem 1.5rem;\n"
    "         padding: 1rem 0; border-bottom: 1px solid #ddd; }\n"
    ".site-title { font-size: 1.25rem; font-weight: 600; color: inherit; text-decoration: none; }\n"
    ".langsel { display: flex; gap: .5rem; margin-left: auto; }\n"
    ".langsel img { display: block; }\n"
    ".menu { flex-basis: 100%; }\n"
    "#navbar, #navbar ul { list-style: none; margin: 0; padding: 0; }\n"
    "#navbar > li { display: inline-block; margin: 0 1rem .25rem 0; position: relative; }\n"
    "#navbar li ul { display: none; position: absolute; z-index: 1; background: #fff;\n"
    "                border: 1px solid #ddd; padding: .25rem .75rem; white-space: nowrap; }\n"
    "#navbar li:hover ul, #navbar li:focus-within ul { display: block; }\n"
    ".breadcrumb { font-size: .875rem; color: #555; margin: .75rem 0; }\n"
    ".text { white-space: pre-line; }\n"
    "img { max-width: 100%; height: auto; }\n"
    "footer { border-top: 1px solid #ddd; margin-top: 2rem; padding: 1rem 0; font-size: .875rem;\n"
    "         color: #555; }\n";

// Every page but the sitemap shows its title and its text in the page's
// language: the words live in the texts, not in the sub-pages.
constexpr const char* kDefaultSub =
    "<h1>[LANG(_$(9;3))]</h1>\n"
    "<div class=\"text\">[TEXT]</div>\n";
constexpr const char* kSitemapSub =
    "<h1>[LANG(_$(9;3))]</h1>\n"
    "<nav class=\"sitemap\">[SITEMAP]</nav>\n";

// The starter's words in each language: EN, ES, FR, DE, IT.
struct Words {
  const char* index;
  const char* aboutUs;
  const char* contactUs;
  const char* sitemap;
  const char* notFound;
  const char* menu;
  const char* breadcrumb;
  const char* languages;
  const char* footer;
  const char* homeText;
  const char* aboutText;
  const char* contactText;
  const char* notFoundText;
};
constexpr Words kWords[] = {
    {"Home", "About us", "Contact us", "Sitemap", "Page not found", "Menu", "You are here",
     "Languages", "Made with Webloom",
     "Welcome. This is the home page: its text is templates/frames/texts/en/index_en.txt.",
     "Who we are.", "How to reach us.", "The page you asked for is not here."},
    {"Inicio", "Quiénes somos", "Contacto", "Mapa del sitio", "Página no encontrada", "Menú",
     "Usted está aquí", "Idiomas", "Hecho con Webloom",
     "Bienvenido. Esta es la página de inicio: su texto es "
     "templates/frames/texts/es/index_es.txt.",
     "Quiénes somos.", "Cómo encontrarnos.", "La página que busca no está aquí."},
    {"Accueil", "Qui sommes-nous", "Contact", "Plan du site", "Page introuvable", "Menu",
     "Vous êtes ici", "Langues", "Fait avec Webloom",
     "Bienvenue. Voici la page d'accueil : son texte est "
     "templates/frames/texts/fr/index_fr.txt.",
     "Qui nous sommes.", "Comment nous joindre.", "La page demandée n'est pas ici."},
    {"Startseite", "Über uns", "Kontakt", "Sitemap", "Seite nicht gefunden", "Menü",
     "Sie sind hier", "Sprachen", "Erstellt mit Webloom",
     "Willkommen. Dies ist die Startseite: ihr Text steht in "
     "templates/frames/texts/de/index_de.txt.",
     "Wer wir sind.", "So erreichen Sie uns.", "Die gesuchte Seite gibt es hier nicht."},
    {"Home", "Chi siamo", "Contatti", "Mappa del sito", "Pagina non trovata", "Menu",
     "Sei qui", "Lingue", "Fatto con Webloom",
     "Benvenuti. Questa è la pagina iniziale: il suo testo è "
     "templates/frames/texts/it/index_it.txt.",
     "Chi siamo.", "Come raggiungerci.", "La pagina che cerchi non è qui."},
};
static_assert(std::size(kWords) == kLangCount);

// The flags the language selector shows, 20 by 12 pixels, one colour per
// band; drawn here so that a starter needs no file from elsewhere.
struct Flag {
  bool vertical;
  std::uint32_t bands[3];
};
constexpr Flag kFlags[] = {
    {false, {0x012169, 0xffffff, 0xc8102e}},  // a plain stand-in for the Union flag
    {false, {0xaa151b, 0xf1bf00, 0xaa151b}},
    {true, {0x002654, 0xffffff, 0xce1126}},
    {false, {0x000000, 0xdd0000, 0xffce00}},
    {true, {0x009246, 0xffffff, 0xce2b37}},
};

// A GIF of the flag: a three-colour palette and one uncompressed code per
// pixel (LZW with 3-bit codes and a clear code every few pixels, so the
// code width never grows).
std::string flagGif(const Flag& f) {
  constexpr int kW = 20, kH = 12;
  std::string g = "GIF89a";
  auto u16 = [&g](int v) { g += static_cast<char>(v & 0xff), g += static_cast<char>(v >> 8); };
  u16(kW), u16(kH);
  g += static_cast<char>(0x81), g += '\0', g += '\0';  // global palette of 4 entries
  for (int k = 0; k < 4; ++k) {
    std::uint32_t rgb = f.bands[k < 3 ? k : 2];
    g += static_cast<char>(rgb >> 16), g += static_cast<char>(rgb >> 8), g += static_cast<char>(rgb);
  }
  g += ',', u16(0), u16(0), u16(kW), u16(kH), g += '\0';
  g += '\2';  // minimum code size: codes of 3 bits, clear 4, end 5
  std::string data;
  std::uint32_t acc = 0;
  int bits = 0;
  auto put = [&](int code) {
    acc |= static_cast<std::uint32_t>(code) << bits;
    for (bits += 3; bits >= 8; bits -= 8, acc >>= 8) data += static_cast<char>(acc & 0xff);
  };
  for (int i = 0; i < kW * kH; ++i) {
    if (i % 2 == 0) put(4);  // clear before the table could need 4-bit codes
    int x = i % kW, y = i / kW;
    put(f.vertical ? x * 3 / kW : y * 3 / kH);
  }
  put(5);
  if (bits > 0) data += static_cast<char>(acc & 0xff);
  for (std::size_t at = 0; at < data.size(); at += 255) {
    std::string block = data.substr(at, 255);
    g += static_cast<char>(block.size());
    g += block;
  }
  g += '\0';
  g += ';';
  return g;
}

struct StarterFile {
  std::string path;  // below the site folder
  std::string text;
};

// Text files of the site are written with CR LF, as the site's own files are.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<StarterFile> starterFiles(const std::string& name, std::uint16_t languages) {
  int first = 0;
  while (!(languages & (1u << first))) ++first;
  std::string frame = kFramePage;
  const std::string langsel = "    <nav class=\"langsel\" aria-label=\"[LANG('Languages')]\">[LANG_SEL]</nav>\n";
  // One language needs no selector.
  frame.replace(frame.find("@LANGSEL@"), 9, (languages & (languages - 1)) ? langsel : "");
  std::vector<StarterFile> files = {
      {"config/Webloom/config.txt", "main.html\r\nWebloom.txt\r\nmacros.txt\r\n" +
                                        std::to_string(languages) + ",128,0,65535," +
                                        std::to_string(first)},
      {"config/Webloom/Webloom.txt", crlf(kDefaultTree)},
      // A variables file holds statements only: the quoted text is one that does nothing.
      {"config/Webloom/WebloomVars.txt",
       crlf("RELPATH$=''\nAVOIDPAGES$=''\n"
            "'SITEURL$ is the public address of the site (https://www.example.org): "
            "with it every build also writes sitemap.xml'\nSITEURL$=''\n")},
      {"config/Webloom/macros.txt", crlf("SITE_NAME=" + name + "\n")},
      {"templates/frames/main.html", crlf(frame)},
      {"templates/frames/pages/default.sub.html", crlf(kDefaultSub)},
      {"templates/frames/pages/sitemap.sub.html", crlf(kSitemapSub)},
      {"sdk/page_init.txt", ""},
      {"res/css/style.css", crlf(kStyle)},
  };
  for (int k = 0; k < kLangCount; ++k) {
    if (!(languages & (1u << k))) continue;
    const Words& w = kWords[k];
    const std::string code(std::string_view(kLangSuffixes).substr(k * 4 + 1, 2));  // "_en,_es,..."
    files.push_back({"config/Webloom/Webloom_" + code + ".txt",
                     crlf("Site_title=" + name + "\nindex=" + w.index + "\nabout_us=" + w.aboutUs +
                          "\ncontact_us=" + w.contactUs + "\nsitemap=" + w.sitemap +
                          "\npagenotfound=" + w.notFound + "\nMenu=" + w.menu +
                          "\nBreadcrumb=" + w.breadcrumb + "\nLanguages=" + w.languages +
                          "\nFooter=" + w.footer + "\n")});
    const std::string texts = "templates/frames/texts/" + code + "/";
    const std::pair<const char*, const char*> pageTexts[] = {
        {"index", w.homeText},
        {"about_us", w.aboutText},
        {"about_us_contact_us", w.contactText},
        {"pagenotfound", w.notFoundText},
    };
    for (const auto& [page, text] : pageTexts)
      files.push_back({texts + page + "_" + code + ".txt", crlf(std::string(text) + "\n")});
    if (languages & (languages - 1))
      files.push_back({"res/img/lang_" + code + ".gif", flagGif(kFlags[k])});
  }
  return files;
}

// A failure of the system on path, with its own reason: a name too long is
// bad input, a refusal 175, anything else 131.
[[nodiscard]] Code systemFailure(const std::string& path, std::error_code ec) {
  Code c = ec == std::errc::filename_too_long ? kErrBadInput
           : ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted
               ? Code{175}
               : kErrFileIo;
  Mark m = _stackMark();
  // The reason first: a long detail is cut at its end.
  return _stackReturnCode(m, _errorDetail(c, _strPush(ec.message() + ": " + path)));
}

}  // namespace

Code createStarterSite(const std::string& folder, std::string* created,
                        std::uint16_t languages) {
  languages &= (1u << kLangCount) - 1;
  if (!languages) languages = 1;
  std::string site = pathtext::absolute(folder);
  while (site.size() > 1 && site.back() == '/') site.pop_back();
  if (created) *created = site;
  std::string name(pathtext::nameOf(site));
  std::vector<StarterFile> files = starterFiles(name, languages);
  // Nothing is written over: a file already there (a dangling link too)
  // stops the whole site, and so does a folder link that leads out of it.
  const std::string real = _fileRealPath(site);
  for (const StarterFile& f : files) {
    std::string path = site + "/" + f.path;
    std::error_code ec;
    bool there = std::filesystem::exists(std::filesystem::symlink_status(_rtFsPath(path), ec));
    if (ec && ec != std::errc::no_such_file_or_directory) return systemFailure(path, ec);
    Mark m = _stackMark();
    if (there) {
      Str why = _strPush("a site already exists here (" + path + ")");
      return _stackReturnCode(m, _errorDetail(kErrFileExists, why));
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!pathtext::within(_fileRealPath(folder), real)) {
      Str why = _strPush("a link leads out of the site: " + folder);
      return _stackReturnCode(m, _errorDetail(kErrDenied, why));
    }
    _stackRelease(m);
  }
  for (const StarterFile& f : files) {
    std::filesystem::path path = site + "/" + f.path;
    std::error_code ec;
    std::filesystem::create_directories(_rtFsPath(path.parent_path()), ec);
    if (ec) return systemFailure(path.parent_path().string(), ec);
    if (Code c = _fileReplace(path.string(), f.text, false)) return c;
  }
  return kOk;
}

}  // namespace wl
