// The searchable PDF: what Poppler (the library the program links) reads back from it, that the
// input's own pages and images are untouched, where the words land on turned and cropped pages, and
// the inputs the writer refuses.
#include "common/records.h"
#include "common/text.h"
#include "output/searchable_pdf.h"
#include "common/paths.h"
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <poppler-qt6.h>
// This code uses std::shared_ptr only, never qpdf's old PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

const QChar kZwnj(0x200C);

QString without_controls(QString s) {
  static const QRegularExpression controls(QStringLiteral("[\\x{202A}-\\x{202E}\\x{200E}\\x{200F}]"));
  return s.remove(controls);
}

QStringList lines_of(const QString& text) {
  QStringList out;
  for (const QString& line : without_controls(text).split(QLatin1Char('\n'))) {
    const QString squeezed = line.simplified();
    if (!squeezed.isEmpty()) out.push_back(squeezed);
  }
  return out;
}

QString letters_of(QString s) {
  s.remove(kZwnj);
  s.remove(QRegularExpression(QStringLiteral("\\s")));
  return s;
}

bool has_latin_or_digit(const QString& s) {
  for (const QChar c : s)
    if (c.isDigit() || (c.unicode() < 0x80 && c.isLetter())) return true;
  return false;
}

int occurrences(const QString& hay, const QString& needle) {
  int n = 0;
  for (qsizetype i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + needle.size())) ++n;
  return n;
}

QString page_text(const QString& file) {
  QString s = QString::fromUtf8(testenv::read_file(file));
  if (s.startsWith(QChar(0xFEFF))) s.remove(0, 1);
  return s;
}

// The raw (still encoded) bytes of every image of every page, in page order.
std::vector<std::string> image_streams(const QString& path) {
  QPDF pdf;
  pdf.processFile(paths::utf8_file_name(path).constData());
  std::vector<std::string> out;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    for (auto& [name, image] : page.getImages()) {
      const std::shared_ptr<Buffer> data = image.getRawStreamData();
      out.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
  return out;
}

// Poppler's text of the first page, a line an entry.
QStringList poppler_lines(const QString& path) {
  const std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(path));
  if (!doc) return {QStringLiteral("(Poppler cannot open the file)")};
  const std::unique_ptr<Poppler::Page> page(doc->page(0));
  return lines_of(page->text(QRectF()));
}

