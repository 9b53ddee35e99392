// How the page's orientation is found, and what it costs, on every page the other benchmarks read
// and on exact quarter, half and three-quarter turns of each (the prepared image's pixels moved, so
// that nothing but the turn differs from the upright page).
//   build/bench/bench_orientation [DATA_DIR] [--sides 1700,1200,900,640] [--pages]
// Pages: the real book pages of scripts/real_scans.sh (DATA_DIR, default /work/data/real_scans), the
// generated Persian pages of bench_real_scans' synthetic set, and every page of the test fixtures
// that the orientation test keeps upright. For each page and turn:
//   profile   what the projection profiles say (on its side, letters hanging from their lines)
//   own side  for a page on its side, which side the profiles alone choose (the turned copy whose
//             lines stand on their baselines), and whether they are sure of it
//   engine    Tesseract's orientation detection ("-l osd --psm 0") on a copy whose long side is each
//             of --sides pixels: right or wrong, and its processor seconds, one engine at a time
//   chosen    choose_page_turn, as the job calls it, and its processor seconds (ours and the engine's)
// Upright pages must never be turned; a turned page must come back by the inverse turn.
#include "job/form_defaults.h"
#include "page/page_geometry.h"
#include "page/page_work.h"
#include "page/render.h"
#include "pdf/pdf_document.h"

#include "bench/text_pages.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace {

using namespace textpages;

double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Page {
  QString name;
  QImage prepared;
};

std::vector<Page> pdf_pages(const QString& pdf, const QString& name) {
  std::vector<Page> pages;
  const auto doc = PdfDocument::open(pdf);
  const OcrSettings s = form_default_settings();
  for (int i = 0; i < doc->page_count(); ++i)
    pages.push_back({QStringLiteral("%1 %2").arg(name).arg(i + 1),
                     prepare_page_image(render_page_to_image(*doc->load_page(i), 300), s)});
  return pages;
}

QImage quarter_turned(const QImage& image, int degrees) {
  if (degrees == 0) return image;
  PageTurn t;
  t.quarter_turn = degrees;
  return turn_page_image(image, t);
}

