// Text scaled to the engine's best size against the job without that step and against bare
// Tesseract, on the same generated pages, in one run. Pages: Persian text with Latin words and digits
// in three fonts, six type sizes (8 to 24 pt), clean (vector text) and scan-like (a noisy 300 DPI
// scan), with other sentences and noise than the study that chose the range
// (bench_text_size_study); and, for the body sizes 10 to 14 pt, pages with a heading under a rule,
// two columns and a picture.
//   today   the job before the text-size step: render at 300 DPI, prepare with the form's defaults,
//           the engine
//   scaled  the same image, its text brought into the engine's best line height first, as the job
//           does; declared at the rendered 300 DPI, as the job's engine, started before the page is
//           drawn, has it
//   bare    pdftoppm -r 300, then tesseract on that file
// All three run "-l fas+eng" with the job's engine options for the form's defaults.
// Prints the character and word error by type size and noise, their means, and the engine's time per
// page (hand-over to end) for today's and the scaled image; with the time it takes to measure and
// scale a page. Last, the scaled image once more with its resolution scaled along (--dpi 300 x scale),
// to show whether the declared resolution matters. "ungated" is the step as it was before it held back
// the shrinking of pages whose measure is unsure and shrank no page less than its band asked
// (engine_text_scale without the spread and the letters' body): the pages whose scale differs are
// read once more, and no type size may read worse than it did then.
//   build/bench/bench_text_size [pages of each kind, default 1] [--pages-only]
// With TORANIK_BENCH_PAGES=FOLDER the pages are saved there at 150 DPI as PNG files to look at
// (--pages-only: and nothing else); with TORANIK_BENCH_VERBOSE=1 each page's figures are printed.
// At most 4 engines run at once, each with OMP_THREAD_LIMIT=1.
#include "job/form_defaults.h"
#include "page/text_size.h"

#include "bench/measure.h"
#include "bench/text_pages.h"
#include "engine/engine_setup.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using namespace textpages;

const QString kLanguage = QStringLiteral("fas+eng");

enum Path { kToday, kScaled, kBare, kUngated, kScaledDpi, kPaths };

struct Outcome {
  Errors err;
  double seconds = 0;
};

