// Takes the screenshots of the main window, each of a state a user meets. Run by
// scripts/screenshots.sh under Xvfb, so that the window is a real one on an X display.
//   screenshot_window OUT_DIR
#include "gui_test_window.h"

#include "ui/display_text.h"
#include "ui/message_box.h"
#include "ui/translations.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// A page without a text layer whose picture holds a Persian line, so that the job sends it to the
// engine.
void write_pdf_with_scanned_page(const QString& path) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A5));
  writer.setResolution(72);
  QPainter painter(&writer);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
  painter.drawText(QRect(30, 30, 360, 500), Qt::TextWordWrap,
                   QStringLiteral("The first page carries its own text layer, long enough to be used as it is."));
  writer.newPage();
  QImage scan(1200, 300, QImage::Format_RGB32);
  scan.fill(Qt::white);
  {
    QPainter scan_painter(&scan);
    QFont font(QStringLiteral("Noto Naskh Arabic"), 40);
    scan_painter.setFont(font);
    scan_painter.setPen(Qt::black);
    scan_painter.drawText(scan.rect(), Qt::AlignCenter, QStringLiteral("این صفحه اسکن شده است"));
  }
  painter.drawImage(QRect(20, 40, 380, 95), scan);
}

QString out_dir;

void settle() { guitest::wait_until([] { return false; }, std::chrono::milliseconds(700)); }

