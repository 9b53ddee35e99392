// Real printed pages, and turned and tilted copies of them, next to the generated pages of the other
// benchmarks: our job with the form's defaults against bare Tesseract on the same PDFs, in one run.
//   bash scripts/real_scans.sh            # once: rebuilds the real pages from their public source
//   build/bench/bench_real_scans [DATA_DIR] [--pages]
// DATA_DIR (default /work/data/real_scans) holds what scripts/real_scans.sh writes: real.pdf (line
// images of three printed Arabic-script books stacked into pages at their own pixels), turned.pdf
// (real pages turned by 90, 180, 270 degrees), tilted.pdf (tilted by 1 to 5 degrees), lit.pdf (as a
// phone photo under uneven light shows them), their true
// texts SET.pageN.txt and SET.tsv (which real page each copy came from). The synthetic set is made
// here: the text-size benchmark's generated Persian pages (three fonts, 10 to 20 pt, clean and noisy).
// Per set:
//   CER, WER   mean and median over the pages of the edit distance over code points (over words)
//              divided by the true text's length; vowel signs and the tatweel are left out on both
//              sides (the transcriptions carry none), letter forms and digits folded as a reader
//              would not notice
//   worst      the largest (ours - bare) CER of one page, in points
//   vs upright for turned and tilted copies: the mean and the largest (copy - its upright page) CER
//              of our job, in points
//   scale      the text-size step's scale for the page (min / median / max)
//   turned, skew  pages the job turned, and the mean absolute skew it straightened
//   stray Latin  Latin words in the text that the true text does not hold (as many times)
//   lost Latin   Latin words of the true text that the text does not hold (as many times)
//   engine s   processor seconds of the engines per page (ours: the job's engines; bare: tesseract)
//   orient     what finding the page's orientation costs (the profiles' measure and, where they are
//              not sure, the engine's orientation detection; processor seconds, ours and the engine's)
//              as a share of the page's engine time: mean / max over the set's pages. The page's
//              engine time is the set's mean, except for the turned copies, whose pages are worked
//              on once more one at a time (work_on_page, as the job does) to take each one's own;
//              with --pages those copies also show whether the engine's reading of the turned page
//              had to be checked against a reading turned the other way ("checked"), which the
//              share then includes.
// Ours: run_ocr_job with the form's defaults (fas+eng, 300 DPI, --oem 1 --psm 3), 4 pages in flight.
// Bare: pdftoppm -r 300 to PNG, then `tesseract PNG stdout -l fas+eng`, 4 at once. Every engine runs
// on one thread (OMP_THREAD_LIMIT=1). With --pages, each page's figures as well.
// Then, when `ocrmypdf` is installed (scripts/bench.sh installs it), OCRmyPDF on the same PDFs as a
// user who wants turned and tilted pages mended would run it: `ocrmypdf --force-ocr -l fas+eng
// --rotate-pages --deskew --jobs 4 --sidecar TXT` (--force-ocr for the synthetic set's clean pages,
// which hold vector text; OCRmyPDF reads a rendering of every page either way), its sidecar text (a
// form feed between pages) against the true texts, with the largest (ours - OCRmyPDF) CER of one
// page and the copies against their upright page.
#include "job/form_defaults.h"
#include "job/ocr_job.h"
#include "engine/engine_setup.h"
#include "page/page_geometry.h"
#include "page/page_work.h"
#include "pdf/pdf_document.h"
#include "page/render.h"
#include "page/text_size.h"

#include "bench/measure.h"
#include "bench/real_scan_data.h"
#include "bench/text_pages.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <ctime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using real_scans::read_text;
using real_scans::without_marks;

namespace {

using namespace textpages;

constexpr int kEngines = 4;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool has_latin_letter(const QString& word) {
  for (QChar c : word)
    if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))) return true;
  return false;
}

