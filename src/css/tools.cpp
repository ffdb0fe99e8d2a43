/*
 * Runs the CSS tools and holds the pieces they share. Each tool with settings has a form whose two
 * "[$]" slots take the site's macro and variables files. The form is either shown or filled from
 * given values by a dialog that enters them field by field as a user would. The Runner gets the
 * settings once, then loops over a fresh macro table, the tool and, while names are undefined, the
 * macro editor before running the tool again. runCssTool sets up the site's folder, confinement
 * and variables before a run, and _cssBuildUpdate is the site update that builds call.
 */
#include "css/tools.h"

#include <cctype>
#include <filesystem>

#include "css/editor.h"
#include "css/map.h"
#include "css/section.h"
#include "css/show.h"
#include "runtime/error.h"
#include "runtime/list.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/errors.h"
#include "services/files.h"
#include "services/form.h"
#include "services/log.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/safety.h"
#include "services/ui.h"
#include "site/build.h"
#include "site/project.h"
#include "site/site.h"

namespace wl {

namespace fs = std::filesystem;

// The colour step is read as hexadecimal, so its variable holds text: a
// number variable would refuse a step such as -1a.
const char* const kCssMenuForm =
    "'Vertical:':'L1':cssmenu_vertical:cssmenu_vertical/COL=12,'Levels:':'N1':LEVELS:chk#(LEVELS;"
    "LEVELS;7)/COL=12,'Width:':'N2':WIDTH/COL=12,'Height:':'N2':HEIGHT/COL=12,'Color +/"
    "-:':'A3':DERIVED$:'-10'/COL=12,'Macro File:':'A80':MCFILE$:'[$]'/ROW=7;/COL=12,'Vars "
    "File:':'A80':VRFILE$:'[$]'/ROW=8;/COL=12,'CSS "
    "File:':'A30':CSSFILE$:'..\\..\\res\\css\\menu.css'/ROW=9;/COL=12";

const char* const kCssImagesForm =
    "'Tipo (0-3):':'N1':IMGCLASS/COL=12,'Identifier:':'A20':ID$:fn$parm(DEFIDS$='transition,"
    "slider,crossimg,vslider';_SCRF1#+1)/COL=12,'Images:':'N2':IMAGES:4/COL=12,'Delay "
    "(s):':'N3':SECONDS:CHK#(SECONDS;SECONDS;4)/COL=12,'Trans.%%:':'N2':TRANSIT:40/COL=12,'Macro "
    "File:':'A80':MCFILE$:'[$]'/ROW=7;/COL=12,'Vars File:':'A80':VRFILE$:'[$]'/ROW=8;/"
    "COL=12,'CSS File:':'A30':CSSFILE$:'..\\..\\res\\css\\'+fn$parm(DEFIDS$;_SCRF1#+1)+'s.css'/"
    "ROW=9;/COL=12 /_SCRF1#$='_SCRF2$,_SCRF4#,_SCRF8$':ALARM$='_SCRF1#<=3':ASSIGN$=',:fn$parm("
    "DEFIDS$;_SCRF1#+1),,CHK#(_SCRF1#==2;20;4),,,,\"..\\..\\res\\css\\\"+fn$parm(DEFIDS$;_SCRF1#+"
    "1)+\"s.css\"'";

const char* const kCssParseForm =
    "'Macro File:':'A80':MCFILE$:'[$]','Vars File:':'A80':VRFILE$:'[$]','CSS "
    "Folder:':'A80':CSSFOLD$:'..\\..\\res\\css'";

// The second search starts after the macro file just inserted, so a "[$]" inside that name is not
// taken for the second slot; with no first slot it starts at 0. For an unknown kind the form is
// empty and nothing is replaced.
std::string _cssForm(int kind, const std::string& macroFile, const std::string& varsFile) {
  std::string form = kind == csskind::kMenu     ? kCssMenuForm
                     : kind == csskind::kImages ? kCssImagesForm
                     : kind == csskind::kParse  ? kCssParseForm
                                                : "";
  std::size_t at = form.find("[$]");
  if (at != std::string::npos) form.replace(at, 3, macroFile);
  at = form.find("[$]", at == std::string::npos ? 0 : at + macroFile.size());
  if (at != std::string::npos) form.replace(at, 3, varsFile);
  return form;
}

namespace {

// Whether a given name is the variable of a form field; the "$" of a text
// variable may be left out.
bool sameName(std::string_view a, std::string_view b) {
  // Only b, the field's destination, may lose one trailing "$", and only when that makes it as
  // long as a. So "id" matches "ID$", and "ID$" matches it too, case aside.
  if (b.size() == a.size() + 1 && b.back() == '$') b.remove_suffix(1);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Answers a dialog with what the caller was given, field by field as a
// person would enter it: each field left forward, so the fields that depend
// on it are recomputed before the given values go in again.
class GivenUi final : public NullUi {
 public:
  GivenUi(const FormSpec& spec, const CssGiven& given) : spec_(spec), given_(given) {}
  // The given values go in before each leave and again after the last. A field's leave may
  // therefore recompute its dependents from it, while the given values still win in the end. The
  // first nonzero code from a leave refuses the whole dialog.
  [[nodiscard]] Code inputDialog(UiForm& form) override {
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
      put(form);
      if (form.leave) {
        if (Code rc = form.leave(i, form)) return rc;
      }
    }
    put(form);
    return kOk;
  }

 private:
  void put(UiForm& form) const {
    // Fields are matched by index between the live form and the parsed spec; when a name is given
    // twice, the later value is the one kept.
    for (std::size_t i = 0; i < form.fields.size() && i < spec_.fields.size(); ++i)
      for (const auto& [name, value] : given_)
        if (sameName(name, spec_.fields[i].destination())) form.fields[i].value = value;
  }
  // Both references must outlive the dialog; _cssFormFill keeps spec and given in its own frame
  // for the whole call.
  const FormSpec& spec_;
  const CssGiven& given_;
};

}  // namespace

Code _cssFormFill(Str caption, Str form, const CssGiven& given, Str* values) noexcept {
  FormSpec spec;
  {
    StackScope sc;
    if (Code c = _formParse(form, formflag::kSystem, 0, &spec)) return c;
  }
  // Every given name must match some field's variable. Otherwise nothing is shown and the detail
  // names the first unknown name.
  for (const auto& [name, value] : given) {
    bool known = false;
    for (const FormField& f : spec.fields) known = known || sameName(name, f.destination());
    if (!known) {
      StackScope sc;
      return _errorDetail(kErrBadInput, _strPush("no field of this form is named " + name));
    }
  }
  GivenUi ui(spec, given);
  return _inputDialogWith(ui, caption, form, formflag::kSystem, 0, values);
}

std::string _cssDefaultsFolder(const std::string& framePage) {
  // For a frame page at /a/b/c/d/frame.htm this climbs three folders to /a/b and yields
  // /a/b/css/defaults.
  std::string f = pathtext::absolute(pathtext::slashes(framePage));
  for (int k = 0; k < 3; ++k) f = pathtext::folderOf(f);
  return pathtext::join(f, "css/defaults");
}

Code _cssMenuGenerate(const CssValues& v, MacroTable& table, const std::string& resFolder,
                      std::vector<std::string>* written) noexcept {
  // An empty value list means the form gave nothing, which counts as a cancel.
  if (v.empty()) return kErrCanceled;
  if (Code c = _cssLoadFiles(v, csskind::kMenu, &table)) return c;
  const MenuSettings s = _cssMenuSettings(v);
  CssText text = _cssMenuText(s, table, resFolder);
  // Undefined names return here before any file is touched, so the runner's editor rounds leave
  // the style sheet unchanged.
  if (text.code) return text.code;
  // Fields are numbered from 1; field 8 of both generator forms is the CSS file.
  const std::string css = _cssPath(v.field(8));
  if (Code c = _cssWriteSection(css, kCssMarker, text.text)) return c;
  if (written) written->push_back(css);
  return kOk;
}

Code _cssShowGenerate(const CssValues& v, MacroTable& table,
                      std::vector<std::string>* written) noexcept {
  if (v.empty()) return kErrCanceled;
  if (Code c = _cssLoadFiles(v, csskind::kImages, &table)) return c;
  const ShowSettings s = _cssShowSettings(v);
  CssText text = _cssShowCss(s, table);
  if (text.code) return text.code;
  const std::string css = _cssPath(v.field(8));
  if (Code c = _cssWriteSection(css, kCssMarker, text.text)) return c;
  if (written) written->push_back(css);
  // The markup sample: the style sheet's name with the extension html.
  std::string html = css;
  const std::size_t dot = html.rfind('.');
  const std::size_t slash = html.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) html.erase(dot);
  html += ".html";
  // Unlike the style sheet, the markup file is replaced whole; a code below 128 does not fail the
  // run.
  if (Code c = _fileReplace(html, _cssShowHtml(s)); c >= 128) return c;
  if (written) written->push_back(html);
  return kOk;
}

