/*
 * Runs the desktop program: it answers --version and --help before Qt starts, sets up the
 * application's icon, button style and dark palette, then splits the command line into runtime
 * options (NAME=value) and words and dispatches to Twinfold, screenshots, a script run, or the run
 * loop with the site chooser and main window. Core work goes through runJob, which boots a fresh
 * runtime context on a worker thread while a local event loop keeps the GUI thread serving Bridge
 * calls. runMainWindow joins the MainWindow model to its view, runs long jobs through runJob with
 * the view marked busy, and makes the open window the UI's owner until it closes.
 */
#include "qt/desktop.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <cstdlib>
#include <QPalette>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QProxyStyle>
#include <QStyle>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/run_loop.h"
#include "css/tools.h"
#include "publish/console_cmds.h"
#include "publish/scanner.h"
#include "qt/app_windows.h"
#include "qt/bridge.h"
#include "qt/qt_ui.h"
#include "qt/screenshots.h"
#include "qt/twinfold_window.h"
#include "qt/windows.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "runtime/script.h"
#include "runtime/stack.h"
#include "runtime/tables.h"
#include "runtime/vars.h"
#include "runtime/workdir.h"
#include "services/cmdline.h"
#include "services/errors.h"
#include "services/form.h"
#include "services/messages.h"
#include "services/paths.h"
#include "services/program.h"
#include "services/startup.h"
#include "services/ui.h"
#include "site/site.h"

namespace wl::qt {
namespace {

// Buttons carry words only: some themes put bitmaps on OK and Cancel.
class PlainButtonsStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Answering 0 to this one hint drops icons from dialog button boxes; every other hint goes to
    // the wrapped style.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// The desktop's light or dark choice, where no platform theme passes it on:
// WEBLOOM_THEME, a GTK theme named ...:dark, or GNOME's colour scheme.
bool systemPrefersDark() {
  const QByteArray own = qgetenv("WEBLOOM_THEME").toLower();
  // When WEBLOOM_THEME is set it decides alone: any value but "dark" (case ignored) means light,
  // whatever GTK or GNOME say.
  if (!own.isEmpty()) return own == "dark";
  if (qgetenv("GTK_THEME").toLower().endsWith(":dark")) return true;
  const QString gsettings = QStandardPaths::findExecutable("gsettings");
  if (gsettings.isEmpty()) return false;
  QProcess p;
  p.start(gsettings, {"get", "org.gnome.desktop.interface", "color-scheme"});
  // gsettings gets one second; a process that hangs is killed and the answer is light, so startup
  // does not stall.
  if (!p.waitForFinished(1000)) {
    p.kill();
    p.waitForFinished(200);
    return false;
  }
  // GNOME answers with a scheme name such as 'prefer-dark', which contains "dark", or 'default',
  // which does not.
  return p.readAllStandardOutput().contains("dark");
}

QPalette darkPalette() {
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), dim(140, 140, 140);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(40, 40, 43));
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, dim);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Link, QColor(120, 170, 255));
  p.setColor(QPalette::Highlight, QColor(53, 132, 228));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Light, QColor(70, 70, 74));
  p.setColor(QPalette::Midlight, QColor(60, 60, 64));
  p.setColor(QPalette::Mid, QColor(35, 35, 38));
  p.setColor(QPalette::Dark, QColor(20, 20, 22));
  p.setColor(QPalette::Shadow, Qt::black);
  // Disabled text in all three text roles uses the dim grey, and disabled inputs take the window
  // colour instead of the base.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, dim);
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  return p;
}

// Where no desktop names an icon theme (a bare window manager), an
// installed one, so that boxes and menus get its icons rather than Qt's
// small built-in bitmaps, which blur when scaled.
void chooseIconTheme() {
  const QString named = QIcon::themeName();
  // A named theme other than hicolor is kept; hicolor alone counts as no theme. Adwaita is tried
  // in every search path before breeze.
  if (!named.isEmpty() && named != "hicolor") return;
  for (const char* theme : {"Adwaita", "breeze"})
    for (const QString& dir : QIcon::themeSearchPaths())
      if (QFileInfo::exists(dir + "/" + theme + "/index.theme")) {
        QIcon::setThemeName(theme);
        return;
      }
}