struct Tally {
  int right = 0, wrong = 0, none = 0;
  std::vector<double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("OMP_THREAD_LIMIT", "1");
  QGuiApplication app(argc, argv);
  QString data = QStringLiteral("/work/data/real_scans");
  std::vector<int> sides = {1700, 1200, 900, 640};
  bool per_page = false;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QStringLiteral("--pages")) {
      per_page = true;
    } else if (a == QStringLiteral("--sides") && i + 1 < argc) {
      sides.clear();
      for (const QString& s : QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','))) sides.push_back(s.toInt());
    } else {
      data = a;
    }
  }
  QTemporaryDir scratch;
  std::vector<Page> pages = pdf_pages(QDir(data).filePath(QStringLiteral("real.pdf")), QStringLiteral("real"));
  {
    int seed = 5000;
    for (const QString& font : {QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Nazli"), QStringLiteral("DejaVu Sans")})
      for (int points : {10, 14, 20})
        for (bool noisy : {false, true}) {
          const GeneratedPage g{font, points, noisy, seed++, false};
          const QString path = QDir(scratch.path()).filePath(QStringLiteral("g%1.pdf").arg(seed));
          write_page_pdf(g, path);
          for (Page& p : pdf_pages(path, describe(g))) pages.push_back(std::move(p));
        }
  }
  for (const char* f : {"image_only_fa.pdf", "mixed.pdf", "persian_text.pdf", "justified.pdf", "text20.pdf",
                        "poor_layer.pdf", "forms_layer.pdf"})
    for (Page& p : pdf_pages(QStringLiteral(TORANIK_SOURCE_DIR "/tests/fixtures/") + QString::fromLatin1(f), QString::fromLatin1(f)))
      pages.push_back(std::move(p));

  EngineRunControl control;
  control.single_threaded = true;
  std::map<int, Tally> engine_upright, engine_turned;  // by side
  Tally chosen_upright, chosen_turned;
  int flagged_upright = 0, flagged_turned = 0, own_sure = 0, own_wrong = 0, own_unsure = 0, sideways_seen = 0;
  std::vector<double> measure_seconds;
  for (const Page& page : pages) {
    for (int turn : {0, 90, 180, 270}) {
      const QImage image = quarter_turned(page.prepared, turn);
      const int back = (360 - turn) % 360;
      double t0 = thread_cpu_seconds();
      const TextLie lie = measure_text_lie(image);
      measure_seconds.push_back(thread_cpu_seconds() - t0);
      const bool doubt = orientation_in_doubt(lie);
      (turn == 0 ? flagged_upright : flagged_turned) += doubt ? 1 : 0;
      QString own = QStringLiteral("-");
      if (lie.sideways) {
        ++sideways_seen;
        const SideChoice side = choose_side(image);
        own = QStringLiteral("%1%2 (%3)")
                  .arg(side.quarter_turn)
                  .arg(side.sure ? QStringLiteral(" sure") : QStringLiteral(" unsure"))
                  .arg(side.ink_above_baseline, 0, 'f', 2);
        if (!side.sure) ++own_unsure;
        else if (side.quarter_turn == back) ++own_sure;
        else ++own_wrong;
      }
      QString engine_line;
      if (doubt) {
        for (int side : sides) {
          const QImage sample = orientation_sample(image, side);
          const double c0 = children_cpu_seconds();
          Tally& tally = (turn == 0 ? engine_upright : engine_turned)[side];
          try {
            const OrientationGuess g = detect_orientation(sample, control, 60);
            tally.seconds.push_back(children_cpu_seconds() - c0);
            (g.turn_degrees == back ? tally.right : tally.wrong) += 1;
            engine_line += QStringLiteral(" %1:%2/%3").arg(side).arg(g.turn_degrees).arg(g.confidence, 0, 'f', 1);
          } catch (const EngineError&) {
            tally.seconds.push_back(children_cpu_seconds() - c0);
            ++tally.none;
            engine_line += QStringLiteral(" %1:none").arg(side);
          }
        }
      }
      t0 = thread_cpu_seconds();
      const double c0 = children_cpu_seconds();
      const PageTurn chosen = choose_page_turn(image, control);
      const double cost = thread_cpu_seconds() - t0 + children_cpu_seconds() - c0;
      Tally& ct = turn == 0 ? chosen_upright : chosen_turned;
      ct.seconds.push_back(cost);
      (chosen.quarter_turn == back ? ct.right : ct.wrong) += 1;
      if (per_page || chosen.quarter_turn != back)
        std::printf("%-40s turn %3d: side %d hang %d above %.2f | own %-18s | engine%s | chosen %3d (%.2f s)%s\n",
                    qPrintable(page.name), turn, lie.sideways ? 1 : 0, lie.maybe_upside_down ? 1 : 0, lie.ink_above_baseline,
                    qPrintable(own), qPrintable(engine_line), chosen.quarter_turn, cost,
                    chosen.quarter_turn != back ? "  WRONG" : "");
      std::fflush(stdout);
    }
  }
  std::printf("\n%d pages x 4 turns; measure %.3f s a page (median, processor)\n", int(pages.size()), quantile(measure_seconds, 0.5));
  std::printf("flagged for the engine: %d of %d upright, %d of %d turned\n", flagged_upright, int(pages.size()),
              flagged_turned, 3 * int(pages.size()));
  std::printf("own side choice on %d sideways images: %d sure and right, %d sure and wrong, %d unsure\n", sideways_seen,
              own_sure, own_wrong, own_unsure);
  std::printf("%6s | %-28s | %-28s\n", "side", "engine on flagged upright", "engine on flagged turned");
  for (int side : sides) {
    const Tally& u = engine_upright[side];
    const Tally& t = engine_turned[side];
    std::printf("%6d | right %3d wrong %3d none %3d %4.2f s | right %3d wrong %3d none %3d %4.2f s\n", side, u.right, u.wrong,
                u.none, u.seconds.empty() ? 0.0 : mean(u.seconds), t.right, t.wrong, t.none,
                t.seconds.empty() ? 0.0 : mean(t.seconds));
  }
  std::printf("chosen: upright %d right %d wrong (%.3f s mean, %.3f max); turned %d right %d wrong (%.3f s mean, %.3f max)\n",
              chosen_upright.right, chosen_upright.wrong, mean(chosen_upright.seconds), quantile(chosen_upright.seconds, 1),
              chosen_turned.right, chosen_turned.wrong, mean(chosen_turned.seconds), quantile(chosen_turned.seconds, 1));
  std::printf("(processor seconds; machine shared with other work)\n");
  return 0;
}