// The content of the first page's form XObjects (the layer's), one after the other.
std::string first_page_forms(const QString& path) {
  QPDF pdf;
  pdf.processFile(paths::utf8_file_name(path).constData());
  std::string content;
  for (auto& [name, form] : QPDFPageDocumentHelper(pdf).getAllPages().front().getFormXObjects()) {
    const std::shared_ptr<Buffer> data = form.getStreamData();
    content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return content;
}

std::string page_contents(const QString& path, int index) {
  QPDF pdf;
  pdf.processFile(paths::utf8_file_name(path).constData());
  return QPDFPageDocumentHelper(pdf).getAllPages().at(size_t(index)).getObjectHandle().getKey("/Contents").unparseResolved();
}

class SearchablePdf : public ::testing::Test {
 protected:
  // A job of the form's defaults on `input` with a searchable PDF, writing into the test's folder.
  job_harness::Run searchable_job(const QString& input) const {
    OcrSettings settings = job_harness::default_settings(input, dir_.path());
    settings.create_job_folder = false;
    JobOptions options;
    options.searchable_pdf = true;
    return job_harness::run(settings, {}, options);
  }
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  // The searchable PDF of a blank page with `layer` on it, written as `name` in the test's folder.
  QString layer_on_blank_page(const QString& name, const PageLayer& layer) const {
    const QString output = path(name);
    write_searchable_pdf(testenv::fixture(QStringLiteral("blank5.pdf")), output, {layer});
    return output;
  }
  QTemporaryDir dir_;
};

// A scanned Persian page through the whole job and the real engine: Poppler's text gives every line
// of the page file (letters and word order; lines that mix in Latin or digits by their letters),
// words with U+200C keep it, and searches typed as a Persian keyboard types them find every
// occurrence. The images are the input's, byte for byte, and the file grows by little.
TEST_F(SearchablePdf, PopplerReadsBackTheRecognisedTextOfAScannedPersianPage) {
  const QString input = testenv::fixture(QStringLiteral("image_only_fa.pdf"));
  OcrSettings settings = job_harness::default_settings(input, dir_.path());
  settings.output_basename = QStringLiteral("image_only_fa");
  settings.create_job_folder = false;
  JobOptions options;
  options.searchable_pdf = true;
  const job_harness::Run run = job_harness::run(settings, {}, options);
  ASSERT_TRUE(run.result.has_value()) << run.events.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(run.result->searchable_pdf.has_value());
  const QString output = *run.result->searchable_pdf;
  EXPECT_EQ(output, QDir::toNativeSeparators(path(QStringLiteral("image_only_fa.pdf"))));
  EXPECT_TRUE(run.events.contains(QStringLiteral("log: PDF قابل جستجو ذخیره شد: ") + output));

  const std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(output));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->numPages(), 4);
  int plain_lines = 0;
  int zwnj_words = 0;
  for (int i = 0; i < 4; ++i) {
    const QString expected = page_text(path(QStringLiteral("pages/page_%1.txt").arg(i + 1, 4, 10, QLatin1Char('0'))));
    const std::unique_ptr<Poppler::Page> page(doc->page(i));
    const QString got = without_controls(page->text(QRectF()));
    const QStringList got_lines = lines_of(got);
    QStringList got_letters;
    for (const QString& line : got_lines) got_letters.push_back(letters_of(line));
    for (const QString& line : lines_of(expected)) {
      if (has_latin_or_digit(line)) {
        EXPECT_TRUE(got_letters.contains(letters_of(line))) << "page " << i + 1 << ": " << line.toStdString();
      } else {
        ++plain_lines;
        EXPECT_TRUE(got_lines.contains(line)) << "page " << i + 1 << ": " << line.toStdString() << "\n" << got.toStdString();
      }
    }
    for (const QString& word : expected.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      if (!word.contains(kZwnj)) continue;
      ++zwnj_words;
      QString bare = word;
      bare.remove(QRegularExpression(QStringLiteral("[.،]$")));
      EXPECT_TRUE(got.contains(bare)) << word.toStdString();
    }
    for (const QString& query : {QStringLiteral("خانه"), QStringLiteral("است"), QStringLiteral("می\u200cروند"),
                                 QStringLiteral("کتاب\u200cهای"), QStringLiteral("هر"), QStringLiteral("زیبا")}) {
      EXPECT_EQ(int(page->search(query).size()), occurrences(expected, query)) << "page " << i + 1 << ": " << query.toStdString();
    }
  }
  EXPECT_GE(plain_lines, 8);
  EXPECT_GE(zwnj_words, 5);

  EXPECT_EQ(image_streams(output), image_streams(input));
  EXPECT_LE(QFileInfo(output).size() - QFileInfo(input).size(), 4 * 10 * 1024);
}

// A page that keeps its own text layer is left exactly as it was; the recognised one gets a layer.
TEST_F(SearchablePdf, APageWithItsOwnTextIsLeftAsItIs) {
  const QString input = testenv::fixture(QStringLiteral("mixed.pdf"));
  const job_harness::Run run = searchable_job(input);
  ASSERT_TRUE(run.result && run.result->searchable_pdf);
  const QString output = *run.result->searchable_pdf;
  EXPECT_EQ(page_contents(output, 0), page_contents(input, 0));
  EXPECT_NE(page_contents(output, 1), page_contents(input, 1));
  const std::unique_ptr<Poppler::Document> in(Poppler::Document::load(input));
  const std::unique_ptr<Poppler::Document> out(Poppler::Document::load(output));
  EXPECT_EQ(std::unique_ptr<Poppler::Page>(out->page(0))->text(QRectF()),
            std::unique_ptr<Poppler::Page>(in->page(0))->text(QRectF()));
  EXPECT_TRUE(std::unique_ptr<Poppler::Page>(in->page(1))->text(QRectF()).trimmed().isEmpty());
  EXPECT_FALSE(std::unique_ptr<Poppler::Page>(out->page(1))->text(QRectF()).trimmed().isEmpty());
}

