// Error names and texts, showing and reporting errors, assertions.
#pragma once

#include <cstdint>

#include "runtime/str.h"

namespace wl {

// The error source list (1-based); used in the error text.
inline constexpr const char* kErrorSources =
    "STRINGINIT,STRINGASSIGN,STRCONCAT,VARNMASSIGN,DataFileCtrl,IndexDelete,SQLCONNECT,SQLEXEC,"
    "EXEC_COMPILER,Malloc-MemAcums,ExecRunTime,VarStruct,ExpExec,Sort,BufferFld,DynStrings,"
    "StructFuncs,FormatStrings,Streams,DataFile,LocalLists,Screens,Lins,TreeIO,Devices,"
    "AuxParamMantAcceptAux,HtmlScan,LoadSqlStruct,DataFileClose,NetSocketSend,NetSocketRecv,"
    "NetSocketStreamRead,appExecMenu,FileChoose,WizzControl,Webloom";

// Results are views of the message table or pushed on the string stack;
// valid while the caller holds its mark.

// Name of a code of 122 or more in the current language, then in English;
// "Undefined" for any other code.
[[nodiscard]] Str _errorName(Code code) noexcept;
// The short text: message 0005 for 0 and 120, "Warning :" and the data
// warning for 1..119, the detail text (or name) for 121 and 126, else the
// name. -1 takes the first error's code when one is held.
[[nodiscard]] Str _errorShortText(int code) noexcept;
// The text shown to the user: "Error", two blanks, the name, "(" source ")"
// when one is held, ": " and the detail text.
[[nodiscard]] Str _errorText(int code) noexcept;
// Shows the error text in a message box, logs it for codes of 128 and more,
// and clears the detail text.
void _errorShow(int code) noexcept;
// Shows the code when its class admits it; returns it (121 as 0).
// Class 0: 119 and more but 122; 1: above 128; 2: all but 122; 3: 119, 120
// and 129 and more; other classes: all.
[[nodiscard]] Code _errorReport(Code code, int cls) noexcept;

// Maps the errno of a failed child start (ENOENT 2102, E2BIG 2100, ENOEXEC
// 2103, ENOMEM 2104, EINVAL 2101, else 65535 with "SysError #n" in the
// detail text) and records it as the source of first error 65535.
[[nodiscard]] Code _sysErrorCode(int err) noexcept;
// A failed system call that made a window or control: detail
// "System Error: n", returns 179.
[[nodiscard]] Code _errorSysCall(int number) noexcept;

inline constexpr const char* kAssertMark = "---!!!!!!!!!!!!!!!!!!--- Assertion Fail:";
// When condition is false: a line in "assertions.log", a message box, and
// first error 141 with the text as detail; returns 141 (else 0). The program
// goes on: the caller fails its operation with the code.
[[nodiscard]] Code _assertCheck(bool condition, const char* text) noexcept;
// The handler the runtime calls on a broken internal structure: the log line
// and the message box.
void _assertFail(const char* text) noexcept;

}  // namespace wl