QStringList latin_words(const QString& text) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  QStringList out;
  for (QString w : text.split(space, Qt::SkipEmptyParts)) {
    w.remove(QChar(0x200E));
    w.remove(QChar(0x200F));
    if (has_latin_letter(w)) out << w;
  }
  return out;
}

// Latin words of `got` beyond those of `truth` (a word counted as often as the truth holds it).
int stray_latin(const QString& truth, const QString& got) {
  std::map<QString, int> typed;
  for (const QString& w : latin_words(truth)) ++typed[w];
  int stray = 0;
  for (const QString& w : latin_words(got))
    if (typed[w]-- <= 0) ++stray;
  return stray;
}

// Latin words of `truth` that `got` does not hold (as many times).
int lost_latin(const QString& truth, const QString& got) { return stray_latin(got, truth); }

struct PageFigures {
  Errors ours, bare, peer;  // peer: OCRmyPDF, when it ran
  int stray_ours = 0, stray_bare = 0, lost_ours = 0, lost_bare = 0, stray_peer = 0;
  double scale = 1.0;
  int turned = 0;
  double skew = 0;
  int upright = 0;  // the real page this one is a copy of (1-based), 0 when none
  double orientation_seconds = 0;  // choose_page_turn, ours and the engine's
  double page_engine_seconds = 0;  // the page worked on alone (turned copies only), else 0
  bool checked = false;            // the job turned the page otherwise than the profiles chose
};

struct SetRun {
  QString name;
  QString pdf;
  std::vector<QString> truths;
  std::vector<int> upright;
  std::vector<PageFigures> pages;
  double ours_cpu = 0, bare_cpu = 0, ours_wall = 0, peer_cpu = 0;
  bool peer = false;  // OCRmyPDF ran on the set
};

std::vector<QString> job_texts(const QString& pdf, double* cpu, double* wall) {
  QTemporaryDir out;
  OcrSettings s = measure::bench_settings(pdf, out.path());
  s.output_format = QStringLiteral("json");
  s.save_page_texts = false;
  JobOptions options;
  options.pages_in_flight = kEngines;
  CancelEvent cancel;
  const double before = children_cpu_seconds();
  QElapsedTimer clock;
  clock.start();
  const OcrResult r = run_ocr_job(s, [](const QString&) {}, [](int, const QString&) {}, cancel, options);
  *wall = double(clock.nsecsElapsed()) / 1e9;
  *cpu = children_cpu_seconds() - before;
  if (!r.combined_file) {
    std::fprintf(stderr, "the job on %s wrote no combined file\n", qPrintable(pdf));
    std::exit(1);
  }
  QFile f(*r.combined_file);
  if (!f.open(QIODevice::ReadOnly)) std::exit(1);
  std::vector<QString> texts;
  for (const auto& page : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pages")).toArray())
    texts.push_back(page.toObject().value(QStringLiteral("text")).toString());
  return texts;
}

std::vector<QString> bare_texts(const QString& pdf, int pages, double* cpu) {
  QTemporaryDir dir;
  const QString stem = QDir(dir.path()).filePath(QStringLiteral("p"));
  QProcess render;
  render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf, stem});
  render.waitForFinished(-1);
  QStringList pngs = QDir(dir.path()).entryList({QStringLiteral("p-*.png")}, QDir::Files, QDir::Name);
  if (pngs.size() != pages) {
    std::fprintf(stderr, "pdftoppm gave %d pages of %s, not %d\n", int(pngs.size()), qPrintable(pdf), pages);
    std::exit(1);
  }
  std::vector<QString> texts(static_cast<std::size_t>(pages));
  const double before = children_cpu_seconds();
  run_parallel(std::size_t(pages), kEngines, [&](std::size_t i) {
    QProcess p;
    p.start(QStringLiteral("tesseract"), {QDir(dir.path()).filePath(pngs[int(i)]), QStringLiteral("stdout"),
                                          QStringLiteral("-l"), QStringLiteral("fas+eng")});
    p.waitForFinished(-1);
    texts[i] = QString::fromUtf8(p.readAllStandardOutput());
  });
  *cpu = children_cpu_seconds() - before;
  return texts;
}

