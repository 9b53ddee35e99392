// Helpers for driving the real main window in tests and for its screenshots: a window whose desktop
// contacts are recorded instead of shown, look-ups of its controls, generated PDFs and fake engines.
#pragma once

#include "support/fake_engine.h"
#include "ui/toranik_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace guitest {

struct ErrorBox {
  QString title;
  QString text;
  QString details;
};

// The real window, but error boxes and dialogs only leave a record, and the desktop's folder opener
// is a script that notes the folder and exits with a status the test chooses.
class RecordingWindow : public ToranikApp {
 public:
  explicit RecordingWindow(QWidget* root_window) : ToranikApp(root_window) {
    // The status is read before the folder is noted, so a test that sees the note may change it.
    opener_ = fake_engine::install_script(
        QDir(opener_dir_.path()).filePath(QStringLiteral("open-folder")),
        QStringLiteral("#!/bin/sh\nstatus=$(cat '%2')\nprintf '%s\\n' \"$1\" >> '%1'\nexit $status\n")
            .arg(record_path(), status_path()));
    set_opener_status(0);
  }

  std::vector<ErrorBox> boxes;
  QString next_file;    // what the next file dialog returns ("" = cancelled)
  QString next_folder;  // what the next folder dialog returns
  QStringList dialog_titles;
  QStringList dialog_filters;
  QStringList dialog_folders;  // where each dialog opened
  QStringList unopened_folders;  // folders that the window reported as not opened
  QStringList resume_questions;  // the unfinished job folders Start offered to continue
  ResumeChoice next_resume = ResumeChoice::new_job;

  // The exit status of the opener from now on (0: the folder opened).
  void set_opener_status(int status) {
    QFile file(status_path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write");
    file.write(QByteArray::number(status));
  }
  // The folders that the opener was asked to open, in order.
  QStringList opened_folders() const {
    QFile file(record_path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 protected:
  void show_error(const QString& title, const QString& text, const QString& details) override {
    boxes.push_back({title, text, details});
  }
  QString choose_open_file(const QString& title, const QString& filters, const QString& start_dir) override {
    dialog_titles << title;
    dialog_filters << filters;
    dialog_folders << start_dir;
    return next_file;
  }
  QString choose_folder(const QString& title, const QString& start_dir) override {
    dialog_titles << title;
    dialog_filters << QString();
    dialog_folders << start_dir;
    return next_folder;
  }
  QString folder_opener() const override { return opener_; }
  void show_folder_not_opened(const QString& dir) override { unopened_folders << dir; }
  ResumeChoice ask_resume(const QString& job_dir) override {
    resume_questions << job_dir;
    return next_resume;
  }

 private:
  QString record_path() const { return QDir(opener_dir_.path()).filePath(QStringLiteral("opened")); }
  QString status_path() const { return QDir(opener_dir_.path()).filePath(QStringLiteral("status")); }

  QTemporaryDir opener_dir_;
  QString opener_;
};

// One top-level window with the main window built on it, shown (offscreen in tests).
struct Harness {
  QWidget root;
  RecordingWindow* app;

  Harness() : app(new RecordingWindow(&root)) {
    root.show();
    QCoreApplication::processEvents();
  }

  template <class Widget>
  Widget* get(const char* name) {
    auto* widget = root.findChild<Widget*>(QString::fromLatin1(name));
    if (!widget) throw std::logic_error(std::string("no control named ") + name);
    return widget;
  }
};

// Runs the event loop until `done` holds; false if it never did. The limit only keeps a broken job
// from hanging the suite.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// A PDF with one page per entry; a non-empty entry becomes the page's text layer, an empty one leaves
// the page blank.
inline void write_pdf(const QString& path, const QStringList& pages) {
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A5));
  writer.setResolution(72);
  QPainter painter(&writer);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
  for (qsizetype i = 0; i < pages.size(); ++i) {
    if (i > 0) writer.newPage();
    // A page without text still carries ink, so that it goes to the engine and is not skipped as blank.
    if (pages[i].isEmpty()) painter.fillRect(QRect(30, 30, 40, 8), Qt::black);
    else painter.drawText(QRect(30, 30, 360, 500), Qt::TextWordWrap, pages[i]);
  }
}

// An executable shell script that answers like tesseract 5.3.0 with "eng" and "fas" installed, and
// for a recognition (image on stdin) runs `recognise`.
inline QString write_fake_engine(const QString& dir, const QString& recognise) {
  const QString script = QStringLiteral(
                             "#!/bin/sh\n"
                             "for a in \"$@\"; do\n"
                             "  case \"$a\" in\n"
                             "    --version) echo 'tesseract 5.3.0'; echo ' leptonica-1.82.0'; exit 0 ;;\n"
                             "    --list-langs) echo 'List of available languages in \"/fake/tessdata/\" (2):';"
                             " echo eng; echo fas; exit 0 ;;\n"
                             "  esac\n"
                             "done\n"
                             "cat >/dev/null\n") +
                         recognise + QLatin1Char('\n');
  return fake_engine::install_script(QDir(dir).filePath(QStringLiteral("tesseract")), script);
}

// The log split into its entries: the time stamp of each and the message after it (several lines
// when the message had several).
struct LogEntry {
  QString stamp;
  QString message;
};

// Where Qt draws a part of a laid-out text: the middle of the glyphs of its characters.
inline double visual_x(const QTextLayout& layout, qsizetype from, qsizetype length) {
  QRectF box;
  for (const QGlyphRun& run : layout.glyphRuns(int(from), int(length))) box |= run.boundingRect();
  return box.center().x();
}

inline std::vector<LogEntry> log_entries(const QString& log) {
  static const QRegularExpression stamp(QStringLiteral("^\\[(\\d\\d:\\d\\d:\\d\\d)\\] "),
                                        QRegularExpression::MultilineOption);
  std::vector<LogEntry> entries;
  QRegularExpressionMatchIterator it = stamp.globalMatch(log);
  std::vector<std::pair<qsizetype, QRegularExpressionMatch>> starts;
  while (it.hasNext()) {
    QRegularExpressionMatch m = it.next();
    starts.emplace_back(m.capturedStart(), m);
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const qsizetype begin = starts[i].second.capturedEnd();
    const qsizetype end = i + 1 < starts.size() ? starts[i + 1].first : log.size();
    QString message = log.mid(begin, end - begin);
    if (message.endsWith(QLatin1Char('\n'))) message.chop(1);
    entries.push_back({starts[i].second.captured(1), message});
  }
  return entries;
}

}  // namespace guitest