namespace {

// One run of the runner, its settings kept between the rounds.
class Runner {
 public:
  Runner(int kind, const CssToolSetup& setup) : kind_(kind), setup_(setup) {
    // Only kinds up to kParse get a defaults folder and rerun after an editor round; the others
    // run once.
    defaults_ = kind <= csskind::kParse ? _cssDefaultsFolder(setup.framePage) : "";
    repeat_ = kind <= csskind::kParse;
  }

  CssToolReport run() {
    StackScope sc;
    _logStart(_logName());
    if (kind_ >= csskind::kMenu && kind_ <= csskind::kParse) {
      Code c = settings();
      if (c) return finish(c);
    }
    for (;;) {
      // A fresh table each round, so names defined in the editor are read anew and earlier
      // undefined names do not linger.
      table_ = MacroTable();
      Code status = dispatch();
      if (status == kErrCanceled) return finish(status);
      if (status == kErrQuiet) {
        // The file parse has its own rounds of editing; what is left stays undefined.
        if (kind_ == csskind::kParse || report_.editorRounds >= kCssMaxEditorRounds) {
          report_.undefined = table_.undefined();
          return finish(status);
        }
        // At most kCssMaxEditorRounds editor rounds; the names are recorded before each round in
        // case it is the last.
        ++report_.editorRounds;
        report_.undefined = table_.undefined();
        status = edit();
      }
      // The tool runs again only when the editor round also ends in kErrQuiet and repeat_ still
      // holds; any other status ends the run.
      if (status != kErrQuiet || !repeat_) return finish(status);
    }
  }

