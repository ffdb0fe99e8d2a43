// The desktop's Ui: every window of the UI seam as Qt 6 widgets.
//
// Any thread may call it: a call from a worker thread is carried out on the
// GUI thread while the worker waits (see bridge.h), and what a dialog must
// compute in the core (a form's checks) runs back on the worker.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "services/ui.h"

class QDialog;
class QWidget;

namespace wl::qt {

class ConsoleWindow;
class ProgressWindow;
class ScreenWindow;

class QtUi final : public QObject, public Ui {
  Q_OBJECT
 public:
  QtUi();
  ~QtUi() override;

  // The window that owns boxes and dialogs (nullptr: none).
  void setOwner(QWidget* owner);
  // The program given an http address ("xdg-open"): its exit tells whether
  // a browser took the address.
  void setAddressOpener(const std::string& program) { addressOpener_ = program; }
  [[nodiscard]] QWidget* owner() const;
  // Called with each dialog, box or chooser once it shows (tests and screenshots).
  void setShownHook(std::function<void(QWidget*)> hook) { shown_ = std::move(hook); }
  // Counts a job running on a worker thread (the console asks before closing).
  void jobStarted() { ++jobs_; }
  void jobEnded() { --jobs_; }

  [[nodiscard]] ProgressWindow* progressWindow() const { return progress_; }
  [[nodiscard]] ConsoleWindow* consoleWindow() const { return console_; }
  [[nodiscard]] ScreenWindow* screenWindow(int handle) const;

  UiButton messageBox(Str text, Str caption, int kind, bool owned) override;
  [[nodiscard]] Code inputDialog(UiForm& form) override;
  [[nodiscard]] Code chooseItem(Str title, const std::vector<std::string>& items, int flags,
                                int initial, int* index) override;
  [[nodiscard]] Code chooseFile(bool save, Str title, Str initial,
                                const std::vector<std::string>& filters, int flags,
                                std::vector<std::string>* names) override;
  [[nodiscard]] Code chooseFolder(Str initial, Str title, std::string* path) override;
  [[nodiscard]] Code chooseColour(Str initial, std::string* colour) override;
  [[nodiscard]] Code chooseFont(std::string* face) override;
  [[nodiscard]] Code progressShow(Str text) override;
  void progressSet(int position, int range) override;
  void progressNote(Str text) override;
  void progressClose() override;
  void consoleOpen(int flags) override;
  void consoleWrite(Str text, int pane, int flags) override;
  void consoleClose() override;
  [[nodiscard]] Code screenOpen(int columns, int rows, Str caption, int* handle) override;
  void screenClose(int handle) override;
  void screenSelect(int handle) override;
  [[nodiscard]] Code screenText(int handle, int row, int column, Str text) override;
  [[nodiscard]] Code screenForm(int handle, UiForm& form) override;
  int waitKey() override;
  [[nodiscard]] Code openFile(Str path) override;
  void pump() override;
  void notify(Str text, int ms) override;
  [[nodiscard]] Code clipboardSet(Str text) override;
  void replay(const UiReplay& what, int ms) override;

 private:
  struct Progress {
    std::mutex m;
    std::string text, note;
    int position = 0, range = 0;
    bool pending = false;
  };

  int run(QDialog& d);
  [[nodiscard]] Code openAddress(const QString& address);
  // Shows w for ms milliseconds (events go on meanwhile), then closes it.
  void showFor(QWidget& w, int ms);
  [[nodiscard]] Code form(UiForm& form, QWidget* parent);
  bool chooseForField(const std::string& kind, std::string* value);
  void applyProgress();
  void openConsole(int flags);
  bool consoleMayClose();

  QPointer<QWidget> owner_;
  bool hadOwner_ = false;
  std::function<void(QWidget*)> shown_;
  std::atomic<int> jobs_{0};
  ProgressWindow* progress_ = nullptr;
  std::string addressOpener_ = "xdg-open";
  Progress state_;
  std::atomic<std::atomic<bool>*> cancelFlag_{nullptr};
  std::atomic<bool> cancelled_{false};
  QPointer<ConsoleWindow> console_;
  std::string consoleCaption_;
  std::map<int, QPointer<ScreenWindow>> screens_;
  int nextScreen_ = 1, selected_ = 0;
};

}  // namespace wl::qt
