// The site verbs of the command line: build, page and new.
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/verbs.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "services/errors.h"
#include "services/log.h"
#include "services/paths.h"
#include "services/safety.h"
#include "site/build.h"
#include "site/project.h"
#include "site/tree.h"

namespace wl::cli {
namespace {

constexpr Code kErrFileExists = 165;
constexpr const char* kLangNames = "EN,ES,FR,DE,IT";

// The folders of a site: SITE, its configuration folder and frames folder.
struct SiteDirs {
  std::string site, config, frames;
};

SiteDirs siteDirs(const std::string& arg, const std::string& frames) {
  SiteDirs d;
  d.site = pathtext::absolute(arg);
  while (d.site.size() > 1 && d.site.back() == '/') d.site.pop_back();
  d.config = d.site + "/config/Webloom";
  d.frames = frames.empty() ? d.site + "/templates/frames"
                            : pathtext::absolute(frames);
  return d;
}

// Runs the rest of a verb in the site configuration folder, as a build
// expects, and goes back afterwards.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : old_(pathtext::cwd()) {
    ok_ = ::chdir(folder.c_str()) == 0;
  }
  ~InFolder() {
    if (ok_ && ::chdir(old_.c_str()) != 0) ok_ = false;
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

// The words of a verb: its positional arguments and its --options.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // name, value
};

// Splits words into positional arguments and options; options named in
// valued take a value (--name value or --name=value). Unknown options and a
// missing value are errors (false, *why says which).
bool parseArgs(const std::vector<std::string>& words, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued, Args* args, std::string* why) {
  auto known = [](const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& n : list)
      if (n == name) return true;
    return false;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 3 || w.compare(0, 2, "--") != 0) {
      args->positional.push_back(w);
      continue;
    }
    std::size_t eq = w.find('=');
    std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (known(flags, name) && eq == std::string::npos) {
      args->options.emplace_back(name, "");
    } else if (known(valued, name)) {
      if (eq != std::string::npos) {
        args->options.emplace_back(name, w.substr(eq + 1));
      } else if (i + 1 < words.size()) {
        args->options.emplace_back(name, words[++i]);
      } else {
        *why = "--" + name + " needs a value";
        return false;
      }
    } else {
      *why = "unknown option " + w;
      return false;
    }
  }
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A language name (EN..IT, or NONE) as its index (254 for NONE); -1 when unknown.
int languageIndex(std::string_view name) {
  std::string n = upper(name);
  if (n == "NONE") return kBuildNoLanguage;
  std::string_view names = kLangNames;
  for (int k = 0; k < 5; ++k)
    if (names.substr(static_cast<std::size_t>(k) * 3, 2) == n) return k;
  return -1;
}

// "EN,ES" as a language mask; NONE (or nothing) is the build without languages.
bool languageMask(const std::string& list, std::uint16_t* mask, std::string* why) {
  *mask = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string_view item = std::string_view(list).substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    int k = languageIndex(item);
    if (k < 0) {
      *why = "--lang: unknown language '" + std::string(item) + "' (EN, ES, FR, DE, IT or NONE)";
      return false;
    }
    if (k != kBuildNoLanguage) *mask = static_cast<std::uint16_t>(*mask | 1 << k);
  }
  return true;
}

// A time window given as an entry of the list ("10 Min", "1 Hour") or as
// a number and a unit (2min, 1h, 2d, 7d); "all" is every file.
bool windowIndex(const std::string& text, int* index, std::string* why) {
  std::string t;
  for (char c : text)
    if (c != ' ' && c != '.') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "all" || t == "allfiles") {
    *index = 0;
    return true;
  }
  std::size_t digits = 0;
  while (digits < t.size() && std::isdigit(static_cast<unsigned char>(t[digits]))) ++digits;
  std::string unit = t.substr(digits);
  long minutes = -1;
  if (digits > 0 && digits <= 6) {
    long n = std::stol(t.substr(0, digits));
    if (unit == "m" || unit == "min" || unit == "mins" || unit == "minute" || unit == "minutes")
      minutes = n;
    else if (unit == "h" || unit == "hour" || unit == "hours")
      minutes = n * 60;
    else if (unit == "d" || unit == "day" || unit == "days")
      minutes = n * 1440;
  }
  for (int k = 1; minutes > 0 && k < kBuildWindowCount; ++k) {
    if (_buildWindowMinutes(k) == minutes) {
      *index = k;
      return true;
    }
  }
  *why = "--window: '" + text + "' is not a time window; use one of all, 2min, 10min, 30min, "
         "1h, 2h, 6h, 12h, 1d, 2d, 7d";
  return false;
}

