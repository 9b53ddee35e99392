// Takes the screenshots of the main window: idle, and after a finished job. Run by
// scripts/screenshots.sh under Xvfb, so that the window is a real one on an X display.
//   screenshot_window OUT_DIR
#include "gui_test_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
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

bool save(QWidget& root, const QString& path) {
  if (!root.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot_window OUT_DIR\n");
    return 2;
  }
  // Absolute now: the window is built in a scratch working folder, its default output folder.
  const QString out_dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(out_dir);
  QTemporaryDir work;
  QDir::setCurrent(work.path());

  guitest::Harness window;
  guitest::wait_until([] { return false; }, std::chrono::seconds(1));
  if (!save(window.root, QDir(out_dir).filePath(QStringLiteral("idle.png")))) return 1;

  const QString pdf = QDir(work.path()).filePath(QStringLiteral("نمونه.pdf"));
  write_pdf_with_scanned_page(pdf);
  window.get<QLineEdit>("pdf_path")->setText(pdf);
  window.get<QLineEdit>("output_basename")->setText(QStringLiteral("نمونه"));
  const QString engine = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
  if (window.get<QLineEdit>("tesseract_cmd")->text().isEmpty()) window.get<QLineEdit>("tesseract_cmd")->setText(engine);
  window.get<QPushButton>("start_button")->click();
  auto* start = window.get<QPushButton>("start_button");
  if (!guitest::wait_until([start] { return start->isEnabled(); }, std::chrono::seconds(120))) {
    std::fprintf(stderr, "the job did not end\n");
    return 1;
  }
  QCoreApplication::processEvents();
  for (const auto& box : window.app->boxes) std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
  if (!save(window.root, QDir(out_dir).filePath(QStringLiteral("finished.png")))) return 1;
  // The smallest size the window allows.
  window.root.resize(820, 640);
  guitest::wait_until([] { return false; }, std::chrono::seconds(1));
  if (!save(window.root, QDir(out_dir).filePath(QStringLiteral("finished_smallest.png")))) return 1;
  // At its first size the window leaves the log only a few lines; a taller one shows the whole job.
  window.root.resize(920, 1000);
  guitest::wait_until([] { return false; }, std::chrono::seconds(1));
  return save(window.root, QDir(out_dir).filePath(QStringLiteral("finished_tall.png"))) ? 0 : 1;
}
