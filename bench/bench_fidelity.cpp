// How close the text is to what was typed, for the project's own Persian pages: our job with the
// form's defaults next to bare `tesseract` on the same 300 DPI renders, in one run.
//   build/bench/bench_fidelity [FIXTURES_DIR]
// Kinds of pages: text layers as LibreOffice writes them (plain and justified), as Qt's writer and
// XeTeX write them (presentation forms), the same font with its ToUnicode map scrambled, removed or
// stripped of the final letter forms; image-only scans, clean and with noise.
// Figures per kind, over all its pages:
//   CER     edit distance over code points / the typed text's length (white-space runs as one space)
//   WER     edit distance over words / the typed text's words
//   search  share of the occurrences of 24 common words, typed on a Persian keyboard, that a plain
//           substring search finds in the text (each word counted at most as often as it was typed)
// At most 4 engines run at once, each with OMP_THREAD_LIMIT=1.
#include "common/records.h"
#include "job/form_defaults.h"
#include "job/ocr_job.h"
#include "pdf/pdf_document.h"

#include "bench/measure.h"
#include "bench/text_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kEngines = 4;

struct Kind {
  const char* name;
  QString pdf;
  QString source_stem;  // NAME for NAME.pageN.txt
};

QString read_text(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    std::exit(1);
  }
  QByteArray bytes = f.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.mid(3);
  return QString::fromUtf8(bytes);
}

QString collapsed(const QString& s) { return s.normalized(QString::NormalizationForm_C).simplified(); }

std::vector<char32_t> code_points(const QString& s) {
  const QList<uint> u = collapsed(s).toUcs4();
  return std::vector<char32_t>(u.begin(), u.end());
}

std::vector<QString> words_of(const QString& s) {
  const QStringList w = collapsed(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return std::vector<QString>(w.begin(), w.end());
}

const QStringList& search_words() {
  static const QStringList list = {
      QStringLiteral("است"),   QStringLiteral("که"),     QStringLiteral("این"),   QStringLiteral("کتاب"),
      QStringLiteral("از"),    QStringLiteral("به"),     QStringLiteral("در"),    QStringLiteral("را"),
      QStringLiteral("با"),    QStringLiteral("برای"),   QStringLiteral("هر"),    QStringLiteral("صفحه"),
      QStringLiteral("ما"),    QStringLiteral("آن"),     QStringLiteral("شده"),   QStringLiteral("خانه"),
      QStringLiteral("روز"),   QStringLiteral("زبان"),   QStringLiteral("فارسی"), QStringLiteral("برنامه"),
      QStringLiteral("مراجعه"), QStringLiteral("فایل"),  QStringLiteral("متن"),   QStringLiteral("می\u200cشود")};
  return list;
}

struct Tally {
  std::size_t char_errors = 0, chars = 0, word_errors = 0, words = 0, found = 0, typed = 0;
  void add(const QString& typed_text, const QString& got) {
    const auto a = code_points(typed_text), b = code_points(got);
    char_errors += textpages::levenshtein(a, b);
    chars += a.size();
    const auto wa = words_of(typed_text), wb = words_of(got);
    word_errors += textpages::levenshtein(wa, wb);
    words += wa.size();
    for (const QString& w : search_words()) {
      const qsizetype in_typed = typed_text.count(w);
      typed += std::size_t(in_typed);
      found += std::size_t(std::min(in_typed, got.count(w)));
    }
  }
  QString figures() const {
    const auto pct = [](std::size_t n, std::size_t d) { return d == 0 ? QStringLiteral("-") : QString::number(100.0 * double(n) / double(d), 'f', 1); };
    return QStringLiteral("%1 %2 %3").arg(pct(char_errors, chars), 6).arg(pct(word_errors, words), 6).arg(pct(found, typed), 6);
  }
};

// The form's defaults on the system engine; the texts are read back from the JSON combined file, so
// no page files and no job folder.
OcrSettings form_defaults(const QString& pdf, const QString& out) {
  OcrSettings s = measure::bench_settings(pdf, out);
  s.output_format = QStringLiteral("json");
  s.save_page_texts = false;
  return s;
}

// Our job's page texts and sources, in page order. A job that ends without its combined file ends
// the benchmark: figures over missing pages would look like recognition errors.
std::vector<std::pair<QString, QString>> job_texts(const QString& pdf) {
  QTemporaryDir out;
  JobOptions options;
  options.pages_in_flight = kEngines;
  CancelEvent cancel;
  const OcrResult r =
      run_ocr_job(form_defaults(pdf, out.path()), [](const QString&) {}, [](int, const QString&) {}, cancel, options);
  if (!r.combined_file) {
    std::fprintf(stderr, "the job on %s wrote no combined file\n", qPrintable(pdf));
    std::exit(1);
  }
  QFile f(*r.combined_file);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(*r.combined_file));
    std::exit(1);
  }
  std::vector<std::pair<QString, QString>> texts;
  for (const auto& page : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pages")).toArray())
    texts.emplace_back(page.toObject().value(QStringLiteral("text")).toString(),
                       page.toObject().value(QStringLiteral("source")).toString());
  return texts;
}

