// webloom settings SITE: the site record in words, and its fields set one
// by one without editing the numbers of its last line.
#include <ostream>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "runtime/stack.h"
#include "services/lang.h"
#include "services/paths.h"
#include "site/build.h"
#include "site/project.h"
#include "site/site.h"

namespace wl::cli {
namespace {

// Bit of SiteRecord::options that holds the overwrite setting.
constexpr int kOverwriteBit = 0x80;
// maxPages value that is shown and read as no page limit.
constexpr std::uint16_t kNoPageLimit = 65535;

// Lists the languages set in mask in index order, taking the first two letters of each
// three-character slot of kLangCodes. For example bits 0 and 2 give the first and third codes
// joined by a comma, and no bit set gives "none".
std::string languageList(std::uint16_t mask) {
  std::string out;
  for (int k = 0; k < kLangCount; ++k)
    if (mask & (1u << k)) {
      if (!out.empty()) out += ',';
      out += std::string_view(kLangCodes).substr(static_cast<std::size_t>(k) * 3, 2);
    }
  return out.empty() ? "none" : out;
}

void print(const Site& site, std::ostream& out) {
  const SiteRecord& r = site.record();
  Mark m = _stackMark();
  // The frame page as it resolves; both names are shown when it differs from the one in the
  // record.
  const std::string frame = _framePageResolve(Str::of(r.framePage)).str();
  _stackRelease(m);
  auto row = [&out](const char* name, const std::string& value) {
    // Pads each name to 18 columns, so every name must stay shorter than 18 characters; the
    // longest here, "Current language:", has 17.
    out << name << std::string(18 - std::string_view(name).size(), ' ') << value << '\n';
  };
  row("Site:", site.folder());
  row("Frame page:", r.framePage + (frame != r.framePage ? " (" + frame + ")" : ""));
  row("Tree file:", r.treeFile);
  row("Macro file:", r.macroFile);
  row("Languages:", languageList(r.langMask));
  row("Overwrite:", r.options & kOverwriteBit ? "on" : "off");
  row("Time window:", _buildWindowName(r.window).str());
  row("Max pages:", r.maxPages == kNoPageLimit ? "no limit" : std::to_string(r.maxPages));
  // A language index outside the list shows as "none".
  row("Current language:", r.language < kLangCount
                               ? std::string(std::string_view(kLangCodes).substr(r.language * 3u, 2))
                               : std::string("none"));
}

}  // namespace

int settingsVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {}, {"languages", "overwrite", "window", "max-pages", "frame-page"}, &args,
                 &why))
    return usageError("settings", why, err);
  if (args.positional.size() != 1) return usageError("settings", "expected one site folder", err);
  Site site = Site::open(args.positional[0]);
  if (site.status()) {
    printError(site.status(), err);
    return exitCode(site.status());
  }
  // Changes go to a copy of the record, and the file is written only after every option has passed
  // its check.
  SiteRecord rec = site.record();
  // Every value is checked before the record is written.
  for (const auto& [name, value] : args.options) {
    if (name == "languages") {
      // Keeps parseLanguages' message from its colon on, so its "--lang: ..." is shown as
      // "--languages: ...".
      if (!parseLanguages(value, &rec.langMask, &why))
        return usageError("settings", "--languages" + why.substr(why.find(':')), err);
      // The current language must be one the site is built in.
      if (rec.langMask && !(rec.langMask & (1u << rec.language)))
        for (int k = 0; k < kLangCount; ++k)
          if (rec.langMask & (1u << k)) {
            // When the current language is no longer in the mask, the lowest language still set
            // becomes current; an empty mask leaves it as it was.
            rec.language = static_cast<std::uint8_t>(k);
            break;
          }
    } else if (name == "overwrite") {
      if (value != "on" && value != "off")
        return usageError("settings", "--overwrite: on or off, not '" + value + "'", err);
      // Only the overwrite bit changes; the other option bits stay as they were.
      rec.options = static_cast<std::uint8_t>(value == "on" ? rec.options | kOverwriteBit
                                                            : rec.options & ~kOverwriteBit);
    } else if (name == "window") {
      int index = 0;
      if (!parseWindow(value, &index, &why)) return usageError("settings", why, err);
      rec.window = static_cast<std::uint16_t>(index);
    } else if (name == "max-pages") {
      std::uint16_t n = 0;
      // Unlike build's --max-pages, 0 is refused here; a number equal to kNoPageLimit is stored as
      // is and is then shown as no limit.
      if (value == "none" || value == "no limit") n = kNoPageLimit;
      else if (!_recordNumber(value, &n) || n == 0)
        return usageError("settings", "--max-pages: '" + value +
                                          "' is not a number from 1 to 65534, or none", err);
      rec.maxPages = n;
    } else if (name == "frame-page") {
      if (value.empty()) return usageError("settings", "--frame-page needs a file name", err);
      rec.framePage = value;
    }
  }
  // With no options the record is only shown; after a write the site is opened again, so the
  // printed values are the ones read back from the file.
  if (!args.options.empty()) {
    Mark m = _stackMark();
    Code c = _siteRecordWrite(Str::of(pathtext::join(site.configFolder(), kConfigFile)), rec);
    _stackRelease(m);
    if (c) {
      printError(c, err);
      return exitCode(c);
    }
    site = Site::open(site.folder());
  }
  print(site, out);
  return 0;
}

}  // namespace wl::cli
