#include "ui/message_box.h"

#include "ui/display_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>

namespace {

const QString COPY_PATH_TEXT = QStringLiteral("کپی مسیر");
constexpr qsizetype LONG_TEXT = 90;

QMessageBox* make_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  auto* box = new QMessageBox(icon, title, display_text(text), QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // A box is a window of its own: its direction is the application's, never the main window's. Set
  // here, it reads right to left (icon at the right, text against the right edge) whatever the
  // application's direction, also for a box shown without the main window.
  box->setLayoutDirection(Qt::RightToLeft);
  box->setTextFormat(Qt::PlainText);
  // Qt wraps a box's text at 500 pixels: a path of a job folder would break over several lines, each
  // reordered on its own. A long text gets a wider box.
  if (text.size() > LONG_TEXT) box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: 640px; }"));
  return box;
}

}  // namespace

QMessageBox* make_error_box(QWidget* parent, const QString& title, const QString& text, const QString& details) {
  QMessageBox* box = make_box(parent, QMessageBox::Critical, title, text);
  // The details are technical English lines with a Persian last line, shown as the log shows them:
  // each line in its own order, the Persian one right to left.
  if (!details.isEmpty()) box->setDetailedText(display_text(details));
  return box;
}

QMessageBox* make_folder_box(QWidget* parent, const QString& dir) {
  QMessageBox* box = make_box(parent, QMessageBox::Warning, QStringLiteral("پوشه خروجی"),
                              QStringLiteral("هیچ برنامه\u200cای پوشه خروجی را باز نکرد. مسیر پوشه:\n") + dir);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // What is selected in the box carries the display marks; the button copies the path as it is.
  QPushButton* copy = box->addButton(COPY_PATH_TEXT, QMessageBox::ActionRole);
  copy->setObjectName(QStringLiteral("copy_path_button"));
  QObject::connect(copy, &QAbstractButton::clicked, box, [dir] { QApplication::clipboard()->setText(dir); });
  return box;
}

QMessageBox* make_resume_box(QWidget* parent, const QString& dir) {
  QMessageBox* box = make_box(parent, QMessageBox::Question, QStringLiteral("ادامهٔ کار ناتمام؟"),
                              QStringLiteral("ادامهٔ کار ناتمام؟\nکار ناتمامی از همین PDF با همین تنظیمات در این پوشه "
                                             "هست:\n«%1»\nصفحه\u200cهایی که نوشته شده\u200cاند دوباره پردازش نمی\u200cشوند.")
                                  .arg(dir));
  box->setStandardButtons(QMessageBox::Cancel);  // in place of the usual OK
  QPushButton* resume = box->addButton(QStringLiteral("ادامه"), QMessageBox::AcceptRole);
  resume->setObjectName(QStringLiteral("resume_button"));
  box->addButton(QStringLiteral("کار تازه"), QMessageBox::DestructiveRole)->setObjectName(QStringLiteral("new_job_button"));
  box->setEscapeButton(QMessageBox::Cancel);
  box->setDefaultButton(resume);
  return box;
}
