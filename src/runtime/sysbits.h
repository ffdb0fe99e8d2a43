// Bits of the system variables _AUXSTAT and _TRACE: the one place each is named.
#pragma once

namespace wl {

namespace aux {
inline constexpr int kParseOff = 16;   // lines dropped up to "<!-- parseON -->"
inline constexpr int kNoToday = 64;    // an empty date is not today
inline constexpr int kPlainCompare = 128;  // "==" takes no wildcards
inline constexpr int kFetch = 512;     // only fetched blocks are written
inline constexpr int kNoPrint = 8192;  // page output switched off
// The same bit serves the build (page mode) and the dynamic pages of a server.
inline constexpr int kPageMode = 16384;
inline constexpr int kDynamic = 16384;
}  // namespace aux

namespace trace {
inline constexpr int kErrors = 1;   // errors of 120 and more
inline constexpr int kPrcLog = 8;   // script log lines
inline constexpr int kBare = 16;    // log lines without the time prefix
inline constexpr int kDetail = 32;  // pages, scripts and created files
}  // namespace trace

}  // namespace wl
