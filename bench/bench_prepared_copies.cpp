// The engine's image of every real page and of its turned and tilted copies, side by side: what the
// page work decided for each copy (turn, tilt, text-size scale, the line height and spread it
// measured), the tilt left in the engine's image, and the engine's reading of that image with the
// Arabic-script language alone (one reading a page; the job's stray-Latin step left out), against the
// upright page's.
//   build/bench/bench_prepared_copies [DATA_DIR] [--save DIR] [--workers N]
// DATA_DIR as for bench_real_scans (scripts/real_scans.sh). With --save, each engine image is written
// as DIR/SET.N.png.
#include "job/form_defaults.h"
#include "page/page_geometry.h"
#include "page/page_work.h"
#include "page/render.h"
#include "page/text_size.h"
#include "pdf/pdf_document.h"

#include "bench/real_scan_data.h"
#include "bench/text_pages.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

using real_scans::read_text;
using real_scans::without_marks;

namespace {

using namespace textpages;

struct Copy {
  QString set;
  int number = 0;   // 1-based in its set
  int upright = 0;  // the real page it is a copy of
  QString truth;
  EnginePage fitted;
  TextLie left;     // the lie of the engine's image
  double cer = 0;
  QImage unscaled;  // the turned image before the text-size step, when that scaled it
  double unscaled_cer = -1;
  double prepare_ms = 0;  // turning, straightening and fitting (with the orientation's measure)
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("OMP_THREAD_LIMIT", "1");
  QGuiApplication app(argc, argv);
  QString data = QStringLiteral("/work/data/real_scans"), save;
  int workers = 4;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QStringLiteral("--save") && i + 1 < argc) save = QString::fromLocal8Bit(argv[++i]);
    else if (a == QStringLiteral("--workers") && i + 1 < argc) workers = QString::fromLocal8Bit(argv[++i]).toInt();
    else data = a;
  }
  if (!save.isEmpty()) QDir().mkpath(save);
  const OcrSettings s = form_default_settings();
  EngineRunControl control;
  control.single_threaded = true;
  std::vector<Copy> copies;
  static const QRegularExpression real_page(QStringLiteral("^real page (\\d+) "));
  for (const QString& set : {QStringLiteral("real"), QStringLiteral("turned"), QStringLiteral("tilted"), QStringLiteral("lit")}) {
    const QStringList rows =
        read_text(QDir(data).filePath(set + QStringLiteral(".tsv"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto doc = PdfDocument::open(QDir(data).filePath(set + QStringLiteral(".pdf")));
    for (int r = 1; r < rows.size(); ++r) {
      Copy c;
      c.set = set;
      c.number = r;
      const auto m = real_page.match(rows[r].section(QLatin1Char('\t'), 1));
      c.upright = m.hasMatch() ? m.captured(1).toInt() : r;
      c.truth = without_marks(read_text(QDir(data).filePath(QStringLiteral("%1.page%2.txt").arg(set).arg(r))));
      const QImage prepared = prepare_page_image(render_page_to_image(*doc->load_page(r - 1), 300), s);
      QElapsedTimer clock;
      clock.start();
      c.fitted = prepare_for_engine(prepared, control);
      c.prepare_ms = double(clock.nsecsElapsed()) / 1e6;
      c.left = measure_text_lie(c.fitted.image);
      if (c.fitted.scale != 1.0) c.unscaled = turn_page_image(prepared, c.fitted.turn);
      if (!save.isEmpty()) c.fitted.image.save(QDir(save).filePath(QStringLiteral("%1.%2.png").arg(set).arg(r)));
      copies.push_back(std::move(c));
    }
  }
  const QString options = QStringLiteral("--oem 1 --psm 3");
  run_parallel(copies.size(), workers, [&](std::size_t i) {
    copies[i].cer = errors(copies[i].truth, without_marks(recognise(copies[i].fitted.image, QStringLiteral("fas"), options, nullptr))).cer;
    if (!copies[i].unscaled.isNull())
      copies[i].unscaled_cer =
          errors(copies[i].truth, without_marks(recognise(copies[i].unscaled, QStringLiteral("fas"), options, nullptr))).cer;
  });
  std::map<int, double> upright;
  for (const Copy& c : copies)
    if (c.set == QStringLiteral("real")) upright[c.upright] = c.cer;
  std::map<QString, std::vector<double>> vs;
  std::printf("%-7s %3s %3s | %5s %6s | %4s %5s %4s %5s | %6s %5s | %6s\n", "set", "pg", "of", "turn", "skew", "px", "spread",
              "bands", "scale", "left", "size", "CER");
  for (const Copy& c : copies) {
    const double d = 100 * (c.cer - upright[c.upright]);
    if (c.set != QStringLiteral("real")) vs[c.set].push_back(d);
    std::printf("%-7s %3d %3d | %5d %6.2f | %4d %5.3f %4d %5.2f | %6.2f %5dx%-5d | %5.1f", qPrintable(c.set), c.number, c.upright,
                c.fitted.turn.quarter_turn, c.fitted.turn.skew_degrees, c.fitted.measured.pixels, c.fitted.measured.spread,
                c.fitted.measured.bands, c.fitted.scale, c.left.skew_degrees, c.fitted.image.width(), c.fitted.image.height(),
                100 * c.cer);
    if (c.set != QStringLiteral("real")) std::printf("  vs upright %+5.1f", d);
    if (c.unscaled_cer >= 0) std::printf("  unscaled %5.1f", 100 * c.unscaled_cer);
    std::printf("  %4.0f ms", c.prepare_ms);
    std::printf("\n");
  }
  for (const auto& [set, d] : vs)
    std::printf("%s vs upright: mean %+.2f, max %+.2f\n", qPrintable(set), mean(d), quantile(d, 1.0));
  std::printf("(CER: tesseract -l fas %s on the engine's image, marks left out; left: the tilt the profiles still find in it)\n",
              qPrintable(options));
  return 0;
}
