// Where the time of a job goes, with the real engine.
//   build/bench/bench_job [pages]
// 1. An image-only Persian PDF at 300 DPI, page by page: rendering, preparation, handing the image to
//    the engine, the engine's own recognition, writing the files; and the share that is ours.
// 2. A PDF whose pages all carry their own text: pages per second of a whole job, next to pdftotext.
// 3. The peak memory of a whole 600 DPI job (measured in a fresh process).
#include "common/records.h"
#include "engine/engine_setup.h"
#include "engine/tesseract_process.h"
#include "job/form_defaults.h"
#include "job/ocr_job.h"
#include "output/job_folder.h"
#include "output/safe_write.h"
#include "page/normalize.h"
#include "page/render.h"
#include "pdf/pdf_document.h"

#include "bench/measure.h"
#include "bench/pages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const QString kFixtures = QStringLiteral(TORANIK_SOURCE_DIR "/tests/fixtures");

// The form's defaults at `dpi`, on the system engine, the files (page images too) straight into `out`.
OcrSettings settings_for(const QString& pdf, const QString& out, int dpi) {
  OcrSettings s = measure::bench_settings(pdf, out);
  s.dpi = dpi;
  s.save_page_texts = true;
  s.save_page_images = true;
  return s;
}

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

void ocr_breakdown(const QString& title, const QString& pdf, int pages) {
  QTemporaryDir out;
  const OcrSettings s = settings_for(pdf, out.path(), 300);
  setup_engine(s, [](const QString&) {});
  const auto doc = PdfDocument::open(s.pdf_path);
  pages = std::min(pages, doc->page_count());
  const QString options = option_string(s);
  std::printf("%s, 300 DPI (fas+eng), seconds:\n", title.toUtf8().constData());
  std::printf("  %-5s %7s %7s %9s %7s %7s %7s %7s %6s %9s %6s\n", "page", "render", "prepare", "hand-over", "(cpu)",
              "engine", "write", "page", "ours", "seq.page", "(png)");
  double sum[9] = {};
  for (int i = 0; i < pages; ++i) {
    // The page as the job does it: the engine starts first and loads its data while we draw.
    QElapsedTimer page_clock;
    page_clock.start();
    const auto page = doc->load_page(i);
    PendingRecognition recognition(s.language, options, s.dpi);
    QElapsedTimer t;
    t.start();
    QImage rendered = render_page_to_image(*page, s.dpi);
    const double render_s = seconds(t);
    t.restart();
    QImage prepared = preprocess_image(rendered, s);
    rendered = QImage();
    const double prepare_s = seconds(t);
    RecognitionTiming timing;
    const QString text = recognition.finish(prepared, &timing).text;
    t.restart();
    write_text(QDir(out.path()).filePath(page_file_name(i + 1, QStringLiteral("txt"))), normalize_text(text, true, false),
               s.encoding);
    const double write_s = seconds(t);
    const double page_s = seconds(page_clock);

    // The same page with the engine started only once the image is ready.
    QElapsedTimer sequential;
    sequential.start();
    const QImage again = preprocess_image(render_page_to_image(*page, s.dpi), s);
    OcrEngine::recognize(again, s.language, options);
    const double sequential_s = seconds(sequential) + write_s;

    t.restart();
    save_png(QDir(out.path()).filePath(page_file_name(i + 1, QStringLiteral("png"))), prepared);
    const double png_s = seconds(t);

    // Our own work; part of it is hidden behind the engine's start-up, so this is an upper bound.
    const double ours = render_s + prepare_s + timing.handover_cpu_seconds + write_s;
    std::printf("  %-5d %7.3f %7.3f %9.3f %7.4f %7.3f %7.4f %7.3f %5.1f%% %9.3f %6.3f\n", i + 1, render_s, prepare_s,
                timing.handover_seconds, timing.handover_cpu_seconds, timing.engine_seconds, write_s, page_s,
                100 * ours / page_s, sequential_s, png_s);
    const double parts[] = {render_s, prepare_s, timing.handover_seconds, timing.handover_cpu_seconds,
                            timing.engine_seconds, write_s, page_s, sequential_s, png_s};
    for (int k = 0; k < 9; ++k) sum[k] += parts[k];
  }
  const double ours = sum[0] + sum[1] + sum[3] + sum[5];
  std::printf("  %-5s %7.3f %7.3f %9.3f %7.4f %7.3f %7.4f %7.3f %5.1f%% %9.3f %6.3f\n", "total", sum[0], sum[1], sum[2],
              sum[3], sum[4], sum[5], sum[6], 100 * ours / sum[6], sum[7], sum[8]);
  std::printf("  page: the whole page as the job does it; the engine is started before the page is drawn and\n"
              "  loads its data meanwhile. hand-over: from the image being ready until the engine has read it\n"
              "  (the rest of its start-up), (cpu) of it ours. engine: its work after that. ours = (render +\n"
              "  prepare + cpu + write) / page, an upper bound. seq.page: the same page with the engine started\n"
              "  only once the image is ready. (png): saving the page image, not asked for by default.\n\n");
}