// A page whose own layer is unreadable is recognised and gets our layer over its own, which stays
// (taking it out could take visible glyphs with it): both texts are there, though a reader that
// groups glyphs by position mixes the two on shared lines.
TEST_F(SearchablePdf, AnUnreadableLayerGetsOursOnTopAndKeepsItsOwn) {
  const QString input = testenv::fixture(QStringLiteral("scrambled_layer.pdf"));
  const job_harness::Run run = searchable_job(input);
  ASSERT_TRUE(run.result && run.result->searchable_pdf);
  const QString recognised = page_text(path(QStringLiteral("pages/page_0001.txt")));
  ASSERT_FALSE(recognised.trimmed().isEmpty());
  const std::unique_ptr<Poppler::Document> in(Poppler::Document::load(input));
  const std::unique_ptr<Poppler::Document> out(Poppler::Document::load(*run.result->searchable_pdf));
  const QString own = without_controls(std::unique_ptr<Poppler::Page>(in->page(0))->text(QRectF()));
  const QString both = without_controls(std::unique_ptr<Poppler::Page>(out->page(0))->text(QRectF()));
  const QStringList words = recognised.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  int found = 0;
  for (const QString& word : words) found += both.contains(word) ? 1 : 0;
  EXPECT_GE(found * 10, int(words.size()) * 9) << both.toStdString();
  int kept = 0;
  for (const QChar c : own) kept += (c.script() == QChar::Script_Armenian || c.script() == QChar::Script_Greek) && both.contains(c) ? 1 : 0;
  EXPECT_GT(kept, 0);
}

// Stopped after the first page: the file holds every page of the input, and only the finished one
// has a layer; it is named "{base}.partial.pdf", like the combined file of a job that did not finish.
// With no job folder and the output folder being the input's, the input stays as it was, and a
// finished job's file is "{base}_ocr.pdf". The fake engine gives no word boxes, so the text is laid
// down the page.
TEST_F(SearchablePdf, AStoppedJobWritesThePagesDoneBesideAnUntouchedInput) {
  const QString input = path(QStringLiteral("scan.pdf"));
  ASSERT_TRUE(QFile::copy(testenv::fixture(QStringLiteral("marked5.pdf")), input));
  const QByteArray before = testenv::read_file(input);
  OcrSettings settings = job_harness::default_settings(input, dir_.path());
  settings.output_basename = QStringLiteral("scan");
  settings.create_job_folder = false;
  fake_engine::Options engine;
  engine.ocr_text = QStringLiteral("متن آزمایشی صفحه");
  settings.tesseract_cmd = fake_engine::write(path(QStringLiteral("tesseract")), engine);
  JobOptions options;
  options.searchable_pdf = true;
  options.pages_in_flight = 1;
  const job_harness::Run run = job_harness::run(
      settings,
      [](const QString& event, CancelEvent& cancel) {
        if (event.startsWith(QStringLiteral("progress: 20: "))) cancel.set();
      },
      options);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_TRUE(run.result->canceled);
  EXPECT_EQ(run.result->pages_done, 1);
  EXPECT_EQ(run.result->searchable_pdf, QDir::toNativeSeparators(path(QStringLiteral("scan.partial.pdf"))));
  EXPECT_EQ(testenv::read_file(input), before);
  const std::unique_ptr<Poppler::Document> out(Poppler::Document::load(*run.result->searchable_pdf));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->numPages(), 5);
  EXPECT_EQ(lines_of(std::unique_ptr<Poppler::Page>(out->page(0))->text(QRectF())), QStringList{engine.ocr_text});
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(std::unique_ptr<Poppler::Page>(out->page(i))->text(QRectF()).trimmed().isEmpty());

  const job_harness::Run finished = job_harness::run(settings, {}, options);
  ASSERT_TRUE(finished.result.has_value());
  EXPECT_FALSE(finished.result->canceled);
  EXPECT_EQ(finished.result->searchable_pdf, QDir::toNativeSeparators(path(QStringLiteral("scan_ocr.pdf"))));
  EXPECT_EQ(testenv::read_file(input), before);
}

