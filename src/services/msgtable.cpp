/*
 * Holds the built-in English texts of the runtime in one constant table sorted by message number
 * and finds an entry by binary search. A text is handed out only up to its first tab, as a Str
 * that views the static text itself and is never pushed onto the string stack, so it stays valid
 * for the whole run. Entry 0000 is the comma list of error names, built from a macro that also
 * makes a second, longer list with one name more. Numbers not in the table give the error value
 * kErrUndef, which _msgText turns into its "not found" text.
 */
#include "services/msgtable.h"

#include <algorithm>
#include <cstring>

namespace wl {
namespace {

// Names of codes 122..188, message 0000.
#define WL_ERROR_NAMES                                                                           \
  "User Canceled,Null Expression,Undef.Warning,Type Warning,Bad user data,Out of Data,"          \
  "Type Mismatch,Loop Failure,Disk I/O,File I/O,Procedure Execution,PRCSTCKERROR,TRANSUPERROR,"  \
  "VARHANDLERROR,DISKREADERROR,DISKWRITERROR,DISKOPENERROR,NETACCESERROR,BADEXPRESION,"          \
  "INTERNALERROR,FARHEAPINIERR,Screen Environ,INDEXCMDERROR,OUTOFMEMORY,STRINGTOOLONG,"          \
  "SINTAXERROR,FEATUREREMOVED,DIMSTRUCERROR,BADSTRINGTYPE,BADFILENUMBER,FORMATFAILURE,"          \
  "STRCONCATERR,MEMORYALLOCERR,EXPCALCERROR,LOADSTRERROR,VARNAMEERROR,BADCOMMANDLINE,"           \
  "STROUTBOUND,MEMTESTERROR,FILEOUTBOUND,SQLERROR,Bad input data,File Not Found,File Exist,"     \
  "File Opening,CHILDEXECERROR,DATAOUTBOUND,FILENOTINIT,COMMONCTLERROR,DEVICETIMEOUT,"           \
  "DEVICEIOERROR,SYSTEMCMDERROR,User Check Fail,Permission Denied,StructMemError,"               \
  "ScreenStructErr,Memory Leaks,Windows Control Error,Memory Overflow,Variable ScreenField,"     \
  "Script Flow Failure,Reserved Error,Data Already exist,Only Local Access,Graphic Support Low," \
  "Device or File Busy,Device not found"

// The 67 names of entry 0000, fields 1 to 67 for codes 122 to 188, followed by one more field, 68,
// which therefore names code 189. The macro is spliced in at compile time, so both lists share
// each name they have in common and cannot drift apart.
constexpr char kEnglishNames[] = WL_ERROR_NAMES ",Lang Files Missing";

// One entry per line, as listed.
// clang-format off
constexpr MsgEntry kTable[] = {
    {0, WL_ERROR_NAMES},
    {1, "Clear,Top,Previous,Reload,Next,Bottom,Select,Save,Insert,Delete,List,Pg.Dn,Pg.Up,Import,Mode,Doc Deletion,Print,Table Sel."},
    {2, "Press Enter to continue"},
    {3, "Changes will be applied after restart."},
    {4, "File not found:%s"},
    {5, "Process Completed Succesfully"},
    {6, "Cancelled by user"},
    {7, "No data Found"},
    {8, "Warning "},
    {9, "Error "},
    {10, "Not defined"},
    {11, "Yy,Nn"},
    {12, "Information Message"},
    {13, "Fatal Error Ocurred"},
    {14, "Information Request"},
    {15, "Permision Denied"},
    {16, "Process in progress....."},
    {17, "Bad params for screen field %s\r\n (%s)"},
    {18, "Posible loss of data."},
    {19, "NY;,NO,YES;January,February,March,April,May,June,July,August,September,October,November,December"},
    {20, "Cancel, Please Confirm"},
    {21, "No SQL Connection or connection Failure"},
    {22, "File Maintenance,Data Capture"},
    {23, "Key not Found,End of file,,,Bad Key,Repeated Key,Concurrent Change. Update canceled,Data Change. Please confirm,Passwords do not match"},
    {24, "Key Updated Canceled"},
    {25, "Confirm Deletion?"},
    {26, "View,Insert,Delete,Seek"},
    {27, "Header Capture,Type of Document,Index search [PgDn/PgUp],Editing [PgDn/PgUp],Line editing,Summary editing,Data saved,New,Modify,Insert Mode,Maintenance Mode,Print Disabled,Print Enabled,Read Only"},
    {28, "New,Top,Prev.,Next,Bottom,Search,Save,Delete"},
    {29, "Cancel,Find,Save,Insert,Del.Line,Import,Del.Doc.,Print mode"},
    {30, "Cancel,PgUp.,PgDn.,Save,Insert,Delete,Import,Mode"},
    {31, "Process not defined"},
    {32, "There are windows open (%i Screens, %i Windows)"},
    {33, "Remember your Safety Copies\r\nDo you want to Close Program? (%i Screens, %i Windows)"},
    {34, "Application Selector"},
    {35, "You must stablish configuration settings in the default folder.\r\nPlease read the documentation"},
    {36, "%s (Unknown Application)"},
    {37, "Only available at Index area"},
    {38, "Only available in Maintenance Mode,For appending data is recommended to use Insertion Mode"},
    {39, "Continue?"},
    {40, "View Log?"},
    {41, "HtmlPage not defined"},
    {42, "Html Parser/Nav Error"},
    {43, "Html environ initialization Error"},
    {44, "DefParms File Load Error"},
    {45, "Parsing page Error"},
    {46, "Control Command Error"},
    {47, "Form Log failure"},
    {48, "Query Params Error"},
    {49, "Choose Selection"},
    {50, "OverWrite?"},
    {51, "Transaction Confirmation"},
    {52, "No Transaction mode defined"},
    {53, "No Transaction table defined"},
    {54, "Extern SQL table not defined"},
    {55, "Transaction Data Needed"},
    {56, "'File Name:':'A40'"},
    {57, "Transaction Bounds"},
    {58, "Import Window"},
    {59, "Deleting [$] in [$],Updating [$] in [$]"},
    {60, "All Files (%s),%s"},
    {61, "FileStruct Files (%s),%s"},
    {62, "Screen Files (%s),%s"},
    {63, "Print Document Files (%s),%s"},
    {64, "Script Files (%s),%s"},
    {65, "AppSelect Files (%s),%s"},
    {66, "Menu Files (%s),%s"},
    {67, "PDF Files (%s),%s"},
    {68, "Text Files (%s),%s"},
    {69, "Folder,File"},
    {70, "Help"},
    {71, "Help Pages"},
    {72, "Help Page not defined"},
    {73, "Untitled Window #%s"},
    {74, "Variables and Functions"},
    {75, "About Box"},
    {76, "Webloom %s (%s)\r\nRunning folder: %s\r\nDefault folder: %s\r\nShared folder: %s"},
    {77, "PgUp/PgDn Avail."},
    {78, "Target is newer than source"},
    {79, "Configuration"},
    {80, "(Bigger than),(Smaller than),(Equal to),(From),(To)  ,(No Equal to)"},
    {81, "Report Limits Capture"},
    {82, "Device Selection"},
    {83, "Speed:,Parity:,Lines:,Width:,Step:,View:"},
    {84, "No Selection done"},
    {85, "Table Selection"},
    {86, "Limit Fields Selection"},
    {87, "Relational Update"},
    {88, "Target File"},
    {89, "Relative,Secuential,Delimited,List"},
    {90, "Database access,[$] access"},
    {91, "'Host:':'A30'::%s,'Database:':'A30'::%s,'User:':'A30'::%s,'Password:':'P30'::%s,'Remember (Y/N):':'L1'"},
    {92, "'Host:':'A30'::%s,'Database:':'A30','User:':'A30'::'postgres','Password:':'P30'"},
    {93, "'Host:':'A30'::%s,'User:':'A30'::'postgres','Password:':'P30'"},
    {94, "'Relational Update Type:':'N1'"},
    {95, "'Target File:':'A255'::'%s','Append mode:':'L1'::'1'"},
    {96, "Fields Selection"},
    {97, "Save this Configuration?"},
    {98, "Transaction selector"},
    {99, "Update Expresion"},
    {100, "'Update Expresion:':'A256'"},
    {101, "Counted %s rows (%s rejected) in %s"},
    {102, "'Username:':'A30'"},
    {103, "'Password:':'P30','Re type:':'P30'"},
    {104, "'Remember (Y/N):':'L1'"},
    {105, "Close Connection %s ?"},
    {110, "'Reports','\tCreate New,[$]','\tReports,[$]%APNAME%report.ppn'"},
    {111, "'Transactions','\tSafety Backups','\t\tConfiguration,Copy 2','\t\tBackup,Copy 0','\t\tRestore,Copy 1','\tExport','\t\tRelative,[$]4','\t\tSecuential,[$]20','\t\tDelimited,[$]52','\t\tList,[$]16404','\tImport','\t\tRelative,[$]5','\t\tSecuential,[$]21','\t\tDelimited,[$]53','\tIntern','\t\tCounter,[$]128','\t\tSelf Update,[$]1','\t\tRelational Update,[$]3','\t\tRelational Unupdate,[$]11','\t\tDeletion,[$]8','\tPredefinined,[$]0'"},
    {112, "Extern Program has terminated with error code %s"},
    {113, "'Document Title:':'A40','Multiline:':'L1','Avoid in Menu:':'L1'"},
    {114, "Report Selection"},
    {115, "Last session uncorrectly closed. Recovering data"},
    {116, "'New Database:':'A20'"},
    {118, "'Server Backup Folder:':'A80'::'%s','Lan Backup Folder:':'A80'::'%s' /FLDBUTTONS$=',PATH'"},
    {119, "'Reorganization,Reorg'"},
    {120, "'Help','\tHelp,Help','\tAbout,Help About'"},
    {121, "Only Server Side Copy was done"},
    {122, "A Form has been received with the next Information:"},
    {123, "This is an authomated email. Please do not reply"},
    {130, "Exit,Print,Save"},
    {132, "Connecting to %s"},
    {133, "Disconnecting %s"},
    {134, "Credentials,Preferences"},
    {135, "Update Control Panel-'  Authomatic check for updates:':'L1'::'[$1]','Target Folder:':'A80'::'[$2]','Update Program:':'A80'::'[$3]','Last Update:':'D8'::'[$4]','{-1,+12}at ':'T8'::'[$5]','{-1,}Use SSH:':'L1'::'[$6]','Check for updates now:':'L1'::0"},
    {136, "Company,First name,Second name,Tax Id.,Address,Contact person,Zip Code,City,Telephone,Email"},
    {137, "Color Customization,           Text Color           Background Color"},
    {138, "'{2,2}   Windows: ':'S20'::'[$1]','{2,35}':'S20'::'[$2]','{5,2}Edit Boxes: ':'S20'::'[$3]','{5,35}':'S20'::'[$4]','{8,2}   Buttons: ':'S20'::'[$5]','{8,35}':'S20'::'[$6]','{11,2}     Grids: ':'S20'::'[$5]','{11,35}':'S20'::'[$6]' /MENU$=\"'[$]','[$]','[$]','[$]','[$]','[$]','[$]','[$]'\""},
    {139, "'Prompt:':'A30'::'[$1]','Data source:':'A60'::'[$2]','Target Folder:':'A60'::'[$3]'"},
    {140, "Folder [$] will be updated.,Update completed. %i Files succesfully updated,Folder [$] can not be updated. All users must be out before updating"},
    {141, "Password cleaup,Unknown host"},
    {142, "Issues found. Do you want to see them?,Log view"},
    {143, "Target Database must be different to source Database"},
};
// clang-format on

#undef WL_ERROR_NAMES

}  // namespace

// The span covers the whole array in ascending number order, entry 0000 included, and views static
// storage, so it never dangles.
std::span<const MsgEntry> _msgBuiltinTable() noexcept {
  return kTable;
}

Str _msgBuiltin(std::uint16_t number) noexcept {
  // The comparator orders entries by number alone, so lower_bound relies on the table staying
  // strictly ascending; the test that walks every neighbouring pair checks this. It returns the
  // first entry whose number is not below the one asked for.
  auto it = std::lower_bound(std::begin(kTable), std::end(kTable), number,
                             [](const MsgEntry& e, std::uint16_t n) { return e.number < n; });
  // Either the search ran past the last entry, for a number above 143, or it stopped at a larger
  // number, as 117 stops at 118; both mean the number is absent and give the error value.
  if (it == std::end(kTable) || it->number != number) return Str::error(kErrUndef);
  // strcspn counts the characters before the first tab, or the whole text when there is none. For
  // 110 that is 11 characters, "'Reports','", while a text without tabs comes back whole. The
  // length is cast to the 16-bit size the Str constructor takes.
  return Str(it->text, static_cast<std::uint16_t>(std::strcspn(it->text, "\t")));
}

// Served from the static array, so the result needs no stack mark.
Str _errorNamesEnglish() noexcept {
  // sizeof counts the closing NUL of the array, which the minus one leaves out of the text.
  return Str(kEnglishNames, static_cast<std::uint16_t>(sizeof kEnglishNames - 1));
}

}  // namespace wl
