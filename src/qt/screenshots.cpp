/*
 * Saves PNG pictures of the desktop's dialogs and windows into a folder and counts each picture
 * that could not be made. saveScreenshots installs a shown hook on the QtUi: each widget is
 * grabbed a moment after it is shown and then rejected or closed, which lets the blocking call
 * that opened it return. The file stem comes from the shared `name` variable, so it must be set
 * before each call. The system forms from systemForms open first, each after its setup statements
 * run, then the list editor, the choosers and a message box. saveAppScreenshots then works on a
 * temporary copy of the demo site, and the windows that ask nothing and the Twinfold picture come
 * last.
 */
#include "qt/screenshots.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/build_dialog.h"
#include "app/main_window.h"
#include "qt/app_windows.h"
#include "qt/bridge.h"
#include "qt/desktop.h"
#include "qt/qt_ui.h"
#include "qt/twinfold_window.h"
#include "qt/windows.h"
#include "publish/scanner.h"
#include "runtime/expr.h"
#include "runtime/stack.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/form.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/program.h"
#include "services/startup.h"
#include "services/ui.h"

namespace wl::qt {
namespace {

// The flags every system form is opened with here; each call adds formflag::kNoRemember to them.
constexpr int kSystemFlags = formflag::kSystem;
// Message number whose text, read through _msgText, becomes the title of the item, file and folder
// choosers.
constexpr int kChooseSelection = 49;

}  // namespace

const std::vector<SystemForm>& systemForms() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. Each entry holds a file stem, a caption, a form description and the statements run
  // through _exprRun before the form opens. An empty setup runs nothing.
  static const std::vector<SystemForm> forms = {
      {"global-config", "Global Config.",
       "'Frames Path:':'A255':framePath$:framePath$,'Edit Programs:':'A255':shell_open$:"
       "shell_open$,'View Programs:':'A255':shell_view$:shell_view$,'Tree File Name:':'A40':"
       "tree_file$:tree_file$,'DBComp Temp. edit:':'L1':temp_edit:temp_edit",
       "framePath$='/home/ana/sites/demo/templates/frames';shell_open$='xdg-open';"
       "shell_view$='xdg-open';tree_file$='Webloom.txt';temp_edit=0"},
      {"branch-properties", "Branch Properties",
       "'Label:':'A35'::'About us','File:':'A60'::'about_us/index'", ""},
      {"domain-config", "Domain config",
       "'Current Language':'S10'::'EN','Enter Developer URL':'A60'::'www.example.org' "
       "/MENU$=\"'NONE,EN,ES,FR,DE,IT'\"",
       ""},
      {"css-menu", "CSS Menu Properties",
       "'Vertical:':'L1':cssmenu_vertical:cssmenu_vertical/COL=12,'Levels:':'N1':LEVELS:chk#"
       "(LEVELS;LEVELS;7)/COL=12,'Width:':'N2':WIDTH/COL=12,'Height:':'N2':HEIGHT/COL=12,"
       "'Color +/-:':'A3':DERIVED:'-10'/COL=12,'Macro File:':'A80':MCFILE$:'macros.txt'/ROW=7;"
       "/COL=12,'Vars File:':'A80':VRFILE$:'variables.txt'/ROW=8;/COL=12,'CSS File:':'A30':"
       "CSSFILE$:'..\\..\\res\\css\\menu.css'/ROW=9;/COL=12",
       "cssmenu_vertical=0;LEVELS=3;WIDTH=12;HEIGHT=30"},
      {"css-images", "CSS Image Properties",
       "'Tipo (0-3):':'N1':IMGCLASS/COL=12,'Identifier:':'A20':ID$:fn$parm(DEFIDS$='transition,"
       "slider,crossimg,vslider';_SCRF1#+1)/COL=12,'Images:':'N2':IMAGES:4/COL=12,'Delay (s):':"
       "'N3':SECONDS:CHK#(SECONDS;SECONDS;4)/COL=12,'Trans.%%:':'N2':TRANSIT:40/COL=12,"
       "'Macro File:':'A80':MCFILE$:'macros.txt'/ROW=7;/COL=12,'Vars File:':'A80':VRFILE$:"
       "'variables.txt'/ROW=8;/COL=12,'CSS File:':'A30':CSSFILE$:'..\\..\\res\\css\\'+fn$parm("
       "DEFIDS$;_SCRF1#+1)+'s.css'/ROW=9;/COL=12 /_SCRF1#$='_SCRF2$,_SCRF4#,_SCRF8$':ALARM$="
       "'_SCRF1#<=3':ASSIGN$=',:fn$parm(DEFIDS$;_SCRF1#+1),,CHK#(_SCRF1#==2;20;4),,,,\"..\\..\\"
       "res\\css\\\"+fn$parm(DEFIDS$;_SCRF1#+1)+\"s.css\"'",
       "IMGCLASS=0;SECONDS=4"},
      {"css-parse", "CSS File Parse",
       "'Macro File:':'A80':MCFILE$:'macros.txt','Vars File:':'A80':VRFILE$:'variables.txt',"
       "'CSS Folder:':'A80':CSSFOLD$:'..\\..\\res\\css'",
       ""},
      {"credentials", "demo.example.org access",
       "'Username:':'A30':USER$:USER$,'Password:':'P30':PASSW$:PASSW$,'Re type:':'P30':PASSW2$:"
       "PASSW$,'Remember (Y/N):':'L1':REMEMBER:REMEMBER",
       "USER$='ana';PASSW$='secret';REMEMBER=1"},
      {"db-components", "Configuration",
       "'Columns:':'N2':COLS:COLS,'Title:':'A30':TITLE$:TITLE$,'With prices:':'L1':PRICES:PRICES",
       "COLS=3;TITLE$='Our rooms';PRICES=1"},
      {"scanner-start", "Choose Selection",
       "'Start file:':'A120'::'../../index.html.var','Verbose:':'L1','Keep Console opened:':'L1' "
       "/FLDBUTTONS$='FILE'",
       ""},
      {"rpc-config", "RPC Configuration",
       "'Use RPC explorer':'L1':USE_RPC:USE_RPC,'Start Folder:':'A60':HOME$:HOME$,"
       "'IP scan range:':'A35':IP_RANGE$:IP_RANGE$,'Alias Names:':'A50':NAME_ALIAS$:NAME_ALIAS$",
       "USE_RPC=0;HOME$='/home/ana';IP_RANGE$='192.168.1.1-254';NAME_ALIAS$='nas,printer'"},
      {"placement", "Placement",
       "'Date:':'D8'::'13/12/26','{-1,+12}at ':'T8'::'[$5]','Tipo (0-3):':'N1':IMGCLASS/COL=12",
       ""},
  };
  return forms;
}

