/*
 * Builds the chooser dialogs ready to show but not yet shown: a selection list of its own, and
 * configured Qt file, folder, colour and font dialogs, each set to Qt's own widgets rather than
 * the platform's. Every dialog is made with new and parented to parent when one is given. The
 * list's answer is read back through chosen(), and a picked colour becomes text through
 * colourText.
 */
#include "qt/choosers.h"

#include "services/choose.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

#include "services/ui.h"

namespace wl::qt {
namespace {

// Flag bits as the header lists them; kSeveral lets an open-file dialog accept more than one file.
constexpr int kPopup = 1, kFitLongest = 2, kAtFocus = 4;
constexpr int kSeveral = 32;

}  // namespace

ItemDialog::ItemDialog(const QString& title, const std::vector<std::string>& items, int flags,
                       int initial, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  if (flags & kPopup) setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  list_ = new QListWidget;
  for (const std::string& i : items) list_->addItem(QString::fromStdString(i));
  // initial is 1-based: with 3 items, initial 2 selects row 1, while 0 or 4 falls back to the
  // first row; an empty list selects nothing, so chosen() gives 0.
  if (initial >= 1 && initial <= list_->count()) list_->setCurrentRow(initial - 1);
  else if (list_->count()) list_->setCurrentRow(0);
  connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* box = new QVBoxLayout(this);
  box->addWidget(list_);
  box->addWidget(buttons);
  if (flags & kFitLongest) {
    list_->setMinimumWidth(list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 24);
    list_->setFocus();
  }
  // The list is tall enough for between 4 and 16 rows: 2 items still get room for 4, and 30 items
  // get 16 and scroll.
  const int rows = std::min(list_->count(), 16);
  list_->setMinimumHeight(list_->sizeHintForRow(0) * std::max(rows, 4) + 2 * list_->frameWidth());
  if (flags & kAtFocus) {
    if (QWidget* f = QApplication::focusWidget()) move(f->mapToGlobal(QPoint(0, f->height())));
  }
}

int ItemDialog::chosen() const {
  // currentRow is -1 when nothing is selected, which turns into 0 here.
  return list_->currentRow() + 1;
}

QFileDialog* makeFileDialog(bool save, const QString& title, const QString& initial,
                            const std::vector<std::string>& filters, int flags, QWidget* parent) {
  auto* d = new QFileDialog(parent, title);
  d->setOption(QFileDialog::DontUseNativeDialog);
  // With kChooseKeepExisting set, saving over an existing file is not questioned.
  d->setOption(QFileDialog::DontConfirmOverwrite, (flags & kChooseKeepExisting) != 0);
  d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d->setFileMode(save ? QFileDialog::AnyFile
                      : flags & kSeveral ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  QStringList names;
  // filters come in caption, pattern pairs, and an odd last entry without a pattern is skipped;
  // for example {"Text (*.txt)", "*.txt;*.md"} becomes "Text (*.txt *.md)".
  for (std::size_t k = 0; k + 1 < filters.size(); k += 2) {
    QString caption = QString::fromStdString(filters[k]);
    QString pattern = QString::fromStdString(filters[k + 1]).replace(';', ' ');
    // A pattern of *.* is every file here, with or without a dot.
    if (pattern == "*.*") pattern = "*";
    // A caption that already carries patterns in brackets loses them, so the patterns are not
    // shown twice.
    if (caption.contains('(')) caption = caption.left(caption.indexOf('(')).trimmed();
    names << QStringLiteral("%1 (%2)").arg(caption, pattern);
  }
  if (!names.isEmpty()) d->setNameFilters(names);
  if (!initial.isEmpty()) {
    QFileInfo fi(initial);
    // A folder opens as it is; a file path opens its folder, when that exists, with the file name
    // preselected.
    if (fi.isDir()) {
      d->setDirectory(initial);
    } else {
      if (fi.dir().exists()) d->setDirectory(fi.dir());
      d->selectFile(fi.fileName());
    }
  }
  return d;
}

QFileDialog* makeFolderDialog(const QString& initial, const QString& title, QWidget* parent) {
  auto* d = new QFileDialog(parent, title, initial);
  d->setOption(QFileDialog::DontUseNativeDialog);
  d->setFileMode(QFileDialog::Directory);
  d->setOption(QFileDialog::ShowDirsOnly);
  return d;
}

QColorDialog* makeColourDialog(const std::string& initial, QWidget* parent) {
  unsigned rgb = 0;
  // Text that _uiColour does not accept starts the dialog at white.
  QColor start = _uiColour(initial, &rgb) ? QColor::fromRgb(rgb) : QColor(Qt::white);
  auto* d = new QColorDialog(start, parent);
  d->setOption(QColorDialog::DontUseNativeDialog);
  return d;
}

QFontDialog* makeFontDialog(const QString& face, QWidget* parent) {
  QFont f = QApplication::font();
  if (!face.isEmpty()) f.setFamily(face);
  auto* d = new QFontDialog(f, parent);
  d->setOption(QFontDialog::DontUseNativeDialog);
  return d;
}

std::string colourText(const QColor& c) {
  return c.name(QColor::HexRgb).toStdString();
}

}  // namespace wl::qt
