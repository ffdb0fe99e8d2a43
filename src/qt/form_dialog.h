// The input dialog of a form description: the fields the form layer laid
// out in character cells, shown on a grid of the system font.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "services/ui.h"

class QAbstractButton;
class QGridLayout;

namespace wl::qt {

class FormDialog : public QDialog {
  Q_OBJECT
 public:
  // What leaving field i forward does (the form's leave, run where the form's
  // runtime lives, the refusal already shown); 0 lets the cursor go on.
  using Leave = std::function<Code(std::size_t, UiForm&)>;
  // Opens the chooser of a FLDBUTTONS$ button; false when cancelled.
  using Chooser = std::function<bool(const std::string& kind, std::string* value)>;

  FormDialog(UiForm& form, Leave leave, Chooser chooser, QWidget* parent = nullptr);
  ~FormDialog() override;

  // The control of field i (a line edit, check box, combo box or text edit).
  [[nodiscard]] QWidget* control(std::size_t i) const { return controls_[i]; }
  [[nodiscard]] QAbstractButton* chooserButton(std::size_t i) const { return buttons_[i]; }
  [[nodiscard]] int current() const { return current_; }
  // The controls' texts into the form, and back.
  void readControls();
  void fillControls();
  // Confirms as the Ok button does (the current field checked first).
  void confirm();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* makeControl(const UiField& f);
  void build();
  // Leaves the current field; false puts the cursor back into it.
  bool leaveCurrent();
  void moveTo(int i);
  void forward();
  void showHelp();
  void choose(std::size_t i);
  void focusChanged(QWidget* old, QWidget* now);

  UiForm& form_;
  Leave leave_;
  Chooser chooser_;
  std::vector<QWidget*> controls_;
  std::vector<QAbstractButton*> buttons_;
  int current_ = 0;
  bool checking_ = false;
};

// The text shown in a control, and a text put into it.
std::string controlText(QWidget* control);
void setControlText(QWidget* control, const std::string& text);

}  // namespace wl::qt
