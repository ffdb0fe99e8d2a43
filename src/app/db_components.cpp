// DB Components: a component's template filled from its keys and the
// page's stored values, then handed to the editor or the clipboard.
#include <unistd.h>

#include "app/app_text.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "services/form.h"
#include "services/langtexts.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/build.h"

namespace wl {

using namespace apptext;

// Does nothing without a selected branch. The component's keys file is picked among the .txt files
// of the DBComp folder beside the frames folder, and its insertion runs inside one stack mark. A
// cancel returns 122 unshown; any other failure is shown before it is returned.
Code MainWindow::components() {
  if (selected_ < 0) return kOk;
  const std::string chosen = chooseIn(besideFrames("DBComp"), "*.txt");
  if (chosen.empty()) return kErrCanceled;
  Mark m = _stackMark();
  Code c = insertComponent(chosen);
  _stackRelease(m);
  return c == kErrCanceled ? c : _appShow(ui_, c);
}

namespace {

// The component's keys stay loaded while it is inserted.
struct ComponentKeys {
  // The result of pushing the keys. Only a successful push is popped, so a keys file that failed
  // to load leaves the loaded texts as they were.
  Code status;
  explicit ComponentKeys(std::string set) : status(_langTextsPush(std::move(set))) {}
  ~ComponentKeys() {
    if (status == kOk) _langTextsPop();
  }
  // A key that is not loaded reads as empty text, the same as a key with an empty value.
  static std::string value(const char* key) {
    std::string_view v;
    return _langTextsFind(key, &v) ? std::string(v) : std::string();
  }
};

// The template with each "#exp:" line replaced by its expression's value;
// an expression that fails is its error, with the template's name and line.
[[nodiscard]] Code expandTemplate(const std::string& name, const std::string& text, std::string* expanded) {
  std::string out;
  int number = 0;
  // Each line is cut just after its '\n', which stays part of the line; a last line without one
  // runs to the end of the text. number counts lines from 1 for the error message.
  for (std::size_t pos = 0; pos < text.size();) {
    ++number;
    std::size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    pos = end;
    if (line.rfind("#exp:", 0) != 0) {
      out += line;
      continue;
    }
    // The value takes the line's place; the line's own end stays.
    std::size_t body = line.size();
    while (body > 5 && (line[body - 1] == '\n' || line[body - 1] == '\r')) --body;
    // body stops before the trailing CR and LF but never goes below the 5 characters of "#exp:".
    // For example, "#exp:a$\r\n" has size 9 and body 7, so the expression is "a$" and "\r\n" is
    // put back after the value.
    Mark m = _stackMark();
    Str v = _exprText(Str::of(line.substr(5, body - 5)));
    // The error's detail becomes "name:number: line", followed by the earlier detail in
    // parentheses when there was one. The expansion stops at the first failing line and *expanded
    // is left untouched.
    if (v.isError()) {
      const std::string why = _errorDetailText().str();
      return _stackReturnCode(
          m, _errorDetail(v.code(), Str::of(name + ":" + std::to_string(number) + ": " +
                                            line.substr(0, body) + (why.empty() ? "" : " (" + why + ")"))));
    }
    // The value is copied out before the mark is released. Its own trailing line ends are dropped,
    // so only the template line's end follows it.
    std::string value = v.str();
    _stackRelease(m);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    value += line.substr(body);
    out += value;
  }
  *expanded = std::move(out);
  return kOk;
}

}  // namespace

// The steps run in order: load the keys, run RESET$, load this page's stored values from
// <base>.dat, ask ACBOUND$ when it is set, build the page strings, run SET$, trim the SAVED$
// texts, expand <base>.html, hand the result over, and write SAVED$ back. The first failure stops
// the chain.
Code MainWindow::insertComponent(const std::string& file) {
  bool exists = false;
  std::string keys = readText(file, &exists);
  if (!exists) return fileIoError(file);
  ComponentKeys loaded(std::move(keys));
  if (loaded.status) return loaded.status;
  if (Code c = _exprRun(Str::of(ComponentKeys::value("RESET$")))) return c;
  // base is the path without its extension: "/s/DBComp/menu.txt" gives "/s/DBComp/menu". A dot
  // that lies only in a folder name, as in "/s/a.b/menu", comes before the last '/', so the whole
  // path is kept.
  const std::size_t dot = file.rfind('.');
  const std::string base =
      dot == std::string::npos || dot < file.rfind('/') ? file : file.substr(0, dot);
  const std::string vars = base + ".dat";
  const std::string id = pageId(selected_);
  // The values stored for this page, under their plain names.
  if (Code c = _exprFile(Str::of(vars), Str::of(id))) return c;
  const std::string bound = ComponentKeys::value("ACBOUND$");
  if (!bound.empty()) {
    if (Code c = _inputDialogWith(ui_, _msgText(79), Str::of(bound), 0, 0)) return c;
  }
  if (Code c = _buildPageStrings(tree_, selected_)) return c;
  if (Code c = _exprRun(Str::of(ComponentKeys::value("SET$")))) return c;
  const std::string saved = ComponentKeys::value("SAVED$");
  // SAVED$ is split at commas, and pos <= size lets the last field run. For "a$, n#,b$", a$ and b$
  // get their trimmed values and n# is skipped.
  for (std::size_t pos = 0; pos <= saved.size();) {
    std::size_t end = saved.find(',', pos);
    if (end == std::string::npos) end = saved.size();
    const std::string name = trimmed(saved.substr(pos, end - pos));
    pos = end + 1;
    if (name.empty() || name.back() != '$') continue;  // numbers carry no blanks
    if (Code c = _varSetText(Str::of(name), Str::of(trimmed(varText(name.c_str()))))) return c;
  }
  exists = false;
  const std::string html = readText(base + ".html", &exists);
  if (!exists) return fileIoError(base + ".html");
  std::string code;
  if (Code c = expandTemplate(base + ".html", html, &code)) return c;
  // With temp_edit set, the text goes to a new file in %TEMP% (or /tmp when that cannot be read).
  // mkstemps replaces the X's and keeps the 5-character ".html" suffix. The file is then opened
  // with shell_open$.
  if (_exprInt("temp_edit"_s) != 0) {
    Str tmp = _pathExpand("%TEMP%"_s);
    std::string temp = pathtext::join(tmp.ok() ? tmp.str() : "/tmp", "wlcompXXXXXX.html");
    int fd = ::mkstemps(temp.data(), 5);
    if (fd < 0) return fileIoError(temp);
    const bool written = ::write(fd, code.data(), code.size()) == static_cast<ssize_t>(code.size());
    ::close(fd);
    if (!written) return fileIoError(temp);
    if (Code c = _appLaunch(ui_, varText("shell_open$"), temp)) return c;
  } else {
    if (Code c = ui_.clipboardSet(Str::of(code))) return c;
    ui_.notify("Data stored on clipboard"_s, 1000);
    // Every failure of the sub-page editor, a declined "Create New?" included, ends quietly and
    // skips the save below.
    if (Code c = editSubPage("")) return c == kErrQuiet ? c : kErrQuiet;
  }
  // Without SAVED$ nothing is written back. Otherwise the named variables are stored in <base>.dat
  // under this page's id, with the 4 passed as it stands.
  if (saved.empty()) return kOk;
  return _exprFileSave(Str::of(vars), Str::of(saved), 4, Str::of(id));
}

}  // namespace wl
