#include "page/normalize.h"
#include "pdf/crop_box.h"
#include "pdf/layer_text.h"
#include "pdf/pdf_document.h"
#include "support/real_fs.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// One page per size, in points; `draw` paints page `i` in points from the top left.
void write_pdf(const QString& path, const std::vector<QSizeF>& pages,
               const std::function<void(QPainter&, int)>& draw = {}) {
  testenv::ensure_gui_application();
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(pages.at(0), QPageSize::Point));
  QPainter painter(&writer);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      writer.setPageSize(QPageSize(pages[i], QPageSize::Point));
      writer.newPage();
    }
    if (draw) draw(painter, int(i));
  }
}

// A one-page PDF written by hand; with `encrypted` its trailer names a standard security handler
// whose user password is not empty, so the document opens only with a password.
QByteArray hand_made_pdf(bool encrypted) {
  QByteArray pdf = "%PDF-1.4\n";
  std::vector<qsizetype> offsets;
  auto object = [&](const QByteArray& body) {
    offsets.push_back(pdf.size());
    pdf += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  if (encrypted)
    object("<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + QByteArray(64, 'a') + "> /U <" + QByteArray(64, '5') +
           "> >>");
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(qsizetype(offsets.size() + 1)) + "\n0000000000 65535 f \n";
  for (qsizetype off : offsets) pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size() + 1)) + " /Root 1 0 R";
  if (encrypted) pdf += " /Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]";
  pdf += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(PdfDocument, OpenFailsWithItsReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString good = dir.filePath("good.pdf");
  write_pdf(good, {QSizeF(612, 792)});
  QFile good_file(good);
  ASSERT_TRUE(good_file.open(QIODevice::ReadOnly));
  const QByteArray good_bytes = good_file.readAll();

  const struct {
    const char* name;
    std::function<QString()> make;  // returns the path to open
    const char* reason;             // expected in the message; nullptr: opens
  } cases[] = {
      {"missing", [&] { return dir.filePath("none.pdf"); }, "پیدا نشد"},
      {"folder", [&] { QDir(dir.path()).mkdir("x.pdf"); return dir.filePath("x.pdf"); }, "یک پوشه است"},
      {"empty", [&] { write_file(dir.filePath("empty.pdf"), {}); return dir.filePath("empty.pdf"); }, "خالی است"},
      {"not a PDF", [&] { write_file(dir.filePath("text.pdf"), "just some text\n"); return dir.filePath("text.pdf"); },
       "آسیب دیده است یا PDF نیست"},
      {"cut short", [&] { write_file(dir.filePath("cut.pdf"), good_bytes.left(30)); return dir.filePath("cut.pdf"); },
       "آسیب دیده است یا PDF نیست"},
      {"password", [&] { write_file(dir.filePath("locked.pdf"), hand_made_pdf(true)); return dir.filePath("locked.pdf"); },
       "با گذرواژه قفل شده است"},
      {"hand-made without password",
       [&] { write_file(dir.filePath("plain.pdf"), hand_made_pdf(false)); return dir.filePath("plain.pdf"); }, nullptr},
      {"written by Qt", [&] { return good; }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = c.make();
    try {
      auto doc = PdfDocument::open(path);
      EXPECT_EQ(c.reason, nullptr) << "opened";
      EXPECT_EQ(doc->page_count(), 1);
      // Drawing a page proves the document is usable, not merely loaded.
      EXPECT_EQ(doc->load_page(0)->render_rgb(10).width(), 85);
    } catch (const PdfError& e) {
      ASSERT_NE(c.reason, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      // The message names the file, as the user typed or chose it.
      EXPECT_NE(std::string(e.what()).find("«" + QDir::toNativeSeparators(path).toStdString() + "»"), std::string::npos) << e.what();
    }
    EXPECT_EQ(PdfDocument::live_count(), 0);
    EXPECT_EQ(PdfPage::live_count(), 0);
  }
}

TEST(PdfDocument, UnreadableFileFailsWithItsReason) {
  QTemporaryDir dir;
  const QString path = dir.filePath("closed.pdf");
  write_pdf(path, {QSizeF(612, 792)});
  QFile::setPermissions(path, QFileDevice::Permissions());
  // Root reads every file; this thread alone is held to the permission bits.
  real_fs::PermissionBitsApply as_a_user;
  if (!as_a_user.unavailable().isEmpty()) GTEST_SKIP() << as_a_user.unavailable().toStdString();
  try {
    PdfDocument::open(path);
    FAIL() << "opened";
  } catch (const PdfError& e) {
    EXPECT_NE(std::string(e.what()).find("خوانده نشد"), std::string::npos) << e.what();
  }
}

TEST(PdfDocument, PagesAndTheirSizes) {
  QTemporaryDir dir;
  const QString path = dir.filePath("three.pdf");
  write_pdf(path, {QSizeF(612, 792), QSizeF(792, 612), QSizeF(200, 100)});
  auto doc = PdfDocument::open(path);
  ASSERT_EQ(doc->page_count(), 3);
  EXPECT_EQ(PdfDocument::live_count(), 1);
  const QSizeF sizes[] = {{612, 792}, {792, 612}, {200, 100}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto page = doc->load_page(i);
    EXPECT_EQ(PdfPage::live_count(), 1);
    EXPECT_EQ(page->size_points(), sizes[i]);
  }
  EXPECT_EQ(PdfPage::live_count(), 0);
  for (int bad : {-1, 3}) EXPECT_THROW(doc->load_page(bad), PdfError) << bad;
  EXPECT_EQ(PdfPage::live_count(), 0);
  doc.reset();
  EXPECT_EQ(PdfDocument::live_count(), 0);
}

// The library wraps right-to-left runs in U+202A..U+202E of its own; they must not reach the text.
TEST(PdfPage, TextHasTheWordsWithoutTheLibrarysEmbeddingControls) {
  QTemporaryDir dir;
  const QString path = dir.filePath("text.pdf");
  write_pdf(path, {QSizeF(612, 792)}, [](QPainter& p, int) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    p.drawText(QPointF(72, 100), QStringLiteral("Hello world"));
    p.drawText(QPointF(72, 140), QStringLiteral("کتاب خوب است"));
    p.drawText(QPointF(72, 180), QStringLiteral("mixed سلام text"));
  });
  auto doc = PdfDocument::open(path);
  const QString text = doc->load_page(0)->text();
  EXPECT_TRUE(text.contains(QStringLiteral("Hello world"))) << text.toStdString();
  for (QChar c : text) EXPECT_FALSE(c.unicode() >= 0x202A && c.unicode() <= 0x202E) << std::hex << int(c.unicode());
  // Qt's writer maps the glyphs to Arabic presentation forms; their compatibility form is the word.
  const QString plain = text.normalized(QString::NormalizationForm_KC);
  EXPECT_TRUE(plain.contains(QStringLiteral("کتاب"))) << plain.toStdString();
  EXPECT_TRUE(plain.contains(QStringLiteral("سلام"))) << plain.toStdString();
}

TEST(PdfPage, EmbeddingControlsGoAndSpacesReturnToTheirPlace) {
  const QChar lre(0x202A), rle(0x202B), pdf(0x202C);
  struct Case {
    const char* name;
    QString raw, expected;
  } cases[] = {
      {"a digit run inside a right-to-left line",
       rle + QStringLiteral("صفحه ") + lre + QStringLiteral(" ۱") + pdf + QStringLiteral("است") + lre + QStringLiteral(".") + pdf + pdf,
       QStringLiteral("صفحه ۱ است.")},
      {"a Latin run with its inner space", rle + QStringLiteral("نام ") + lre + QStringLiteral(" Tesseract OCR") + pdf + QStringLiteral("است") + pdf,
       QStringLiteral("نام Tesseract OCR است")},
      {"no controls at all", QStringLiteral("plain text  here"), QStringLiteral("plain text  here")},
      {"an unclosed embedding keeps its spaces", lre + QStringLiteral("  12"), QStringLiteral("12  ")},
      {"a stray closing control", pdf + QStringLiteral("a"), QStringLiteral("a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip_embedding_controls(c.raw), c.expected);
  }
}

TEST(PdfPage, PresentationFormsFoldToTheLettersTheyStandFor) {
  const auto u = [](std::initializer_list<char16_t> units) { return QString(reinterpret_cast<const QChar*>(units.begin()), qsizetype(units.size())); };
  struct Case {
    const char* name;
    QString in, expected;
  } cases[] = {
      {"beh in its four forms", u({0xFE8F, 0xFE90, 0xFE91, 0xFE92}), u({0x0628, 0x0628, 0x0628, 0x0628})},
      {"a word of initial, medial and final forms", u({0xFB90, 0xFE98, 0xFE8E, 0x0628}), QStringLiteral("کتاب")},
      {"Persian letters keep their own code points", u({0xFB8A, 0xFB58, 0xFBFD, 0xFB93}), QStringLiteral("ژپیگ")},
      {"the Arabic yeh stays Arabic for the clean-up to unify", u({0xFEF1}), u({0x064A})},
      {"lam-alef ligatures become lam then alef", u({0xFEFB, 0x0020, 0xFEFC, 0xFEF5}), u({0x0644, 0x0627, 0x0020, 0x0644, 0x0627, 0x0644, 0x0622})},
      {"alef with madda stays one letter", u({0xFE81, 0xFE82}), u({0x0622, 0x0622})},
      {"a word ligature", u({0xFDF2}), QStringLiteral("الله")},
      {"the rial sign", u({0xFDFC}), QStringLiteral("ریال")},
      {"a spacing mark joins the letter before it", u({0xFE91, 0xFE70}), u({0x0628, 0x064B})},
      {"forms without a decomposition stay", u({0xFDFD, 0xFEFD}), u({0xFDFD, 0xFEFD})},
      {"the byte-order mark after the blocks stays", u({0xFEFF, 0x0627}), u({0xFEFF, 0x0627})},
      {"Hebrew presentation forms before the blocks stay", u({0xFB4F}), u({0xFB4F})},
      {"ordinary text, U+200C and digits stay", QStringLiteral("می\u200cشود ۱۲ abc"), QStringLiteral("می\u200cشود ۱۲ abc")},
      {"empty", QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fold_presentation_forms(c.in), c.expected);
  }
}

// A layer whose glyphs are mapped to presentation forms (Qt's PDF writer maps them through the
// font's own table, as XeTeX does) reads as typed once folded and cleaned.
TEST(PdfPage, ALayerOfPresentationFormsComesBackAsTyped) {
  auto doc = PdfDocument::open(testenv::fixtures_dir() + QStringLiteral("/forms_layer.pdf"));
  auto page = doc->load_page(0);
  const QString raw = page->raw_text();
  const auto forms = std::count_if(raw.begin(), raw.end(), [](QChar c) { return is_presentation_form(c.unicode()); });
  EXPECT_GT(forms, 50);
  const QString text = page->text();
  EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](QChar c) { return is_presentation_form(c.unicode()); }));
  const QString source = QString::fromUtf8(testenv::read_file(testenv::fixtures_dir() + QStringLiteral("/forms_layer.page1.txt")));
  EXPECT_EQ(normalize_text(text, true, false), normalize_text(source, true, false));
}