bool save(QWidget& widget, const QString& name) {
  const QString path = QDir(out_dir).filePath(name);
  if (!widget.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

bool wait_for_end(guitest::Harness& window) {
  auto* start = window.get<QPushButton>("start_button");
  if (!guitest::wait_until([start] { return start->isEnabled(); }, std::chrono::seconds(120))) {
    std::fprintf(stderr, "the job did not end\n");
    return false;
  }
  QCoreApplication::processEvents();
  return true;
}

// A box as the window shows it, beside the window.
bool save_box(QMessageBox* box, const QString& name) {
  box->show();
  settle();
  const bool ok = save(*box, name);
  box->close();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot_window OUT_DIR\n");
    return 2;
  }
  install_qt_translations();
  // Absolute now: the window is built in a scratch working folder, its default output folder.
  out_dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(out_dir);
  QTemporaryDir work;
  QDir::setCurrent(work.path());

  guitest::Harness window;
  settle();
  if (!save(window.root, QStringLiteral("idle.png"))) return 1;

  const QString pdf = QDir(work.path()).filePath(QStringLiteral("نمونه.pdf"));
  write_pdf_with_scanned_page(pdf);
  QString engine = window.get<QLineEdit>("tesseract_cmd")->text();
  if (engine.isEmpty()) engine = QStandardPaths::findExecutable(QStringLiteral("tesseract"));

  // A refused page range: the log's last line and the box read «9-2» as typed.
  window.get<QLineEdit>("pdf_path")->setText(pdf);
  window.get<QLineEdit>("tesseract_cmd")->setText(engine);
  window.get<QLineEdit>("page_spec")->setText(QStringLiteral("9-2"));
  window.get<QPushButton>("start_button")->click();
  if (!wait_for_end(window)) return 1;
  if (window.app->boxes.empty()) return 1;
  if (!save(window.root, QStringLiteral("refused_range.png"))) return 1;
  if (!save_box(make_error_box(&window.root, window.app->boxes.back().title, window.app->boxes.back().text),
                QStringLiteral("box_range.png")))
    return 1;
  if (!save_box(make_error_box(&window.root, QStringLiteral("خطا"), QStringLiteral("DPI باید بین 150 و 600 باشد.")),
                QStringLiteral("box_dpi.png")))
    return 1;
  // The question at Start when an unfinished job of the same PDF and settings is there.
  if (!save_box(make_resume_box(&window.root, QDir::toNativeSeparators(QDir(work.path()).filePath(
                                                   QStringLiteral("نمونه_ocr_20240315_142530")))),
                QStringLiteral("box_resume.png")))
    return 1;
  // A failure that is not meant for the user as it stands: the chain of steps in English, the
  // failure's kind, its Persian message.
  if (!save_box(make_error_box(&window.root, QStringLiteral("خطا"),
                               QStringLiteral("std::runtime_error\n  in run_ocr_job: page 3: writing its text file\n"
                                              "FileSystemError: نوشتن فایل «page_0003.txt» ممکن نشد: دیسک پر است. "
                                              "جایی روی دیسک خالی کنید و دوباره اجرا کنید.")),
                QStringLiteral("box_diagnostic.png")))
    return 1;

  // A job into a folder with Persian names and a dot: the log's paths keep their parts in order.
  const QString persian_out = QDir(work.path()).filePath(QStringLiteral("پوشه من/گزارش نهایی.v2"));
  window.get<QLineEdit>("page_spec")->setText(QStringLiteral("همه"));
  window.get<QLineEdit>("output_dir")->setText(persian_out);
  window.get<QPushButton>("start_button")->click();
  if (!wait_for_end(window)) return 1;
  for (const auto& box : window.app->boxes) std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
  if (!save(window.root, QStringLiteral("finished.png"))) return 1;
  window.root.resize(820, 640);
  settle();
  if (!save(window.root, QStringLiteral("finished_smallest.png"))) return 1;
  window.root.resize(920, 1000);
  settle();
  if (!save(window.root, QStringLiteral("finished_tall.png"))) return 1;
  window.root.resize(1500, 760);
  settle();
  if (!save(window.root, QStringLiteral("finished_wide.png"))) return 1;
  window.root.resize(920, 760);
  settle();

  // No file manager on this display: the box names the folder and copies its path.
  if (!save_box(make_folder_box(&window.root, QDir::toNativeSeparators(persian_out)), QStringLiteral("box_folder.png")))
    return 1;

  // A job part way: the bar counts the pages done, the time so far and the time left.
  QTemporaryDir engine_dir;
  // The job starts several pages at once; this engine answers them one at a time, a second each, so
  // that the finished pages come in one by one.
  const QString slow_engine = guitest::write_fake_engine(
      engine_dir.path(),
      QStringLiteral("exec 9>'%1'; flock 9; sleep 1; echo 'متن'").arg(QDir(engine_dir.path()).filePath(QStringLiteral("lock"))));
  QTemporaryDir blank_dir;
  const QString blank = QDir(blank_dir.path()).filePath(QStringLiteral("چهار صفحه.pdf"));
  guitest::write_pdf(blank, {QString(), QString(), QString(), QString()});
  window.get<QLineEdit>("pdf_path")->setText(blank);
  window.get<QLineEdit>("tesseract_cmd")->setText(slow_engine);
  window.get<QCheckBox>("try_embedded_text")->setChecked(false);
  window.get<QPushButton>("start_button")->click();
  auto* bar = window.get<QProgressBar>("progress_value");
  if (!guitest::wait_until([bar] { return strip_display_marks(bar->text()).startsWith(QStringLiteral("2 از 4")); },
                           std::chrono::seconds(60))) {
    std::fprintf(stderr, "no page count: %s\n", qPrintable(strip_display_marks(bar->text())));
    for (const auto& box : window.app->boxes) std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
    return 1;
  }
  settle();
  if (!save(window.root, QStringLiteral("running.png"))) return 1;
  window.get<QPushButton>("cancel_button")->click();
  if (!wait_for_end(window)) return 1;
  if (!save(window.root, QStringLiteral("stopped.png"))) return 1;

  // Qt's own file dialog, in Persian and right to left, opened in the PDF's folder.
  QFileDialog dialog(&window.root, QStringLiteral("انتخاب فایل PDF"), blank_dir.path(),
                     QStringLiteral("PDF files (*.pdf);;All files (*)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.show();
  settle();
  const bool ok = save(dialog, QStringLiteral("file_dialog.png"));
  dialog.close();
  return ok ? 0 : 1;
}