// A word lands where it was placed, on the page as shown, whatever the page's turn and crop box.
TEST_F(SearchablePdf, WordsLandOnTheirBoxesOnTurnedAndCroppedPages) {
  for (const int rotation : {0, 90, 180, 270}) {
    const QString input = path(QStringLiteral("turned%1.pdf").arg(rotation));
    {
      QPDF pdf;
      pdf.processFile(paths::utf8_file_name(testenv::fixture(QStringLiteral("blank5.pdf"))).constData());
      QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().front();
      page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotation));
      page.getObjectHandle().replaceKey("/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(50, 60, 562, 732)));
      QPDFWriter writer(pdf, paths::utf8_file_name(input).constData());
      writer.write();
    }
    const QRectF box(100, 200, 80, 20);  // points from the top-left corner of the page as shown
    PageLayer layer;
    layer.page_index = 0;
    layer.lines.push_back(PlacedLine{{PlacedWord{QStringLiteral("کتاب"), box}}, box});
    const QString output = path(QStringLiteral("out%1.pdf").arg(rotation));
    write_searchable_pdf(input, output, {layer});
    const std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(output));
    ASSERT_TRUE(doc);
    const std::unique_ptr<Poppler::Page> page(doc->page(0));
    EXPECT_EQ(without_controls(page->text(QRectF())).trimmed(), QStringLiteral("کتاب")) << rotation;
    const auto boxes = page->textList();
    ASSERT_EQ(boxes.size(), 1u) << rotation;
    const QRectF got = boxes[0]->boundingBox();
    EXPECT_NEAR(got.left(), box.left(), 1.0) << rotation;
    EXPECT_NEAR(got.right(), box.right(), 1.0) << rotation;
    EXPECT_NEAR(got.top(), box.top(), 2.0) << rotation;
    EXPECT_NEAR(got.bottom(), box.bottom(), 2.0) << rotation;
  }
}

// A combining mark takes no room: a word with marks still fills its box, and reads back whole.
TEST_F(SearchablePdf, AWordWithCombiningMarksFillsItsBox) {
  const QString input = testenv::fixture(QStringLiteral("blank5.pdf"));
  const QRectF box(100, 200, 80, 20);
  int n = 0;
  for (const QString& word : {QStringLiteral("قیمتِ"), QStringLiteral("صدهاً"), QStringLiteral("آشْنا"), QStringLiteral("مُردم")}) {
    PageLayer layer;
    layer.lines.push_back(PlacedLine{{PlacedWord{word, box}}, box});
    const QString output = path(QStringLiteral("marks%1.pdf").arg(++n));
    write_searchable_pdf(input, output, {layer});
    const std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(output));
    ASSERT_TRUE(doc);
    const std::unique_ptr<Poppler::Page> page(doc->page(0));
    EXPECT_EQ(without_controls(page->text(QRectF())).trimmed(), word) << word.toStdString();
    const auto boxes = page->textList();
    ASSERT_EQ(boxes.size(), 1u) << word.toStdString();
    EXPECT_NEAR(boxes[0]->boundingBox().left(), box.left(), 1.0) << word.toStdString();
    EXPECT_NEAR(boxes[0]->boundingBox().right(), box.right(), 1.0) << word.toStdString();
  }
}

