// The choosers' dialogs, made ready to show: asked by a person (exec) or
// replaying an unattended answer (shown for a moment).
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QColorDialog;
class QFileDialog;
class QFontDialog;
class QListWidget;

namespace wl::qt {

// A selection list; flags 1 pop-up, 2 sized to the longest item with the
// focus in the list, 4 placed at the control that has the focus.
class ItemDialog : public QDialog {
  Q_OBJECT
 public:
  ItemDialog(const QString& title, const std::vector<std::string>& items, int flags, int initial,
             QWidget* parent = nullptr);
  // 1-based, 0 none.
  [[nodiscard]] int chosen() const;
  [[nodiscard]] QListWidget* list() const { return list_; }

 private:
  QListWidget* list_;
};

QFileDialog* makeFileDialog(bool save, const QString& title, const QString& initial,
                            const std::vector<std::string>& filters, int flags, QWidget* parent);
QFileDialog* makeFolderDialog(const QString& initial, const QString& title, QWidget* parent);
QColorDialog* makeColourDialog(const std::string& initial, QWidget* parent);
QFontDialog* makeFontDialog(const QString& face, QWidget* parent);

// "#rrggbb" of a colour.
std::string colourText(const QColor& c);

}  // namespace wl::qt