QString bare_tesseract(const QString& pdf, const QString& stem, const QString& options, double* seconds) {
  QProcess render;
  render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-singlefile"), pdf, stem});
  render.waitForFinished(-1);
  QElapsedTimer clock;
  clock.start();
  QProcess engine;
  engine.start(QStringLiteral("tesseract"), QStringList{stem + QStringLiteral(".ppm"), QStringLiteral("stdout"),
                                                        QStringLiteral("-l"), kLanguage} +
                                                options.split(QLatin1Char(' ')));
  engine.waitForFinished(-1);
  *seconds = double(clock.nsecsElapsed()) / 1e9;
  return QString::fromUtf8(engine.readAllStandardOutput());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("OMP_THREAD_LIMIT", "1");
  QGuiApplication app(argc, argv);
  const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const QString options = option_string(form_default_settings());

  const QStringList fonts = {QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Nazli"), QStringLiteral("DejaVu Sans")};
  const std::vector<int> sizes = {8, 10, 12, 14, 18, 24};
  QTemporaryDir dir;
  std::vector<GeneratedPage> pages;
  std::vector<QString> pdfs, truths;
  // Seeds far from the study's, so these pages hold other sentence orders and other noise.
  int seed = 1000;
  for (const QString& font : fonts)
    for (int points : sizes)
      for (int copy = 0; copy < copies; ++copy)
        for (bool noisy : {false, true})
          for (bool mixed : {false, true}) {
            // Body sizes only for the pages with a heading, columns and a picture.
            if (mixed && (points < 10 || points > 14)) continue;
            pages.push_back(GeneratedPage{font, points, noisy, seed++, mixed});
            pdfs.push_back(dir.filePath(QStringLiteral("p%1.pdf").arg(pages.size())));
            truths.push_back(write_page_pdf(pages.back(), pdfs.back()));
            // To look at the pages: TORANIK_BENCH_PAGES=folder.
            if (const QByteArray out = qgetenv("TORANIK_BENCH_PAGES"); !out.isEmpty())
              prepared_page(pdfs.back(), 150).save(QString::fromLocal8Bit(out) + QStringLiteral("/page%1.png").arg(pages.size()));
          }
  if (argc > 2) return 0;

  std::vector<std::array<Outcome, kPaths>> outcomes(pages.size());
  std::vector<double> measure_seconds(pages.size()), scales(pages.size()), ungated_scales(pages.size());
  std::vector<TextLineHeight> measured(pages.size());
  std::vector<QImage> prepared(pages.size()), fitted(pages.size()), ungated(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    prepared[p] = prepared_page(pdfs[p], 300);
    QElapsedTimer clock;
    clock.start();
    const EngineImage fit = fit_text_for_engine(prepared[p]);
    measure_seconds[p] = double(clock.nsecsElapsed()) / 1e9;
    scales[p] = fit.scale;
    fitted[p] = fit.image;
    measured[p] = fit.measured;
    TextLineHeight sure = fit.measured;
    sure.spread = 0;
    sure.body = 0;
    const double shrink = engine_text_scale(sure);
    ungated_scales[p] = shrink < 1.0 ? shrink : fit.scale;
    ungated[p] = ungated_scales[p] == fit.scale ? fit.image : scale_page_image(prepared[p], ungated_scales[p], fit.measured.two_level);
  }
  std::printf("%zu pages, %zu engine runs, 4 at a time ...\n", pages.size(), pages.size() * kPaths);
  std::fflush(stdout);
  run_parallel(pages.size() * kPaths, 4, [&](std::size_t k) {
    const std::size_t p = k / kPaths;
    const Path path = Path(k % kPaths);
    Outcome& out = outcomes[p][path];
    QString text;
    if (path == kUngated && ungated_scales[p] == scales[p]) return;  // copied from the scaled image below
    if (path == kBare) {
      text = bare_tesseract(pdfs[p], dir.filePath(QStringLiteral("bare%1").arg(p)), options, &out.seconds);
    } else {
      const QImage image = path == kToday     ? prepared[p]
                           : path == kScaled  ? declared_as(fitted[p], 300)
                           : path == kUngated ? declared_as(ungated[p], 300)
                                              : fitted[p];
      text = recognise(image, kLanguage, options, &out.seconds);
    }
    out.err = errors(truths[p], text);
  });
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (ungated_scales[p] == scales[p]) outcomes[p][kUngated] = outcomes[p][kScaled];
  if (!qEnvironmentVariableIsEmpty("TORANIK_BENCH_VERBOSE"))
    for (std::size_t p = 0; p < pages.size(); ++p)
      std::printf("  %-32s %-6s seed %d line %3d px spread %.3f scale %.2f (ungated %.2f) CER today %5.1f scaled %5.1f "
                  "ungated %5.1f bare %5.1f\n",
                  qPrintable(describe(pages[p])), pages[p].mixed ? "cols" : "", pages[p].seed, measured[p].pixels,
                  measured[p].spread, scales[p], ungated_scales[p], 100 * outcomes[p][kToday].err.cer,
                  100 * outcomes[p][kScaled].err.cer, 100 * outcomes[p][kUngated].err.cer, 100 * outcomes[p][kBare].err.cer);

  std::printf("\nCER / WER in %%, %s %s; mean over %d font(s) x %d page(s)\n", qPrintable(kLanguage),
              qPrintable(options), int(fonts.size()), copies);
  std::printf("  %-5s %-6s %6s | %13s %13s %13s %13s\n", "size", "noise", "scale", "today", "scaled", "bare", "ungated");
  constexpr int kShown = kUngated + 1;
  bool no_size_worse = true, no_size_worse_than_ungated = true;
  for (bool mixed : {false, true}) {
    if (mixed) std::printf("  heading at twice the size, two columns, a picture:\n");
    for (int points : sizes)
      for (bool noisy : {false, true}) {
        std::array<std::vector<double>, kPaths> cer, wer;
        std::vector<double> scale;
        for (std::size_t p = 0; p < pages.size(); ++p)
          if (pages[p].points == points && pages[p].noisy == noisy && pages[p].mixed == mixed) {
            for (int i = 0; i < kPaths; ++i) {
              cer[i].push_back(outcomes[p][i].err.cer);
              wer[i].push_back(outcomes[p][i].err.wer);
            }
            scale.push_back(scales[p]);
          }
        if (scale.empty()) continue;
        std::printf("  %3dpt %-6s %6.2f |", points, noisy ? "noisy" : "clean", mean(scale));
        for (int i = 0; i < kShown; ++i) std::printf("   %5.1f %5.1f", 100 * mean(cer[i]), 100 * mean(wer[i]));
        std::printf("\n");
      }
  }
  std::printf("  by type size (all pages of the size together), CER:\n");
  for (int points : sizes) {
    std::array<std::vector<double>, kPaths> cer;
    for (std::size_t p = 0; p < pages.size(); ++p)
      if (pages[p].points == points)
        for (int i = 0; i < kPaths; ++i) cer[i].push_back(outcomes[p][i].err.cer);
    const bool worse = mean(cer[kScaled]) > mean(cer[kToday]);
    const bool worse_than_ungated = mean(cer[kScaled]) > mean(cer[kUngated]) + 1e-9;
    no_size_worse = no_size_worse && !worse;
    no_size_worse_than_ungated = no_size_worse_than_ungated && !worse_than_ungated;
    std::printf("  %3dpt              |   %5.1f       %5.1f       %5.1f       %5.1f     %s%s\n", points, 100 * mean(cer[kToday]),
                100 * mean(cer[kScaled]), 100 * mean(cer[kBare]), 100 * mean(cer[kUngated]),
                worse ? "scaled worse than today " : "", worse_than_ungated ? "scaled worse than ungated" : "");
  }
  std::array<std::vector<double>, kPaths> cer, wer, secs;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (int i = 0; i < kPaths; ++i) {
      cer[i].push_back(outcomes[p][i].err.cer);
      wer[i].push_back(outcomes[p][i].err.wer);
      secs[i].push_back(outcomes[p][i].seconds);
    }
  std::printf("  %-19s|", "mean");
  for (int i = 0; i < kShown; ++i) std::printf("   %5.1f %5.1f", 100 * mean(cer[i]), 100 * mean(wer[i]));
  std::printf("\n  %-19s|", "CER spread q25-q75");
  for (int i = 0; i < kShown; ++i) std::printf("   %5.1f-%-5.1f", 100 * quantile(cer[i], 0.25), 100 * quantile(cer[i], 0.75));
  std::printf("\n  %-19s|", "worst page CER");
  for (int i = 0; i < kShown; ++i) std::printf("   %11.1f", 100 * quantile(cer[i], 1.0));
  for (bool mixed_only : {false, true}) {
    std::array<std::vector<double>, kPaths> missed;
    for (std::size_t p = 0; p < pages.size(); ++p)
      if (!mixed_only || pages[p].mixed)
        for (int i = 0; i < kPaths; ++i) missed[i].push_back(outcomes[p][i].err.missed);
    std::printf("\n  %-19s|   %11.1f   %11.1f   %11.1f   %11.1f", mixed_only ? "words missed, cols" : "words missed",
                100 * mean(missed[kToday]), 100 * mean(missed[kScaled]), 100 * mean(missed[kBare]), 100 * mean(missed[kUngated]));
  }
  std::printf("\n  (words missed: true words found nowhere in the text, in any order; \"cols\": the pages with columns)");
  std::printf("\n\nAgainst bare tesseract: scaled CER %+.0f %%, WER %+.0f %%; today CER %+.0f %%, WER %+.0f %%\n",
              100 * (mean(cer[kScaled]) / mean(cer[kBare]) - 1), 100 * (mean(wer[kScaled]) / mean(wer[kBare]) - 1),
              100 * (mean(cer[kToday]) / mean(cer[kBare]) - 1), 100 * (mean(wer[kToday]) / mean(wer[kBare]) - 1));
  std::printf("No type size worse than today: %s; none worse than ungated: %s\n", no_size_worse ? "yes" : "no",
              no_size_worse_than_ungated ? "yes" : "no");
  std::printf("Engine time per page, hand-over to end (s): today %.2f, scaled %.2f (median %.2f / %.2f); bare "
              "tesseract's whole run %.2f\n",
              mean(secs[kToday]), mean(secs[kScaled]), measure::median(secs[kToday]), measure::median(secs[kScaled]),
              mean(secs[kBare]));
  std::printf("Measuring and scaling a page: mean %.1f ms, max %.1f ms\n", 1000 * mean(measure_seconds),
              1000 * quantile(measure_seconds, 1.0));
  std::vector<double> dpi_diff;
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (scales[p] != 1.0) dpi_diff.push_back(outcomes[p][kScaled].err.cer - outcomes[p][kScaledDpi].err.cer);
  std::printf("Scaled pages declared at 300 against 300 x scale DPI: mean CER %.2f %% against %.2f %%; per page "
              "(300 - scaled) mean %+.2f, min %+.2f, max %+.2f points over %zu scaled pages\n",
              100 * mean(cer[kScaled]), 100 * mean(cer[kScaledDpi]), 100 * mean(dpi_diff), 100 * quantile(dpi_diff, 0),
              100 * quantile(dpi_diff, 1), dpi_diff.size());
  return 0;
}