// OCRmyPDF's text of each page, or nothing when it is not installed or failed (said on stderr).
std::vector<QString> peer_texts(const QString& pdf, int pages, double* cpu) {
  if (QStandardPaths::findExecutable(QStringLiteral("ocrmypdf")).isEmpty()) return {};
  QTemporaryDir dir;
  const QString sidecar = QDir(dir.path()).filePath(QStringLiteral("side.txt"));
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const double before = children_cpu_seconds();
  p.start(QStringLiteral("ocrmypdf"),
          {QStringLiteral("-q"), QStringLiteral("--force-ocr"), QStringLiteral("-l"), QStringLiteral("fas+eng"), QStringLiteral("--rotate-pages"),
           QStringLiteral("--deskew"), QStringLiteral("--jobs"), QString::number(kEngines), QStringLiteral("--sidecar"), sidecar, pdf,
           QDir(dir.path()).filePath(QStringLiteral("out.pdf"))});
  p.waitForFinished(-1);
  *cpu = children_cpu_seconds() - before;
  QFile f(sidecar);
  if (p.exitCode() != 0 || !f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "ocrmypdf failed on %s (exit %d)\n", qPrintable(pdf), p.exitCode());
    return {};
  }
  const QStringList parts = QString::fromUtf8(f.readAll()).split(QLatin1Char('\f'));
  if (parts.size() < pages) {
    std::fprintf(stderr, "ocrmypdf gave %d pages of %s, not %d\n", int(parts.size()), qPrintable(pdf), pages);
    return {};
  }
  return std::vector<QString>(parts.begin(), parts.begin() + pages);
}

// What the job's preparation decides for each page, as the job's own code decides it, and what
// finding the orientation costs; the turned copies are worked on once more, one at a time.
void preparation_figures(SetRun& set, bool each_page_alone) {
  const auto doc = PdfDocument::open(set.pdf);
  const OcrSettings s = form_default_settings();
  EngineRunControl control;
  control.single_threaded = true;
  for (std::size_t i = 0; i < set.pages.size(); ++i) {
    const QImage prepared = prepare_page_image(render_page_to_image(*doc->load_page(int(i)), 300), s);
    const double t0 = thread_cpu_seconds(), c0 = children_cpu_seconds();
    const PageTurn turn = choose_page_turn(prepared, control);
    set.pages[i].orientation_seconds = thread_cpu_seconds() - t0 + children_cpu_seconds() - c0;
    const EnginePage fitted = prepare_for_engine(prepared, turn);
    set.pages[i].scale = fitted.scale;
    set.pages[i].turned = fitted.turn.quarter_turn;
    set.pages[i].skew = fitted.turn.skew_degrees;
  }
  if (!each_page_alone) return;
  OcrSettings job_settings = measure::bench_settings(set.pdf, QString());
  PageJob job;
  job.settings = &job_settings;
  job.engine_options = option_string(job_settings);
  job.engine.single_threaded = true;
  static const QRegularExpression turned_line(QStringLiteral("صفحه (\\d+) درجه چرخانده شد"));
  for (std::size_t i = 0; i < set.pages.size(); ++i) {
    const double c0 = children_cpu_seconds();
    const PageOutcome outcome = work_on_page(job, *doc, int(i));
    set.pages[i].page_engine_seconds = children_cpu_seconds() - c0;
    int logged = 0;
    for (const QString& line : outcome.log_lines)
      if (const auto m = turned_line.match(line); m.hasMatch()) logged = m.captured(1).toInt();
    set.pages[i].checked = logged != set.pages[i].turned;
  }
}

