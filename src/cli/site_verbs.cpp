// The site verbs of the command line: build, page and new.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/verbs.h"
#include "css/tools.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "services/errors.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/build.h"
#include "site/project.h"
#include "site/site.h"

namespace wl::cli {

// Splits words into positional words and options, keeping options in order with repeats. Any word
// of three or more characters that starts with "--" is an option. A flag takes no "=value"; a
// valued option takes "=value" or the next word. On failure why is set, and args may already hold
// the words before the bad one.
bool parseArgs(const std::vector<std::string>& words, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued, Args* args, std::string* why) {
  auto known = [](const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& n : list)
      if (n == name) return true;
    return false;
  };
  bool ended = false;  // after "--" a word is positional, whatever it looks like
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!ended && w == "--") {
      ended = true;
      continue;
    }
    // Words shorter than three characters, such as "-" or "-v", are positional.
    if (ended || w.size() < 3 || w.compare(0, 2, "--") != 0) {
      args->positional.push_back(w);
      continue;
    }
    std::size_t eq = w.find('=');
    std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    // A flag written with "=value" does not match as a flag, so it falls to the unknown-option
    // message unless a valued option has the same name.
    if (known(flags, name) && eq == std::string::npos) {
      args->options.emplace_back(name, "");
    } else if (known(valued, name)) {
      if (eq != std::string::npos) {
        args->options.emplace_back(name, w.substr(eq + 1));
      } else if (i + 1 < words.size()) {
        // The next word is taken even when it starts with "--", so "--frames --quiet" sets frames
        // to "--quiet".
        args->options.emplace_back(name, words[++i]);
      } else {
        *why = "--" + name + " needs a value";
        return false;
      }
    } else {
      *why = "unknown option " + w;
      std::vector<std::string_view> names(flags.begin(), flags.end());
      names.insert(names.end(), valued.begin(), valued.end());
      // closest suggests a known name, and an empty answer adds no hint.
      if (std::string_view near = closest(name, names); !near.empty())
        *why += "; did you mean --" + std::string(near) + "?";
      return false;
    }
  }
  return true;
}

// Writes the reason, then the verb's synopsis when verbSynopsis has one, and returns kUsageExit
// for every usage error.
int usageError(const std::string& verb, const std::string& why, std::ostream& err) {
  err << "webloom " << verb << ": " << why << '\n';
  if (std::string_view synopsis = verbSynopsis(verb); !synopsis.empty())
    err << "Usage: webloom " << synopsis << "  (webloom " << verb << " --help)\n";
  return kUsageExit;
}

namespace {

// Two-letter codes, each in a three-character slot, in index order; slot k starts at offset k*3.
constexpr const char* kLangNames = "EN,ES,FR,DE,IT";


std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A language name (EN..IT, or NONE) as its index (254 for NONE); -1 when unknown.
int languageIndex(std::string_view name) {
  // Case-insensitive, so "fr" and "Fr" both give index 2.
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
  // The <= test lets the last item be read. Empty items, as in "EN,,ES" or after a trailing comma,
  // are skipped, and NONE adds no bit, so "NONE" and "" both give mask 0. For example, "es,it"
  // sets bits 1 and 4, giving mask 18.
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
  // Spaces and dots are dropped and letters lowered, so "10 Min." becomes "10min" and "1 Hour"
  // becomes "1hour".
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
  // At most six digits, so std::stol cannot overflow and n*1440 stays within a long. An unknown
  // unit leaves minutes at -1.
  if (digits > 0 && digits <= 6) {
    long n = std::stol(t.substr(0, digits));
    if (unit == "m" || unit == "min" || unit == "mins" || unit == "minute" || unit == "minutes")
      minutes = n;
    else if (unit == "h" || unit == "hour" || unit == "hours")
      minutes = n * 60;
    else if (unit == "d" || unit == "day" || unit == "days")
      minutes = n * 1440;
  }
  // Looks for the window whose length in minutes matches, starting at 1 because 0 is "all". "2h"
  // and "120min" both give 120 and so the same window. No match, or a count of 0, falls through to
  // the error.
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


// --jobs: a whole number from 1 to 64.
bool jobCount(const std::string& text, int* jobs) {
  // At most two digits keeps std::stoi in range; "0" and "65" then fail the range check.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int n = std::stoi(text);
  if (n < 1 || n > 64) return false;
  // jobs may be null when the text is only checked, as buildVerb does before the site is opened.
  if (jobs) *jobs = n;
  return true;
}

int failed(Code c, std::ostream& err) {
  printError(c, err);
  return exitCode(c);
}

// The terminal's progress bar on stderr (when it is a terminal), drawn from
// the build's events.
BuildEvents progressBar(Ui& ui) {
  BuildEvents events;
  // Captures ui by reference, so the returned events must not outlive it. Nothing is shown while
  // the total is 0 or less.
  events.page = [&ui](const PageEvent& e, const BuildReport& r) {
    if (r.pagesTotal <= 0) return;
    // The page just poured, by its path in the site.
    std::string page = e.path;
    std::replace(page.begin(), page.end(), '\\', '/');
    (void)ui.progressShow(Str::of(page));
    ui.progressSet(r.pagesDone, r.pagesTotal);
  };
  return events;
}

// Ctrl+C asks the build to stop between pages: the handler only sets the
// context's cancel flag. The previous handler comes back afterwards.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<void*>::is_always_lock_free);
// Null while no InterruptCancels exists, and the handler then does nothing.
std::atomic<std::atomic<bool>*> g_cancel{nullptr};
extern "C" void onInterrupt(int) {
  if (std::atomic<bool>* flag = g_cancel.load()) flag->store(true);
}
// Holds the SIGINT handler for one build. It points g_cancel at the context's cancel flag and
// installs onInterrupt; the destructor restores the old handler before clearing the pointer.
// SIGTERM keeps its handler.
class InterruptCancels {
 public:
  InterruptCancels() {
    g_cancel = &_ctx().cancel;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old_);
  }
  ~InterruptCancels() {
    ::sigaction(SIGINT, &old_, nullptr);
    g_cancel = nullptr;
  }
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;

 private:
  struct sigaction old_ {};
};

}  // namespace