namespace {

// Runs a nested event loop for ms milliseconds, so pending layouts, paints and window-manager
// events are handled before a grab. The timer's context is the loop, so the quit call is dropped
// if the loop is already gone.
void settle(int ms) {
  QEventLoop wait;
  QTimer::singleShot(ms, &wait, &QEventLoop::quit);
  wait.exec();
}

// The window as the screen shows it, with the title bar and frame a window
// manager draws; where there is no screen to read, its own painting.
QPixmap picture(QWidget* w) {
  // On X11 a visible window is read from the screen so that its frame is included. Offscreen or
  // hidden windows fall back to grab(), which paints only the widget itself.
  if (QGuiApplication::platformName() == "xcb" && w->isVisible()) {
    // The frame comes a moment after the window, once the manager adds it.
    for (int k = 0; k < 20 && w->frameGeometry() == w->geometry(); ++k) settle(50);
    // Waits at most 20 × 50 ms = 1 s. If the frame never differs from the geometry, the picture is
    // the client area alone.
    const QRect f = w->frameGeometry();
    // Window id 0 reads from the whole screen, so the rectangle is in global coordinates and also
    // shows whatever overlaps the window.
    return w->screen()->grabWindow(0, f.x(), f.y(), f.width(), f.height());
  }
  return w->grab();
}

// False for a null widget or when the PNG cannot be written; QPixmap::save picks the format from
// the file suffix.
bool grabTo(QWidget* w, const std::string& file) {
  return w && picture(w).save(QString::fromStdString(file));
}

// The main window on a copy of the demo site, its build dialog, and a
// build of it in progress (the whole screen, dialog and progress window).
int saveAppScreenshots(QtUi& ui, const std::string& folder) {
  // The demo site is copied rather than used in place, because the build and the scanner below
  // write into the site.
  const std::string demo = _resourceFolder(Resource::kDemoSite);
  // mkdtemp fills in the X's in place, so tmpl then holds the created folder. It is both the
  // site's parent and what is removed at the end.
  char tmpl[] = "/tmp/wl-shots-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string site = std::string(tmpl) + "/demo-site";
  std::error_code ec;
  std::filesystem::copy(demo, site, std::filesystem::copy_options::recursive, ec);
  if (ec) return 1;
  // The site's configuration folder becomes the working folder; if ok() reports failure, nothing
  // is grabbed and one failure is returned.
  WorkingFolder here(site + "/config/Webloom");
  int failed = 0;
  if (!here.ok()) return 1;
  // The forms above set framePath$ to an example; this site has its own.
  (void)_varSetText("framePath$"_s, ""_s);
  {
    // The block makes model, view and both dialogs be destroyed before the temporary folder is
    // removed.
    MainWindow model(ui, tmpl, "demo-site");
    MainWindowView view(model);
    // Questions raised through ui are parented to the main view until setOwner(nullptr) at the end
    // of the block.
    ui.setOwner(&view);
    (void)model.start("Webloom.txt");
    view.showModel();
    view.show();
    TreePos p = model.tree().find("/about_us/contact_us"_s);
    view.selectNode(p.node);
    // 200 ms lets the window be mapped and framed before picture() looks for the frame.
    settle(200);
    if (!grabTo(&view, folder + "/main-window.png")) ++failed;

    BuildDialog dialog(ui);
    dialog.open();
    // Overwrite is set in the model before the view loads its fields, so the view shows it set.
    dialog.fields.overwrite = true;
    BuildDialogView dv(dialog, nullptr, &view);
    dv.load();
    dv.show();
    settle(200);
    if (!grabTo(&dv, folder + "/build-dialog.png")) ++failed;

    // A real build; the screen is taken halfway, while its progress window shows.
    bool shot = false;
    BuildEvents events;
    // The callback runs once per built page. Because the grab is sent through onGuiThread, the
    // callback itself may run away from the GUI thread. Every call updates the progress window;
    // only one call takes the picture.
    events.page = [&](const PageEvent&, const BuildReport& r) {
      if (r.pagesTotal > 0) _ui().progressSet(r.pagesDone, r.pagesTotal);
      // The screen is taken the first time half or more of the pages are done. Example: with 40
      // pages, page 19 returns because 38 < 40, and page 20 takes the shot.
      if (shot || r.pagesDone * 2 < r.pagesTotal) return;
      // Set before the grab so that later pages skip it. After the build, it also tells whether
      // the halfway picture was attempted.
      shot = true;
      onGuiThread([&] {
        settle(150);
        // failed is captured by reference and rises here if the PNG cannot be written.
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(
                QString::fromStdString(folder + "/build-progress.png")))
          ++failed;
      });
    };
    // A box the build raises is written out and closed: nobody is there.
    ui.setShownHook([&](QWidget* w) {
      // Each shown widget is grabbed 100 ms later, after it has laid itself out. Because w is the
      // timer's context, the lambda is dropped if the widget is already gone. Message boxes also
      // print their text on stderr. Every widget is saved to the same file, so a later box
      // replaces an earlier picture.
      QTimer::singleShot(100, w, [&, w] {
        if (auto* box = qobject_cast<QMessageBox*>(w))
          std::fprintf(stderr, "build: %s\n", box->text().toStdString().c_str());
        (void)grabTo(w, folder + "/build-message.png");
        // Rejecting or closing ends the widget's own event loop, so the build goes on without a
        // user.
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        else w->close();
      });
    });
    BuildReport report;
    dv.setEnabled(false);
    std::vector<std::string> args{"webloom-desktop"};
    (void)runJob(ui, args, [&]() -> Code {
      report = dialog.run(_ui(), &events);
      return report.code;
    });
    (void)dialog.finish(report);
    // The hook is removed before anything else is shown, so later windows are not closed
    // automatically.
    ui.setShownHook(nullptr);
    dv.setEnabled(true);
    // No halfway picture means the build never reported at least half of a positive page total,
    // for example when it has no pages; that counts as one failure.
    if (!shot) ++failed;
    // Reloading shows the dialog as it stands after finish.
    dv.load();
    settle(100);
    if (!grabTo(&dv, folder + "/build-dialog-after.png")) ++failed;
    dv.close();

    // The link scanner on the site just built, its report in the console.
    ui.consoleOpen(0);
    (void)runJob(ui, args, [&]() -> Code {
      // Whatever the scan puts on the runtime stack is released again between this mark and
      // _stackRelease.
      Mark m = _stackMark();
      ScanCounts counts;
      // The scan starts at the site's index.html.var. This is the same file the scanner form's
      // '../../index.html.var' reaches from the working folder site/config/Webloom.
      Code c = _scanOnce(_ui(), Str::of(site + "/index.html.var"), Str(), true, &counts);
      _stackRelease(m);
      return c;
    });
    // The scan's output lands in the console opened above with consoleOpen(0), which is then
    // grabbed and closed.
    settle(150);
    if (!grabTo(ui.consoleWindow(), folder + "/scanner-console.png")) ++failed;
    ui.consoleClose();
    view.hide();
    // The owner is cleared before the view is destroyed at the end of the block.
    ui.setOwner(nullptr);
  }
  // Errors go to ec and are ignored; the failure count is returned either way.
  std::filesystem::remove_all(tmpl, ec);
  return failed;
}

}  // namespace