void run_set(SetRun& set) {
  const std::vector<QString> ours = job_texts(set.pdf, &set.ours_cpu, &set.ours_wall);
  const std::vector<QString> bare = bare_texts(set.pdf, int(set.truths.size()), &set.bare_cpu);
  if (ours.size() != set.truths.size()) {
    std::fprintf(stderr, "the job gave %d pages of %s, not %d\n", int(ours.size()), qPrintable(set.pdf),
                 int(set.truths.size()));
    std::exit(1);
  }
  const std::vector<QString> peer = peer_texts(set.pdf, int(set.truths.size()), &set.peer_cpu);
  set.peer = !peer.empty();
  set.pages.resize(set.truths.size());
  for (std::size_t i = 0; i < set.truths.size(); ++i) {
    PageFigures& p = set.pages[i];
    const QString truth = without_marks(set.truths[i]);
    p.ours = errors(truth, without_marks(ours[i]));
    p.bare = errors(truth, without_marks(bare[i]));
    p.stray_ours = stray_latin(truth, ours[i]);
    p.stray_bare = stray_latin(truth, bare[i]);
    p.lost_ours = lost_latin(truth, ours[i]);
    p.lost_bare = lost_latin(truth, bare[i]);
    p.upright = set.upright.empty() ? 0 : set.upright[i];
    if (set.peer) {
      p.peer = errors(truth, without_marks(peer[i]));
      p.stray_peer = stray_latin(truth, peer[i]);
    }
  }
  preparation_figures(set, set.name == QStringLiteral("turned"));
}

