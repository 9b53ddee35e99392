// At which text size the engine reads best. Generated Persian pages (Latin words and digits among
// them) in three fonts, six type sizes, clean and with scan-like noise (two pages of each kind),
// drawn at 300 DPI and prepared as the job prepares them, are scaled so that their measured line
// height (measure_text_line_height) takes each of a range of values, and read by the engine with the
// job's engine options for the form's defaults for "fas+eng" and for "fas". Prints the
// character and word error by line height over all pages and by type size, with the spread over
// pages; whether the declared --dpi matters once the pixels are fixed; and the engine's time.
//   build/bench/bench_text_size_study [--quick|--heights]
// --quick: one font, fewer heights; --heights: only the measured heights of the pages as drawn.
// With TORANIK_STUDY_PAGES=FOLDER the prepared pages are saved there as PNG files to look at.
// At most 4 engines run at once, each with OMP_THREAD_LIMIT=1.
#include "job/form_defaults.h"
#include "page/text_size.h"

#include "bench/text_pages.h"
#include "engine/engine_setup.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

using namespace textpages;

struct Run {
  std::size_t page = 0;
  int target = 0;  // 0: the page as drawn at 300 DPI
  QString language;
  bool declared_300 = false;  // the scaled pixels, but the rendered resolution declared
  double scale = 1;
  int measured = 0;
  Errors err;
  double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("OMP_THREAD_LIMIT", "1");
  QGuiApplication app(argc, argv);
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const bool heights_only = argc > 1 && std::strcmp(argv[1], "--heights") == 0;
  const QString options = option_string(form_default_settings());

  const QStringList fonts = quick ? QStringList{QStringLiteral("Noto Naskh Arabic")}
                                  : QStringList{QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Nazli"),
                                                QStringLiteral("DejaVu Sans")};
  const std::vector<int> sizes = {8, 10, 12, 14, 18, 24};
  const std::vector<int> targets = quick ? std::vector<int>{20, 28, 36, 46, 64}
                                         : std::vector<int>{16, 20, 24, 28, 32, 36, 40, 46, 54, 64};
  const QStringList languages = {QStringLiteral("fas+eng"), QStringLiteral("fas")};
  const int dpi_check_target = 36;

  QTemporaryDir dir;
  std::vector<GeneratedPage> pages;
  std::vector<QString> truths;
  std::vector<QImage> images;
  std::vector<TextLineHeight> heights;
  int seed = 0;
  for (const QString& font : fonts)
    for (int points : sizes)
      for (int copy = 0; copy < (quick ? 1 : 2); ++copy)
      for (bool noisy : {false, true}) {
        GeneratedPage page{font, points, noisy, seed++};
        const QString pdf = dir.filePath(QStringLiteral("p%1.pdf").arg(pages.size()));
        truths.push_back(write_page_pdf(page, pdf));
        images.push_back(prepared_page(pdf, 300));
        heights.push_back(measure_text_line_height(images.back()));
        // To look at the pages: TORANIK_STUDY_PAGES=folder.
        if (const QByteArray out = qgetenv("TORANIK_STUDY_PAGES"); !out.isEmpty())
          images.back().save(QString::fromLocal8Bit(out) + QStringLiteral("/page%1.png").arg(pages.size()));
        pages.push_back(page);
      }

  std::printf("Measured line height at 300 DPI (px), clean / noisy (each page of its kind):\n");
  for (std::size_t p = 0; p < pages.size(); p += 2)
    std::printf("  %-28s %4d / %4d\n", qPrintable(describe(pages[p]).section(QLatin1Char(' '), 0, -2)),
                heights[p].pixels, heights[p + 1].pixels);

  if (heights_only) return 0;

  std::vector<Run> runs;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (const QString& language : languages) {
      auto add = [&](int target, bool declared_300) {
        Run r;
        r.page = p;
        r.target = target;
        r.language = language;
        r.declared_300 = declared_300;
        runs.push_back(r);
      };
      add(0, false);
      for (int t : targets) add(t, false);
      if (language == languages[0]) add(dpi_check_target, true);
    }
  std::printf("\n%zu pages, %zu engine runs, 4 at a time ...\n", pages.size(), runs.size());
  std::fflush(stdout);