// Builds the whole site. Every option value is checked first, then the site is opened and
// BuildOptions is filled in the order the options were given. The build then runs with a progress
// bar, and Ctrl+C cancels it. Returns 0, the build error's exit code, or 1 under --strict when
// there were warnings but no error.
int buildVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  Args args;
  std::string why;
  if (!parseArgs(words,
                 {"overwrite", "emulate", "deletion", "parse-css", "no-cache", "prune", "strict",
                  "quiet"},
                 {"lang", "window", "max-pages", "frames", "allow", "jobs"}, &args, &why))
    return usageError("build", why, err);
  if (args.positional.size() != 1) return usageError("build", "expected one site folder", err);
  std::string frames;
  // Every option value is checked before anything of the site is read.
  for (auto& [name, value] : args.options) {
    // The values parsed in this pass are thrown away; only the checks matter, and the options are
    // parsed again once the site is open.
    std::uint16_t mask = 0, pages = 0;
    int window = 0;
    if ((name == "lang" && !languageMask(value, &mask, &why)) ||
        (name == "window" && !windowIndex(value, &window, &why)))
      return usageError("build", why, err);
    // --max-pages is kept as text in BuildOptions, so here it is only checked.
    if (name == "max-pages" && !_recordNumber(value, &pages))
      return usageError("build", "--max-pages: '" + value + "' is not a number from 0 to 65535",
                        err);
    if (name == "frames") frames = value;
    if (name == "jobs" && !jobCount(value, nullptr))
      return usageError("build", "--jobs: '" + value + "' is not a number from 1 to 64", err);
  }
  // Only the last --frames counts, since each one replaces the previous.
  Site site = Site::open(args.positional[0], {frames});
  if (Code c = site.status()) return failed(c, err);
  BuildOptions o;
  o.cssUpdate = _cssBuildUpdate;
  for (auto& [name, value] : args.options) {
    std::uint16_t mask = 0;
    int window = 0;
    if (name == "lang" && languageMask(value, &mask, &why)) o.languages = mask;
    if (name == "window" && windowIndex(value, &window, &why)) o.window = window;
    if (name == "overwrite") o.overwrite = true;
    if (name == "emulate") o.emulate = true;
    if (name == "deletion") o.deletion = true;
    if (name == "parse-css") o.parseCss = true;
    if (name == "no-cache") o.cache = false;
    if (name == "prune") o.prune = true;
    if (name == "max-pages") o.maxPages = value;
    if (name == "jobs") (void)jobCount(value, &o.jobs);
    if (name == "allow") o.allowed.push_back(pathtext::absolute(value));
  }
  bool strict = false, quiet = false;
  for (auto& [name, value] : args.options) {
    if (name == "strict") strict = true;
    if (name == "quiet") quiet = true;
  }
  InterruptCancels interrupt;
  BuildEvents events = progressBar(_ui());
  BuildReport r = buildSite(site, o, _ui(), &events);
  // --quiet sends the counts, the pruned files and the log line to a stream that is discarded; the
  // cancel notice and any error are still written.
  std::ostringstream none;
  std::ostream& said = quiet ? none : out;  // --quiet: errors only
  said << "Written: " << r.written << "\nAvoids: " << r.avoids << '\n';
  // --emulate on the command line wins; without it the site's emulation setting picks the wording.
  const bool emulate = o.emulate.value_or(site.settings().emulation);
  // The counters above are the log's; this line says them in words.
  if (const std::uint32_t pages = r.changed + r.unchanged + r.skipped; pages || !r.code) {
    said << pages << " pages: " << r.changed << (emulate ? " would change, " : " written, ")
         << r.unchanged << " unchanged";
    if (r.skipped) said << ", " << r.skipped << " skipped";
    said << '\n';
  }
  if (!r.idle.empty()) said << "Nothing written: " << r.idle << '\n';
  for (const std::string& file : r.pruned)
    said << (emulate ? "Would prune: " : "Pruned: ") << file << '\n';
  if (r.cancelled)
    out << "Cancelled after " << r.pagesDone << " of " << r.pagesTotal << " pages\n";
  int rc = r.code ? failed(r.code, err) : 0;
  // Warnings are listed only without --quiet, but --strict counts them either way; it turns a 0
  // into 1 and keeps an error's code.
  if (const std::string summary = r.warnings.summary(); !summary.empty()) {
    if (!quiet) {
      err << summary << "; see " << r.logPath << '\n';
      for (const std::string& w : r.warnings.first) err << "  " << w << '\n';
    }
    if (strict && rc == 0) rc = 1;  // for CI: a warning fails the run
  }
  if (r.logExists) said << "Log: " << r.logPath << '\n';
  return rc;
}

