// How fast a whole job goes with several pages in flight, next to what users would run instead.
//   build/bench/bench_pages_in_flight [pages]      (16 image-only pages by default)
//   build/bench/bench_pages_in_flight --text        (only the text PDF)
// 1. A scanned book of dense Persian pages at 300 DPI, fas+eng, the form's defaults: pages per minute
//    of a whole job for 1, 2, 4, ... pages in flight and the job's own choice; the speed-up over one
//    page at a time; processor time per page (ours and the engines'); peak memory of the program
//    and of one engine. One page at a time is also measured with the engine's own threads (the job
//    runs each engine on one thread).
// 2. Next to it, on the same PDF: a plain loop of `tesseract` over `pdftoppm -r 300` renders, and
//    `ocrmypdf --jobs N --sidecar` when it is installed.
// 3. A text PDF of 150 pages: pages per second of a whole job against `pdftotext`.
// Every configuration runs in a fresh child process, so that its peak memory is its own.
#include "job/form_defaults.h"
#include "job/ocr_job.h"
#include "job/page_pool.h"

#include "bench/measure.h"
#include "bench/pages.h"
#include "common/records.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const QString kFixtures = QStringLiteral(TORANIK_SOURCE_DIR "/tests/fixtures");

// The form's defaults, on the system engine, the files straight into `out`.
OcrSettings settings_for(const QString& pdf, const QString& out) {
  OcrSettings s = measure::bench_settings(pdf, out);
  s.save_page_texts = true;
  return s;
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Child: one whole job; prints "wall pages our_cpu engines_cpu our_peak_kib engine_peak_kib".
int run_one(const QString& pdf, int in_flight) {
  QTemporaryDir out;
  const OcrSettings s = settings_for(pdf, out.path());
  JobOptions options;
  options.pages_in_flight = in_flight;
  CancelEvent cancel;
  QElapsedTimer t;
  t.start();
  const OcrResult r = run_ocr_job(s, [](const QString&) {}, [](int, const QString&) {}, cancel, options);
  const double wall = seconds(t);
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  std::printf("%.3f %d %.3f %.3f %ld %ld\n", wall, r.pages_done, cpu_seconds(RUSAGE_SELF),
              cpu_seconds(RUSAGE_CHILDREN), measure::status_kib("VmHWM"), long(children.ru_maxrss));
  return 0;
}

struct Figures {
  double wall = 0, our_cpu = 0, engine_cpu = 0, our_peak_mb = 0, engine_peak_mb = 0;
  int pages = 0;
  bool ok = false;
};

Figures measure_child(const char* self, const QString& pdf, int in_flight, bool threaded_engines) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The job runs each engine on one thread unless the environment says otherwise; to see what the
  // engine's own threads would give, the environment allows as many as there are processors.
  if (threaded_engines) env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QString::number(QThread::idealThreadCount()));
  else env.remove(QStringLiteral("OMP_THREAD_LIMIT"));
  child.setProcessEnvironment(env);
  child.start(QString::fromLocal8Bit(self), {QStringLiteral("--run"), pdf, QString::number(in_flight)});
  child.waitForFinished(-1);
  const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
  Figures r;
  if (f.size() != 6) {
    std::printf("  (run with %d pages in flight failed: %s)\n", in_flight, child.readAllStandardError().right(300).constData());
    return r;
  }
  r = Figures{f[0].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble() / 1024, f[5].toDouble() / 1024,
              f[1].toInt(), true};
  return r;
}

// A shell command's wall and processor time (its children's), in a fresh shell.
Figures measure_command(const QString& script, int pages) {
  QElapsedTimer t;
  t.start();
  const double before = cpu_seconds(RUSAGE_CHILDREN);
  QProcess shell;
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
  shell.waitForFinished(-1);
  Figures r;
  r.wall = seconds(t);
  r.engine_cpu = cpu_seconds(RUSAGE_CHILDREN) - before;
  r.pages = pages;
  r.ok = shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
  if (!r.ok) std::printf("  (command failed: %s)\n", shell.readAllStandardError().right(300).constData());
  return r;
}

void print_row(const char* name, const Figures& f, double base_ppm) {
  if (!f.ok) return;
  const double ppm = 60.0 * f.pages / f.wall;
  std::printf("  %-34s %7.1f s %8.1f %7.2fx %8.2f %8.2f", name, f.wall, ppm, base_ppm > 0 ? ppm / base_ppm : 1.0,
              f.our_cpu / f.pages, f.engine_cpu / f.pages);
  if (f.our_peak_mb > 0) std::printf(" %8.0f %8.0f", f.our_peak_mb, f.engine_peak_mb);
  std::printf("\n");
}