constexpr const char* kDesktopUsage =
    "Usage: webloom-desktop [SITE | run SCRIPT | twinfold | --screenshots DIR]\n"
    "                       [DPATH=LEFT,RIGHT] [MODE=TRACK INPUT=FILE]\n"
    "       webloom-desktop --version | --help\n"
    "  SITE               open the site in folder SITE (else the site chooser)\n"
    "  run SCRIPT         run a script with the console window as its output\n"
    "  twinfold           Twinfold on the Go to list of historic.txt in this folder\n"
    "  DPATH=LEFT,RIGHT   Twinfold on the two folders\n"
    "  --screenshots DIR  save a picture of every window into DIR\n"
    "  MODE=TRACK INPUT=FILE\n"
    "                     the dialogs take their answers from FILE, one a line\n";

constexpr const char* kDescription = "Multilingual static site builder";
constexpr int kResultTable = 30;  // where a script leaves its result

void write(const std::string& text) {
  _ui().consoleWrite(Str::of(text), 0, kConsoleAppend);
}

}  // namespace

std::string errorText(Code c) {
  // The message is copied into a std::string before _stackRelease returns the runtime stack to the
  // mark; a code without text reads as "Error N".
  Mark m = _stackMark();
  Str t = _errorText(c);
  std::string s = t.ok() ? t.str() : "Error " + std::to_string(c);
  _stackRelease(m);
  return s;
}

Code bootContext(const std::vector<std::string>& args) { return _appStart(args); }

Code runJob(QtUi& ui, const std::vector<std::string>& args, const std::function<Code()>& job) {
  // done and the posted quit together cover a worker that finishes before exec starts: if done is
  // already true exec is skipped, and if it turns true later the queued quit ends the loop once it
  // is processed.
  std::atomic<bool> done{false};
  Code rc = kOk;
  QEventLoop wait;
  ui.jobStarted();
  // The job works in the folder of the thread that started it.
  const std::string folder = _rtFolder();
  std::thread worker([&] {
    // When registration fails, rc keeps that code and the worker neither boots nor unregisters.
    rc = _rtThreadRegister();
    if (rc == kOk) {
      _rtSetFolder(folder);
      rc = bootContext(args);
      if (rc == kOk) rc = job();
      _rtThreadUnregister();
    }
    done = true;
    // post queues the quit without waiting, so the worker can finish while the GUI thread is still
    // busy. rc and wait are captured by reference; the join below keeps them alive until the
    // worker is done.
    Bridge::post([&wait] { wait.quit(); });
  });
  if (!done) wait.exec();
  worker.join();
  ui.jobEnded();
  return rc;
}

Code runScriptInDesktop(QtUi& ui, const std::vector<std::string>& args, const std::string& script) {
  return runJob(ui, args, [&]() -> Code {
    _ui().consoleOpen(0);
    _scriptInstall();
    // Counting the result table before the run shows whether the script pushed a result: only a
    // grown table prints its top.
    std::size_t results = _tabCount(kResultTable);
    Code c = _scriptRun(Str(), Str::of(script), scriptflag::kResult);
    if (c) {
      std::string where = _scriptFailedAt();
      // A failure prints as "place: message", or just the message when the place is empty.
      write((where.empty() ? "" : where + ": ") + errorText(c) + "\n");
      return c;
    }
    if (_tabCount(kResultTable) > results) write(_tabTop(kResultTable).str() + "\n");
    // A successful run ends its report with kOk's message.
    write(errorText(kOk) + "\n");
    return kOk;
  });
}

[[nodiscard]] Code runMainWindow(QtUi& ui, const std::vector<std::string>& args, const ChosenSite& site,
                   const std::string& treeName, int* language, std::string* url) {
  MainWindow model(_ui(), site.start, site.name);
  auto runLong = [&ui, &args](const std::function<Code()>& job) { return runJob(ui, args, job); };
  MainWindowView view(model);
  // Long jobs from the model mark the view busy for exactly the time runJob takes.
  model.runLong = [&view, &runLong](const std::function<Code()>& job) {
    view.setBusy(true);
    Code c = runLong(job);
    view.setBusy(false);
    return c;
  };
  // QPointer turns null if the earlier owner is destroyed meanwhile, so restoring it cannot leave
  // a dangling owner.
  QPointer<QWidget> previous = ui.owner();
  ui.setOwner(&view);
  model.buildDialog = [&]() -> Code {
    BuildDialog dialog(_ui());
    dialog.open();
    dialog.help = [&model] { return model.command(maincmd::kHelp); };
    dialog.about = [&model] { return model.command(maincmd::kAbout); };
    BuildDialogView dv(dialog, runLong, &view);
    // While the build dialog runs, it owns the UI's windows; the main view gets ownership back
    // once exec returns.
    ui.setOwner(&dv);
    dv.exec();
    ui.setOwner(&view);
    return kOk;
  };
  attachTwinfold(model, ui, &view, runLong);
  Code c = model.start(treeName);
  // A canceled start skips showing the view, yet the language and URL are still read back from the
  // model.
  if (c != kErrCanceled) {
    view.showModel();
    view.exec();
  }
  ui.setOwner(previous);
  *language = model.language();
  *url = model.developerUrl();
  return c;
}

