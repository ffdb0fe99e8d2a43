/*
 * Builds the name list of a site's global variables form and runs that form over the site's
 * variables file, where confirming writes the values back. The list joins the fixed site names,
 * the publishing names when asked for, the SDK names of the frame page, and every name already
 * assigned in the file, each only once and in that order. Setting add_new on confirming asks for
 * one more name, adds it when valid and new, and reopens the form. The loop ends on a cancel, a
 * failure, or a confirmation without add_new.
 */
#include "app/global_vars.h"

#include <cctype>

#include "app/app_text.h"
#include "app/commands.h"
#include "runtime/error.h"
#include "runtime/expr.h"
#include "runtime/stack.h"
#include "services/form.h"
#include "services/ui.h"
#include "site/project.h"

namespace wl {
namespace {

using namespace apptext;

constexpr const char* kNewNameForm = "'New variable name:':'A40'::''";

// A name the variables store takes: a letter or "_", then letters, digits
// and "_", with "$" (text) or "#" (number) at its end.
bool isVariableName(const std::string& name) {
  // For example, "ab_1$" and "_" pass, while "1a$" and "$" fail on their first character and
  // "a-b#" fails on '-'. Only a last '$' or '#' is allowed beyond letters, digits and '_'.
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    return false;
  std::size_t end = name.size();
  if (name.back() == '$' || name.back() == '#') --end;
  for (std::size_t k = 1; k < end; ++k)
    if (!std::isalnum(static_cast<unsigned char>(name[k])) && name[k] != '_') return false;
  return end > 0;
}

}  // namespace

Code _globalVariablesEdit(Ui& ui, const std::string& tree, const std::string& frame,
                          bool publishing) {
  Mark m = _stackMark();
  Code c = _siteVarsRead(Str::of(tree), Str::of(frame));
  std::string names = std::string(kSiteVars) + (publishing ? std::string(",") + kPublishVars : "");
  Str sdk = frame.empty() ? ""_s : _sdkVarNames(Str::of(frame));
  if (sdk.ok() && !sdk.empty()) names += "," + sdk.str();
  Str vars = _treeDerivedName(Str::of(tree), "Vars"_s);
  const std::string varsFile = vars.ok() ? vars.str() : std::string();
  // The names already in the file, in their order.
  std::string text = replaceAll(readText(varsFile), "\r\n", "\n");
  // File items end at ';' or at a line end. An item without '=' adds no name. Names are trimmed of
  // spaces and added when not already listed, so "a$ = 1;b#=2" adds "a$" and "b#". Containment is
  // checked against ",names," so that a name never matches part of another.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find_first_of(";\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    std::size_t eq = item.find('=');
    std::string name = eq == std::string::npos ? std::string() : item.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (!name.empty() && ("," + names + ",").find("," + name + ",") == std::string::npos)
      names += "," + name;
    pos = end + 1;
  }
  // add_new set on confirming: the editor asks for the new name and comes
  // back with it.
  while (c < kErrType) {
    c = _inputDialogSave("Global variables Edition"_s, Str::of(names), Str::of(varsFile),
                         formmode::kAssign);
    if (c || _exprInt("add_new"_s) == 0) break;
    Str answer;
    c = _inputDialogWith(ui, "Global variables Edition"_s, Str::of(kNewNameForm),
                         formflag::kSystem | formflag::kNoRemember, 0, &answer);
    if (c) break;
    // The first form value is the new name. An invalid name is shown as bad input and the form
    // reopens without it; a name already listed is ignored.
    const std::string name = formValues(answer.str()).front();
    if (!isVariableName(name)) {
      (void)_errorDetail(kErrBadInput, Str::of("not a variable name: " + name));
      (void)_appShow(ui, kErrBadInput);
    } else if (("," + names + ",").find("," + name + ",") == std::string::npos) {
      names += "," + name;
    }
    // add_new is cleared so that the next confirmation made without asking for a name ends the
    // loop.
    c = _exprRun("add_new=0"_s);
  }
  _stackRelease(m);
  // Cancels and quiet codes, which lie below kErrType, return unshown.
  return c >= kErrType ? _appShow(ui, c) : c;
}

}  // namespace wl
