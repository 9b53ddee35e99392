// What the searchable PDF costs, measured side by side in one run.
//   build/bench/bench_searchable_pdf [ocr_pages] [--full]
//   build/bench/bench_searchable_pdf --scans OUT.pdf [pages]   (writes scans for check_searchable.sh)
// 1. A job on `ocr_pages` (16 by default) dense scanned Persian pages (300 DPI, fas+eng, the form's
//    defaults) with the searchable PDF, and the same job without it: the writer's own seconds (from
//    the combined file's log line to the searchable PDF's) against the whole job's, and the file's
//    growth per page.
// 2. The writer alone on a 30-page and a 300-page scan (the same dense page over and over), each
//    page given a layer like a dense page's (39 lines of 14 words): seconds and peak memory of the
//    process, which must not grow with the pages: page images are copied from the input file as
//    they are written, never held.
// 3. With --full, whole jobs with the searchable PDF on 30 and on 300 pages: peak memory of each.
// Every measurement runs in a fresh child process, so that its peak memory is its own.
#include "job/ocr_job.h"
#include "output/searchable_pdf.h"

#include "bench/measure.h"
#include "bench/pages.h"
#include "bench/text_pages.h"
#include "common/records.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// Child: one job; prints "job_seconds writer_seconds pdf_bytes peak_kib".
int run_job(const QString& pdf, bool searchable) {
  QTemporaryDir out;
  OcrSettings s = measure::bench_settings(pdf, out.path());
  JobOptions options;
  options.searchable_pdf = searchable;
  CancelEvent cancel;
  QElapsedTimer clock;
  double combined_at = 0, written_at = 0;
  clock.start();
  const auto log = [&](const QString& line) {
    if (line.startsWith(QStringLiteral("فایل نهایی ذخیره شد"))) combined_at = seconds(clock);
    if (line.startsWith(QStringLiteral("PDF قابل جستجو ذخیره شد"))) written_at = seconds(clock);
  };
  const OcrResult result = run_ocr_job(s, log, [](int, const QString&) {}, cancel, options);
  const double job = seconds(clock);
  const qint64 bytes = result.searchable_pdf ? QFileInfo(*result.searchable_pdf).size() : 0;
  std::printf("%.3f %.4f %lld %ld\n", job, searchable ? written_at - combined_at : 0.0, static_cast<long long>(bytes),
              measure::status_kib("VmHWM"));
  return 0;
}

// A layer like a dense page's: 39 lines of 14 Persian words across a Letter page.
PageLayer dense_layer(int index) {
  static const QStringList words = QStringLiteral("این یک صفحه آزمایشی است که برای سنجش سرعت کار روی صفحه‌های پر از متن")
                                       .split(QLatin1Char(' '));
  PageLayer layer;
  layer.page_index = index;
  for (int l = 0; l < 39; ++l) {
    PlacedLine line;
    const double top = 48 + l * 18;
    line.box = QRectF(36, top, 540, 12);
    for (int w = 0; w < 14; ++w) {
      const double right = 576 - w * 38.5;
      line.words.push_back(PlacedWord{words[w % words.size()], QRectF(right - 33, top, 33, 12)});
    }
    layer.lines.push_back(std::move(line));
  }
  return layer;
}

// Child: the writer alone; prints "seconds peak_kib pdf_bytes".
int run_writer(const QString& pdf, int pages) {
  QTemporaryDir out;
  QElapsedTimer clock;
  clock.start();
  // As the job does: each page's layer laid out when the page is done, then the file written.
  SearchableLayers layers;
  for (int i = 0; i < pages; ++i) layers.add(dense_layer(i));
  const QString path = QDir(out.path()).filePath(QStringLiteral("out.pdf"));
  write_searchable_pdf(pdf, path, layers);
  std::printf("%.3f %ld %lld\n", seconds(clock), measure::status_kib("VmHWM"),
              static_cast<long long>(QFileInfo(path).size()));
  return 0;
}