int usageError(const std::string& verb, const std::string& why, std::ostream& err) {
  err << "webloom " << verb << ": " << why << '\n';
  return exitCode(kErrBadInput);
}

int failed(Code c, std::ostream& err) {
  printError(c, err);
  return exitCode(c);
}

// A tree that does not load is a File I/O error (131), and the message keeps
// what the loader said: the tree file, the line and the reason.
Code treeLoadFailure(Code c, const std::string& treeFile) {
  Mark m = _stackMark();
  std::string why = _errorDetailText().str();
  if (why.empty() || why == treeFile) why = _errorName(c).str();
  if (why.rfind(treeFile, 0) != 0) why = treeFile + ": " + why;
  _errorRecord(err::kFileIo, src::kWebloom);
  return _stackReturnCode(m, _errorDetail(err::kFileIo, _strPush(why)));
}

// The log this run started ("" while none): a verb forgets the name of an
// earlier one first (no file is touched), so a build that fails before
// starting its log is told apart.
std::string runLog() { return _tabGet(tab::kErr, tab::kLogName).str(); }
void forgetLog() { (void)_tabSet(tab::kErr, tab::kLogName, ""_s); }  // "" always fits

// A shown error of 128 or more also goes to the run's log, when it has one.
int failedLogged(Code c, std::ostream& err) {
  if (c >= 128 && !runLog().empty()) {
    Mark m = _stackMark();
    (void)_logLine(_errorText(c));  // the error is shown anyway
    _stackRelease(m);
  }
  return failed(c, err);
}

// Reads the site record of dirs and points framePath$ at the frames folder.
Code openSite(const SiteDirs& dirs, SiteRecord* rec) {
  Mark m = _stackMark();
  std::string file = dirs.config + "/" + kConfigFile;
  if (!std::filesystem::is_directory(dirs.config)) {
    Str why = _strPush("not a site folder (no config/Webloom inside): " + dirs.site);
    return _stackReturnCode(m, _errorDetail(kErrFileNotFound, why));
  }
  *rec = _siteRecordRead(Str::of(file));
  if (rec->status == kErrFileNotFound)
    return _stackReturnCode(m, _errorDetail(kErrFileNotFound, Str::of(file)));
  if (rec->status) return _stackReturnCode(m, rec->status);
  return _stackReturnCode(m, _varSetText("framePath$"_s, Str::of(dirs.frames)));
}

}  // namespace

int buildVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {"overwrite", "emulate", "deletion"},
                 {"lang", "window", "max-pages", "frames", "allow"}, &args, &why))
    return usageError("build", why, err);
  if (args.positional.size() != 1) return usageError("build", "expected one site folder", err);
  std::string frames;
  // Every option value is checked before anything of the site is read.
  for (auto& [name, value] : args.options) {
    std::uint16_t mask = 0, pages = 0;
    int window = 0;
    if ((name == "lang" && !languageMask(value, &mask, &why)) ||
        (name == "window" && !windowIndex(value, &window, &why)))
      return usageError("build", why, err);
    if (name == "max-pages" && !_recordNumber(value, &pages))
      return usageError("build", "--max-pages: '" + value + "' is not a number from 0 to 65535",
                        err);
    if (name == "frames") frames = value;
  }
  SiteDirs dirs = siteDirs(args.positional[0], frames);

  SiteRecord rec;
  if (Code c = openSite(dirs, &rec)) return failed(c, err);
  BuildSettings s;
  s.framePage = rec.framePage;
  s.treeFile = rec.treeFile;
  s.macroFile = rec.macroFile;
  s.langMask = rec.langMask;
  s.cssBits = rec.options & 0x1F;
  s.parseCss = rec.options & 0x20;
  s.emulation = rec.options & 0x40;
  s.overwrite = rec.options & 0x80;
  s.window = rec.window;
  s.maxPages = rec.maxPages == 65535 ? std::string() : std::to_string(rec.maxPages);
  s.language = rec.language;
  // What the command line changes holds for this run; the record stays.
  s.writeRecord = false;
  for (auto& [name, value] : args.options) {
    if (name == "lang" && !languageMask(value, &s.langMask, &why)) return usageError("build", why, err);
    if (name == "window" && !windowIndex(value, &s.window, &why)) return usageError("build", why, err);
    if (name == "overwrite") s.overwrite = true;
    if (name == "emulate") s.emulation = true;
    if (name == "deletion") s.deletion = true;
    if (name == "max-pages") s.maxPages = value;
    if (name == "allow") s.allowed.push_back(pathtext::absolute(value));
  }

  InFolder here(dirs.config);
  if (!here.ok()) return failed(_errorDetail(kErrFileNotFound, Str::of(dirs.config)), err);
  BuildCounts counts;
  forgetLog();
  Code c = _buildStart(s, Str::of(dirs.config), &counts);
  out << "Written: " << counts.written << "\nAvoids: " << counts.avoids << '\n';
  const int rc = c ? failedLogged(c, err) : 0;
  const std::string log = runLog();
  if (!log.empty() && std::filesystem::exists(log)) out << "Log: " << log << '\n';
  return rc;
}

int pageVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words, {"emulate"}, {"lang", "frames", "allow"}, &args, &why))
    return usageError("page", why, err);
  if (args.positional.size() != 2)
    return usageError("page", "expected a site folder and a branch (/about_us/contact_us)", err);
  std::string frames, lang;
  std::vector<std::string> allowed;
  bool emulate = false;
  for (auto& [name, value] : args.options) {
    if (name == "frames") frames = value;
    if (name == "lang") lang = value;
    if (name == "emulate") emulate = true;
    if (name == "allow") allowed.push_back(pathtext::absolute(value));
  }
  SiteDirs dirs = siteDirs(args.positional[0], frames);
  SiteRecord rec;
  if (Code c = openSite(dirs, &rec)) return failed(c, err);
  int language = rec.language <= 4 ? rec.language : kBuildNoLanguage;
  if (!lang.empty() && (language = languageIndex(lang)) < 0)
    return usageError("page", "--lang: unknown language '" + lang + "' (EN, ES, FR, DE, IT or NONE)",
                      err);

  InFolder here(dirs.config);
  if (!here.ok()) return failed(_errorDetail(kErrFileNotFound, Str::of(dirs.config)), err);
  Mark m = _stackMark();
  _logStart(_buildLogPath(Str::of(dirs.config), emulate));
  SiteTree tree;
  Str treePath = _pathJoin(Str::of(dirs.config), Str::of(rec.treeFile));
  std::string treeFile = treePath.ok() ? treePath.str() : rec.treeFile;
  _errorDetailClear();
  Code loaded;
  {
    // The site record may name any file as its tree.
    SafetyConfinement confined(_buildFolders(dirs.site, dirs.config, "", allowed).safe);
    loaded = tree.load(Str::of(treeFile));
  }
  if (Code c = loaded) {
    c = treeLoadFailure(c, treeFile);
    _stackRelease(m);
    return failedLogged(c, err);
  }
  std::string branchPath = args.positional[1];
  if (branchPath.empty() || branchPath[0] != '/') branchPath.insert(0, "/");
  int node = tree.find(Str::of(branchPath)).node;
  if (node < 0) {
    _stackRelease(m);
    return usageError("page", "no branch " + branchPath + " in " + treeFile, err);
  }
  Str frame = _framePageResolve(Str::of(rec.framePage));
  BranchBuild in;
  in.framePage = frame.ok() ? frame.str() : std::string();
  in.treeFile = rec.treeFile;
  in.siteFolder = dirs.site;
  in.configFolder = dirs.config;
  in.macroFile = rec.macroFile;
  in.langMask = rec.langMask;
  in.language = language;
  in.flags = buildflag::kAlways | (emulate ? buildflag::kEmulation : 0);
  in.allowed = allowed;
  BuildCounts counts;
  Code c = _buildBranch(in, tree, node, &counts);
  Str output = _buildOutputPath(tree, node, Str::of(dirs.site), language, false);
  std::string shown = output.ok() ? output.str() : branchPath;
  _stackRelease(m);
  if (c > 1) return failedLogged(c, err);
  if (counts.written) out << (emulate ? "Would change: " : "Written: ") << shown << '\n';
  else if (counts.avoids) out << "Unchanged: " << shown << '\n';
  else out << "Not built: " << branchPath << '\n';
  return 0;
}

}  // namespace wl::cli