// The engine's boxes of a worn line are often much taller than its letters: a line's glyphs never
// reach the baseline of the line above, so that readers that group glyphs by their height (PDFium)
// keep the two lines apart.
TEST_F(SearchablePdf, TallLinesCloseTogetherStayApart) {
  PageLayer layer;
  const QRectF upper(100, 200, 200, 30), lower(100, 222, 200, 30);  // baselines 22 points apart
  layer.lines.push_back(PlacedLine{{PlacedWord{QStringLiteral("کتاب"), QRectF(220, 200, 80, 30)},
                                    PlacedWord{QStringLiteral("خانه"), QRectF(100, 200, 80, 30)}}, upper});
  layer.lines.push_back(PlacedLine{{PlacedWord{QStringLiteral("روز"), QRectF(220, 222, 80, 30)},
                                    PlacedWord{QStringLiteral("شب"), QRectF(100, 222, 80, 30)}}, lower});
  const QString output = layer_on_blank_page(QStringLiteral("tall.pdf"), layer);
  const std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(output));
  ASSERT_TRUE(doc);
  const std::unique_ptr<Poppler::Page> page(doc->page(0));
  EXPECT_EQ(lines_of(page->text(QRectF())), QStringList({QStringLiteral("کتاب خانه"), QStringLiteral("روز شب")}));
  bool found = false;
  for (const auto& word : page->textList())
    if (letters_of(without_controls(word->text())) == QStringLiteral("زور")) {  // Poppler's words as drawn
      found = true;
      EXPECT_GE(word->boundingBox().top(), upper.bottom() - 0.5);
    }
  EXPECT_TRUE(found);
}