TEST(PdfPage, ACropBoxWithoutAreaFallsBackToTheMediaBox) {
  // Every page: Letter, a black bar 200 x 50 pt at (100, 100) from the bottom left. Page 1 has no
  // crop box, page 2 the crop box [0 0 0 0], page 3 the zero-width [306 0 306 792].
  const auto doc = PdfDocument::open(testenv::fixtures_dir() + QStringLiteral("/crop_boxes.pdf"));
  ASSERT_EQ(doc->page_count(), 3);
  for (int index : {2, 1, 0}) {  // the mended page first, then pages of the original
    SCOPED_TRACE(index + 1);
    const auto page = doc->load_page(index);
    EXPECT_EQ(page->size_points(), QSizeF(612, 792));
    const QImage image = page->render_rgb(72);
    ASSERT_EQ(image.size(), QSize(612, 792));
    EXPECT_EQ(image.pixel(200, 792 - 125), qRgb(0, 0, 0));  // inside the bar
    EXPECT_EQ(image.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(400, 792 - 125), qRgb(255, 255, 255));
  }
  EXPECT_EQ(PdfPage::live_count(), 0);
}

// The job's document and each page worker's read their mended pages from one rewrite of the file,
// and the last of them to close lets it go: a finished job keeps no copy of its PDF.
TEST(PdfPage, TheMendedFileIsSharedWhileDocumentsReadItAndThenLetGo) {
  const QString path = testenv::fixtures_dir() + QStringLiteral("/crop_boxes.pdf");
  EXPECT_EQ(mended_crop_boxes(testenv::fixtures_dir() + QStringLiteral("/marked5.pdf")), nullptr)
      << "a file without such crop boxes needs no rewrite";
  std::weak_ptr<const QByteArray> rewrite;
  {
    const auto job_document = PdfDocument::open(path);
    const auto worker_document = PdfDocument::open(path);
    job_document->load_page(2);
    worker_document->load_page(2);
    std::shared_ptr<const QByteArray> held = mended_crop_boxes(path);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held.use_count(), 3) << "both documents and this test hold the one rewrite";
    rewrite = held;
    held.reset();
    EXPECT_FALSE(rewrite.expired());
  }
  EXPECT_TRUE(rewrite.expired()) << "the rewrite outlived the documents that read it";
  EXPECT_EQ(PdfDocument::live_count(), 0);
}

