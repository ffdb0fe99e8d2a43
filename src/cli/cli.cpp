/*
 * Runs one webloom command line. splitWords first separates the verb and its arguments from the
 * runtime options. With no verb on a graphical display, run hands the whole command line to the
 * desktop program. Otherwise boot starts the runtime, storing only the options as its command
 * line, and run then prints the version, the full help, one verb's help or the short usage, or
 * dispatches to the verb's function. The kVerbs table feeds every usage text and the near-miss
 * suggestion for an unknown verb. Every path after boot ends in _rtClose.
 */
#include "cli/cli.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/verbs.h"
#include "css/tools.h"
#include "publish/console_cmds.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/format.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/text.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/cmdline.h"
#include "services/errors.h"
#include "services/lang.h"
#include "services/program.h"
#include "services/startup.h"
#include "services/ui.h"
#include "services/ui_terminal.h"

namespace wl::cli {
namespace {

// File name that desktopProgram looks for, first in the program's own folder and then in each
// folder of PATH.
constexpr const char* kDesktop = "webloom-desktop";

// Each verb's part of the usage: its name, its one-line synopsis, its lines.
struct VerbUsage {
  // name is matched by findVerb and offered by closest; synopsis follows "Usage: webloom " in one
  // verb's help and in the short usage; text is the block shown by --help.
  std::string_view name, synopsis, text;
};
// The order of this table is the order of the verbs in --help and in the short usage, and of the
// candidates closest weighs.
constexpr VerbUsage kVerbs[] = {
    {"eval", "eval EXPR",
     "  eval EXPR         evaluate an expression and print its value\n"},
    {"run-file", "run-file FILE",
     "  run-file FILE     run a statements file and print the variables it set\n"},
    {"run", "run SCRIPT [PROC]",
     "  run SCRIPT [PROC] run a script (from its start, or procedure PROC)\n"},
    {"build", "build SITE [options]",
     "  build SITE        build the site in folder SITE from SITE/config/Webloom/config.txt\n"
     "      --lang EN,ES    languages to build (EN ES FR DE IT, or NONE for no suffix)\n"
     "      --overwrite     rebuild existing pages (only those changed within --window)\n"
     "      --window W      All, 2min, 10min, 30min, 1h, 2h, 6h, 12h, 1d, 2d or 7d\n"
     "      --emulate       change no site file; pages that would change go to the temp folder\n"
     "      --deletion      delete the pages due instead of building them\n"
     "      --max-pages N   stop after N pages counted as written\n"
     "      --no-cache      pour every page, even those the build cache vouches for\n"
     "      --prune         delete the files earlier builds wrote that the tree no longer\n"
     "                      produces (with --emulate: list them); never any other file\n"
     "      --jobs N        languages poured at once (default: one per core; 1 one at a time)\n"
     "      --frames DIR    frames folder (default SITE/templates/frames)\n"
     "      --allow DIR     let the pages read and write DIR too (they reach only the site,\n"
     "                      its frames and the program's folders); may be repeated\n"
     "      --parse-css     refresh the site's style sheets from their templates first\n"
     "      --strict        exit 1 when the build gave a warning (a missing dictionary\n"
     "                      entry, file or macro, an unclosed directive, a text not UTF-8)\n"
     "      --quiet         print errors only\n"},
    {"serve", "serve SITE [options]",
     "  serve SITE        build the site, serve it on http://127.0.0.1:8080/ and open the\n"
     "                    browser; each change to its sources rebuilds it and reloads the\n"
     "                    open pages (a style sheet is swapped in place); Ctrl+C stops it\n"
     "      --port N      the port (0 any free one)\n"
     "      --bind ADDR   listen on ADDR instead (0.0.0.0: the local network can see the site)\n"
     "      --no-open     open no browser\n"},
    {"page", "page SITE BRANCH [options]",
     "  page SITE BRANCH  build one branch, e.g. /about_us/contact_us [--lang ES] [--emulate]\n"},
    {"new", "new SITE [options]",
     "  new SITE          create a starter site in folder SITE\n"
     "      --lang EN,ES    its languages (default EN): a dictionary and texts for each\n"},
    {"settings", "settings SITE [options]",
     "  settings SITE     show the site record in words; set its fields with\n"
     "      --languages EN,ES  --overwrite on|off  --window 1d  --max-pages N|none\n"
     "      --frame-page F\n"},
    {"sync", "sync LEFT RIGHT [options]",
     "  sync LEFT RIGHT   list the files of two folders side by side, with how each pair\n"
     "                    relates (== same, >> left newer, << right newer, ## adapted,\n"
     "                    ++ left only, XX right only)\n"
     "      --count       count the files of the LEFT tree newer than (or missing in) RIGHT\n"
     "      --list        list them\n"
     "      --copy        copy them to RIGHT (folders made, modification times kept)\n"
     "      --compare     compare the trees' contents: DF) differs, NF) not found\n"
     "      --mask M      only files matching M (e.g. *.html); folders are still walked\n"
     "      --exclude L   skip names and folders matching the comma list L (.*,stats/)\n"
     "      --depth N     walk N levels of subfolders (0 only the top folder)\n"
     "                    exit code 0 when in step (or copied), 1 when differences were found\n"},
    {"css", "css TOOL SITE [NAME=value ...]",
     "  css TOOL SITE [NAME=value ...]\n"
     "                    the CSS tools: menu (drop-down menu styles), images (picture\n"
     "                    shows), parse (templates into the site's CSS), update (refresh\n"
     "                    the site's CSS from its templates, --filter F), map [FOLDER]\n"
     "                    (cssMap.txt of the selectors of a CSS folder). A form field is\n"
     "                    given by its variable, e.g. LEVELS=3 CSSFILE$=menu.css; the rest\n"
     "                    take the form's defaults (or the answers file)\n"},
    {"scan", "scan [START] [options]",
     "  scan [START]      check the built site for broken links from page START (e.g.\n"
     "                    SITE/index.html.var; none: the one in scancfg.txt), and for\n"
     "                    missing images, scripts and style sheets (src, <link href>);\n"
     "                    the report on stdout, scanlog.txt and the external links in\n"
     "                    htmllog.html in the working folder; exit code 0 when all is\n"
     "                    well, 1 when a link or file is broken or a page unreadable\n"
     "      --verbose     list every page scanned and every folder entered\n"
     "      --exclude L   also skip links holding any text of the comma list L (always\n"
     "                    skipped: /cgi-bin/,/authusers/,#)\n"
     "      --links-only  check hrefs only, not src and <link href>\n"},
    {"publish", "publish SITE [options]",
     "  publish SITE      send the built site to the site's PUBLISH_AT$: an SSH destination\n"
     "                    (host:/path) through rsync run on SSL_MACHINE$ (user@host), or\n"
     "                    ftp://[user@]host/folder (ftps:// requires TLS); passwords come\n"
     "                    from SITE/config/Webloom/credentials or are asked\n"
     "      --mode M      count (the files that would change), list (them), or publish;\n"
     "                    asked when not given\n"},
    {"exec", "exec [MACHINE,...,]COMMAND [options]",
     "  exec [MACHINE,...,]COMMAND\n"
     "                    run COMMAND here, or on each user@host MACHINE through plink with\n"
     "                    the password of ./credentials (asked, and remembered on request)\n"
     "      --hostkey KEY   the server's host key fingerprint (SHA256:...); without it\n"
     "                      only a host plink already knows is reached\n"
     "      --port N        the SSH port\n"
     "      --credentials F the credentials file (default ./credentials)\n"
     "      --time-limit S  stop a local command that writes nothing for S seconds\n"},
};

// Printed on stdout before the verb blocks in --help, and on stderr before the synopsis list when
// no verb is given.
constexpr std::string_view kUsageHead =
    "Usage: webloom <verb> [arguments] [OPTION=value ...]\n"
    "  (an option may also come before the verb; the argument of eval, run-file\n"
    "  and run is never read as an option)\n"
    "\n"
    "Verbs:\n";

// Only the full --help shows this; run appends the Files section after it.
constexpr std::string_view kUsageTail =
    "\n"
    "Options:\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "  TRACE=n           trace bits (1 errors, 16 bare log lines, 32 detailed traces)\n"
    "  MODE=TRACK INPUT=FILE\n"
    "                    unattended: questions take their answers from FILE, one a line\n"
    "\n"
    "Environment:\n"
    "  WEBLOOM_LANG      the language of eval, run-file and run (EN, ES, FR, DE or IT);\n"
    "                    when it is not set, the first of LC_ALL, LC_MESSAGES and LANG\n"
    "                    that is set; the site verbs speak English\n"
    "\n"
    "The exit code is 0 on success, else the error code (1..255).\n";

// The words of a command line: the verb and its arguments apart from the
// runtime options (NAME=value with a known NAME).
struct Words {
  // Built from the words that are neither options nor help or version flags; the verb functions
  // later receive it without its first word.
  std::vector<std::string> verb;      // the verb first, then its arguments
  // Shaped like an argv so boot can pass it to _cmdSetArgs; slot 0 is replaced by _programPath
  // when that is known.
  std::vector<const char*> options;   // the program path first
  // Set wherever the flag appears, so "build --help" still knows its verb and prints that verb's
  // help only.
  bool help = false, version = false;
};

// How many words after the verb are arguments whatever they look like: an
// expression or a file name may well hold "=".
int wholeArguments(std::string_view verb) {
  // A result of 1 makes the single next word an argument. For run only SCRIPT is protected, not
  // PROC. boot also treats a verb with 0 here, including an unknown one, as a site verb.
  return verb == "eval" || verb == "run-file" || verb == "run" || verb == "exec" ? 1 : 0;
}

// Worked example: "TRACE=48 eval _TRACE" gives options {path, TRACE=48} and verb {eval, _TRACE}.
// "eval TRACE=48 _TRACE" gives verb {eval, TRACE=48, _TRACE}, because whole protects TRACE=48;
// evalVerb then rejects two expressions.
Words splitWords(int argc, const char* const* argv) {
  Words w;
  w.options.push_back(argc > 0 ? argv[0] : "webloom");
  int whole = 0;
  bool ended = false;  // after "--" every word is the verb's, whatever it looks like
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (ended) {
      w.verb.emplace_back(a);
    } else if (a == "--") {
      // When "--" precedes any verb it is dropped, and the next word becomes the verb without
      // setting whole. That is harmless, since ended already makes every later word the verb's.
      ended = true;
      // A verb that reads its own options needs to see where they end.
      if (!w.verb.empty() && wholeArguments(w.verb[0]) == 0) w.verb.emplace_back(a);
    } else if (a == "--help" || (a == "-h" && whole == 0)) {
      // "--help" wins even where eval's argument is expected, but "-h" there is taken as the
      // expression.
      w.help = true;
    } else if (a == "--version") {
      w.version = true;
    } else if (whole > 0) {
      // Tested after help and version, so those flags are never swallowed as a protected argument.
      --whole, w.verb.emplace_back(a);
    } else if (w.verb.empty() && a == "help") {
      // "help sync" sets help here and makes sync the verb, so run prints sync's usage.
      w.help = true;
    } else if (_cmdIsOption(a)) {
      // argv[i] is stored rather than a, because options holds C strings for _cmdSetArgs.
      w.options.push_back(argv[i]);
    } else if (w.verb.emplace_back(a); w.verb.size() == 1) {
      // The word is appended in the if's initializer; only the verb itself, the first word,
      // decides how many following words are protected.
      whole = wholeArguments(a);
    }
  }
  return w;
}

// Linear search of kVerbs; nullptr for a name not in the table.
const VerbUsage* findVerb(std::string_view name) {
  for (const VerbUsage& v : kVerbs)
    if (v.name == name) return &v;
  return nullptr;
}

// The program's language: WEBLOOM_LANG when set, else the locale's
// messages language (LC_ALL, LC_MESSAGES, LANG: the first that is set).
// "es_ES.UTF-8" gives ES; C, POSIX and languages without texts give English.
int programLanguage() {
  // The first variable that is set and non-empty decides, even when it yields English. With
  // LC_ALL=C, a Spanish LANG is never read.
  for (const char* name : {"WEBLOOM_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    Mark m = _stackMark();
    // Only the first two characters are looked up, and only when the third is not a letter.
    // "es_ES.UTF-8" and "en" pass. "C" is too short, and "POSIX" has a letter third, so both give
    // -1.
    int lang = std::strlen(v) < 2 || std::isalpha(static_cast<unsigned char>(v[2]))
                   ? -1
                   : _langIndex(Str(v, 2));
    _stackRelease(m);
    // A negative index, whether from the check above or from _langIndex, becomes 0, English.
    return lang < 0 ? 0 : lang;
  }
  return 0;
}

// Starts the runtime and services for one command line, with the terminal as
// the UI. Only the runtime options are kept as the stored command line, so
// nothing reads a verb's argument as an option.
[[nodiscard]] Code boot(Words& w) {
  _rtSetScratchCapacity(512);
  (void)_rtStart();  // without threads a start cannot fail
  // The program path comes first so that the program folder role resolves.
  if (!_programPath().empty()) w.options[0] = _programPath().c_str();
  // Only the runtime options are stored, so _cmdOption and macros never see a verb's argument,
  // such as "eval TRACE=48".
  _cmdSetArgs(static_cast<int>(w.options.size()), w.options.data());
  _servicesStart(_strMake(kAppId), "Multilingual static site builder"_s);
  // Static because _uiSet keeps the pointer after boot returns.
  static TerminalUi terminal;
  _uiSet(&terminal);
  _consoleModuleInstall();
  // The site verbs speak English throughout: the messages of the site
  // builder have no translations yet, and a line never mixes two languages.
  bool site = !w.verb.empty() && wholeArguments(w.verb[0]) == 0;
  // Language 0 is English and needs no load; a failed load is ignored and leaves English.
  if (int lang = site ? 0 : programLanguage(); lang > 0)
    (void)_langLoad(lang, Str::of(_resourceFolder(Resource::kLang)));  // else English stays
  Code c = 0;
  if (_cmdMode() == 4) {
    // An unattended run that cannot read its answers must not ask instead.
    Mark m = _stackMark();
    Str answers = _cmdOption(cmd::kInput);
    // With no INPUT option c stays 0. A failure to open the answers comes back to run, which
    // prints it and exits with its code before any verb runs.
    if (!answers.empty()) c = _uiAnswersOpen(answers);
    _stackRelease(m);
  }
  return c;
}

// "NAME=value" for each variable in the comma list, values as the language writes them.
void printVariables(Str names, bool text, std::ostream& out) {
  // List fields are 1-based, so k runs from 1 to the count inclusive.
  for (int k = 1, n = _listCount(names, ','); k <= n; ++k) {
    // One mark per variable keeps the stack from growing with the number of names.
    Mark m = _stackMark();
    Str name = _listField(names, ',', k);
    Str value = _exprText(name);
    out << name.view() << '=';
    // Texts are wrapped in single quotes, and a number whose text is empty prints as 0. For
    // example Z=0 prints "Z=0", not "Z=".
    if (text) out << '\'' << value.view() << '\'';
    else out << (value.empty() ? std::string_view("0") : value.view());
    out << '\n';
    _stackRelease(m);
  }
}

int evalVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  // Exactly one word is required, so the expression must reach here as one shell argument.
  if (words.size() != 1) return usageError("eval", "expected one expression (quote it for the shell)", err);
  Mark m = _stackMark();
  Code c = _exprEval(Str::of(words[0]));
  // Any other result code is the error itself and becomes the exit code.
  if (c != kExprNumber && c != kExprText) {
    printError(c, err);
    return exitCode(c);
  }
  // A number is written as the language writes it, except that zero shows as "0".
  Str value = c == kExprText ? _stackTop()
                             : _numToText(_numRead(_stackTop()), _sysInt(sys::kPrecis));
  out << (c == kExprNumber && value.empty() ? std::string_view("0") : value.view()) << '\n';
  // Released only after printing, because value views stack memory.
  _stackRelease(m);
  return 0;
}

int runFileVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  if (words.size() != 1) return usageError("run-file", "expected one statements file", err);
  // The snapshot keeps, for each of the three name lists, how many names existed before the file
  // ran.
  VarSnapshot before = _varSnapshot();
  Code c = _exprFile(Str::of(words[0]), Str(), 1);
  if (c) {
    printError(c, err);
    return exitCode(c);
  }
  // The variables the file created, in creation order: integers, numbers, texts.
  for (int list = 0; list < 3; ++list) {
    // Copied into a std::string before the mark is taken, so the names are held outside the stack
    // region released below.
    std::string all(_tabGet(tab::kVarNames, static_cast<std::size_t>(list)).view());
    Mark m = _stackMark();
    Str names = Str::of(all);
    int skip = before.names[list];
    int n = _listCount(names, ',');
    // Built in a std::string so the new names outlive _stackRelease and can be handed to
    // printVariables.
    std::string fresh;
    // Fields past the old count are the variables the file created; none are skipped when the file
    // added nothing to a list.
    for (int k = skip + 1; k <= n; ++k) {
      if (!fresh.empty()) fresh.push_back(',');
      fresh.append(_listField(names, ',', k).view());
    }
    _stackRelease(m);
    printVariables(Str::of(fresh), list == 2, out);
  }
  return 0;
}

}  // namespace

