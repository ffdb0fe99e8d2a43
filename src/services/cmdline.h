// Named options of the command line (kept in system string table 0, entry 1).
#pragma once

#include <string_view>

#include "runtime/str.h"

namespace wl {

// Option numbers: positions in the option list.
namespace cmd {
inline constexpr int kArgs = 0, kHelp = 1, kApName = 2, kApStart = 3, kDPath = 4, kInput = 7,
                     kOutput = 8, kFile = 9, kRun = 12, kMode = 13, kTrace = 14, kConfig = 15,
                     kUser = 18, kLog = 21, kTimeout = 22, kSet = 23;
}
inline constexpr const char* kCmdOptionList =
    "?;HELP,APNAME,APSTART,DPATH,SCRWID,SCRHIG,INPUT,OUTPUT,FILE,INDEX,DEVICE,RUN,MODE,TRACE,"
    "CONFIG,HOST,DATABASE,USER,PASSW,XPASSW,LOG,TIMEOUT,SET,EXCLUDE,DELAY";
inline constexpr const char* kRunModes = "ADMIN,BATCH,PRNTOFILE,TRACK";

// True for the yes words "YES", "SI", "Y", "S" and "ON", in any case.
[[nodiscard]] bool _cmdYesWord(Str word) noexcept;

// Stores the command line (program path first) and applies TRACE.
void _cmdSetLine(Str line) noexcept;
// True when word is NAME=value or NAME:value with NAME one of the options
// (any case).
[[nodiscard]] bool _cmdIsOption(std::string_view word) noexcept;
// Joins argv into one command line: an option's value is quoted when it holds
// a character that would end it early (blank, ":", "&", a quote), so it is
// read whole; another word is quoted when it holds a blank.
void _cmdSetArgs(int argc, const char* const* argv) noexcept;
// The value of option n (pushed on the string stack); 0 gives the arguments.
Str _cmdOption(int n) noexcept;
// 1-based index of MODE in the run modes, 0 when absent or unknown.
[[nodiscard]] int _cmdMode() noexcept;
// 0 unless MODE is TRACK; then the system variable's value, 124 read as 0.
[[nodiscard]] int _cmdTrack(int sysSlot) noexcept;

}  // namespace wl
