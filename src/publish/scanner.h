// The broken-link scanner: walks a generated site on disk from one page,
// following every href of its pages and every URI of its type maps, and
// reports the links whose file is missing, the links that leave the site and
// the hrefs it could not read.
#pragma once

#include <string>

#include "runtime/str.h"
#include "services/ui.h"

namespace wl {

// In the current working folder.
inline constexpr const char* kScanCfgFile = "scancfg.txt";      // the last start file
inline constexpr const char* kLocalNamesFile = "localnames.txt";  // URL prefix, tab, replacement
inline constexpr const char* kScanLogFile = "scanlog.txt";
inline constexpr const char* kHtmlLogFile = "htmllog.html";  // the external links of a scan

// What a scan counted.
struct ScanCounts {
  int pages = 0, broken = 0, externs = 0;
  int resources = 0;  // files named by src or <link href> that are missing
  int failed = 0;     // "Fail" lines: unreadable pages and hrefs, links out of the site
};

// The scanner run: asks for the start file (proposing start, else the one
// in scancfg.txt) and scans until the dialog is cancelled or a scan fails.
// exclusions are NUL- or comma-separated texts added to the default ones,
// "/cgi-bin/,/authusers/,#"; a link holding one is neither followed nor
// reported. Besides the hrefs, the files that pages load (src, <link href>)
// are checked and missing ones reported as "Broken Resource". 0, or the
// error that ended a scan (already shown to the user).
[[nodiscard]] Code _scanRun(Ui& ui, Str start, Str exclusions) noexcept;

// One scan from start (empty: the one in scancfg.txt) without asking: the
// report goes to the console (the page and folder lines too when verbose),
// scanlog.txt and htmllog.html as in a scanner run; *counts gets the
// counters. resources false checks hrefs only. 0, 164 when the start file
// is missing, 163 when there is none, or the error that ended the scan.
[[nodiscard]] Code _scanOnce(Ui& ui, Str start, Str exclusions, bool verbose,
                             ScanCounts* counts, bool resources = true) noexcept;

// The file part of a link as written in an attribute: HTML entities and
// "%XX" escapes decoded (not an encoded "/", "\\" or NUL), the query and
// the fragment cut off.
[[nodiscard]] std::string _scanLinkFile(std::string_view link);

// Where link leads when written on a page of folder current, in a site whose
// start page lies in folder base: "/x" under base, anything else under
// current; "." and ".." are folded.
[[nodiscard]] std::string _scanResolve(std::string_view link, std::string_view base,
                                       std::string_view current);

}  // namespace wl