// A combining mark the engine read as a word of its own is kept where it stands, between its
// neighbours; and a word whose box lies inside its neighbour's still gets a place of its own.
TEST_F(SearchablePdf, ALoneMarkAndAWordInsideItsNeighboursBoxAreKept) {
  const QRectF line_box(100, 200, 300, 20);
  PageLayer layer;
  layer.lines.push_back(PlacedLine{{PlacedWord{QStringLiteral("امروز"), QRectF(340, 200, 60, 20)},
                                    PlacedWord{QString(QChar(0x0650)), QRectF(320, 200, 12, 20)},
                                    PlacedWord{QStringLiteral("هوا"), QRectF(250, 200, 60, 20)},
                                    PlacedWord{QStringLiteral("بر"), QRectF(200, 200, 20, 20)},
                                    PlacedWord{QStringLiteral("پایه‌ی"), QRectF(160, 200, 80, 20)}}, line_box});
  const QString output = layer_on_blank_page(QStringLiteral("lone.pdf"), layer);
  const std::unique_ptr<Poppler::Document> doc(Poppler::Document::load(output));
  ASSERT_TRUE(doc);
  const std::unique_ptr<Poppler::Page> page(doc->page(0));
  const QStringList got = lines_of(page->text(QRectF()));
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(letters_of(got[0]), letters_of(QStringLiteral("امروز ِ هوا بر پایه‌ی")));
  // Side by side, never one inside another.
  std::vector<QRectF> boxes;
  for (const auto& word : page->textList()) boxes.push_back(word->boundingBox());
  std::sort(boxes.begin(), boxes.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
  for (size_t k = 1; k < boxes.size(); ++k) EXPECT_LE(boxes[k - 1].right(), boxes[k].left() + 0.5);
}

// Where the bidi algorithm keeps a separator apart from the digits beside it (a full stop after a
// number at a line's end), the layer draws the glyph before it as a narrow string of its own
// followed by a small gap (which PDFium reads as a space); the number's own digits and separators
// stay one string, and Poppler reads the line back as before.
TEST_F(SearchablePdf, ASeparatorTheBidiAlgorithmKeepsApartFromItsNumberIsDrawnApart) {
  const QRectF line_box(100, 200, 300, 20);
  PageLayer layer;
  layer.lines.push_back(PlacedLine{{PlacedWord{QStringLiteral("قیمت"), QRectF(330, 200, 70, 20)},
                                    PlacedWord{QStringLiteral("۱۲/۵"), QRectF(270, 200, 50, 20)},
                                    PlacedWord{QStringLiteral("هزار"), QRectF(190, 200, 70, 20)},
                                    PlacedWord{QStringLiteral("۲۵۰."), QRectF(120, 200, 60, 20)}}, line_box});
  const QString output = layer_on_blank_page(QStringLiteral("breaks.pdf"), layer);
  const std::string content = first_page_forms(output);
  // «.» (stored on the left of «۲۵۰») a narrow string of its own, then the digits; «۱۲/۵» whole.
  const QString text = QString::fromStdString(content);
  EXPECT_TRUE(text.contains(QStringLiteral(" 30 Tz <002E> Tj"))) << content;
  EXPECT_TRUE(text.contains(QStringLiteral("<06F206F506F0> Tj"))) << content;
  EXPECT_TRUE(text.contains(QStringLiteral("<06F106F2002F06F5> Tj"))) << content;
  const QStringList got = poppler_lines(output);
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(occurrences(got[0], QStringLiteral("۱۲/۵")), 1) << got[0].toStdString();
  EXPECT_EQ(occurrences(got[0], QStringLiteral("قیمت")), 1) << got[0].toStdString();
}

// Where the pieces the bidi algorithm keeps apart are glyphs alone («.۷» after a word, stored «۷.»),
// each next one begins a little to the left of the one before: Poppler, which orders a line's
// words by where they begin, reads them in the text's order.
TEST_F(SearchablePdf, SeparatorsApartFromTheirNumberComeBackInTheTextsOrderInPoppler) {
  const QRectF line_box(170, 200, 128, 12);
  PageLayer layer;
  layer.lines.push_back(PlacedLine{{PlacedWord{QStringLiteral("ماه"), QRectF(268, 200, 30, 12)},
                                    PlacedWord{QStringLiteral(".۷"), QRectF(259, 200, 6, 12)},
                                    PlacedWord{QStringLiteral("آیین"), QRectF(215, 200, 40, 12)},
                                    PlacedWord{QStringLiteral("نامه"), QRectF(170, 200, 40, 12)}}, line_box});
  const QString output = layer_on_blank_page(QStringLiteral("reversed.pdf"), layer);
  const QStringList got = poppler_lines(output);
  ASSERT_EQ(got.size(), 1) << got.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(letters_of(got[0]), letters_of(QStringLiteral("ماه .۷ آیین نامه"))) << got[0].toStdString();
}

// A line of `text` at `top`, its words laid from the right in reading order, each box as wide as its
// letters.
PlacedLine right_to_left_line(const QString& text, double top) {
  PlacedLine line;
  double x = 550;
  for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QRectF box(x - 6.5 * double(w.size()), top, 6.5 * double(w.size()), 14);
    line.words.push_back(PlacedWord{w, box});
    line.box = line.box.isNull() ? box : line.box.united(box);
    x -= box.width() + 5;
  }
  return line;
}