// Worn office scans of generated Persian prose with Latin words and digits (300 DPI grey, noise),
// in two fonts and three sizes, one after another in one PDF: the pages check_searchable.sh measures
// the searchable PDF on beside the fixtures.
int write_scans(const QString& out, int pages) {
  QTemporaryDir work;
  QStringList parts;
  const QString fonts[] = {QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Nazli")};
  const int sizes[] = {12, 14, 16};
  for (int i = 0; i < pages; ++i) {
    textpages::GeneratedPage page;
    page.font = fonts[i % 2];
    page.points = sizes[(i / 2) % 3];
    page.noisy = true;
    page.seed = i;
    parts << QDir(work.path()).filePath(QStringLiteral("p%1.pdf").arg(i));
    textpages::write_page_pdf(page, parts.back());
  }
  parts << out;
  return QProcess::execute(QStringLiteral("pdfunite"), parts) == 0 ? 0 : 2;
}

QStringList child(const QStringList& args) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(), args);
  p.waitForFinished(-1);
  if (p.exitCode() != 0) {
    std::fprintf(stderr, "child %s failed: %s\n", qPrintable(args.join(QLatin1Char(' '))), p.readAllStandardError().constData());
    std::exit(2);
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.value(0) == QLatin1String("--job")) return run_job(args.value(1), args.value(2) == QLatin1String("1"));
  if (args.value(0) == QLatin1String("--write")) return run_writer(args.value(1), args.value(2).toInt());
  if (args.value(0) == QLatin1String("--scans")) return write_scans(args.value(1), args.size() > 2 ? args.value(2).toInt() : 12);

  const int ocr_pages = args.value(0).startsWith(QLatin1String("--")) ? 16 : std::max(1, args.value(0).toInt() ? args.value(0).toInt() : 16);
  const bool full = args.contains(QStringLiteral("--full"));
  QTemporaryDir work;
  const QString one = bench_pages::make_dense_scan(QDir(work.path()).filePath(QStringLiteral("one.pdf")), 1);
  const auto copies = [&](int n) {
    const QString path = QDir(work.path()).filePath(QStringLiteral("scan%1.pdf").arg(n));
    if (!bench_pages::unite(one, n, path)) {
      std::fprintf(stderr, "pdfunite failed\n");
      std::exit(2);
    }
    return path;
  };
  std::printf("Machine shared with other work; figures are of this run only.\n\n");

  const QString small = copies(ocr_pages);
  const QStringList with = child({QStringLiteral("--job"), small, QStringLiteral("1")});
  const QStringList without = child({QStringLiteral("--job"), small, QStringLiteral("0")});
  const double job_with = with[0].toDouble(), writer = with[1].toDouble(), job_without = without[0].toDouble();
  const double growth = double(with[2].toLongLong() - QFileInfo(small).size()) / ocr_pages;
  std::printf("1. Job on %d dense scanned pages (fas+eng, defaults)\n", ocr_pages);
  std::printf("   job with the searchable PDF     %8.2f s   peak %ld MiB\n", job_with, with[3].toLong() / 1024);
  std::printf("   job without it                  %8.2f s   peak %ld MiB\n", job_without, without[3].toLong() / 1024);
  std::printf("   writing the searchable PDF      %8.3f s = %.2f %% of the job (target at most 5 %%)\n", writer,
              100.0 * writer / job_with);
  std::printf("   file growth per page            %8.0f bytes (target at most 10240)\n\n", growth);

  std::printf("2. The writer alone, a dense layer on every page\n");
  for (const int n : {30, 300}) {
    const QString pdf = copies(n);
    const QStringList r = child({QStringLiteral("--write"), pdf, QString::number(n)});
    std::printf("   %3d pages (%6.1f MiB in)  %7.2f s  %6.1f ms/page  peak %ld MiB  growth %.0f bytes/page\n", n,
                double(QFileInfo(pdf).size()) / 1048576.0, r[0].toDouble(), 1000.0 * r[0].toDouble() / n,
                r[1].toLong() / 1024, double(r[2].toLongLong() - QFileInfo(pdf).size()) / n);
  }
  if (full) {
    std::printf("\n3. Whole jobs with the searchable PDF\n");
    for (const int n : {30, 300}) {
      const QStringList r = child({QStringLiteral("--job"), copies(n), QStringLiteral("1")});
      std::printf("   %3d pages  %8.1f s  writer %.2f s  peak %ld MiB\n", n, r[0].toDouble(), r[1].toDouble(),
                  r[3].toLong() / 1024);
    }
  }
  return 0;
}
