// Pages turned upright and straightened before the engine reads them, and the engine's Latin junk
// taken out of Arabic-script lines. The turns use the real engine's orientation detection.
#include "page/page_geometry.h"
#include "page/page_work.h"
#include "page/render.h"
#include "page/stray_latin.h"
#include "pdf/pdf_document.h"
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextOption>

#include <gtest/gtest.h>

#include <cmath>

namespace {

OcrSettings form_settings() { return job_harness::default_settings(QString(), QString()); }

QImage prepared_page(const QString& pdf, int index) {
  const auto doc = PdfDocument::open(pdf);
  return preprocess_image(render_page_to_image(*doc->load_page(index), 300), form_settings());
}

// A letter page at 300 DPI of `lines` lines in `family`, right to left or left to right.
QImage drawn_page(const QString& family, const QString& line, int lines, bool rtl) {
  testenv::ensure_gui_application();
  QImage page(2550, 3300, QImage::Format_Grayscale8);
  page.fill(255);
  page.setDotsPerMeterX(11811);
  page.setDotsPerMeterY(11811);
  QPainter p(&page);
  QFont font(family);
  font.setPixelSize(50);
  p.setFont(font);
  QTextOption option((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  for (int i = 0; i < lines; ++i) p.drawText(QRectF(250, 300 + i * 80, 2050, 80), line, option);
  return page;
}

QImage turned_by(const QImage& image, double degrees) {
  if (std::fmod(degrees, 90.0) == 0) {
    QTransform t;
    t.rotate(degrees);
    return image.transformed(t);
  }
  PageTurn tilt;
  tilt.skew_degrees = degrees;
  return turn_page_image(image, tilt);
}

const QString kPersianLine =
    QStringLiteral("کتاب‌ها در کتابخانه‌ی مرکزی دانشگاه نگهداری می‌شوند و هر دانشجو می‌تواند پنج جلد امانت بگیرد");
const QString kEnglishLine = QStringLiteral("The library keeps its books in the central hall, and each reader may borrow five");

}  // namespace

// Every page the project reads in its fixtures and benchmarks, and pages of other kinds, stays as it
// lies: no turn, no tilt.
TEST(PageGeometry, NeverTurnsAnUprightPage) {
  struct Case {
    const char* name;
    QImage page;
  };
  std::vector<Case> cases;
  for (const char* pdf : {"image_only_fa.pdf", "mixed.pdf", "persian_text.pdf", "justified.pdf", "text20.pdf",
                          "poor_layer.pdf", "forms_layer.pdf"}) {
    const auto doc = PdfDocument::open(testenv::fixture(QString::fromLatin1(pdf)));
    for (int i = 0; i < doc->page_count(); ++i)
      cases.push_back({pdf, prepared_page(testenv::fixture(QString::fromLatin1(pdf)), i)});
  }
  cases.push_back({"an English page", drawn_page(QStringLiteral("DejaVu Serif"), kEnglishLine, 30, false)});
  cases.push_back({"a sparse Persian page", drawn_page(QStringLiteral("Noto Naskh Arabic"), kPersianLine, 2, true)});
  cases.push_back({"one line", QImage(testenv::fixture(QStringLiteral("fa_line.png"))).convertToFormat(QImage::Format_Grayscale8)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageTurn turn = choose_page_turn(c.page, EngineRunControl{});
    EXPECT_EQ(turn.quarter_turn, 0);
    EXPECT_EQ(turn.skew_degrees, 0.0);
  }
}

// A fixture page turned by a quarter, a half and three quarters is turned back, and a tilted page
// straightened by the angle it was tilted by.
TEST(PageGeometry, TurnedAndTiltedPagesComeBack) {
  const QImage upright = prepared_page(testenv::fixture(QStringLiteral("image_only_fa.pdf")), 0);
  const QImage english = drawn_page(QStringLiteral("DejaVu Serif"), kEnglishLine, 30, false);
  struct Case {
    const char* name;
    const QImage* page;
    double turned;  // degrees clockwise
    int quarter_back;
    double skew_back;
  } cases[] = {
      {"Persian, a quarter", &upright, 90, 270, 0},
      {"Persian, a half", &upright, 180, 180, 0},
      {"Persian, three quarters", &upright, 270, 90, 0},
      {"English, a half", &english, 180, 180, 0},
      {"Persian, tilted 3 degrees", &upright, 3, 0, -3},
      {"Persian, tilted -1.5 degrees", &upright, -1.5, 0, 1.5},
      {"English, tilted 5 degrees", &english, 5, 0, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageTurn turn = choose_page_turn(turned_by(*c.page, c.turned), EngineRunControl{});
    EXPECT_EQ(turn.quarter_turn, c.quarter_back);
    EXPECT_NEAR(turn.skew_degrees, c.skew_back, 0.15);
  }
}

// A PDF of one page that is `image` (grey) drawn at its own resolution, 300 DPI, as a scanner writes
// it, its pixels stored as they are.
QString scan_pdf(const QTemporaryDir& dir, const QString& name, const QImage& image) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  QByteArray pixels;
  for (int y = 0; y < grey.height(); ++y) pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
  const QByteArray w = QByteArray::number(grey.width() * 72.0 / 300.0), h = QByteArray::number(grey.height() * 72.0 / 300.0);
  const QByteArray content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
  const QByteArray objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + ' ' + h +
          "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(grey.width()) + " /Height " +
          QByteArray::number(grey.height()) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
          QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(pdf.size());
    pdf += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (const qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return QString();
  return path;
}

// The share of pixels of `a` and `b` (the same size) more than one grey level apart.
double pixels_apart(const QImage& a, const QImage& b) {
  const QImage ga = a.convertToFormat(QImage::Format_Grayscale8), gb = b.convertToFormat(QImage::Format_Grayscale8);
  long apart = 0;
  for (int y = 0; y < ga.height(); ++y)
    for (int x = 0; x < ga.width(); ++x) apart += std::abs(int(ga.constScanLine(y)[x]) - int(gb.constScanLine(y)[x])) > 1;
  return double(apart) / (double(ga.width()) * ga.height());
}

// A scan turned by a quarter, a half or three quarters, drawn by the renderer and turned back, is
// the drawing of its upright page: the renderer draws a scan at its own resolution half a pixel off,
// which turned upright stands a whole pixel away from the upright page's, and the engine reads such
// copies up to a point and more apart.
TEST(PageGeometry, ATurnedScanDrawnAndTurnedBackIsItsUprightPage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QImage page = drawn_page(QStringLiteral("Noto Naskh Arabic"), kPersianLine, 6, true).copy(0, 0, 1200, 900);
  const auto upright_doc = PdfDocument::open(scan_pdf(dir, QStringLiteral("upright.pdf"), page));
  const QImage upright = render_page_to_image(*upright_doc->load_page(0), 300);
  for (const int back : {90, 180, 270}) {
    SCOPED_TRACE(back);
    const auto doc = PdfDocument::open(scan_pdf(dir, QStringLiteral("turned%1.pdf").arg(back), turned_by(page, 360 - back)));
    PageTurn turn;
    turn.quarter_turn = back;
    const QImage turned_back = turn_page_image(render_page_to_image(*doc->load_page(0), 300), turn);
    ASSERT_EQ(turned_back.size(), upright.size());
    EXPECT_LT(pixels_apart(turned_back, upright), 0.002);
  }
}

// The map from the page to the turned image is where the pixels went: a dot drawn on the page is
// found where the map puts it (the searchable layer places the engine's words back through it).
TEST(PageGeometry, TheMapFollowsThePixels) {
  QImage page(600, 800, QImage::Format_Grayscale8);
  page.fill(255);
  const QPoint dot(120, 90);
  for (int y = -3; y <= 3; ++y)
    for (int x = -3; x <= 3; ++x) page.scanLine(dot.y() + y)[dot.x() + x] = 0;
  const PageTurn turns[] = {{90, 0}, {180, 0}, {270, 0}, {0, 4.0}, {0, -2.5}, {90, 1.5}};
  for (const PageTurn& turn : turns) {
    SCOPED_TRACE(turn.quarter_turn + turn.skew_degrees);
    const QImage turned = turn_page_image(page, turn);
    // The darkest pixel's centre of mass.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < turned.height(); ++y)
      for (int x = 0; x < turned.width(); ++x)
        if (turned.constScanLine(y)[x] < 128) {
          sx += x;
          sy += y;
          n += 1;
        }
    ASSERT_GT(n, 0);
    const QPointF expected = page_turn_transform(page.size(), turn).map(QPointF(dot) + QPointF(0.5, 0.5));
    EXPECT_NEAR(sx / n + 0.5, expected.x(), 1.5);
    EXPECT_NEAR(sy / n + 0.5, expected.y(), 1.5);
  }
}

// A whole job on a page scanned sideways: the page is turned back, the log says so, and its text
// reads like the upright page's.
TEST(PageGeometry, AJobTurnsASidewaysPageAndSaysSo) {
  QTemporaryDir dir;
  const QImage upright = prepared_page(testenv::fixture(QStringLiteral("image_only_fa.pdf")), 0);
  QTransform quarter;
  quarter.rotate(90);
  const QImage sideways = upright.transformed(quarter);
  const QString pdf = dir.filePath(QStringLiteral("sideways.pdf"));
  {
    testenv::ensure_gui_application();
    QPdfWriter writer(pdf);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QSizeF(sideways.width() / 300.0, sideways.height() / 300.0), QPageSize::Inch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.drawImage(QRect(0, 0, sideways.width(), sideways.height()), sideways);
  }
  const job_harness::Run run = job_harness::run(job_harness::default_settings(pdf, dir.filePath(QStringLiteral("out"))));
  ASSERT_TRUE(run.result.has_value());
  EXPECT_TRUE(run.events.contains(QStringLiteral("log: صفحه 1: صفحه 270 درجه چرخانده شد."))) << run.events.join(QLatin1Char('\n')).toStdString();
  const QString text = QString::fromUtf8(testenv::read_file(*run.result->combined_file));
  for (const QString& word : {QStringLiteral("امروز"), QStringLiteral("پارک"), QStringLiteral("درختان")})
    EXPECT_TRUE(text.contains(word)) << word.toStdString();
}

// A turn the profiles chose alone is checked against the engine's reading: when the turned page reads
// poorly and the page turned the other way reads better, the job keeps the other way. Here the engine
// reads its first image at the first confidence and any later one at the second.
TEST(PageGeometry, APoorReadingOfAChosenTurnGivesWayToTheOtherWay) {
  QTemporaryDir dir;
  const QImage upright = prepared_page(testenv::fixture(QStringLiteral("image_only_fa.pdf")), 0);
  QTransform quarter;
  quarter.rotate(90);
  const QImage sideways = upright.transformed(quarter);
  const PageTurn profiles = choose_page_turn(sideways, EngineRunControl{});
  ASSERT_EQ(profiles.quarter_turn, 270);
  ASSERT_TRUE(profiles.by_profiles_alone);
  const QString pdf = dir.filePath(QStringLiteral("sideways.pdf"));
  {
    testenv::ensure_gui_application();
    QPdfWriter writer(pdf);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QSizeF(sideways.width() / 300.0, sideways.height() / 300.0), QPageSize::Inch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.drawImage(QRect(0, 0, sideways.width(), sideways.height()), sideways);
  }
  struct Case {
    const char* name;
    int first, later;  // confidences
    int logged_turn;
  } cases[] = {
      {"the turn reads well", 90, 90, 270},
      {"the turn reads poorly, the other way well", 20, 90, 90},
      {"both read poorly, the turn less so", 30, 10, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir run_dir;
    const QString count = run_dir.filePath(QStringLiteral("count"));
    fake_engine::Options engine;
    engine.extra = QStringLiteral(
                       "case \"$*\" in *\"-l fas \"*) cat > /dev/null; if [ -e '%1' ]; then c=%3; else c=%2; touch '%1'; fi; "
                       "printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"
                       "5\\t1\\t1\\t1\\t1\\t1\\t10\\t10\\t40\\t30\\t%s\\tسلام\\nسلام\\n' $c; exit 0 ;; esac")
                       .arg(count)
                       .arg(c.first)
                       .arg(c.later);
    OcrSettings s = job_harness::default_settings(pdf, run_dir.filePath(QStringLiteral("out")));
    s.tesseract_cmd = fake_engine::write(run_dir.filePath(QStringLiteral("tesseract")), engine);
    const job_harness::Run run = job_harness::run(s);
    ASSERT_TRUE(run.result.has_value()) << run.user_message().toStdString();
    EXPECT_TRUE(run.events.contains(QStringLiteral("log: صفحه 1: صفحه %1 درجه چرخانده شد.").arg(c.logged_turn)))
        << run.events.join(QLatin1Char('\n')).toStdString();
  }
}

// The engine's Latin junk goes; real Latin words, Latin lines and the rest of the text stay as the
// engine wrote them.
TEST(StrayLatin, DropsTheEnginesJunkAndNothingElse) {
  const auto word = [](const char* text, int line, double confidence) {
    RecognizedWord w;
    w.text = QString::fromUtf8(text);
    w.block = 1;
    w.paragraph = 1;
    w.line = line;
    w.confidence = confidence;
    return w;
  };
  struct Case {
    const char* name;
    QString text;
    std::vector<RecognizedWord> words;
    QString expected;
    std::size_t words_left;
  } cases[] = {
      {"junk with a direction mark, and junk of low confidence",
       QStringLiteral("وکان قدوم \u200EGI\u200F رسول \u200EUK\nقوله"),
       {word("وکان", 1, 90), word("قدوم", 1, 90), word("GI\u200F", 1, 35), word("رسول", 1, 90), word("UK", 1, 40),
        word("قوله", 2, 90)},
       QStringLiteral("وکان قدوم رسول\nقوله"), 4},
      {"a real Latin word in a Persian line",
       QStringLiteral("روی \u200EWindows 11 آزمایش شد"),
       {word("روی", 1, 90), word("Windows", 1, 89), word("11", 1, 90), word("آزمایش", 1, 90), word("شد", 1, 90)},
       QStringLiteral("روی \u200EWindows 11 آزمایش شد"), 5},
      {"real words that the right-to-left model read, with its mark",
       QStringLiteral("با \u200EPython\u200F و \u200EQt\u200F در \u200EPDF\u200F و \u200Esetup.exe\u200F"),
       {word("با", 1, 90), word("Python\u200F", 1, 92), word("و", 1, 90), word("Qt\u200F", 1, 93), word("در", 1, 90),
        word("PDF\u200F", 1, 87), word("و", 1, 90), word("setup.exe\u200F", 1, 72)},
       QStringLiteral("با \u200EPython\u200F و \u200EQt\u200F در \u200EPDF\u200F و \u200Esetup.exe\u200F"), 8},
      {"an English line keeps even its doubtful words", QStringLiteral("Thc quick brown fox"),
       {word("Thc", 1, 30), word("quick", 1, 90), word("brown", 1, 90), word("fox", 1, 90)},
       QStringLiteral("Thc quick brown fox"), 4},
      {"the line's first word, and words in another order than the table's",
       QStringLiteral("\u200Edil\u200F سلام op\u200F و"),
       {word("سلام", 1, 90), word("op\u200F", 1, 70), word("dil\u200F", 1, 70), word("و", 1, 90)},
       QStringLiteral("سلام و"), 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drop_stray_latin(c.text, c.words), c.expected);
    EXPECT_EQ(c.words.size(), c.words_left);
  }
}

// With a second reading in Arabic script, each junk word gives way to what that reading found in its
// box, and the words of the page follow.
TEST(StrayLatin, JunkGivesWayToTheArabicReadingInItsBox) {
  const auto word = [](const char* text, double x, double confidence) {
    RecognizedWord w;
    w.text = QString::fromUtf8(text);
    w.box = QRectF(x, 10, 60, 30);
    w.block = w.paragraph = w.line = 1;
    w.confidence = confidence;
    return w;
  };
  std::vector<RecognizedWord> first = {word("رسول", 300, 90), word("dil\u200F", 200, 50), word("Python", 100, 93),
                                       word("قوله", 0, 90)};
  const std::vector<RecognizedWord> arabic = {word("رسول", 302, 90), word("الی", 205, 80), word("پیتون", 98, 40),
                                              word("قوله", 1, 90)};
  const QString text = drop_stray_latin(QStringLiteral("رسول \u200Edil\u200F Python قوله"), first, &arabic);
  EXPECT_EQ(text, QStringLiteral("رسول الی Python قوله"));
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[1].text, QStringLiteral("الی"));
  EXPECT_EQ(first[1].box, arabic[1].box);
}

// A page is read with the Arabic-script languages first. Where that reading wrote a run of Latin
// digits the page is read with every language at once; where it wrote other digits, those words are
// read again with their neighbours, and only a real Latin word there costs the reading with every
// language. That reading's junk words then go (a word or two) or, on a page full of junk, the first
// reading stands with the Latin words put in. The readings that must not happen fail here.
TEST(StrayLatin, OnlyAPageWithLatinWordsIsReadWithEveryLanguage) {
  // The words of the first line, then three lines without digits, so that the lines with digits
  // are few enough to be read on their own.
  const auto table = [](const QStringList& rows) {
    QString t = QStringLiteral("level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n");
    int n = 0;
    for (const QString& row : rows) {
      const QString word = row.section(QLatin1Char('|'), 0, 0), conf = row.section(QLatin1Char('|'), 1, 1);
      ++n;
      // From right to left, as a Persian line's words stand.
      t += QStringLiteral("5\t1\t1\t1\t1\t%1\t%2\t10\t40\t30\t%3\t%4\n").arg(n).arg(1000 - 50 * n).arg(conf, word);
    }
    for (int line = 2; line <= 4; ++line)
      t += QStringLiteral("5\t1\t1\t1\t%1\t1\t50\t%2\t40\t30\t90\tکتاب\n").arg(line).arg(50 * line);
    return t;
  };
  // The lines read again come back as one word of the first line.
  const auto second_look = [](const QString& word) {
    return QStringLiteral("'level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext' "
                          "'5\t1\t1\t1\t1\t1\t30\t30\t40\t20\t93\t%1'").arg(word);
  };
  const QString junk_full = table({QStringLiteral("سلام|91"), QStringLiteral("Qt\u200F|93"), QStringLiteral("GI\u200F|35"),
                                   QStringLiteral("op\u200F|60"), QStringLiteral("UK|40")}) +
                            QStringLiteral("سلام Qt \u200EGI\u200F op\u200F \u200EUK\nکتاب\nکتاب\nکتاب\n");
  struct Case {
    const char* name;
    QString arabic_reading;  // "-l fas"
    QString lines_again;     // the words with digits, "-l fas+eng --psm 6"; empty: the engine fails it
    QString full_reading;    // "-l fas+eng --psm 3"; empty: the engine fails it
    QString expected;
  } cases[] = {
      {"no digits", table({QStringLiteral("سلام|91"), QStringLiteral("دنیا|90")}) + QStringLiteral("سلام دنیا\nکتاب\nکتاب\nکتاب\n"),
       second_look(QStringLiteral("x")), QString(), QStringLiteral("سلام دنیا")},
      {"a number in Persian digits", table({QStringLiteral("سلام|91"), QStringLiteral("۱۳۹۵|90")}) + QStringLiteral("سلام ۱۳۹۵\nکتاب\nکتاب\nکتاب\n"),
       second_look(QStringLiteral("۱۳۹۵")), QString(), QStringLiteral("سلام ۱۳۹۵")},
      {"a run of Latin digits", table({QStringLiteral("سلام|91"), QStringLiteral("۲65567361|58")}) + QStringLiteral("سلام ۲65567361\nکتاب\nکتاب\nکتاب\n"),
       QString(),
       table({QStringLiteral("سلام|91"), QStringLiteral("Tesseract\u200F|95")}) + QStringLiteral("سلام \u200ETesseract\u200F\nکتاب\nکتاب\nکتاب\n"),
       QStringLiteral("سلام Tesseract")},
      {"a Latin word, a junk word", table({QStringLiteral("سلام|91"), QStringLiteral("01|67")}) + QStringLiteral("سلام 01\nکتاب\nکتاب\nکتاب\n"),
       second_look(QStringLiteral("Qt\u200F")),
       table({QStringLiteral("سلام|91"), QStringLiteral("Qt\u200F|93"), QStringLiteral("GI\u200F|35")}) +
           QStringLiteral("سلام Qt \u200EGI\u200F\nکتاب\nکتاب\nکتاب\n"),
       QStringLiteral("سلام Qt")},
      {"a Latin word on a page full of junk",
       table({QStringLiteral("سلام|91"), QStringLiteral("01|67"), QStringLiteral("دنیا|90"), QStringLiteral("خوب|90")}) +
           QStringLiteral("سلام 01 دنیا خوب\nکتاب\nکتاب\nکتاب\n"),
       second_look(QStringLiteral("Qt\u200F")), junk_full, QStringLiteral("سلام Qt دنیا خوب")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    fake_engine::Options engine;
    engine.extra = QStringLiteral(
                       "case \"$*\" in *\"-l fas+eng \"*\"--psm 6\"*) cat > /dev/null; [ -n \"%1\" ] || exit 1; printf '%s\\n' %1; exit 0 ;; "
                       "*\"-l fas \"*) cat > /dev/null; cat <<'EOF'\n%2EOF\nexit 0 ;; esac")
                       .arg(c.lines_again, c.arabic_reading);
    engine.ocr_text = c.full_reading;
    engine.ocr_status = c.full_reading.isEmpty() ? 1 : 0;
    OcrSettings s = job_harness::default_settings(testenv::fixture(QStringLiteral("image_only_fa.pdf")), dir.filePath(QStringLiteral("out")));
    s.tesseract_cmd = fake_engine::write(dir.filePath(QStringLiteral("tesseract")), engine);
    s.page_spec = QStringLiteral("1");
    s.create_job_folder = false;
    const job_harness::Run run = job_harness::run(s);
    ASSERT_TRUE(run.result.has_value()) << run.user_message().toStdString();
    QString page = QString::fromUtf8(testenv::read_file(dir.filePath(QStringLiteral("out/pages/page_0001.txt"))));
    page.remove(QChar(0xFEFF)).remove(QChar(0x200E)).remove(QChar(0x200F));
    EXPECT_EQ(page.section(QLatin1Char('\n'), 0, 0).trimmed(), c.expected);
  }
}

// After a Latin page the next one is read with every language at once: an English chapter costs one
// reading a page, not two, and reads the same.
TEST(StrayLatin, AfterALatinPageTheNextIsReadWithEveryLanguageFirst) {
  QTemporaryDir dir;
  const QString calls = dir.filePath(QStringLiteral("calls"));
  fake_engine::Options engine;
  // The Arabic-script reading of an English page writes its words as runs of Latin digits.
  engine.extra = QStringLiteral(
                     "case \"$*\" in *\"-l fas+eng \"*) echo every >> '%1' ;; *\"-l fas \"*) echo fas >> '%1'; cat > /dev/null; "
                     "printf 'level\\tpage_num\\tblock_num\\tpar_num\\tline_num\\tword_num\\tleft\\ttop\\twidth\\theight\\tconf\\ttext\\n"
                     "5\\t1\\t1\\t1\\t1\\t1\\t50\\t10\\t90\\t30\\t58\\t۲65567361\\n۲65567361\\n'; exit 0 ;; esac")
                     .arg(calls);
  engine.ocr_text = QStringLiteral(
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
      "5\t1\t1\t1\t1\t1\t50\t10\t90\t30\t95\tTesseract\n"
      "5\t1\t1\t1\t1\t2\t150\t10\t60\t30\t95\treads\n"
      "Tesseract reads\n");
  OcrSettings s = job_harness::default_settings(testenv::fixture(QStringLiteral("image_only_fa.pdf")), dir.filePath(QStringLiteral("out")));
  s.tesseract_cmd = fake_engine::write(dir.filePath(QStringLiteral("tesseract")), engine);
  s.page_spec = QStringLiteral("1-3");
  s.create_job_folder = false;
  JobOptions one_at_a_time;
  one_at_a_time.pages_in_flight = 1;
  const job_harness::Run run = job_harness::run(s, {}, one_at_a_time);
  ASSERT_TRUE(run.result.has_value()) << run.user_message().toStdString();
  EXPECT_EQ(testenv::read_file(calls), QByteArray("fas\nevery\nevery\nevery\n"));
  for (int page = 1; page <= 3; ++page) {
    QString text = QString::fromUtf8(testenv::read_file(dir.filePath(QStringLiteral("out/pages/page_%1.txt").arg(page, 4, 10, QLatin1Char('0')))));
    EXPECT_EQ(text.remove(QChar(0xFEFF)).trimmed(), QStringLiteral("Tesseract reads")) << page;
  }
}