  std::mutex progress_lock;
  std::size_t finished = 0;
  run_parallel(runs.size(), 4, [&](std::size_t k) {
    Run& r = runs[k];
    const QImage& page = images[r.page];
    r.scale = r.target == 0 || heights[r.page].pixels == 0 ? 1.0 : double(r.target) / heights[r.page].pixels;
    QImage image = scale_page_image(page, r.scale, false);
    if (r.declared_300) image = declared_as(image, 300);
    r.measured = measure_text_line_height(image).pixels;
    const QString text = recognise(image, r.language, options, &r.seconds);
    r.err = errors(truths[r.page], text);
    std::lock_guard lock(progress_lock);
    if (++finished % 50 == 0) {
      std::fprintf(stderr, "  %zu/%zu\n", finished, runs.size());
    }
  });

  for (const QString& language : languages) {
    std::printf("\n== %s %s: error by measured line height (all %zu pages; CER quartiles over pages)\n",
                qPrintable(language), qPrintable(options), pages.size());
    std::printf("  %-10s %8s %8s %8s %8s %8s %8s %8s %7s\n", "height px", "mean h", "CER", "q25", "median", "q75",
                "max", "WER", "s/page");
    std::map<int, double> mean_cer;
    std::vector<int> rows = targets;
    rows.insert(rows.begin(), 0);
    for (int t : rows) {
      std::vector<double> cer, wer, secs, measured;
      for (const Run& r : runs)
        if (r.language == language && r.target == t && !r.declared_300) {
          cer.push_back(r.err.cer);
          wer.push_back(r.err.wer);
          secs.push_back(r.seconds);
          measured.push_back(r.measured);
        }
      mean_cer[t] = mean(cer);
      std::printf("  %-10s %8.1f %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.2f\n",
                  t == 0 ? "as drawn" : qPrintable(QString::number(t)), mean(measured), 100 * mean(cer),
                  100 * quantile(cer, 0.25), 100 * quantile(cer, 0.5), 100 * quantile(cer, 0.75),
                  100 * quantile(cer, 1.0), 100 * mean(wer), mean(secs));
    }
    std::printf("  mean CER by type size (fonts and noise together):\n  %-10s", "height px");
    for (int pt : sizes) std::printf(" %6dpt", pt);
    std::printf("\n");
    for (int t : rows) {
      std::printf("  %-10s", t == 0 ? "as drawn" : qPrintable(QString::number(t)));
      for (int pt : sizes) {
        std::vector<double> cer;
        for (const Run& r : runs)
          if (r.language == language && r.target == t && !r.declared_300 && pages[r.page].points == pt)
            cer.push_back(r.err.cer);
        std::printf(" %7.1f%%", 100 * mean(cer));
      }
      std::printf("\n");
    }
    std::printf("  mean CER clean / noisy:\n");
    for (int t : rows) {
      std::vector<double> clean, noisy;
      for (const Run& r : runs)
        if (r.language == language && r.target == t && !r.declared_300)
          (pages[r.page].noisy ? noisy : clean).push_back(r.err.cer);
      std::printf("  %-10s %7.1f%% %7.1f%%\n", t == 0 ? "as drawn" : qPrintable(QString::number(t)),
                  100 * mean(clean), 100 * mean(noisy));
    }
    double best = 1;
    for (int t : targets) best = std::min(best, mean_cer[t]);
    std::printf("  heights within 1 point of the best mean CER (%.1f%%):", 100 * best);
    for (int t : targets)
      if (mean_cer[t] <= best + 0.01) std::printf(" %d", t);
    std::printf("\n");
  }

  std::printf("\n== Declared resolution, %s, pixels scaled to a %d px line: --dpi 300 x scale against --dpi 300\n",
              qPrintable(languages[0]), dpi_check_target);
  {
    std::vector<double> matched, kept, diff;
    for (const Run& r : runs)
      if (r.language == languages[0] && r.target == dpi_check_target)
        (r.declared_300 ? kept : matched).push_back(r.err.cer);
    for (std::size_t i = 0; i < matched.size() && i < kept.size(); ++i) diff.push_back(kept[i] - matched[i]);
    std::printf("  mean CER: scaled dpi %.2f%%, dpi 300 %.2f%%; per page difference (300 - scaled): mean %+.2f, "
                "min %+.2f, max %+.2f points\n",
                100 * mean(matched), 100 * mean(kept), 100 * mean(diff), 100 * quantile(diff, 0), 100 * quantile(diff, 1));
  }
  return 0;
}