// Lines that mix Latin words, numbers and brackets into Persian: Poppler reads each one's letters in
// the text's order, also where the glyphs alone would give it a number's pieces or a run of Latin
// words in page order (a marked-content /Span tells it the text); a Persian line that every reader
// reads right from its glyphs is left unmarked.
TEST_F(SearchablePdf, MixedLinesComeBackInTheTextsOrderInPoppler) {
  const QString lines[] = {
      QStringLiteral("شماره‌ی تماس دفتر 021-88776655 است."),
      QStringLiteral("نسخه‌ی تازه روی Windows 11 و Ubuntu 22.04 آزمایش شد."),
      QStringLiteral("برای نصب، فایل setup.exe را اجرا کنید."),
      QStringLiteral("نشانی پست الکترونیکی info@example.ir است."),
      QStringLiteral("او گفت «فردا می‌آیم» و رفت"),
      QStringLiteral("کتاب‌ها در کتابخانه‌ی مرکزی نگهداری می‌شوند"),
  };
  PageLayer layer;
  double top = 60;
  for (const QString& line : lines) layer.lines.push_back(right_to_left_line(line, top)), top += 24;
  const QString output = layer_on_blank_page(QStringLiteral("mixed_lines.pdf"), layer);
  const QStringList got = poppler_lines(output);
  ASSERT_EQ(got.size(), std::size(lines)) << got.join(QStringLiteral(" | ")).toStdString();
  for (size_t i = 0; i < std::size(lines); ++i)
    EXPECT_EQ(letters_of(got[qsizetype(i)]), letters_of(lines[i])) << got[qsizetype(i)].toStdString();

  const std::string content = first_page_forms(output);
  // Every sequence closed; the plain last line (after the last font size set) left unmarked.
  const QString text = QString::fromStdString(content);
  EXPECT_GE(occurrences(text, QStringLiteral("/ActualText")), 5) << content;
  EXPECT_EQ(occurrences(text, QStringLiteral(" BDC\n")), occurrences(text, QStringLiteral("EMC\n"))) << content;
  EXPECT_FALSE(text.mid(text.lastIndexOf(QStringLiteral(" Tf\n"))).contains(QStringLiteral("BDC"))) << content;
}

// Inputs the writer cannot take give a Persian message and no file; it never writes over its input.
TEST_F(SearchablePdf, AnInputTheWriterCannotTakeGivesAPersianMessageAndNoFile) {
  PageLayer layer;
  layer.lines.push_back(PlacedLine{{PlacedWord{QStringLiteral("متن"), QRectF(10, 10, 30, 12)}}, QRectF(10, 10, 30, 12)});
  struct Case {
    QString input;
    QString output;
    QString says;
  };
  const QString copy = path(QStringLiteral("same.pdf"));
  ASSERT_TRUE(QFile::copy(testenv::fixture(QStringLiteral("image_only_fa.pdf")), copy));
  const Case cases[] = {
      {testenv::fixture(QStringLiteral("encrypted.pdf")), path(QStringLiteral("a.pdf")), QStringLiteral("رمزگذاری")},
      {testenv::fixture(QStringLiteral("damaged.pdf")), path(QStringLiteral("b.pdf")), QStringLiteral("آسیب")},
      {copy, copy, QStringLiteral("همان فایل ورودی")},
  };
  for (const Case& c : cases) {
    const QByteArray before = testenv::read_file(c.input);
    try {
      write_searchable_pdf(c.input, c.output, {layer});
      ADD_FAILURE() << c.input.toStdString();
    } catch (const SearchablePdfError& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("PDF قابل جستجو ساخته نشد: "))) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
    }
    EXPECT_EQ(testenv::read_file(c.input), before);
    if (c.output != c.input) {
      EXPECT_FALSE(QFileInfo::exists(c.output));
    }
  }
  EXPECT_EQ(testenv::entries(dir_.path()), QStringList{QStringLiteral("same.pdf")});
}

