#include "app/build_dialog.h"

#include <filesystem>

#include "app/main_window.h"
#include "css/tools.h"
#include "runtime/error.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "services/choose.h"
#include "services/files.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/ui.h"
#include "site/project.h"

namespace wl {

const std::vector<MenuEntry>& BuildDialog::menu() {
  using namespace buildcmd;
  static const std::vector<MenuEntry> m = {
      {kMacros, "File/Macros"},
      {kVariables, "File/Variables"},
      {kMainTree, "File/Main Tree"},
      {kLanguagesDicc, "File/Languages Dicc"},
      {kCssMenus, "CSS Utils/CSS Menus"},
      {kCssImages, "CSS Utils/CSS Images"},
      {kCssParser, "CSS Utils/CSS Parser"},
      {kAbout, "Help/About"},
      {kHelp, "Help/On Line Help"},
  };
  return m;
}

std::vector<std::string> BuildDialog::windowNames() {
  std::vector<std::string> names;
  Mark m = _stackMark();
  for (int k = 0; k < kBuildWindowCount; ++k) names.push_back(_buildWindowName(k).str());
  _stackRelease(m);
  return names;
}

std::string BuildDialog::siteFolder() const {
  return pathtext::folderOf(pathtext::folderOf(config_));
}

void BuildDialog::open() {
  config_ = pathtext::cwd();
  Mark m = _stackMark();
  Str frames = _varText("framePath$"_s);
  frames_ = frames.ok() ? frames.str() : std::string();
  SiteRecord rec = _siteRecordRead(Str::of(pathtext::join(config_, kConfigFile)));
  _stackRelease(m);
  BuildSettings s;
  s.framePage = rec.framePage;
  s.treeFile = rec.treeFile;
  s.macroFile = rec.macroFile;
  s.langMask = rec.langMask & 0x1F;
  s.cssBits = rec.options & 0x1F;
  s.parseCss = rec.options & 0x20;
  s.emulation = rec.options & 0x40;
  s.overwrite = rec.options & 0x80;
  s.deletion = false;
  s.window = rec.window < kBuildWindowCount ? rec.window : 0;
  s.maxPages = rec.maxPages == 65535 ? std::string() : std::to_string(rec.maxPages);
  s.language = rec.status ? kLangNone : rec.language;
  fields = s;
}

Code BuildDialog::prepare() {
  if (fields.framePage.empty() || fields.treeFile.empty()) {
    (void)ui_.messageBox("Please set the source files"_s, Str(), box::kWarning, true);
    return kErrQuiet;
  }
  std::uint16_t max = 65535;
  std::string trimmed = fields.maxPages;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
  Mark m = _stackMark();
  if (!trimmed.empty() && !_recordNumber(trimmed, &max)) {
    (void)_errorDetail(kErrBadInput, Str::of("Max.pages: not a number from 0 to 65535: " + trimmed));
    _stackRelease(m);
    return _appShow(ui_, kErrBadInput);
  }
  SiteRecord rec;
  rec.framePage = fields.framePage;
  rec.treeFile = fields.treeFile;
  rec.macroFile = fields.macroFile;
  rec.langMask = fields.langMask;
  rec.options = static_cast<std::uint8_t>((fields.cssBits & 0x1F) | (fields.parseCss ? 0x20 : 0) |
                                          (fields.emulation ? 0x40 : 0) |
                                          (fields.overwrite ? 0x80 : 0));
  rec.window = static_cast<std::uint16_t>(fields.window);
  rec.maxPages = max;
  rec.language = fields.language;
  Code c = _siteRecordWrite(Str::of(pathtext::join(config_, kConfigFile)), rec);
  _stackRelease(m);
  return _appShow(ui_, c);
}

BuildReport BuildDialog::run(Ui& ui, const BuildEvents* events) const {
  Site site = Site::open(siteFolder(), SiteOptions{frames_});
  BuildOptions o;
  o.languages = fields.langMask;
  o.window = fields.window;
  o.overwrite = fields.overwrite;
  o.emulate = fields.emulation;
  o.parseCss = fields.parseCss;
  o.deletion = fields.deletion;
  o.prune = fields.prune;
  o.maxPages = fields.maxPages;
  o.writeRecord = true;
  BuildReport r = buildSite(site, o, ui, events);
  // The error's text is this thread's: taken along for whoever shows it.
  if (r.code && r.code != kErrCanceled) r.failed.push_back({std::string(), r.code, _appErrorText(r.code)});
  return r;
}

Code BuildDialog::finish(const BuildReport& report) {
  written = report.written;
  avoids = report.avoids;
  Code c = report.code;
  if (c && c != kErrCanceled) {
    std::string text;
    for (const PageFailure& f : report.failed) {
      if (!text.empty()) text += "\n";
      text += (f.page.empty() ? "" : f.page + ": ") + (f.reason.empty() ? _appErrorText(f.code) : f.reason);
    }
    if (text.empty()) text = _appErrorText(c);
    (void)ui_.messageBox(Str::of(text), Str(), box::kError, true);
    _errorDetailClear();
  }
  if (!report.pruned.empty()) {
    std::string text = fields.emulation ? "Prune would delete:" : "Pruned:";
    for (const std::string& file : report.pruned) text += "\n" + file;
    (void)ui_.messageBox(Str::of(text), Str(), box::kInfo, true);
  }
  return c;
}

Code BuildDialog::start() {
  if (Code c = prepare()) return c;
  return finish(run(ui_));
}

Code BuildDialog::chooseInto(std::string* field, bool save, const char* filter, bool createTree) {
  std::string initial = field->empty() ? (createTree ? pathtext::join(config_, kDefaultTreeFile)
                                                     : config_)
                                       : pathtext::resolve(config_, *field);
  std::vector<std::string> names;
  Mark m = _stackMark();
  Code c = _chooseFile(save, _msgText(msg::kChoose), Str::of(initial), Str::of(filter), 0, &names);
  _stackRelease(m);
  if (c || names.empty()) return kErrCanceled;
  std::error_code ec;
  if (createTree && !std::filesystem::exists(names[0], ec)) {
    m = _stackMark();
    c = _fileSave(Str::of(names[0]), Str::of(kDefaultTree));
    _stackRelease(m);
    if (c) return _appShow(ui_, c);
  }
  *field = names[0];
  return kOk;
}

Code BuildDialog::cssTool(int kind) {
  Site site = Site::open(siteFolder(), SiteOptions{frames_});
  CssToolReport r;
  if (!site.status()) r = runCssTool(site, kind);
  Mark m = _stackMark();
  (void)_varSetText("framePath$"_s, Str::of(frames_));
  _stackRelease(m);
  if (site.status()) return _appShow(ui_, site.status());
  return r.cancelled ? kErrCanceled : r.code ? kErrQuiet : kOk;
}

Code BuildDialog::command(int id) {
  using namespace buildcmd;
  switch (id) {
    case kFrameButton: return chooseInto(&fields.framePage, false, "html", false);
    case kTreeButton: return chooseInto(&fields.treeFile, true, "txt", true);
    case kMacroButton: return chooseInto(&fields.macroFile, false, "txt", false);
    case kStart: return start();
    case kMacros: return cssTool(4);
    case kVariables:
      return variables ? variables()
                       : _globalVariablesEdit(ui_, pathtext::resolve(config_, fields.treeFile.empty()
                                                                          ? kDefaultTreeFile
                                                                          : fields.treeFile),
                                              fields.framePage, false);
    case kMainTree:
      return _appShow(ui_, _appLaunch(ui_, std::string(), pathtext::resolve(config_, fields.treeFile)));
    case kLanguagesDicc: {
      Mark m = _stackMark();
      Str en = _treeLangFileName(Str::of(pathtext::resolve(config_, fields.treeFile.empty()
                                                                        ? kDefaultTreeFile
                                                                        : fields.treeFile)),
                                 0);
      std::string start = en.ok() ? en.str() : config_;
      std::size_t p = start.rfind("_en.");
      if (p != std::string::npos) start.replace(p, 4, "_??.");
      std::vector<std::string> names;
      Code c = _chooseFile(false, _msgText(msg::kChoose), Str::of(start), "*.txt"_s, 0, &names);
      _stackRelease(m);
      if (c || names.empty()) return kErrCanceled;
      return _appShow(ui_, _appLaunch(ui_, std::string(), names[0]));
    }
    case kCssMenus: return cssTool(1);
    case kCssImages: return cssTool(2);
    case kCssParser: return cssTool(3);
    case kAbout: return about ? about() : kOk;
    case kHelp: return help ? help() : kOk;
    default: return kErrBadInput;
  }
}

}  // namespace wl