std::string_view verbSynopsis(std::string_view verb) {
  const VerbUsage* v = findVerb(verb);
  // An empty view for a verb the table does not hold.
  return v ? v->synopsis : std::string_view();
}

// Returns the candidate with the smallest edit distance below the limit, or an empty view when
// none is close enough. On a tie the earliest candidate in the list is kept.
std::string_view closest(std::string_view word, const std::vector<std::string_view>& candidates) {
  // Edit distance with one row; names are short.
  auto distance = [](std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      // diagonal holds the previous row's value at j-1, and up saves row[j] before it is
      // overwritten, so one row serves as both old and new.
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        std::size_t up = row[j];
        // Deletion, insertion, or substitution at cost 1 when the characters differ.
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
        diagonal = up;
      }
    }
    return row[b.size()];
  };
  std::string_view best;
  // Words under 5 characters accept distance 1 only; longer ones accept up to 2. "bulid" is 2 from
  // "build" (two substitutions), so it is named; "frobnicate" matches nothing.
  std::size_t bestDistance = word.size() < 5 ? 2 : 3;  // beyond that it is another word
  for (std::string_view c : candidates) {
    std::size_t d = distance(word, c);
    if (d < bestDistance) best = c, bestDistance = d;
  }
  return best;
}

// "Error  NAME(source): detail" for the failure just recorded; a detail of
// several CR LF lines prints as plain lines.
void printError(Code c, std::ostream& err) {
  Mark m = _stackMark();
  // _errorText(c) gives the text of the failure just recorded; when it fails, the bare word
  // "Error" is printed.
  Str text = _errorText(c);
  // Copied out of the stack before the release below, since text views stack memory.
  std::string shown(text.ok() ? text.view() : std::string_view("Error"));
  _stackRelease(m);
  // Every CR is removed, so CR LF line breaks in the detail print as plain LF lines.
  for (std::size_t p; (p = shown.find('\r')) != std::string::npos;) shown.erase(p, 1);
  err << shown << '\n';
}