SetRun load_set(const QString& dir, const QString& name) {
  SetRun set;
  set.name = name;
  set.pdf = QDir(dir).filePath(name + QStringLiteral(".pdf"));
  const QStringList rows = read_text(QDir(dir).filePath(name + QStringLiteral(".tsv"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  static const QRegularExpression real_page(QStringLiteral("^real page (\\d+) "));
  for (int r = 1; r < rows.size(); ++r) {
    set.truths.push_back(read_text(QDir(dir).filePath(QStringLiteral("%1.page%2.txt").arg(name).arg(r))));
    const auto m = real_page.match(rows[r].section(QLatin1Char('\t'), 1));
    set.upright.push_back(m.hasMatch() ? m.captured(1).toInt() : 0);
  }
  if (name == QStringLiteral("real")) set.upright.clear();
  return set;
}

// The text-size benchmark's kind of page: three fonts, body and large sizes, clean and noisy.
SetRun synthetic_set(const QString& dir) {
  SetRun set;
  set.name = QStringLiteral("synthetic");
  set.pdf = QDir(dir).filePath(QStringLiteral("synthetic.pdf"));
  const QStringList fonts = {QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Nazli"), QStringLiteral("DejaVu Sans")};
  QStringList parts;
  int seed = 5000;
  for (const QString& font : fonts)
    for (int points : {10, 14, 20})
      for (bool noisy : {false, true}) {
        GeneratedPage page{font, points, noisy, seed++, false};
        const QString path = QDir(dir).filePath(QStringLiteral("g%1.pdf").arg(seed));
        set.truths.push_back(write_page_pdf(page, path));
        parts << path;
      }
  if (QProcess::execute(QStringLiteral("pdfunite"), parts << set.pdf) != 0) {
    std::fprintf(stderr, "pdfunite failed\n");
    std::exit(1);
  }
  return set;
}

QString pct(double v) { return QString::number(100.0 * v, 'f', 1); }

void print_set(const SetRun& set, const std::map<int, double>& upright_cer, bool per_page) {
  std::vector<double> oc, ow, bc, bw, scales, worse, vs, orient;
  const double set_engine = set.ours_cpu / double(std::max<std::size_t>(1, set.pages.size()));
  int stray_o = 0, stray_b = 0, lost_o = 0, lost_b = 0, turned = 0;
  double skew = 0;
  for (const PageFigures& p : set.pages) {
    oc.push_back(p.ours.cer);
    ow.push_back(p.ours.wer);
    bc.push_back(p.bare.cer);
    bw.push_back(p.bare.wer);
    scales.push_back(p.scale);
    worse.push_back(p.ours.cer - p.bare.cer);
    stray_o += p.stray_ours;
    stray_b += p.stray_bare;
    lost_o += p.lost_ours;
    lost_b += p.lost_bare;
    turned += p.turned != 0 ? 1 : 0;
    skew += std::abs(p.skew);
    if (p.upright > 0 && upright_cer.count(p.upright)) vs.push_back(p.ours.cer - upright_cer.at(p.upright));
    orient.push_back(p.orientation_seconds / (p.page_engine_seconds > 0 ? p.page_engine_seconds : set_engine));
  }
  const double n = double(std::max<std::size_t>(1, set.pages.size()));
  std::printf("%-10s %3d | %5s %5s %5s %5s | %5s %5s %5s %5s | %6s | %11s | %4.2f %4.2f %4.2f | %2d %4.2f | %4d %4d | %3d %3d | %5.2f %5.2f | %4.1f %4.1f\n",
              qPrintable(set.name), int(set.pages.size()), qPrintable(pct(mean(oc))), qPrintable(pct(quantile(oc, 0.5))),
              qPrintable(pct(mean(ow))), qPrintable(pct(quantile(ow, 0.5))), qPrintable(pct(mean(bc))),
              qPrintable(pct(quantile(bc, 0.5))), qPrintable(pct(mean(bw))), qPrintable(pct(quantile(bw, 0.5))),
              qPrintable(pct(quantile(worse, 1.0))),
              vs.empty() ? "-" : qPrintable(QStringLiteral("%1 / %2").arg(pct(mean(vs)), pct(quantile(vs, 1.0)))),
              quantile(scales, 0), quantile(scales, 0.5), quantile(scales, 1.0), turned, skew / n, stray_o, stray_b, lost_o, lost_b,
              set.ours_cpu / n, set.bare_cpu / n, 100 * mean(orient), 100 * quantile(orient, 1.0));
  if (!per_page) return;
  for (std::size_t i = 0; i < set.pages.size(); ++i) {
    const PageFigures& p = set.pages[i];
    std::printf("    page %2d: CER %5s / %5s  WER %5s / %5s  scale %4.2f  turned %3d  skew %5.2f  stray %d / %d  lost %d / %d  "
                "orient %.3f s",
                int(i + 1), qPrintable(pct(p.ours.cer)), qPrintable(pct(p.bare.cer)), qPrintable(pct(p.ours.wer)),
                qPrintable(pct(p.bare.wer)), p.scale, p.turned, p.skew, p.stray_ours, p.stray_bare, p.lost_ours, p.lost_bare,
                p.orientation_seconds);
    if (p.page_engine_seconds > 0)
      std::printf(" of %.2f s engine (%.1f %%)%s", p.page_engine_seconds, 100 * p.orientation_seconds / p.page_engine_seconds,
                  p.checked ? ", checked" : "");
    if (p.upright > 0 && upright_cer.count(p.upright)) std::printf("  vs upright %+.1f", 100 * (p.ours.cer - upright_cer.at(p.upright)));
    std::printf("\n");
  }
}

// OCRmyPDF next to our job, per set.
void print_peer(const std::vector<SetRun>& sets) {
  if (std::none_of(sets.begin(), sets.end(), [](const SetRun& set) { return set.peer; })) {
    std::printf("\nOCRmyPDF: not run (not installed; scripts/bench.sh installs it)\n");
    return;
  }
  std::printf("\nOCRmyPDF (ocrmypdf --force-ocr -l fas+eng --rotate-pages --deskew --jobs %d --sidecar), the same PDFs:\n",
              kEngines);
  std::printf("%-10s %3s | %5s %5s %5s %5s | %-13s | %11s | %9s | %7s\n", "set", "pgs", "CER", "med", "WER", "med",
              "ours: CER med", "ours-peer", "stray Lat", "cpu s/pg");
  std::map<int, double> upright;
  for (const SetRun& set : sets) {
    if (!set.peer) continue;
    if (set.name == QStringLiteral("real"))
      for (std::size_t i = 0; i < set.pages.size(); ++i) upright[int(i + 1)] = set.pages[i].peer.cer;
    std::vector<double> c, w, oc, worse, vs;
    int stray = 0;
    for (const PageFigures& p : set.pages) {
      c.push_back(p.peer.cer);
      w.push_back(p.peer.wer);
      oc.push_back(p.ours.cer);
      worse.push_back(p.ours.cer - p.peer.cer);
      stray += p.stray_peer;
      if (p.upright > 0 && upright.count(p.upright)) vs.push_back(p.peer.cer - upright.at(p.upright));
    }
    const double n = double(std::max<std::size_t>(1, set.pages.size()));
    std::printf("%-10s %3d | %5s %5s %5s %5s | %5s %5s   | worst %+5.1f | %9d | %7.2f", qPrintable(set.name), int(set.pages.size()),
                qPrintable(pct(mean(c))), qPrintable(pct(quantile(c, 0.5))), qPrintable(pct(mean(w))),
                qPrintable(pct(quantile(w, 0.5))), qPrintable(pct(mean(oc))), qPrintable(pct(quantile(oc, 0.5))),
                100 * quantile(worse, 1.0), stray, set.peer_cpu / n);
    if (!vs.empty()) std::printf("  its copies vs upright %s / %s", qPrintable(pct(mean(vs))), qPrintable(pct(quantile(vs, 1.0))));
    std::printf("\n");
  }
  std::printf("(ours-peer worst: the largest (ours - OCRmyPDF) CER of one page, in points; cpu: OCRmyPDF and its engines)\n");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("OMP_THREAD_LIMIT", "1");
  QGuiApplication app(argc, argv);
  QString data = QStringLiteral("/work/data/real_scans");
  bool per_page = false;
  for (int i = 1; i < argc; ++i) {
    if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--pages")) per_page = true;
    else data = QString::fromLocal8Bit(argv[i]);
  }
  QTemporaryDir scratch;
  std::vector<SetRun> sets = {load_set(data, QStringLiteral("real")), synthetic_set(scratch.path()),
                              load_set(data, QStringLiteral("turned")), load_set(data, QStringLiteral("tilted")),
                              load_set(data, QStringLiteral("lit"))};
  std::printf("%-10s %3s | %-23s | %-23s | %6s | %11s | %-14s | %-7s | %-9s | %-7s | %-11s | %-9s\n", "", "", "our job (defaults)",
              "bare tesseract", "worst", "vs upright", "scale", "turned", "stray Lat", "lost Lat", "engine s/pg", "orient %");
  std::printf("%-10s %3s | %5s %5s %5s %5s | %5s %5s %5s %5s | %6s | %11s | %4s %4s %4s | %2s %4s | %4s %4s | %3s %3s | %5s %5s | %4s %4s\n",
              "set", "pgs", "CER", "med", "WER", "med", "CER", "med", "WER", "med", "points", "mean / max", "min",
              "med", "max", "n", "skew", "ours", "bare", "ours", "bare", "ours", "bare", "mean", "max");
  std::map<int, double> upright_cer;
  for (SetRun& set : sets) {
    run_set(set);
    if (set.name == QStringLiteral("real"))
      for (std::size_t i = 0; i < set.pages.size(); ++i) upright_cer[int(i + 1)] = set.pages[i].ours.cer;
    print_set(set, upright_cer, per_page);
    std::fflush(stdout);
  }
  std::printf("(CER, WER in %%; worst and vs upright in points of CER; orient in %% of the page's engine time; machine shared "
              "with other work)\n");
  print_peer(sets);
  return 0;
}
