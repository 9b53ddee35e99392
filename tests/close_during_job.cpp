// Starts a job in the real window and closes the window while the engine works on page 2, through
// the program's own start-up path. Used by test_close_during_job; not a test by itself.
//   close_during_job PDF OUTPUT_DIR ENGINE MARKER
// MARKER is the file that the engine writes once it runs.
#include "ui/run_window.h"
#include "ui/toranik_app.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const QString pdf = QString::fromLocal8Bit(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  const QString engine = QString::fromLocal8Bit(argv[3]);
  const QString marker = QString::fromLocal8Bit(argv[4]);
  return run_window(argc, argv, [&](QWidget& root, ToranikApp&) {
    root.findChild<QLineEdit*>(QStringLiteral("pdf_path"))->setText(pdf);
    root.findChild<QLineEdit*>(QStringLiteral("output_dir"))->setText(out);
    root.findChild<QLineEdit*>(QStringLiteral("tesseract_cmd"))->setText(engine);
    root.findChild<QAbstractButton*>(QStringLiteral("start_button"))->click();
    auto* poll = new QTimer(&root);
    QObject::connect(poll, &QTimer::timeout, &root, [&root, marker] {
      if (QFileInfo::exists(marker)) {
        std::printf("closing\n");
        std::fflush(stdout);
        root.close();
      }
    });
    poll->start(20);
  });
}