// The order a word's glyphs are stored in: right-to-left letters reversed, runs of digits and Latin
// kept, and U+200C riding on the glyph stored after it.
TEST(SearchableLayer, AWordsGlyphsAreStoredInTheOrderReadersTurnBack) {
  const QString z(kZwnj);
  const std::vector<std::pair<QString, std::vector<QString>>> cases = {
      {QStringLiteral("کتاب"), {QStringLiteral("ب"), QStringLiteral("ا"), QStringLiteral("ت"), QStringLiteral("ک")}},
      {QStringLiteral("می\u200cروند"),
       {QStringLiteral("د"), QStringLiteral("ن"), QStringLiteral("و"), QStringLiteral("ر"), z + QStringLiteral("ی"), QStringLiteral("م")}},
      {QStringLiteral("کتاب\u200c"), {z + QStringLiteral("ب"), QStringLiteral("ا"), QStringLiteral("ت"), QStringLiteral("ک")}},
      {QStringLiteral("۱۴۰۲"), {QStringLiteral("۱"), QStringLiteral("۴"), QStringLiteral("۰"), QStringLiteral("۲")}},
      {QStringLiteral("سال۱۴۰۲"),
       {QStringLiteral("۱"), QStringLiteral("۴"), QStringLiteral("۰"), QStringLiteral("۲"), QStringLiteral("ل"), QStringLiteral("ا"), QStringLiteral("س")}},
      {QStringLiteral("ص۳.۵"), {QStringLiteral("۳"), QStringLiteral("."), QStringLiteral("۵"), QStringLiteral("ص")}},
      {QStringLiteral("است."), {QStringLiteral("."), QStringLiteral("ت"), QStringLiteral("س"), QStringLiteral("ا")}},
      {QStringLiteral("OCR"), {QStringLiteral("O"), QStringLiteral("C"), QStringLiteral("R")}},
      {QStringLiteral("a\u200cb"), {QStringLiteral("a"), z + QStringLiteral("b")}},
  };
  for (const auto& [word, stored] : cases) EXPECT_EQ(layer_glyph_order(word), stored) << word.toStdString();
}

// A line's glyphs from left to right, one group per word, as the bidi algorithm shows the line: a
// Persian line right to left, a run of Latin words and numbers inside it left to right, punctuation
// on the side of a Latin word where it is shown, a number with its separators in its own order but
// its pieces between plus or minus signs as printed after Persian letters (from right to left), a
// combining mark a glyph of its own before its letter, a line without Persian word by word; a line
// that pdf.js reads as a left-to-right paragraph (an English line with a Persian word) as the
// algorithm shows it in one.
TEST(SearchableLayer, ALinesGlyphsStandInTheOrderTheBidiAlgorithmShowsThem) {
  const auto stored = [](const QString& line) {
    const QStringList parts = line.split(QLatin1Char(' '));
    QStringList groups;
    for (const std::vector<QString>& group : layer_line_glyphs(std::vector<QString>(parts.begin(), parts.end()))) {
      QString g;
      for (const QString& glyph : group) g += glyph.size() == 1 ? glyph : QLatin1Char('[') + glyph + QLatin1Char(']');
      groups << g;
    }
    return groups.join(QLatin1Char(' '));
  };
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("امروز هوا خوب است."), QStringLiteral(".تسا بوخ اوه زورما")},
      {QStringLiteral("این برنامه روی Windows 11 و Ubuntu"), QStringLiteral("Ubuntu و Windows 11 یور همانرب نیا")},
      {QStringLiteral("این برنامه روی 11 Windows و"), QStringLiteral("و Windows 11 یور همانرب نیا")},
      {QStringLiteral("سال ۱۴۰۲ بود"), QStringLiteral("دوب ۱۴۰۲ لاس")},
      {QStringLiteral("فایل setup.exe را"), QStringLiteral("ار setup.exe لیاف")},
      {QStringLiteral("شهرهای ole! را"), QStringLiteral("ار !ole یاهرهش")},
      {QStringLiteral("دفتر 021-88776655 است"), QStringLiteral("تسا 88776655-021 رتفد")},
      {QStringLiteral("ساعت 10:30. در"), QStringLiteral("رد .10:30 تعاس")},
      {QStringLiteral("قیمتِ هر"), QStringLiteral("ره ") + QChar(0x0650) + QStringLiteral("تمیق")},
      {QStringLiteral("می\u200cروند"), QStringLiteral("دنور[\u200cی]م")},
      {QStringLiteral("Tesseract 5.3.0 OCR"), QStringLiteral("Tesseract 5.3.0 OCR")},
      // Lines that pdf.js takes for left-to-right paragraphs (under 30 % right-to-left letters).
      {QStringLiteral("The word کتاب means book"), QStringLiteral("The word باتک means book")},
      {QStringLiteral("روی Windows 11 و Ubuntu"), QStringLiteral("یور Windows 11 و Ubuntu")},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(stored(line), shown) << line.toStdString();
}

}  // namespace