// Builds one branch of the site. Unlike build, --lang is checked only after the site is opened,
// and NONE is accepted. The outcome line goes to out: Written or Would change with the output
// path, Unchanged with it, or Not built with the branch path.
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
    // The last --frames and --lang win, and each --allow adds one absolute path.
    if (name == "frames") frames = value;
    if (name == "lang") lang = value;
    if (name == "emulate") emulate = true;
    if (name == "allow") allowed.push_back(pathtext::absolute(value));
  }
  Site site = Site::open(args.positional[0], {frames});
  if (Code c = site.status()) return failed(c, err);
  BuildOptions o;
  o.emulate = emulate;
  o.allowed = allowed;
  if (!lang.empty()) {
    int language = languageIndex(lang);
    if (language < 0)
      return usageError("page",
                        "--lang: unknown language '" + lang + "' (EN, ES, FR, DE, IT or NONE)", err);
    o.language = language;
  }
  BuildReport r = buildBranch(site, args.positional[1], o);
  if (r.noBranch) {
    // A branch that is not in the site is reported with the runtime's error detail instead of
    // printError, exiting with the report's code.
    err << "webloom page: " << _errorDetailText().view() << '\n';
    return exitCode(r.code);
  }
  if (r.code) return failed(r.code, err);
  std::string branchPath = args.positional[1];
  // A leading slash is added for display, so "about_us" shows as "/about_us".
  if (branchPath.empty() || branchPath[0] != '/') branchPath.insert(0, "/");
  const std::string& shown = r.output.empty() ? branchPath : r.output;
  // A page listed in AVOIDPAGES$ is noted on err, and the outcome line still follows on out.
  if (!r.avoided.empty()) err << "Listed in AVOIDPAGES$: " << r.avoided << '\n';
  if (r.decision == PageDecision::kWritten)
    out << (emulate ? "Would change: " : "Written: ") << shown << '\n';
  else if (r.decision == PageDecision::kUnchanged) out << "Unchanged: " << shown << '\n';
  else out << "Not built: " << branchPath << '\n';
  return 0;
}

// The language and window parsers as the settings verb uses them; their messages still name --lang
// and --window.
bool parseLanguages(const std::string& list, std::uint16_t* mask, std::string* why) {
  return languageMask(list, mask, why);
}

bool parseWindow(const std::string& text, int* index, std::string* why) {
  return windowIndex(text, index, why);
}

}  // namespace wl::cli