void text_layer_throughput() {
  QTemporaryDir dir;
  // Twenty copies of the three-page text fixture: 60 pages that all carry their own text.
  const QString pdf = dir.filePath(QStringLiteral("text60.pdf"));
  QStringList args;
  for (int i = 0; i < 20; ++i) args << kFixtures + QStringLiteral("/persian_text.pdf");
  args << pdf;
  if (QProcess::execute(QStringLiteral("pdfunite"), args) != 0) {
    std::printf("pdfunite failed; skipping the text-layer figures\n");
    return;
  }
  const OcrSettings s = settings_for(pdf, dir.filePath(QStringLiteral("out")), 300);
  double best_job = 1e9, best_pdftotext = 1e9, best_setup = 1e9;
  int pages = 0;
  for (int round = 0; round < 5; ++round) {
    CancelEvent cancel;
    QElapsedTimer t;
    t.start();
    const OcrResult r = run_ocr_job(s, [](const QString&) {}, [](int, const QString&) {}, cancel);
    best_job = std::min(best_job, seconds(t));
    pages = r.pages_done;
    t.restart();
    setup_engine(s, [](const QString&) {});
    best_setup = std::min(best_setup, seconds(t));
    t.restart();
    QProcess::execute(QStringLiteral("pdftotext"), {pdf, dir.filePath(QStringLiteral("pdftotext.txt"))});
    best_pdftotext = std::min(best_pdftotext, seconds(t));
  }
  std::printf("Pages with their own text (%d pages, best of 5, the job's two engine queries included):\n", pages);
  std::printf("  job:       %7.3f s  %7.1f pages/s\n", best_job, pages / best_job);
  std::printf("  of which the engine's version and language queries: %.3f s; the rest: %7.1f pages/s\n", best_setup,
              pages / (best_job - best_setup));
  std::printf("  pdftotext: %7.3f s  %7.1f pages/s\n\n", best_pdftotext, pages / best_pdftotext);
}

int peak_job(int dpi) {
  QTemporaryDir out;
  OcrSettings s = settings_for(kFixtures + QStringLiteral("/image_only_fa.pdf"), out.path(), dpi);
  s.page_spec = QStringLiteral("1-2");
  CancelEvent cancel;
  const long before = measure::status_kib("VmHWM");
  run_ocr_job(s, [](const QString&) {}, [](int, const QString&) {}, cancel);
  std::printf("%ld %ld\n", before, measure::status_kib("VmHWM"));
  return 0;
}

void peak_memory(const char* self) {
  std::printf("Peak resident memory of a whole job over 2 image-only pages (this process; the engine is another):\n");
  for (int dpi : {300, 600}) {
    QProcess child;
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--peak"), QString::number(dpi)});
    child.waitForFinished(-1);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 2) continue;
    std::printf("  %d DPI: %6.1f MB before the job, %6.1f MB at its peak\n", dpi, figures[0].toDouble() / 1024,
                figures[1].toDouble() / 1024);
  }
  std::printf("  (one 600 DPI letter page is 101 MB as RGB and 34 MB as grey)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak") return peak_job(std::atoi(argv[2]));
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ocr_breakdown(QStringLiteral("Image-only fixture pages (a few lines each)"), kFixtures + QStringLiteral("/image_only_fa.pdf"), pages);
  QTemporaryDir dense;
  ocr_breakdown(QStringLiteral("Dense scanned pages (39 lines each)"),
                bench_pages::make_dense_scan(dense.filePath(QStringLiteral("dense.pdf")), pages), pages);
  text_layer_throughput();
  peak_memory(argv[0]);
  return 0;
}