 private:
  // The settings form once per run: shown, or filled from what was given.
  [[nodiscard]] Code settings() {
    StackScope sc;
    const std::string form = _cssForm(kind_, setup_.macroFile, setup_.varsFile);
    // kind_ picks the title from the comma list kCssTitles, and the current folder is added to it.
    std::string title(_listField(Str::of(kCssTitles), ',', kind_).view());
    title += " (" + pathtext::cwd() + ")";
    title += '\0';  // the caption holds no header lines, whatever the folder's name
    Str caption = _strPush(title), values;
    Code c = setup_.given
                 ? _cssFormFill(caption, _strPush(form), *setup_.given, &values)
                 : _inputDialog(caption, _strPush(form), formflag::kSystem, 0, &values);
    if (c) return c;
    // values lives under this scope's mark, so it is read into values_ while the scope is still
    // open.
    values_ = CssValues(values);
    return kOk;
  }

  [[nodiscard]] Code dispatch() {
    switch (kind_) {
      case csskind::kMenu:
        return _cssMenuGenerate(values_, table_, resFolder(), &report_.written);
      case csskind::kImages:
        return _cssShowGenerate(values_, table_, &report_.written);
      case csskind::kParse:
        return _cssFileParse(values_, defaults_, table_, &report_.written, &report_.editorRounds);
      case csskind::kMacros:
        return macros();
      case csskind::kManage:
        return manage();
      default: {
        StackScope sc;
        return _errorDetail(kErrBadInput, _strPush("no CSS tool " + std::to_string(kind_)));
      }
    }
  }

  // Kind 4: the macro editor on the site's macro file, chosen when the site
  // names none.
  [[nodiscard]] Code macros() {
    // This kind opens the editor once, whatever the editor returns.
    repeat_ = false;
    StackScope sc;
    SiteRecord rec = _siteRecordRead(Str::of(pathtext::absolute(kConfigFile)));
    std::string file = rec.macroFile;
    if (file.empty()) {
      std::vector<std::string> names;
      Code c = _ui().chooseFile(false, _msgText(85), Str(), {"Text", "*.txt"}, 0, &names);
      // A cancelled or empty choice ends the run as a success without opening the editor.
      if (c == kErrCanceled || names.empty() || names[0].empty()) return kOk;
      if (c) return c;
      file = names[0];
    }
    // The chosen file becomes field 1, which edit reads for every kind but the generators.
    values_ = CssValues(std::vector<std::string>{file});
    _errorDetailClear();
    // kErrQuiet sends run into an editor round just as undefined names would; the detail is
    // cleared because no error is meant.
    return kErrQuiet;
  }

  [[nodiscard]] Code manage() {
    StackScope sc;
    std::string folder;
    // The chooser starts at ../../res/css, taken from the configuration folder the run works in.
    const std::string start = pathtext::absolute("../../res/css");
    Code c = _ui().chooseFolder(Str::of(start), _msgText(msg::kChoose), &folder);
    if (c) return c;
    return _cssManage(pathtext::absolute(pathtext::slashes(folder)));
  }

