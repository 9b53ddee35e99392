// Takes the screenshots of the main window, each of a state a user meets. Run by
// scripts/screenshots.sh under Xvfb, so that the window is a real one on an X display.
//   screenshot_window OUT_DIR [all|few]
// "few" takes only the idle window, a job part way and a finished one (for a scaled screen).
#include "gui_test_window.h"

#include "support/real_fs.h"
#include "ui/display_text.h"
#include "ui/form_widgets.h"
#include "ui/progress_text.h"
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
#include <QScreen>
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

// A box as the window shows it, beside the window; with its details open too when it has any.
bool save_box(QMessageBox* box, const QString& name) {
  box->show();
  settle();
  bool ok = save(*box, name + QStringLiteral(".png"));
  for (QAbstractButton* button : box->buttons()) {
    if (box->buttonRole(button) != QMessageBox::ActionRole || button->objectName() == u"copy_path_button") continue;
    button->click();
    settle();
    ok = save(*box, name + QStringLiteral("_details.png")) && ok;
  }
  box->close();
  return ok;
}

// The last error box of the window, as the window shows it.
bool save_last_box(guitest::Harness& window, const QString& name) {
  if (window.app->boxes.empty()) {
    std::fprintf(stderr, "no box for %s\n", qPrintable(name));
    return false;
  }
  const guitest::ErrorBox& box = window.app->boxes.back();
  std::printf("%s: %s\n", qPrintable(name), qPrintable(box.text));
  return save_box(make_error_box(&window.root, box.title, box.text, box.details), name);
}

bool resized(guitest::Harness& window, QSize size, const QString& name) {
  window.root.resize(size);
  settle();
  return save(window.root, name);
}