// The library's process-wide state is built on a page of our own, whatever the job's pages are.
// Only a page that paints nothing at all is known to be bare paper without being drawn; anything
// that paints, even a lone space or white on white, is drawn as before.
TEST(PdfPage, APageThatPaintsNothingIsToldWithoutDrawingIt) {
  QTemporaryDir dir;
  const QString drawn = dir.filePath("drawn.pdf");
  write_pdf(drawn, {QSizeF(612, 792), QSizeF(612, 792), QSizeF(612, 792)}, [](QPainter& p, int page) {
    if (page == 1) p.drawText(QPointF(72, 100), QStringLiteral(" "));
    if (page == 2) p.fillRect(QRectF(72, 72, 100, 100), Qt::white);
  });
  struct Case {
    QString pdf;
    int page;  // from 1
    bool nothing;
  } cases[] = {
      {testenv::fixtures_dir() + QStringLiteral("/blank5.pdf"), 1, true},
      {testenv::fixtures_dir() + QStringLiteral("/blank5.pdf"), 5, true},
      {testenv::fixtures_dir() + QStringLiteral("/marked5.pdf"), 1, false},
      {testenv::fixtures_dir() + QStringLiteral("/persian_text.pdf"), 1, false},
      {testenv::fixtures_dir() + QStringLiteral("/image_only_fa.pdf"), 1, false},
      {testenv::fixtures_dir() + QStringLiteral("/crop_boxes.pdf"), 2, false},  // from the mended copy
      {drawn, 2, false},
      {drawn, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdf.toStdString() + " page " + std::to_string(c.page));
    const auto doc = PdfDocument::open(c.pdf);
    const auto page = doc->load_page(c.page - 1);
    // A build without the library's core cannot tell, and draws every page.
    EXPECT_EQ(page->paints_nothing(), c.nothing && PdfDocument::reads_its_own_pages());
    if (c.nothing) {
      const QImage image = page->render_rgb(36);
      EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
      EXPECT_EQ(image.convertToFormat(QImage::Format_Mono).convertToFormat(QImage::Format_RGB32),
                image.convertToFormat(QImage::Format_RGB32));
    }
  }
}

TEST(PdfDocument, TheLibrarysStateIsBuiltOnAPageOfOurOwn) { EXPECT_TRUE(PdfDocument::build_library_state()); }
