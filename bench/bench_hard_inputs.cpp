// What long and hostile inputs cost, and how soon Stop ends a job on them.
//   build/bench/bench_hard_inputs [pages]                 (100000 text pages by default)
//   build/bench/bench_hard_inputs --pdf FILE [--cap S]    (a damaged PDF, e.g. bomb_giant.pdf from
//                                                          scripts/fetch_hard_pdfs.sh; cap 1200 s)
// 1. A generated PDF of `pages` text pages (own text, no engine at work): seconds and peak memory
//    of a whole job with one page in flight and with one per processor.
// 2. With --pdf: the PDF library's time and peak memory for page 1's text, with the binding's own
//    error handler (every warning formatted and handed to the toolkit's debug channel) and with a
//    quiet one, each capped at --cap seconds; then our job on the file, stopped 3 s after its start:
//    the seconds from Stop to the job's return.
// Every configuration runs in a fresh child process, so that its peak memory is its own.
#include "job/ocr_job.h"

#include "bench/measure.h"
#include "common/records.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <poppler-qt6.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// `count` Letter pages, each with one line of its own in a standard font: a text layer that the job
// takes, so that only the PDF library and the job are measured.
void write_text_pages(const QString& path, int count) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) std::exit(1);
  QByteArray head = "%PDF-1.4\n";
  std::vector<qint64> offsets;
  qint64 at = 0;
  const auto put = [&](const QByteArray& bytes) {
    f.write(bytes);
    at += bytes.size();
  };
  const auto object = [&](const QByteArray& body) {
    offsets.push_back(at);
    put(QByteArray::number(qint64(offsets.size())) + " 0 obj\n" + body + "\nendobj\n");
  };
  put(head);
  QByteArray kids;
  for (int i = 0; i < count; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < count; ++i) {
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (Page " + QByteArray::number(i + 1) +
                               ": the quick brown fox jumps over the lazy dog " +
                               QByteArray::number(qint64(i) * 7919 % 100003) + ") Tj ET";
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(5 + 2 * i) +
           " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const qint64 xref = at;
  put("xref\n0 " + QByteArray::number(qint64(offsets.size()) + 1) + "\n0000000000 65535 f \n");
  for (qint64 offset : offsets) put(QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n");
  put("trailer\n<< /Size " + QByteArray::number(qint64(offsets.size()) + 1) + " /Root 1 0 R >>\nstartxref\n" +
      QByteArray::number(xref) + "\n%%EOF\n");
}

// An engine that is never asked: every page has its own text. It only answers the set-up.
QString quiet_engine(const QString& folder) {
  const QString path = QDir(folder).filePath(QStringLiteral("tesseract"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) std::exit(1);
  f.write("#!/bin/sh\ncase \"$1\" in --version) echo 'tesseract 5.3.0';; --list-langs) printf 'List\\neng\\nfas\\n';; "
          "*) cat > /dev/null;; esac\n");
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

OcrSettings text_settings(const QString& pdf, const QString& out, const QString& engine) {
  OcrSettings s = measure::bench_settings(pdf, out);
  s.tesseract_cmd = engine;
  s.language = QStringLiteral("eng");
  s.save_page_texts = false;
  return s;
}

// Child: a whole job on the text pages; prints "seconds peak_kib".
int run_text_job(const QString& pdf, int in_flight) {
  QTemporaryDir out;
  JobOptions options;
  options.pages_in_flight = in_flight;
  CancelEvent cancel;
  QElapsedTimer t;
  t.start();
  run_ocr_job(text_settings(pdf, out.path(), quiet_engine(out.path())), [](const QString&) {},
              [](int, const QString&) {}, cancel, options);
  std::printf("%.1f %ld\n", seconds(t), measure::status_kib("VmHWM"));
  return 0;
}

void ignore(const QString&, const QVariant&) {}
void to_debug_channel(const QString& message, const QVariant&) { qDebug("%s", qPrintable(message)); }

// Child: page 1's text with one handler; prints "seconds peak_kib".
int run_page_text(const QString& pdf, bool quiet) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  Poppler::setDebugErrorFunction(quiet ? ignore : to_debug_channel, QVariant());
  QElapsedTimer t;
  t.start();
  const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf);
  if (doc && doc->numPages() > 0) (void)doc->page(0)->text(QRectF());
  std::printf("%.1f %ld\n", seconds(t), measure::status_kib("VmHWM"));
  return 0;
}

// Child: our job on the file, stopped after 3 s; prints "seconds_from_stop".
int run_stopped_job(const QString& pdf) {
  QTemporaryDir out;
  CancelEvent cancel;
  QElapsedTimer since_stop;
  std::thread user([&] {
    QThread::msleep(3000);
    since_stop.start();
    cancel.set();
  });
  OcrSettings s = measure::bench_settings(pdf, out.path());
  s.tesseract_cmd = quiet_engine(out.path());
  try {
    run_ocr_job(s, [](const QString&) {}, [](int, const QString&) {}, cancel);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the job failed: %s\n", e.what());
  }
  user.join();
  std::printf("%.1f\n", seconds(since_stop));
  std::fflush(stdout);
  // A page worker may still be inside the PDF library; the process must not wait for it.
  std::_Exit(0);
}

QString child(const QStringList& args, int cap_seconds) {
  std::fflush(stdout);
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(), args);
  if (!p.waitForFinished(cap_seconds * 1000)) {
    p.kill();
    p.waitForFinished();
    return QStringLiteral("over %1 s (ended)").arg(cap_seconds);
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = QCoreApplication::arguments();
  if (a.size() == 4 && a[1] == QLatin1String("--child-text")) return run_text_job(a[2], a[3].toInt());
  if (a.size() == 4 && a[1] == QLatin1String("--child-page")) return run_page_text(a[2], a[3] == QLatin1String("quiet"));
  if (a.size() == 3 && a[1] == QLatin1String("--child-stop")) return run_stopped_job(a[2]);

  if (a.size() >= 3 && a[1] == QLatin1String("--pdf")) {
    const QString pdf = a[2];
    const int cap = a.size() >= 5 && a[3] == QLatin1String("--cap") ? a[4].toInt() : 1200;
    std::printf("%s (the machine may be shared; figures of one run)\n", qPrintable(pdf));
    std::printf("page 1 text, the binding's own handler: %s  [seconds peak_kib]\n",
                qPrintable(child({QStringLiteral("--child-page"), pdf, QStringLiteral("debug")}, cap)));
    std::printf("page 1 text, a quiet handler:           %s\n",
                qPrintable(child({QStringLiteral("--child-page"), pdf, QStringLiteral("quiet")}, cap)));
    std::printf("our job stopped 3 s in, seconds from Stop to its end: %s\n",
                qPrintable(child({QStringLiteral("--child-stop"), pdf}, 120)));
    return 0;
  }

  const int pages = a.size() >= 2 ? a[1].toInt() : 100000;
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("text_pages.pdf"));
  write_text_pages(pdf, pages);
  std::printf("%d text pages, a whole job (the machine may be shared; figures of one run)\n", pages);
  for (int in_flight : {1, QThread::idealThreadCount()}) {
    const QString r = child({QStringLiteral("--child-text"), pdf, QString::number(in_flight)}, 3600);
    std::printf("%2d in flight: %s  [seconds peak_kib]\n", in_flight, qPrintable(r));
  }
  return 0;
}