  // The macro editor after undefined names, offering the defaults' macro
  // file first when the site has none.
  [[nodiscard]] Code edit() {
    const bool generator = kind_ == csskind::kMenu || kind_ == csskind::kImages;
    // Field 6 holds the macro file in both generator forms; field 1 holds it in the parse form and
    // after macros().
    const std::string name = values_.field(generator ? 6 : 1);
    if (name.empty()) {
      // Nowhere to define them (the image shows substitute even without a macro file).
      StackScope sc;
      std::string names;
      for (const std::string& n : table_.undefined()) names += (names.empty() ? "" : ",") + n;
      return _errorDetail(kErrBadInput, _strPush("undefined macros and no macro file: " + names));
    }
    const std::string file = _cssPath(name);
    std::error_code ec;
    // The offer is made only when the named macro file is missing and the defaults folder has a
    // file of the same name. Declining still opens the editor, but the run ends after that round.
    if (!defaults_.empty() && !name.empty() && !fs::exists(_rtFsPath(file), ec)) {
      const std::string offered = pathtext::join(defaults_, pathtext::nameOf(file));
      if (fs::is_regular_file(_rtFsPath(offered), ec)) {
        StackScope sc;
        if (_msgAsk("No Macros file found. Import defaults?"_s, Str())) {
          // The target's folder is created first; a failed copy is reported as a file error naming
          // the target.
          fs::create_directories(_rtFsPath(pathtext::folderOf(file)), ec);
          if (!fs::copy_file(_rtFsPath(offered), _rtFsPath(file),
                             fs::copy_options::overwrite_existing, ec))
            return _errorDetail(kErrFileIo, Str::of(file));
        } else {
          repeat_ = false;
        }
      }
    }
    return _cssMacroEditor(file, table_.undefined());
  }

  std::string resFolder() const {
    StackScope sc;
    // RESFOLDER$ from the site's variables, else "res", taken relative to the site folder or, with
    // none, the current folder.
    std::string res = _varText("RESFOLDER$"_s).str();
    if (res.empty()) res = "res";
    return pathtext::resolve(setup_.siteFolder.empty() ? pathtext::cwd() : setup_.siteFolder,
                             pathtext::slashes(res));
  }

  CssToolReport finish(Code status) {
    StackScope sc;
    // The flags come from the final status; undefined names are kept for every status but success.
    report_.cancelled = status == kErrCanceled;
    if (status == kOk) report_.undefined.clear();
    report_.pending = status == kErrQuiet;
    // Codes above kErrCanceled are reported and shown. A success shows the completion message,
    // except for folder management.
    if (status > kErrCanceled) {
      report_.code = status;
      _errorShow(status);
    } else if (status == kOk && kind_ != csskind::kManage) {
      _msgBox(_msgText(msg::kCompleted), Str(), box::kInfo);
    }
    return report_;
  }

  int kind_;
  const CssToolSetup& setup_;
  std::string defaults_;
  bool repeat_ = true;
  CssValues values_;
  MacroTable table_;
  CssToolReport report_;
};

}  // namespace

CssToolReport _cssToolRun(int kind, const CssToolSetup& setup) noexcept {
  return Runner(kind, setup).run();
}

CssToolReport runCssTool(const Site& site, int kind, const CssGiven* given) {
  CssToolReport report;
  // A site that failed to open reports its own status, and no tool runs.
  if (site.status()) {
    report.code = site.status();
    return report;
  }
  // The run works from the site's configuration folder while here lives; relative names such as
  // kConfigFile and ../../res/css are resolved from it.
  WorkingFolder here(site.configFolder());
  if (!here.ok()) {
    report.code = _errorDetail(kErrFileNotFound, Str::of(site.configFolder()));
    return report;
  }
  StackScope sc;
  CssToolSetup setup;
  setup.macroFile = site.record().macroFile;
  setup.varsFile = std::string(pathtext::nameOf(site.varsFile()));
  Str frame = _framePageResolve(Str::of(site.record().framePage));
  // A frame page that cannot be resolved leaves framePage empty.
  setup.framePage = frame.ok() ? frame.str() : std::string();
  setup.siteFolder = site.folder();
  setup.given = given;
  // The site's statements (its variables file) reach only the site's
  // folders, as in a build.
  SafetyConfinement confined(
      _buildFolders(site.folder(), site.configFolder(), setup.framePage, {}).safe);
  // The variables are read while the confinement holds; only codes of 128 or more stop the run.
  if (Code c = _siteVarsRead(Str::of(site.treeFile()), frame.ok() ? frame : Str()); c >= 128) {
    report.code = c;
    _errorShow(c);
    return report;
  }
  return _cssToolRun(kind, setup);
}

Code _cssBuildUpdate(Str macroFile, Str framePage, Str siteFolder) noexcept {
  const std::string site = siteFolder.str();
  // Updates the site's res/css folder from the macro file and the frame page's defaults folder;
  // only the result's code is passed on.
  CssUpdateResult r = _cssSiteUpdate(macroFile.str(), _cssDefaultsFolder(framePage.str()),
                                     pathtext::join(site, "res/css"), "", site);
  return r.code;
}

}  // namespace wl