std::string desktopProgram(const char* self, const char* path) {
  // Executability is checked on the path as _rtPath gives it, while the unconverted path is
  // returned.
  auto runnable = [](const std::string& f) { return access(_rtPath(f).c_str(), X_OK) == 0; };
  std::string beside(self ? self : "");
  // Only a self holding a slash has a folder to look in; a bare name or null skips straight to the
  // PATH search.
  if (std::size_t slash = beside.rfind('/'); slash != std::string::npos) {
    beside = beside.substr(0, slash + 1) + kDesktop;
    if (runnable(beside)) return beside;
  }
  std::string_view dirs(path ? path : "");
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // The last entry has no colon after it and ends the walk. Empty entries, as in "a::b", are
    // skipped.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string f = std::string(dir) + "/" + kDesktop;
    if (runnable(f)) return f;
  }
  return std::string();
}

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Words w = splitWords(argc, argv);
  // The handoff needs no verb, no help or version flag, and DISPLAY or WAYLAND_DISPLAY set;
  // otherwise a bare command falls through to the usage error.
  if (w.verb.empty() && !w.help && !w.version && argc > 0 &&
      (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
    // Without a verb, on a display, the desktop takes over with the same options.
    std::string desktop = desktopProgram(_programPath().c_str(), std::getenv("PATH"));
    if (!desktop.empty()) {
      std::vector<char*> args;
      args.push_back(desktop.data());
      // Every original word after argv[0] is passed on, so runtime options reach the desktop
      // program unchanged.
      for (int k = 1; k < argc; ++k) args.push_back(const_cast<char*>(argv[k]));
      args.push_back(nullptr);
      // On success execv does not return; if it fails, control falls through and the command is
      // handled as though no desktop program existed.
      execv(desktop.c_str(), args.data());
    }
  }
  // A boot failure, such as an unopenable answers file, exits with its error code before any verb
  // runs.
  if (Code c = boot(w)) {
    printError(c, err);
    _rtClose();
    return exitCode(c);
  }
  // A reference, so the erase below removes the verb from w.verb itself.
  std::vector<std::string>& words = w.verb;
  int rc = 0;
  if (w.version) {
    out << _programVersion() << '\n';
  } else if (w.help && !words.empty() && findVerb(words[0])) {
    const VerbUsage& v = *findVerb(words[0]);
    out << "Usage: webloom " << v.synopsis << "\n\n" << v.text;
  } else if (w.help) {
    out << kUsageHead;
    for (const VerbUsage& v : kVerbs) out << v.text;
    out << kUsageTail << "\nFiles:\n"
        << "  " << _resourceFolder(Resource::kLang) << "\n    the message texts\n"
        << "  " << _resourceFolder(Resource::kGuide) << "/index.html\n    the user guide\n"
        << "  " << _resourceFolder(Resource::kDemoSite) << "\n    the example site\n";
  } else if (words.empty()) {
    err << kUsageHead;
    for (const VerbUsage& v : kVerbs) err << "  webloom " << v.synopsis << '\n';
    err << "\nSee webloom --help, or webloom VERB --help for one verb.\n";
    rc = 2;
  } else {
    std::string verb = words[0];
    // The verb functions receive only their arguments, with the verb name removed.
    words.erase(words.begin());
    if (verb == "eval") rc = evalVerb(words, out, err);
    else if (verb == "run-file") rc = runFileVerb(words, out, err);
    else if (verb == "run") rc = runScriptVerb(words, out, err);
    else if (verb == "build") rc = buildVerb(words, out, err);
    else if (verb == "page") rc = pageVerb(words, out, err);
    else if (verb == "new") rc = newVerb(words, out, err);
    else if (verb == "settings") rc = settingsVerb(words, out, err);
    else if (verb == "sync") rc = syncVerb(words, out, err);
    else if (verb == "css") rc = cssVerb(words, out, err);
    else if (verb == "exec") rc = execVerb(words, out, err);
    else if (verb == "scan") rc = scanVerb(words, out, err);
    else if (verb == "publish") rc = publishVerb(words, out, err);
    else if (verb == "serve") rc = serveVerb(words, out, err);
    else {
      // Candidates come from kVerbs, so a new verb must be both added to this dispatch and listed
      // there to be dispatched and suggested.
      std::vector<std::string_view> names;
      for (const VerbUsage& v : kVerbs) names.push_back(v.name);
      std::string_view near = closest(verb, names);
      err << "webloom: unknown verb '" << verb << "'";
      if (!near.empty()) err << "; did you mean '" << near << "'?";
      err << " (see webloom --help)\n";
      rc = 2;
    }
  }
  // Reached on every path after a successful boot, including usage errors and unknown verbs.
  _rtClose();
  return rc;
}

}  // namespace wl::cli