// Bare `tesseract PNG stdout -l fas+eng` on each page drawn at 300 DPI, 4 at a time.
std::vector<QString> bare_texts(const QString& pdf, const QString& scratch) {
  const auto doc = PdfDocument::open(pdf);
  std::vector<QString> pngs;
  for (int i = 0; i < doc->page_count(); ++i) {
    const QString png = QDir(scratch).filePath(QStringLiteral("page%1.png").arg(i));
    doc->load_page(i)->render_rgb(300).save(png);
    pngs.push_back(png);
  }
  std::vector<QString> texts(pngs.size());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
  textpages::run_parallel(pngs.size(), kEngines, [&](std::size_t i) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("tesseract"), {pngs[i], QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("fas+eng")});
    p.waitForFinished(-1);
    texts[i] = QString::fromUtf8(p.readAllStandardOutput());
  });
  return texts;
}

// The clean scans with the troubles of a real scanner: grey noise, specks and a slight tilt. Not
// textpages::scan_noise: that one also blurs, greys the paper and the ink and tilts by a seeded
// angle, and the figures of this benchmark (quoted in the README) are for this noise.
QString make_noisy_scan(const QString& clean_pdf, const QString& out_pdf) {
  const auto doc = PdfDocument::open(clean_pdf);
  QPdfWriter writer(out_pdf);
  writer.setResolution(300);
  writer.setPageSize(QPageSize(QPageSize::Letter));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter pdf(&writer);
  std::mt19937 random(20240101);
  std::normal_distribution<double> grain(0.0, 12.0);
  std::uniform_real_distribution<double> speck(0.0, 1.0);
  for (int i = 0; i < doc->page_count(); ++i) {
    if (i > 0) writer.newPage();
    const QImage clean = doc->load_page(i)->render_rgb(300).convertToFormat(QImage::Format_Grayscale8);
    QImage tilted(clean.size(), QImage::Format_Grayscale8);
    tilted.fill(255);
    {
      QPainter p(&tilted);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.translate(clean.width() / 2.0, clean.height() / 2.0);
      p.rotate(0.6);
      p.translate(-clean.width() / 2.0, -clean.height() / 2.0);
      p.drawImage(0, 0, clean);
    }
    for (int y = 0; y < tilted.height(); ++y) {
      uchar* row = tilted.scanLine(y);
      for (int x = 0; x < tilted.width(); ++x) {
        double v = row[x] * 0.85 + 20 + grain(random);
        const double s = speck(random);
        if (s < 0.0001) v = 0;
        row[x] = uchar(std::clamp(v, 0.0, 255.0));
      }
    }
    pdf.drawImage(QRect(0, 0, tilted.width(), tilted.height()), tilted);
  }
  return out_pdf;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString fixtures = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TORANIK_SOURCE_DIR "/tests/fixtures");
  const auto fx = [&](const char* name) { return QDir(fixtures).filePath(QString::fromLatin1(name)); };
  QTemporaryDir scratch;
  const QString noisy = make_noisy_scan(fx("image_only_fa.pdf"), QDir(scratch.path()).filePath(QStringLiteral("noisy.pdf")));

  const Kind kinds[] = {
      {"layer: LibreOffice", fx("persian_text.pdf"), fx("persian_text")},
      {"layer: LibreOffice, justified", fx("justified.pdf"), fx("justified")},
      {"layer: presentation forms", fx("forms_layer.pdf"), fx("forms_layer")},
      {"layer: ToUnicode scrambled", fx("scrambled_layer.pdf"), fx("scrambled_layer")},
      {"layer: ToUnicode removed", fx("unmapped_layer.pdf"), fx("unmapped_layer")},
      {"layer: final forms unmapped", fx("lossy_layer.pdf"), fx("lossy_layer")},
      {"scan: clean", fx("image_only_fa.pdf"), fx("image_only_fa")},
      {"scan: noisy", noisy, fx("image_only_fa")},
  };
  std::printf("%-32s %5s | %-20s %-12s | %-20s\n", "", "", "our job (defaults)", "", "bare tesseract");
  std::printf("%-32s %5s | %6s %6s %6s %-12s | %6s %6s %6s\n", "kind", "pages", "CER%", "WER%", "found%", "sources",
              "CER%", "WER%", "found%");
  Tally job_all, bare_all;
  for (const Kind& kind : kinds) {
    const auto ours = job_texts(kind.pdf);
    QTemporaryDir renders;
    const auto bare = bare_texts(kind.pdf, renders.path());
    Tally job_tally, bare_tally;
    int embedded = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const QString typed = read_text(kind.source_stem + QStringLiteral(".page%1.txt").arg(i + 1));
      job_tally.add(typed, ours[i].first);
      job_all.add(typed, ours[i].first);
      bare_tally.add(typed, bare[i]);
      bare_all.add(typed, bare[i]);
      if (ours[i].second == QStringLiteral("embedded-text")) ++embedded;
    }
    const QString sources = QStringLiteral("%1 own, %2 ocr").arg(embedded).arg(int(ours.size()) - embedded);
    std::printf("%-32s %5d | %s %-12s | %s\n", kind.name, int(ours.size()), qPrintable(job_tally.figures()),
                qPrintable(sources), qPrintable(bare_tally.figures()));
  }
  std::printf("%-32s %5s | %s %-12s | %s\n", "all", "", qPrintable(job_all.figures()), "", qPrintable(bare_all.figures()));
  return 0;
}