// Starts a job with the form as it is and waits for its end.
bool run_job(guitest::Harness& window) {
  window.get<QPushButton>("start_button")->click();
  return wait_for_end(window);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: screenshot_window OUT_DIR [all|few]\n");
    return 2;
  }
  const bool few = argc == 3 && QByteArray(argv[2]) == "few";
  install_qt_translations();
  // Absolute now: the window is built in a scratch working folder, its default output folder.
  out_dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(out_dir);
  QTemporaryDir work;
  QDir::setCurrent(work.path());

  guitest::Harness window;
  settle();
  const QSize screen = window.root.screen()->availableGeometry().size();
  std::printf("screen %dx%d\n", screen.width(), screen.height());
  if (!save(window.root, QStringLiteral("idle_920x760.png"))) return 1;

  // Paths with Persian folders and files, as typed or chosen: each part in its order.
  const QString persian_dir = QDir(work.path()).filePath(QStringLiteral("پوشه من"));
  QDir().mkpath(persian_dir);
  const QString pdf = QDir(persian_dir).filePath(QStringLiteral("گزارش نهایی.pdf"));
  write_pdf_with_scanned_page(pdf);
  QString engine = window.get<QLineEdit>("tesseract_cmd")->text();
  if (engine.isEmpty()) engine = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
  window.get<QLineEdit>("pdf_path")->setText(pdf);
  window.get<QLineEdit>("tesseract_cmd")->setText(engine);
  const QString persian_out = QDir(work.path()).filePath(QStringLiteral("خروجی/گزارش نهایی.v2"));
  window.get<QLineEdit>("output_dir")->setText(persian_out);
  settle();
  if (!few && !save(*window.get<QWidget>("io_group"), QStringLiteral("fields_persian_paths.png"))) return 1;

  if (!few) {
    if (!resized(window, {820, 640}, QStringLiteral("idle_820x640.png"))) return 1;
    // A 1366 x 768 screen: the window at its first size, then maximised, on the whole screen and
    // under a desktop's panel and title bar.
    if (!resized(window, {920, 760}, QStringLiteral("idle_1366x768_default.png"))) return 1;
    if (!resized(window, {1366, 768}, QStringLiteral("idle_1366x768_maximised.png"))) return 1;
    if (!resized(window, {1366, 706}, QStringLiteral("idle_1366x768_maximised_under_panel.png"))) return 1;
    window.root.resize(920, 760);
    settle();

    // The user's own mistakes, each told in Persian alone.
    const struct {
      const char* pages;
      const char* dpi;
      const char* language;
      const char* name;
    } mistakes[] = {
        {"3-", "300", "fas+eng", "box_trailing_dash"},
        {"abc", "300", "fas+eng", "box_pages_abc"},
        {"2 4", "300", "fas+eng", "box_pages_2_4"},
        {"همه", "300dpi", "fas+eng", "box_dpi_300dpi"},
        {"همه", "300", "deu+eng", "box_missing_language"},
    };
    for (const auto& m : mistakes) {
      window.get<QLineEdit>("page_spec")->setText(QString::fromUtf8(m.pages));
      window.get<FreeTextSpinBox>("dpi")->set_text(QString::fromUtf8(m.dpi));
      window.get<QLineEdit>("language")->setText(QString::fromUtf8(m.language));
      const std::size_t before = window.app->boxes.size();
      window.get<QPushButton>("start_button")->click();
      if (window.app->boxes.size() == before && !wait_for_end(window)) return 1;
      settle();
      if (!save_last_box(window, QString::fromUtf8(m.name))) return 1;
      if (QByteArray(m.name) == "box_trailing_dash" && !save(window.root, QStringLiteral("log_trailing_dash.png"))) return 1;
    }
    window.get<QLineEdit>("page_spec")->setText(QStringLiteral("همه"));
    window.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("300"));
    window.get<QLineEdit>("language")->setText(QStringLiteral("fas+eng"));

    // An output folder without write rights, on the real file system.
    const QString locked = QDir(work.path()).filePath(QStringLiteral("پوشه قفل"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
      real_fs::PermissionBitsApply as_a_user;
      if (as_a_user.unavailable().isEmpty()) {
        window.get<QLineEdit>("output_dir")->setText(locked);
        if (!run_job(window) || !save_last_box(window, QStringLiteral("box_write_rights"))) return 1;
        if (!save(window.root, QStringLiteral("log_write_rights.png"))) return 1;
      } else {
        std::fprintf(stderr, "no write-rights box: %s\n", qPrintable(as_a_user.unavailable()));
      }
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    window.get<QLineEdit>("output_dir")->setText(persian_out);
  }

  // A finished job into a folder with Persian names: the log names the combined file once.
  if (!run_job(window)) return 1;
  for (const auto& box : window.app->boxes) std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
  if (!save(window.root, QStringLiteral("finished.png"))) return 1;
  if (!few) {
    if (!resized(window, {820, 640}, QStringLiteral("finished_820x640.png"))) return 1;
    if (!resized(window, {1366, 706}, QStringLiteral("finished_1366x706.png"))) return 1;
    window.root.resize(920, 760);
    settle();
    // The desktop's opener fails (status 3): the box names the folder and copies its path.
    window.app->set_opener_status(3);
    window.get<QPushButton>("open_output_button")->click();
    if (!guitest::wait_until([&window] { return !window.app->unopened_folders.isEmpty(); }, std::chrono::seconds(10))) {
      std::fprintf(stderr, "the failed opener was not told\n");
      return 1;
    }
    if (!save_box(make_folder_box(&window.root, window.app->unopened_folders.back()), QStringLiteral("box_folder")))
      return 1;
  }
  // The question at Start when an unfinished job of the same PDF and settings is there.
  if (!save_box(make_resume_box(&window.root, QDir::toNativeSeparators(QDir(work.path()).filePath(
                                                  QStringLiteral("نمونه_ocr_20240315_142530")))),
                QStringLiteral("box_resume")))
    return 1;

  // A job part way: the form is closed, the bar counts the pages done, the time so far and the time
  // left.
  QTemporaryDir engine_dir;
  // The job starts several pages at once, in page order; this engine makes the n-th call it gets
  // wait n + 1 seconds, so that the pages finish in their order, a second apart (one lock for all
  // would let a later page take it first and hold the count back).
  const QString slow_engine = guitest::write_fake_engine(
      engine_dir.path(),
      QStringLiteral("exec 9>'%1'; flock 9; n=$(($(cat '%2' 2>/dev/null || echo 0) + 1)); echo $n > '%2'; "
                     "flock -u 9; sleep $((n + 1)); echo 'متن'")
          .arg(QDir(engine_dir.path()).filePath(QStringLiteral("lock")),
               QDir(engine_dir.path()).filePath(QStringLiteral("calls"))));
  QTemporaryDir blank_dir;
  const QString blank = QDir(blank_dir.path()).filePath(QStringLiteral("هشت صفحه.pdf"));
  guitest::write_pdf(blank, QStringList(8, QString()));
  window.get<QLineEdit>("pdf_path")->setText(blank);
  settle();
  if (!few && !save(window.root, QStringLiteral("after_new_pdf.png"))) return 1;
  window.get<QLineEdit>("tesseract_cmd")->setText(slow_engine);
  window.get<QCheckBox>("try_embedded_text")->setChecked(false);
  window.get<QPushButton>("start_button")->click();
  auto* bar = window.get<QProgressBar>("progress_value");
  // Any page count short of the end will do: a loaded machine may pass one by between two looks.
  const auto part_way = [bar] {
    const QString shown = strip_display_marks(bar->text());
    const int done = shown.section(QLatin1Char(' '), 0, 0).toInt();
    return shown.contains(QStringLiteral(" از 8 ")) && done >= 2 && done <= 4;
  };
  // A machine too busy to show a count part way still gets its shot, with a word about it.
  if (!guitest::wait_until(part_way, std::chrono::seconds(60)))
    std::fprintf(stderr, "no page count part way, the shot shows: %s\n", qPrintable(strip_display_marks(bar->text())));
  settle();
  if (!save(window.root, QStringLiteral("running.png"))) return 1;
  window.get<QPushButton>("cancel_button")->click();
  if (!wait_for_end(window)) return 1;
  if (!save(window.root, QStringLiteral("stopped.png"))) return 1;

  // The bar at several points of a long job, as the window shows them: its text over the empty and
  // over the filled part.
  for (const int percent : {5, 30, 60, 100}) {
    const int total = 40;
    const int done = total * percent / 100;
    bar->setValue(percent);
    bar->setFormat(display_text(pages_progress_text(done, total, 3000LL * done + 4000,
                                                    time_left_ms(done, total, 3000LL * done))));
    settle();
    const QString name = QStringLiteral("progress_%1").arg(percent, 3, 10, QLatin1Char('0'));
    if (!save(*bar, name + QStringLiteral("_bar.png"))) return 1;
    if (!few && !save(window.root, name + QStringLiteral(".png"))) return 1;
  }
  if (few) return 0;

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
