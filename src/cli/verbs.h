// Verbs of the command-line front end kept outside cli.cpp. Each takes the
// words after the verb (runtime options already removed), writes to out and
// err, and returns the exit code: 0, or the error code clamped to 1..255.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/str.h"

namespace wl::cli {

// The exit code of a result: 0, or the code clamped to 1..255.
[[nodiscard]] inline int exitCode(Code c) {
  return c > 255 ? 255 : c;
}

// The words of a verb: its positional arguments and its --options.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // name, value
};

// Splits words into positional arguments and options; options named in
// valued take a value (--name value or --name=value). Unknown options and a
// missing value are errors (false, *why says which).
bool parseArgs(const std::vector<std::string>& words, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued, Args* args, std::string* why);

// "EN,ES" (or NONE, or nothing) as a language mask; false with *why for an
// unknown language.
bool parseLanguages(const std::string& list, std::uint16_t* mask, std::string* why);
// A time window ("all", 10min, 1h, "1 Hour") as its index in the build's list.
bool parseWindow(const std::string& text, int* index, std::string* why);

// The one-line synopsis of a verb ("build SITE [options]"); "" for no verb.
[[nodiscard]] std::string_view verbSynopsis(std::string_view verb);

// The candidate closest to word when it is close enough to be a slip of the
// keyboard ("bulid" for "build"), else "".
[[nodiscard]] std::string_view closest(std::string_view word,
                                       const std::vector<std::string_view>& candidates);

// The exit code of a command line that cannot be run as it stands, as
// command-line programs use it: a word missing, too many, an unknown option.
inline constexpr int kUsageExit = 2;

// "webloom VERB: why" and the verb's usage line on err; kUsageExit.
int usageError(const std::string& verb, const std::string& why, std::ostream& err);

// Prints the error text of c (the failure just recorded) as one or more
// plain lines.
void printError(Code c, std::ostream& err);

// webloom run SCRIPT [PROC]: runs the script file (from its first statement,
// or the procedure PROC) and prints its result, the value of the last
// expression statement, when it is not empty. The console commands write to
// the terminal and ask there (or take the answers file).
int runScriptVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom build SITE [options]: builds the site in SITE from its site
// record (SITE/config/Webloom/config.txt); options override the record for
// this run only. Prints Written, Avoids and the log's path.
int buildVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom page SITE BRANCH [--lang L] [--emulate] [--frames DIR]: builds one
// branch (its label path, /about_us/contact_us) in one language.
int pageVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom css menu|images|parse|update|map SITE [NAME=value ...]: the CSS
// tools of the site. A form's fields may be given as NAME=value (its
// variable's name); the others take the form's defaults, or are asked on a
// terminal or from the answers file when none is given.
int cssVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom new SITE [--lang EN,ES]: creates a starter site in those languages
// (English by default) and says what to do next; an existing one is left alone.
int newVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom sync LEFT RIGHT [--count|--list|--copy|--compare] [--mask M]
// [--exclude LIST] [--depth N]: compares two folders (the Twinfold lines of
// their files, without a mode) or walks their trees. Ends with a summary
// line. 0 when they are in step (or after --copy), 1 when differences were
// found, the error's code when a file could not be copied or compared.
int syncVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom exec [MACHINE,...,]COMMAND [--hostkey K] [--port N] [--credentials F]
// [--time-limit S]: runs a command request here or through plink; the exit
// code is the command's (the remote one's through plink) or the error's.
int execVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom scan START [--verbose] [--exclude LIST]: the broken-link scan of
// the built site from page START; the report on out, scanlog.txt and
// htmllog.html in the working folder. 0 when no link is broken, 1 when some are.
int scanVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom publish SITE [--mode count|list|publish]: sends the built site to
// PUBLISH_AT$ (rsync through SSL_MACHINE$, or FTP); without a mode the user
// is asked. The output of rsync on stdout; 122 when cancelled.
int publishVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom serve SITE [--port N] [--no-open] [--frames DIR]: builds the site,
// serves it on 127.0.0.1 (port 8080; 0 any free one) and opens the browser;
// each change to the sources rebuilds it and reloads the open pages. Ctrl+C
// or SIGTERM stops it with 0.
int serveVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

// webloom settings SITE [--languages L] [--overwrite on|off] [--window W]
// [--max-pages N|none] [--frame-page F]: sets the given fields of the site
// record, then prints the record in words.
int settingsVerb(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace wl::cli