void scanned_book(const char* self, int pages) {
  QTemporaryDir dir;
  const QString pdf = bench_pages::make_dense_scan(dir.filePath(QStringLiteral("book.pdf")), pages);
  const int processors = QThread::idealThreadCount();
  const int chosen = choose_pages_in_flight(0, pages, QSize(2550, 3300), free_memory_bytes(), processors);
  std::printf("Scanned book: %d dense letter pages at 300 DPI, fas+eng, %d processors, the job's choice: %d\n", pages,
              processors, chosen);
  std::printf("  %-34s %9s %8s %8s %8s %8s %8s %8s\n", "", "wall", "pages/min", "speed-up", "cpu/page", "engines",
              "peak MB", "engine MB");
  const Figures base = measure_child(self, pdf, 1, false);
  const double base_ppm = base.ok ? 60.0 * base.pages / base.wall : 0;
  print_row("1 page at a time", base, base_ppm);
  print_row("1 page at a time, threaded engine", measure_child(self, pdf, 1, true), base_ppm);
  for (int n = 2; n < chosen; n *= 2) print_row(("" + std::to_string(n) + " pages in flight").c_str(), measure_child(self, pdf, n, false), base_ppm);
  const Figures ours = measure_child(self, pdf, chosen, false);
  print_row(("the job's choice (" + std::to_string(chosen) + ")").c_str(), ours, base_ppm);

  // What a user would run instead, on the same PDF.
  const QString work = dir.filePath(QStringLiteral("alt"));
  QDir().mkpath(work);
  const QString loop = QStringLiteral(
                           "cd '%1' && pdftoppm -r 300 -gray '%2' p && for f in p-*.pgm; do "
                           "tesseract \"$f\" \"${f%.pgm}\" -l fas+eng --oem 1 --psm 3 2>/dev/null || exit 1; done")
                           .arg(work, pdf);
  print_row("pdftoppm + tesseract loop", measure_command(loop, pages), base_ppm);
  if (!QStandardPaths::findExecutable(QStringLiteral("ocrmypdf")).isEmpty()) {
    for (int jobs : {1, chosen}) {
      const QString cmd = QStringLiteral("ocrmypdf -q -l fas+eng --jobs %1 --sidecar '%2/side%1.txt' '%3' '%2/out%1.pdf'")
                              .arg(jobs)
                              .arg(work, pdf);
      print_row(("ocrmypdf --jobs " + std::to_string(jobs)).c_str(), measure_command(cmd, pages), base_ppm);
    }
  } else {
    std::printf("  (ocrmypdf is not installed: scripts/bench.sh installs it)\n");
  }
  std::printf("  cpu/page: this program's processor time per page; engines: the engines' (for the commands,\n"
              "  all of it). peak MB: this program; engine MB: the largest single engine (pages in flight run\n"
              "  that many engines at once).\n\n");
}

void text_book(const char* self) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("text150.pdf"));
  if (!bench_pages::unite(kFixtures + QStringLiteral("/persian_text.pdf"), 50, pdf)) {
    std::printf("pdfunite failed; skipping the text-layer figures\n");
    return;
  }
  const int chosen = choose_pages_in_flight(0, 150, QSize(2550, 3300), free_memory_bytes(), QThread::idealThreadCount());
  std::printf("Text PDF: 150 pages that carry their own text (best of 5, page files written):\n");
  for (int n : {1, chosen}) {
    double best = 1e9;
    int pages = 0;
    for (int round = 0; round < 5; ++round) {
      const Figures f = measure_child(self, pdf, n, false);
      if (f.ok && f.wall < best) best = f.wall, pages = f.pages;
    }
    std::printf("  job, %2d in flight: %7.3f s  %7.1f pages/s\n", n, best, pages / best);
  }
  double best_pdftotext = 1e9;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer t;
    t.start();
    QProcess::execute(QStringLiteral("pdftotext"), {pdf, dir.filePath(QStringLiteral("pdftotext.txt"))});
    best_pdftotext = std::min(best_pdftotext, seconds(t));
  }
  std::printf("  pdftotext:         %7.3f s  %7.1f pages/s\n", best_pdftotext, 150 / best_pdftotext);
  std::printf("  (the job's time includes the engine's version and language queries it always makes)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--run") {
    QCoreApplication app(argc, argv);
    return run_one(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
  }
  const bool text_only = argc > 1 && std::string(argv[1]) == "--text";
  const int pages = argc > 1 && !text_only ? std::max(1, std::atoi(argv[1])) : 16;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!text_only) scanned_book(argv[0], pages);
  text_book(argv[0]);
  return 0;
}