// Every dialog is opened by the blocking call that normally waits for a user, and the shown hook
// closes it again. The result counts the pictures not saved plus the forms that did not end as
// canceled.
int saveScreenshots(QtUi& ui, const std::string& folder) {
  // If the folder cannot be made, every grab below fails and is counted.
  QDir().mkpath(QString::fromStdString(folder));
  int failed = 0;
  // The hook reads name only when its timer fires, so name must hold the right stem before each
  // dialog opens.
  std::string name;
  ui.setShownHook([&](QWidget* w) {
    // Painted once laid out; then closed as a cancel would.
    QTimer::singleShot(150, w, [&, w] {
      if (!grabTo(w, folder + "/" + name + ".png")) {
        std::fprintf(stderr, "%s: not saved\n", name.c_str());
        ++failed;
      }
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      else w->close();
    });
  });
  for (const SystemForm& f : systemForms()) {
    name = f.name;
    // Setup statements give the form's variables their values before it opens; global-config, for
    // example, sets framePath$ and the other variables its fields read.
    if (!f.setup.empty()) (void)_exprRun(Str::of(f.setup));
    Code c = _inputDialog(Str::of(f.caption), Str::of(f.form), kSystemFlags | formflag::kNoRemember,
                          0);
    // A form closed by the hook returns kErrCanceled. Any other code means it failed or never
    // showed, so the code's text is printed and counted.
    if (c != kErrCanceled) {
      std::fprintf(stderr, "%s: %s\n", f.name.c_str(), errorText(c).c_str());
      ++failed;
    }
  }
  // The list editor of the macros: one field per entry, taller than a screen.
  std::string list;
  // Builds 60 comma-separated fields, 'MACRO_1':'A60'::'value 1' through 'MACRO_60':'A60'::'value
  // 60'.
  for (int k = 1; k <= 60; ++k) {
    if (k > 1) list += ',';
    list += "'MACRO_" + std::to_string(k) + "':'A60'::'value " + std::to_string(k) + "'";
  }
  name = "list-editor";
  (void)_inputDialog(Str::of("Macros"), Str::of(list), kSystemFlags | formflag::kNoRemember, 0);
  // The message text is copied into title before _stackRelease frees what was marked.
  Mark m = _stackMark();
  const std::string title = _msgText(kChooseSelection).str();
  _stackRelease(m);
  int index = 0;
  name = "choose-item";
  (void)ui.chooseItem(Str::of(title), {"NONE", "EN", "ES", "FR", "DE", "IT"}, 2, 2, &index);
  std::vector<std::string> names;
  name = "choose-file";
  (void)ui.chooseFile(false, Str::of(title), Str::of(QDir::homePath().toStdString()),
                      {"Text Files (*.TXT)", "*.txt", "All Files (*.*)", "*.*"}, 0, &names);
  std::string out;
  name = "choose-folder";
  (void)ui.chooseFolder(Str::of(QDir::homePath().toStdString()), Str::of(title), &out);
  name = "choose-colour";
  (void)ui.chooseColour("skyblue"_s, &out);
  name = "choose-font";
  // out still holds the colour chooser's result, so it is emptied before the font chooser writes
  // to it.
  out.clear();
  (void)ui.chooseFont(&out);
  name = "message-box";
  (void)ui.messageBox("Overwrite the pages that changed in the last 10 minutes?"_s,
                      "Information Request"_s, 6, true);
  // The site chooser as a first start with two known sites shows it.
  name = "site-chooser";
  (void)ui.chooseItem("Choose Site"_s, {"Browse or Create", "demo-site", "hotel-alpina"}, 9, 2,
                      &index);
  // Cleared so that saveAppScreenshots can install its own hook, and so that the windows taken
  // below are not closed by a hook.
  ui.setShownHook(nullptr);
  failed += saveAppScreenshots(ui, folder);
  // The windows that ask nothing: shown as they stand.
  auto shoot = [&](QWidget* w, const char* file) {
    // Waits 150 ms, as the hook does, then grabs directly; these windows do not block, so no hook
    // is needed.
    QEventLoop wait;
    QTimer::singleShot(150, &wait, &QEventLoop::quit);
    wait.exec();
    if (!grabTo(w, folder + "/" + file + ".png")) {
      std::fprintf(stderr, "%s: not saved\n", file);
      ++failed;
    }
  };
  (void)ui.progressShow("/home/ana/sites/demo/about_us/contact_us/index_en.html"_s);
  // Done 120 of a total of 200, the same order as the build's progressSet(pagesDone, pagesTotal),
  // so the bar is three fifths full.
  ui.progressSet(120, 200);
  shoot(ui.progressWindow(), "progress");
  ui.progressClose();
  ui.consoleOpen(0x100);
  ui.consoleWrite("Building /home/ana/sites/demo\nWritten: 12\nAvoids: 3\n"_s, 0, kConsoleAppend);
  ui.consoleWrite("Broken Link: about_us/old.html\n"_s, 1, kConsoleAppend);
  shoot(ui.consoleWindow(), "console");
  ui.consoleClose();
  // The Twinfold picture makes and removes its own folders and adds its own failures.
  failed += saveTwinfoldScreenshot(folder);
  return failed;
}

}  // namespace wl::qt