int desktopMain(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", _programVersion());
    return 0;
  }
  // Only a lone argument counts as --version or --help; with others it is treated as an ordinary
  // word.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kDesktopUsage, stdout);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Brume");
  QApplication::setApplicationName("Webloom");
  // The menu entry and icon that an installed copy brings; the built-in
  // one when the theme has none.
  QGuiApplication::setDesktopFileName("webloom");
  QIcon builtIn;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    builtIn.addFile(QStringLiteral(":/icons/webloom-%1.png").arg(size), QSize(size, size));
  chooseIconTheme();
  QApplication::setWindowIcon(QIcon::fromTheme("webloom", builtIn));
  // The style wraps the current style, created again by name, and changes only the button-icon
  // hint.
  QApplication::setStyle(new PlainButtonsStyle(QApplication::style()->name()));
  if (systemPrefersDark()) QApplication::setPalette(darkPalette());
  // Bridge::init must run on this thread after the QApplication exists, making it the GUI thread.
  Bridge::init();
  std::vector<std::string> words, options{argv[0]};
  bool dpath = false;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    std::size_t eq = a.find('=');
    // NAME=value words are the runtime's options (MODE=TRACK INPUT=FILE).
    if (eq != std::string::npos && eq > 0 && a[0] != '-' && a.find('/') > eq) {
      options.push_back(a);
      dpath = dpath || QString::fromStdString(a.substr(0, eq)).compare("DPATH", Qt::CaseInsensitive) == 0;
    } else {
      words.push_back(a);
    }
  }
  _rtSetScratchCapacity(512);
  (void)_rtStart();
  // Threads are enabled so that runJob's workers can register contexts of their own.
  _rtEnableThreads(true);
  QtUi ui;
  _uiSet(&ui);
  int rc = 0;
  // More than two words, or a first word starting with '-' other than --screenshots, prints the
  // usage and exits with 2.
  if (!words.empty() && (words.size() > 2 || (words[0][0] == '-' && words[0] != "--screenshots"))) {
    std::fputs(kDesktopUsage, stderr);
    rc = 2;
  } else if ((dpath && words.empty()) || (words.size() == 1 && words[0] == "twinfold")) {
    // Twinfold as a program of its own: DPATH's folders, else the Go to list.
    if (Code c = bootContext(options)) rc = c;
    else rc = runTwinfold(ui, options);
  } else if (!words.empty() && words[0] == "--screenshots" && words.size() == 2) {
    if (Code c = bootContext(options)) rc = c;
    else rc = saveScreenshots(ui, words[1]) ? 1 : 0;
  } else if (!words.empty() && words[0] == "run" && words.size() == 2) {
    if (Code c = bootContext(options)) rc = c;
    else rc = runScriptInDesktop(ui, options, words[1]);
    // The report stays until its window is closed.
    if (ui.consoleWindow() && !_uiUnattended()) {
      QObject::connect(ui.consoleWindow(), &ConsoleWindow::closed, &app, &QApplication::quit);
      app.exec();
    }
  } else if (words.size() <= 1) {
    // The run loop begins with the runtime closed; it is started again after the loop, matching
    // the _rtClose at the end.
    _rtClose();
    RunLoop loop;
    loop.args = options;
    loop.site = words.empty() ? std::string() : words[0];
    loop.mainWindow = [&](const ChosenSite& site, const std::string& tree, int* language,
                          std::string* url) {
      (void)runMainWindow(ui, options, site, tree, language, url);
    };
    Code c = loop.run();
    // A canceled run loop exits with 0.
    rc = c == kErrCanceled ? 0 : c;
    (void)_rtStart();
  }
  _uiSet(nullptr);
  _rtEnableThreads(false);
  _rtClose();
  // Exit codes are capped at 255, so a code of 300 exits as 255.
  return rc > 255 ? 255 : rc;
}

}  // namespace wl::qt
