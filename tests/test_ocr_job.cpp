// Whole jobs, from the settings to the job folder and the result: with the real engine on Persian
// fixtures, and with fake engines where the test is about our handling of the engine.
#include "common/errors.h"
#include "common/records.h"
#include "common/text.h"
#include "engine/tesseract_process.h"
#include "output/job_folder.h"
#include "page/normalize.h"
#include "page/text_size.h"
#include "pdf/pdf_document.h"
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

using testenv::alive;
using testenv::entries;
using testenv::read_file;
using testenv::fixture;

// Decodes a fixture's bytes as UTF-8, so the expected Persian text is compared as characters and
// not as bytes.
QString fixture_text(const QString& name) { return QString::fromUtf8(read_file(fixture(name))); }

// The UTF-8 byte-order mark. It is three bytes long, which is why the tests cut a file with mid(3)
// before they compare its text.
const QByteArray kBom("\xEF\xBB\xBF");

// Character error rate: edit distance over code points, after white space is collapsed.
double character_error_rate(const QString& expected, const QString& actual) {
  // simplified() also trims both ends and turns line breaks into spaces, so a line broken at
  // another place costs nothing. UTF-32 makes a surrogate pair count as one character.
  const std::u32string a = expected.simplified().toStdU32String();
  const std::u32string b = actual.simplified().toStdU32String();
  // One row of the edit-distance table is enough. Before round i, row[j] is the distance between
  // the first i - 1 characters of `a` and the first j of `b`; the starting row is j insertions
  // into an empty text.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous row's value at j - 1, which the inner loop is about to overwrite and
    // still needs for a substitution.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      // row[j] is still the previous row's value (a deletion), row[j - 1] already this row's (an
      // insertion), and `diagonal` stands for a match or a substitution. For "ab" against "ac" the
      // row goes 0 1 2, then 1 0 1, then 2 1 1: distance 1, rate 1 / 2 = 0.5.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  // An empty expected text would divide by zero, so the count of surplus characters is returned
  // instead; it is 0 only when both texts are empty. The rate can go above 1 when the actual text
  // is much longer.
  return a.empty() ? double(b.size()) : double(row[b.size()]) / double(a.size());
}

// A PDF of `pages` empty pages of 100 x 100 points, written by hand.
QByteArray blank_pdf(int pages) {
  // The objects are numbered in the order they are written: 1 is the catalog, 2 the page tree, and
  // the pages follow from 3. The references are written out with these numbers, so the calls to
  // `object` must keep this order.
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  const auto object = [&](const QByteArray& body) {
    // The offset is taken before the object is appended, so it points at the object's number, as
    // the cross-reference table requires. The list's new size then serves as that number.
    offsets.push_back(pdf.size());
    pdf += QByteArray::number(offsets.size()) + " 0 obj" + body + "endobj\n";
  };
  object("<</Type/Catalog/Pages 2 0 R>>");
  QByteArray kids;
  // Pages start at object 3, so two pages give "3 0 R 4 0 R ".
  for (int i = 0; i < pages; ++i) kids += QByteArray::number(3 + i) + " 0 R ";
  object("<</Type/Pages/Kids[" + kids + "]/Count " + QByteArray::number(pages) + ">>");
  for (int i = 0; i < pages; ++i) object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>");
  // Must be read before the table is appended, because startxref gives the position of the word
  // "xref" itself.
  const qsizetype xref = pdf.size();
  // The table opens with entry 0, the head of the free list, so it has one entry more than there
  // are objects; the trailer's Size counts the same way.
  pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  // A table entry has a fixed length of 20 bytes: a ten-digit offset padded with zeros, a
  // five-digit generation, the letter, and a two-byte line end made of a space and a line feed.
  for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer<</Size " + QByteArray::number(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

// The width in pixels at the form's 300 DPI of page `page_number` of marked5.pdf, whose pages
// differ in width.
int marked_page_width(int page_number) {
  // Page numbers count from 1 and load_page from 0, so page 3 is loaded as index 2.
  return PdfDocument::open(fixture(QStringLiteral("marked5.pdf")))->load_page(page_number - 1)->pixel_size(300).width();
}

// Gives each test a temporary folder with the fake engine under "engine" and the job's output
// under "out". The engine's path is static state shared by the whole test program, so it is saved
// before a test and put back after it; otherwise one test's fake would leak into the next.
class Job : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs without its
    // folder.
    ASSERT_TRUE(dir_.isValid());
    saved_engine_ = OcrEngine::executable();
    // Made up front so that engine() has a folder to write its script into.
    QDir(dir_.path()).mkpath(QStringLiteral("engine"));
  }
  void TearDown() override {
    OcrEngine::set_executable(saved_engine_);
    // Every document and page that a job opened is closed again, whichever way it ended.
    EXPECT_EQ(PdfDocument::live_count(), 0);
    EXPECT_EQ(PdfPage::live_count(), 0);
  }

  QString path(const QString& name) const { return dir_.filePath(name); }
  QString out() const { return path(QStringLiteral("out")); }

  // Writes the fake to one fixed path, so a later call in the same test takes the place of the
  // earlier script. A test that needs a special engine can therefore call this again after
  // settings().
  QString engine(fake_engine::Options options = {}) {
    return fake_engine::write(path(QStringLiteral("engine/tesseract")), options);
  }

  // Settings for `pdf` with the form's defaults, the job folder off (so paths are known) and a fake
  // engine.
  OcrSettings settings(const QString& pdf, const fake_engine::Options& options = {}) {
    // With the job folder off, every run of a test writes straight into out(). Loops that check
    // what a folder holds must empty it before each run.
    OcrSettings s = job_harness::default_settings(pdf, out());
    s.create_job_folder = false;
    s.tesseract_cmd = engine(options);
    return s;
  }

  // The installed engine, with Persian alone: with "fas+eng" it reads a few Persian words as Latin.
  OcrSettings real_engine_settings(const QString& pdf) {
    // settings() puts the fake engine's path in first, so the real one has to be set after it.
    OcrSettings s = settings(fixture(pdf));
    s.tesseract_cmd = testenv::real_engine();
    s.language = QStringLiteral("fas");
    return s;
  }

  // Copies a fixture under a name the test chooses. QFile::copy does not replace an existing file,
  // so a name can be used only once in a test's folder.
  QString copy_fixture(const QString& name, const QString& as) {
    const QString target = path(as);
    QFile::copy(fixture(name), target);
    return target;
  }

  // Deletes the folder and all it holds when the fixture object is destroyed, which is after
  // TearDown.
  QTemporaryDir dir_;
  QString saved_engine_;
};

// The engine's recognitions are counted in a file next to it.
fake_engine::Options counting_engine(const QString& dir, const QString& ocr_text = QStringLiteral("متن صفحه")) {
  // `extra` is a piece of shell script. Only a call whose first argument is "stdin" adds a line to
  // `calls`, so other calls to the engine do not count, and with no recognition at all the file
  // does not exist. The single quotes keep a folder name with spaces in one piece.
  fake_engine::Options o;
  o.ocr_text = ocr_text;
  o.extra = QStringLiteral("[ \"$1\" = stdin ] && echo x >> '%1/calls'").arg(dir);
  return o;
}

// Runs the installed engine, so the text is held to an error rate under 5 percent rather than to
// an exact match.
TEST_F(Job, RealEngineRecognisesAnImageOnlyPersianPage) {
  OcrSettings s = real_engine_settings(QStringLiteral("image_only_fa.pdf"));
  s.page_spec = QStringLiteral("1");
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  const QByteArray file = read_file(QDir(out()).filePath(QStringLiteral("pages/page_0001.txt")));
  ASSERT_TRUE(file.startsWith(kBom));
  const QString text = QString::fromUtf8(file.mid(3));
  const double cer = character_error_rate(fixture_text(QStringLiteral("image_only_fa.page1.txt")), text);
  EXPECT_LT(cer, 0.05) << text.toStdString();
  // One page was selected, so exactly one line may report a finished recognition.
  EXPECT_EQ(r.after_engine_lines().filter(QStringLiteral("OCR انجام شد")).size(), 1);
}

TEST_F(Job, RealEngineTwoPagesOwnTextThenOcrInTheOrderOfTheCallbacks) {
  OcrSettings s = real_engine_settings(QStringLiteral("mixed.pdf"));
  // JSON output names the source of each page's text, which the last check of this test looks for.
  s.output_format = QStringLiteral("json");
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  // The log line and the result give the path with the platform's own separators, so the expected
  // path needs them too.
  const QString combined = QDir::toNativeSeparators(QDir(out()).filePath(QStringLiteral("ocr_output.json")));
  // The whole list is compared, so a missing, extra or swapped line fails. The percent counts
  // finished pages: page 2 starts at 1 / 2 = 50, the same value page 1 ended with.
  EXPECT_EQ(r.after_engine_lines(), (QStringList{
                                        QStringLiteral("log: PDF باز شد: 2 صفحه"),
                                        QStringLiteral("log: تعداد صفحات انتخاب\u200cشده: 2"),
                                        QStringLiteral("progress: 0: پردازش صفحه 1"),
                                        QStringLiteral("log: صفحه 1: متن قابل انتخاب از خود PDF خوانده شد."),
                                        QStringLiteral("progress: 50: صفحه 1 تمام شد"),
                                        QStringLiteral("progress: 50: پردازش صفحه 2"),
                                        QStringLiteral("log: صفحه 2: OCR انجام شد."),
                                        QStringLiteral("progress: 100: صفحه 2 تمام شد"),
                                        QStringLiteral("log: فایل نهایی ذخیره شد: ") + combined,
                                    }));
  EXPECT_EQ(r.result->combined_file, combined);
  EXPECT_EQ(r.result->pages_done, 2);
  EXPECT_FALSE(r.result->canceled);
  // The text layer comes back as typed (U+200C included); the image page through the engine.
  const QString page1 = QString::fromUtf8(read_file(QDir(out()).filePath(QStringLiteral("pages/page_0001.txt"))).mid(3));
  // simplified() evens out spaces and line breaks only. U+200C is not white space, so it has to
  // match in place.
  EXPECT_EQ(page1.simplified(), fixture_text(QStringLiteral("mixed.page1.txt")).simplified());
  const QString page2 = QString::fromUtf8(read_file(QDir(out()).filePath(QStringLiteral("pages/page_0002.txt"))).mid(3));
  EXPECT_LT(character_error_rate(fixture_text(QStringLiteral("mixed.page2.txt")), page2), 0.05) << page2.toStdString();
  const QByteArray json = read_file(combined);
  EXPECT_TRUE(json.contains("\"source\": \"embedded-text\"") && json.contains("\"source\": \"ocr\""));
}

TEST_F(Job, PagesWithTheirOwnTextAreNeverSentToTheEngine) {
  // Two traces show that the engine was left alone: the `calls` file must not appear, and with
  // image saving on, the image folder must stay empty.
  OcrSettings s = settings(fixture(QStringLiteral("persian_text.pdf")), counting_engine(dir_.path()));
  s.save_page_images = true;
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("calls"))));
  // An empty list means the folder is there with nothing in it; a folder that is not there would
  // be listed as "<missing>".
  EXPECT_EQ(entries(QDir(out()).filePath(QStringLiteral("rendered_pages"))), QStringList{});
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    // The page files hold cleaned text, so the fixture goes through the same function, with letter
    // forms on and page numbers kept.
    const QString expected = normalize_text(fixture_text(QStringLiteral("persian_text.page%1.txt").arg(page)), true, false);
    const QByteArray file = read_file(QDir(out()).filePath(QStringLiteral("pages/page_000%1.txt").arg(page)));
    ASSERT_TRUE(file.startsWith(kBom));
    EXPECT_EQ(QString::fromUtf8(file.mid(3)).simplified(), expected.simplified());
    // The comparison above would also pass if both sides had lost U+200C, so its presence is
    // checked separately.
    EXPECT_TRUE(QString::fromUtf8(file).contains(QChar(0x200C)));
  }
}

TEST_F(Job, TwentyCharactersKeepTheTextLayerNineteenAreDroppedWhole) {
  // The two fixtures sit on either side of the limit: at 20 characters the page's own text is
  // kept, at 19 the page goes to the engine.
  for (const auto& [pdf, source] : {std::pair{QStringLiteral("text20.pdf"), QStringLiteral("embedded-text")},
                                    std::pair{QStringLiteral("text19.pdf"), QStringLiteral("ocr")}}) {
    SCOPED_TRACE(pdf.toStdString());
    OcrSettings s = settings(fixture(pdf), counting_engine(dir_.path(), QStringLiteral("OCRTEXT")));
    s.output_format = QStringLiteral("md");
    const auto r = job_harness::run(s);
    ASSERT_TRUE(r.result);
    const QString combined = QString::fromUtf8(read_file(*r.result->combined_file));
    QString stem = pdf;
    // Cuts ".pdf", so "text20.pdf" leads to the fixture "text20.page1.txt".
    stem.chop(4);
    const QString layer = text::trimmed(fixture_text(stem + QStringLiteral(".page1.txt")));
    if (source == QStringLiteral("ocr")) {
      // The text must end right after the heading and the engine's words, so nothing of the short
      // text layer may follow them; the next check makes sure that the layer's beginning is
      // nowhere else either.
      EXPECT_TRUE(combined.endsWith(QStringLiteral("## صفحه 1\n\nOCRTEXT")));
      EXPECT_FALSE(combined.contains(layer.left(5)));
    } else {
      EXPECT_TRUE(combined.contains(layer)) << combined.toStdString();
    }
    QFile::remove(path(QStringLiteral("calls")));
  }
}

// Tesseract's own threads cost more than they give, so every engine of a job runs on one; a user
// who sets OMP_THREAD_LIMIT keeps the choice.
TEST_F(Job, EnginesRunOnOneThreadUnlessTheEnvironmentSaysOtherwise) {
  // The variable as the test program found it, put back however the test ends.
  struct SavedVariable {
    // Tells an unset variable from one set to an empty string; writing an empty value back would
    // leave the variable set.
    bool was_set = qEnvironmentVariableIsSet("OMP_THREAD_LIMIT");
    QByteArray value = qgetenv("OMP_THREAD_LIMIT");
    ~SavedVariable() { was_set ? qputenv("OMP_THREAD_LIMIT", value) : qunsetenv("OMP_THREAD_LIMIT"); }
  } saved;
  struct Case {
    const char* name;
    const char* environment;  // nullptr: not set
    // One line for each recognition. Two pages are selected, so the value must appear twice.
    QByteArray engines_see;
  } cases[] = {
      {"not set", nullptr, "1\n1\n"},
      {"set by the user", "3", "3\n3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Changed before the job starts, because the engines get their environment from this program.
    c.environment ? qputenv("OMP_THREAD_LIMIT", c.environment) : qunsetenv("OMP_THREAD_LIMIT");
    const QString seen = path(QStringLiteral("omp"));
    // The engine appends to this file, so lines of the previous case would be counted again.
    QFile::remove(seen);
    fake_engine::Options engine;
    // The shell writes "not set" only when the variable is missing from the engine's environment.
    // Both lines of a case are expected to be equal, so the order in which two engines write them
    // does not matter.
    engine.extra = QStringLiteral("[ \"$1\" = stdin ] && echo \"${OMP_THREAD_LIMIT-not set}\" >> '%1'").arg(seen);
    OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")), engine);
    s.page_spec = QStringLiteral("1-2");
    s.dpi = 150;
    const auto r = job_harness::run(s);
    ASSERT_TRUE(r.result) << r.user_message().toStdString();
    EXPECT_EQ(read_file(seen), c.engines_see);
  }
}

TEST_F(Job, SelectionOrderDecidesTheRecordsAndThePercents) {
  OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")));
  // Expands to pages 5, 1, 2, 3 in that order. Four pages make each finished page worth 25
  // percent, whatever its number in the PDF.
  s.page_spec = QStringLiteral("5,1-3");
  s.output_format = QStringLiteral("txt");
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->pages_total, 4);
  EXPECT_EQ(r.after_engine_lines().filter(QStringLiteral("progress: ")),
            (QStringList{QStringLiteral("progress: 0: پردازش صفحه 5"), QStringLiteral("progress: 25: صفحه 5 تمام شد"),
                         QStringLiteral("progress: 25: پردازش صفحه 1"), QStringLiteral("progress: 50: صفحه 1 تمام شد"),
                         QStringLiteral("progress: 50: پردازش صفحه 2"), QStringLiteral("progress: 75: صفحه 2 تمام شد"),
                         QStringLiteral("progress: 75: پردازش صفحه 3"), QStringLiteral("progress: 100: صفحه 3 تمام شد")}));
  const QString combined = QString::fromUtf8(read_file(*r.result->combined_file).mid(3));
  QStringList headings;
  // Collects only the heading lines, so the check is about the order of the pages and not about
  // their text.
  for (const QString& line : combined.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("====="))) headings.push_back(line);
  EXPECT_EQ(headings, (QStringList{QStringLiteral("===== صفحه 5 ====="), QStringLiteral("===== صفحه 1 ====="),
                                   QStringLiteral("===== صفحه 2 ====="), QStringLiteral("===== صفحه 3 =====")}));
}

TEST_F(Job, PercentsAreComputedQuotientFirstInDoublePrecision) {
  const QString pdf = path(QStringLiteral("fifty.pdf"));
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Fifty pages, because 29 of 50 is a case where the order of the arithmetic shows in the result.
  f.write(blank_pdf(50));
  f.close();
  OcrSettings s = settings(pdf);
  s.save_page_texts = false;
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  // In double precision 29 / 50 * 100 gives 57.99999999999999, which is cut to 57. Multiplying
  // first, 29 * 100 / 50, would give exactly 58 and fail here.
  EXPECT_TRUE(r.events.contains(QStringLiteral("progress: 57: صفحه 29 تمام شد")));
  EXPECT_TRUE(r.events.contains(QStringLiteral("progress: 57: پردازش صفحه 30")));
  // 50 / 50 is exactly 1, so the last page still reaches a full 100.
  EXPECT_TRUE(r.events.contains(QStringLiteral("progress: 100: صفحه 50 تمام شد")));
}

// Presses Stop at a chosen event. A page already under way is finished and counted, so Stop during
// page 2 leaves two pages done. During the last page there is no next page to hold back, and the
// job counts as complete, not canceled.
TEST_F(Job, StopTakesEffectBeforeTheNextPageOnly) {
  struct Case {
    const char* name;
    QString trigger;  // the event at which Stop is pressed
    int pages_done;
    bool canceled;
  } cases[] = {
      {"during the engine set-up", QStringLiteral("log: Tesseract شناسایی شد: tesseract 5.3.0"), 0, true},
      {"while page 2 of 5 is under way", QStringLiteral("progress: 20: پردازش صفحه 2"), 2, true},
      {"while the last page is under way", QStringLiteral("progress: 80: پردازش صفحه 5"), 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one output folder, and page files of the previous case would spoil the exact
    // listing below.
    QDir(out()).removeRecursively();
    const OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")));
    // The harness hands over each event together with the job's cancel flag, so Stop falls at a
    // known point and not after a guessed delay.
    const auto r = job_harness::run(s, [&](const QString& e, CancelEvent& cancel) {
      if (e == c.trigger) cancel.set();
    });
    ASSERT_TRUE(r.result) << r.user_message().toStdString();
    EXPECT_EQ(r.result->pages_done, c.pages_done);
    EXPECT_EQ(r.result->pages_total, 5);
    EXPECT_EQ(r.result->canceled, c.canceled);
    EXPECT_EQ(r.result->job_dir, QDir::toNativeSeparators(out()));
    QStringList page_files;
    for (int p = 1; p <= c.pages_done; ++p) page_files.push_back(page_file_name(p, QStringLiteral("txt")));
    EXPECT_EQ(entries(QDir(out()).filePath(QStringLiteral("pages"))), page_files);
    const QString stop_line = QStringLiteral("log: پردازش توسط کاربر متوقف شد.");
    const QStringList after = r.after_engine_lines();
    if (c.pages_done == 0) {
      EXPECT_EQ(after, (QStringList{QStringLiteral("log: PDF باز شد: 5 صفحه"),
                                    QStringLiteral("log: تعداد صفحات انتخاب\u200cشده: 5"), stop_line}));
      // With no page done there is nothing to combine, so the result names no file.
      EXPECT_FALSE(r.result->combined_file.has_value());
      // The job's record of itself is there once its pages are known, so even this job can be continued.
      EXPECT_EQ(entries(out()), (QStringList{QStringLiteral("pages"), QStringLiteral("toranik_job.json")}));
    } else {
      ASSERT_TRUE(r.result->combined_file.has_value());
      // A stopped job's combined file says in its name that it is not the whole selection.
      EXPECT_EQ(QFileInfo(*r.result->combined_file).fileName(),
                s.output_basename + (c.canceled ? QStringLiteral(".partial.txt") : QStringLiteral(".txt")));
      const QString combined = QString::fromUtf8(read_file(*r.result->combined_file));
      // Only the opening of a heading has the equals signs directly before the word for page, so
      // each page is counted once.
      EXPECT_EQ(combined.count(QStringLiteral("===== صفحه")), c.pages_done);
      EXPECT_EQ(after.last(), QStringLiteral("log: فایل نهایی ذخیره شد: ") + *r.result->combined_file);
      EXPECT_EQ(after.contains(stop_line), c.canceled);
      if (c.canceled) {
        // The last three lines fix the order of a stopped job: the page under way finishes, the
        // stop is logged, and then the partial file is saved.
        EXPECT_EQ(after[after.size() - 3], QStringLiteral("progress: 40: صفحه 2 تمام شد"));
        EXPECT_EQ(after[after.size() - 2], stop_line);
      }
    }
  }
}

TEST_F(Job, FailuresEndTheJobAndKeepWhatWasWritten) {
  // Makes a folder, not a file, with a name that passes the extension test.
  QDir(dir_.path()).mkpath(QStringLiteral("x.pdf"));
  // A plain file under this name makes it impossible to create the folder "a-file/out" below it.
  QFile in_the_way(path(QStringLiteral("a-file")));
  ASSERT_TRUE(in_the_way.open(QIODevice::WriteOnly));
  in_the_way.close();
  // The script reads the image's header from its input: the format mark, then width and height. On
  // page 3's width it reads the rest of the image before it fails, so that the sender does not
  // meet a closed pipe and the failure seen is the exit code with its message.
  fake_engine::Options fails_on_third;
  // Pages may be recognised at once and in any order, so the engine knows page 3 by its width.
  fails_on_third.extra = QStringLiteral(
                             "if [ \"$1\" = stdin ]; then read -r magic; read -r w h; "
                             "if [ \"$w\" = %1 ]; then cat > /dev/null; echo 'engine broke' >&2; exit 1; fi; fi")
                             .arg(marked_page_width(3));
  const QString no_page_selected = QStringLiteral("هیچ صفحه\u200cای برای پردازش انتخاب نشده است.");
  // Expected only for a path that exists. The first case has a wrong extension too, but there the
  // message about the missing file must win.
  const QString not_pdf = QStringLiteral("فایل ورودی باید PDF باشد.");

  // The way the job has to fail: a user message compared in full, a PdfError checked by type, an
  // engine failure checked by the start and end of its message, or another runtime error that
  // carries no user message.
  enum class Expect { User, Pdf, Engine, Other };
  struct Case {
    const char* name;
    std::function<void(OcrSettings&)> change;
    Expect kind;
    QString message;            // for Expect::User
    // Also shows how far the job got. "<missing>" means it failed before the output folder was
    // made, "pages" alone that it failed before the record of the job was written, and the
    // toranik_job entries that page work had begun.
    QStringList out_entries;    // what the output folder holds afterwards
    QStringList page_entries;   // what "pages" holds ("<missing>" when the folder is not there)
  } cases[] = {
      {"no file at the path, whatever its name", [](OcrSettings& s) { s.pdf_path = QStringLiteral("/nowhere/scan.txt"); },
       Expect::User, QStringLiteral("فایل PDF پیدا نشد."), {QStringLiteral("<missing>")}, {QStringLiteral("<missing>")}},
      {"scan.pdf.bak", [&](OcrSettings& s) { s.pdf_path = copy_fixture(QStringLiteral("blank5.pdf"), QStringLiteral("scan.pdf.bak")); },
       Expect::User, not_pdf, {QStringLiteral("<missing>")}, {QStringLiteral("<missing>")}},
      {"scan", [&](OcrSettings& s) { s.pdf_path = copy_fixture(QStringLiteral("blank5.pdf"), QStringLiteral("scan")); },
       Expect::User, not_pdf, {QStringLiteral("<missing>")}, {QStringLiteral("<missing>")}},
      {".pdf", [&](OcrSettings& s) { s.pdf_path = copy_fixture(QStringLiteral("blank5.pdf"), QStringLiteral(".pdf")); },
       Expect::User, not_pdf, {QStringLiteral("<missing>")}, {QStringLiteral("<missing>")}},
      {"a folder named x.pdf", [&](OcrSettings& s) { s.pdf_path = path(QStringLiteral("x.pdf")); },
       Expect::Pdf, {}, {QStringLiteral("pages")}, {}},
      {"a folder named x.pdf, typed with a trailing slash",
       [&](OcrSettings& s) { s.pdf_path = path(QStringLiteral("x.pdf/")); }, Expect::Pdf, {}, {QStringLiteral("pages")}, {}},
      {"a damaged PDF", [](OcrSettings& s) { s.pdf_path = fixture(QStringLiteral("damaged.pdf")); },
       Expect::Pdf, {}, {QStringLiteral("pages")}, {}},
      {"a password-protected PDF", [](OcrSettings& s) { s.pdf_path = fixture(QStringLiteral("encrypted.pdf")); },
       Expect::Pdf, {}, {QStringLiteral("pages")}, {}},
      {"a PDF without pages", [](OcrSettings& s) { s.pdf_path = fixture(QStringLiteral("no_pages.pdf")); },
       Expect::User, no_page_selected, {QStringLiteral("pages")}, {}},
      {"a selection of separators only", [](OcrSettings& s) { s.page_spec = QStringLiteral(",,;،"); },
       Expect::User, no_page_selected, {QStringLiteral("pages")}, {}},
      {"a range that runs backwards", [](OcrSettings& s) { s.page_spec = QStringLiteral("3-1"); },
       Expect::User, QStringLiteral("شروع بازه نباید از پایان آن بزرگ\u200cتر باشد: 3-1"), {QStringLiteral("pages")}, {}},
      {"an engine that is not there", [&](OcrSettings& s) { s.tesseract_cmd = path(QStringLiteral("engine/none")); },
       Expect::User, QStringLiteral("فایل Tesseract پیدا نشد:\n") + QDir::toNativeSeparators(path(QStringLiteral("engine/none"))),
       {QStringLiteral("pages")}, {}},
      {"an engine that fails on page 3 of 5",
       [&](OcrSettings& s) {
         // Replaces the well-behaved fake that settings() has just written to the same path.
         s.tesseract_cmd = engine(fails_on_third);
         s.save_page_images = true;
       },
       Expect::Engine, {}, {QStringLiteral("pages"), QStringLiteral("rendered_pages"), QStringLiteral("toranik_job.json"),
                            QStringLiteral("toranik_job.pages")},
       {QStringLiteral("page_0001.txt"), QStringLiteral("page_0002.txt")}},
      {"a file where the output folder should be", [&](OcrSettings& s) { s.output_dir = path(QStringLiteral("a-file/out")); },
       Expect::Other, {}, {QStringLiteral("<missing>")}, {QStringLiteral("<missing>")}},
      {"a format the writer does not know",
       [](OcrSettings& s) { s.output_format = QStringLiteral("PDF"); },
       Expect::User, QStringLiteral("نوع خروجی پشتیبانی نمی\u200cشود: PDF"),
       {QStringLiteral("pages"), QStringLiteral("toranik_job.json"), QStringLiteral("toranik_job.pages")},
       {QStringLiteral("page_0001.txt"), QStringLiteral("page_0002.txt"), QStringLiteral("page_0003.txt"),
        QStringLiteral("page_0004.txt"), QStringLiteral("page_0005.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(out()).removeRecursively();
    QFile::remove(path(QStringLiteral("count")));
    OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")));
    c.change(s);
    const auto r = job_harness::run(s);
    // Ends the whole test at once, since the checks below only make sense for a job that failed.
    ASSERT_FALSE(r.result.has_value());
    switch (c.kind) {
      case Expect::User: EXPECT_EQ(r.user_message(), c.message); break;
      case Expect::Pdf: EXPECT_TRUE(r.failed_with<PdfError>()); break;
      case Expect::Engine:
        // The window shows this as it is: the page, what happened and what to do, then the engine's
        // own words.
        EXPECT_TRUE(r.user_message().startsWith(QStringLiteral("صفحه 3: موتور OCR (Tesseract در «")))
            << r.user_message().toStdString();
        // The engine's error output must come through as the last line of the message.
        EXPECT_TRUE(r.user_message().endsWith(QStringLiteral("\nپیام موتور: engine broke")));
        break;
      case Expect::Other:
        EXPECT_TRUE(r.user_message().isEmpty());
        EXPECT_TRUE(r.failed_with<std::runtime_error>());
        break;
    }
    // Looks at out() even in the case that sends its output elsewhere; there the folder must not
    // have been made at all.
    EXPECT_EQ(entries(out()), c.out_entries);
    EXPECT_EQ(entries(QDir(out()).filePath(QStringLiteral("pages"))), c.page_entries);
    // The extra checks pick their case by words in its name, so renaming a case can silently
    // switch its check off.
    if (QString(c.name).contains(QStringLiteral("page 3"))) {
      // The page image is saved before the recognition, so the failing page's image is there too.
      EXPECT_EQ(entries(QDir(out()).filePath(QStringLiteral("rendered_pages"))),
                (QStringList{QStringLiteral("page_0001.png"), QStringLiteral("page_0002.png"), QStringLiteral("page_0003.png")}));
    }
    if (QString(c.name).contains(QStringLiteral("without pages"))) {
      // A PDF with no pages must fail before the line that announces the opened document.
      EXPECT_TRUE(r.events.filter(QStringLiteral("PDF باز شد")).isEmpty());
    }
    if (QString(c.name).contains(QStringLiteral("not there"))) {
      // A missing engine is noticed before the job reports anything.
      EXPECT_TRUE(r.events.isEmpty());
    }
  }
}

TEST_F(Job, TheSavedImageIsExactlyWhatTheEngineReceived) {
  fake_engine::Options capture;
  // Stores the engine's input byte for byte, then exits without writing any text, so the job sees
  // a successful recognition of a blank page. The `>` replaces the file on each run.
  capture.extra = QStringLiteral("[ \"$1\" = stdin ] && { cat > '%1/received.pnm'; exit 0; }").arg(dir_.path());
  struct Case {
    const char* name;
    bool grayscale, threshold, sharpen;
    QImage::Format format;
  } cases[] = {
      {"the form's defaults", true, false, false, QImage::Format_Grayscale8},
      {"all preparation off", false, false, false, QImage::Format_RGB888},
      {"sharpen and black and white", false, true, true, QImage::Format_Grayscale8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OcrSettings s = settings(fixture(QStringLiteral("image_only_fa.pdf")), capture);
    s.page_spec = QStringLiteral("2");
    s.dpi = 150;
    s.save_page_images = true;
    s.grayscale = c.grayscale;
    s.autocontrast = c.grayscale;
    s.threshold = c.threshold;
    s.sharpen = c.sharpen;
    const auto r = job_harness::run(s);
    ASSERT_TRUE(r.result);
    const QByteArray png = read_file(QDir(out()).filePath(QStringLiteral("rendered_pages/page_0002.png")));
    // The PNG's own colour type (IHDR byte 25): 0 grey, 2 RGB.
    ASSERT_GT(png.size(), 26);
    EXPECT_EQ(int(png[25]), c.format == QImage::Format_Grayscale8 ? 0 : 2);
    // Images are equal only when their formats match too, so the PNG and the captured image are
    // brought to the same format before their pixels are compared.
    const QImage saved = QImage::fromData(png).convertToFormat(c.format);
    QImage received;
    ASSERT_TRUE(received.loadFromData(read_file(path(QStringLiteral("received.pnm")))));
    // This is 8.5 x 11 inches at 150 DPI, so the page reaches the engine unscaled at this
    // resolution.
    EXPECT_EQ(saved.size(), QSize(1275, 1650));
    EXPECT_TRUE(received.convertToFormat(c.format) == saved);
    // A page the engine finds blank gives an empty text: a file with just the byte-order mark.
    EXPECT_EQ(read_file(QDir(out()).filePath(QStringLiteral("pages/page_0002.txt"))), kBom);
  }
}

TEST_F(Job, LargeTextReachesTheEngineScaledAndIsSavedAsTheEngineReadIt) {
  fake_engine::Options capture;
  capture.extra = QStringLiteral("[ \"$1\" = stdin ] && { cat > '%1/received.pnm'; exit 0; }").arg(dir_.path());
  OcrSettings s = settings(fixture(QStringLiteral("image_only_fa.pdf")), capture);
  s.page_spec = QStringLiteral("2");
  s.dpi = 300;
  s.save_page_images = true;
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result);
  const QImage saved = QImage::fromData(read_file(QDir(out()).filePath(QStringLiteral("rendered_pages/page_0002.png"))));
  QImage received;
  ASSERT_TRUE(received.loadFromData(read_file(path(QStringLiteral("received.pnm")))));
  // 16 pt type at 300 DPI is well above the engine's best size: the page goes at about half size.
  EXPECT_LT(saved.width(), 2550 * 0.7);
  // The page is 2550 pixels wide at 300 DPI, so the two limits allow a width between 765 and 1785
  // pixels.
  EXPECT_GT(saved.width(), 2550 * 0.3);
  EXPECT_TRUE(received.convertToFormat(QImage::Format_Grayscale8) == saved.convertToFormat(QImage::Format_Grayscale8));
  // Measures the lines again on the saved image: after scaling, their height must lie within the
  // engine's range, ends included.
  const int lines = measure_text_line_height(saved).pixels;
  EXPECT_GE(lines, ENGINE_LINE_HEIGHT_MIN);
  EXPECT_LE(lines, ENGINE_LINE_HEIGHT_MAX);
}

TEST_F(Job, TheExtensionTestLooksAtTheLastDotInAnyCase) {
  // In "..pdf" the last dot leaves "." as the name and "pdf" as the extension, so it is accepted,
  // while ".pdf" alone is refused in the failure cases above.
  for (const QString& name : {QStringLiteral("scan.PDF"), QStringLiteral("..pdf")}) {
    SCOPED_TRACE(name.toStdString());
    OcrSettings s = settings(copy_fixture(QStringLiteral("persian_text.pdf"), name));
    s.page_spec = QStringLiteral("1");
    EXPECT_TRUE(job_harness::run(s).result.has_value());
  }
}

TEST_F(Job, JobFolderNamesAndLayout) {
  // With a job folder of its own, named after the PDF when no base name is given.
  OcrSettings s = settings(fixture(QStringLiteral("persian_text.pdf")));
  s.create_job_folder = true;
  // An empty base name makes the folder take the PDF's name, while the combined file falls back to
  // "ocr_output".
  s.output_basename = QString();
  s.page_spec = QStringLiteral("2");
  auto r = job_harness::run(s);
  ASSERT_TRUE(r.result);
  const QString folder = QFileInfo(r.result->job_dir).fileName();
  // The name ends in eight and six digits, which change from run to run, so only their pattern is
  // checked.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^persian_text_ocr_\\d{8}_\\d{6}$")).match(folder).hasMatch()) << folder.toStdString();
  EXPECT_EQ(r.result->job_dir, QDir::toNativeSeparators(out() + QLatin1Char('/') + folder));
  // A finished job leaves no toranik_job.pages behind, unlike the jobs above that failed after
  // their pages had begun.
  EXPECT_EQ(entries(r.result->job_dir),
            (QStringList{QStringLiteral("ocr_output.txt"), QStringLiteral("pages"), QStringLiteral("toranik_job.json")}));

  // Without one, a second job replaces the first one's files of the same names.
  s.create_job_folder = false;
  s.output_basename = QStringLiteral("report");
  s.page_spec = QStringLiteral("1-2");
  r = job_harness::run(s);
  ASSERT_TRUE(r.result);
  s.page_spec = QStringLiteral("2");
  // Another encoding for the second job, so the byte-order mark shows which job wrote a file.
  s.encoding = QStringLiteral("utf-8");
  r = job_harness::run(s);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->job_dir, QDir::toNativeSeparators(out()));
  // Page 2 was written again and has no mark; page 1 was not selected the second time and keeps
  // the first job's file with its mark. The combined file is replaced as a whole, so page 1's
  // heading is gone from it.
  EXPECT_FALSE(read_file(QDir(out()).filePath(QStringLiteral("pages/page_0002.txt"))).startsWith(kBom));
  EXPECT_TRUE(read_file(QDir(out()).filePath(QStringLiteral("pages/page_0001.txt"))).startsWith(kBom));
  EXPECT_FALSE(read_file(QDir(out()).filePath(QStringLiteral("report.txt"))).contains("صفحه 1 ="));
}

#ifdef Q_OS_LINUX
// The engine left behind is watched through /proc and ended with a signal.
// A job that never returns (an engine that is not ended) fails its test program in seconds, naming
// the test, rather than at ctest's timeout: the harness's watchdog, shortened for this child.
TEST_F(Job, TheWatchdogEndsATestWhoseJobNeverEndsAndNamesIt) {
  // The watchdog ends the program it runs in, so the hanging job has to run in a program of its
  // own.
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set for the child only; the time limit of the tests in this program stays as it is.
  env.insert(QStringLiteral("TORANIK_TEST_JOB_SECONDS"), QStringLiteral("1"));
  // The child works in this test's folder, so the engine's process number can be read from there
  // afterwards.
  env.insert(QStringLiteral("TORANIK_TEST_HANG_DIR"), dir_.path());
  child.setProcessEnvironment(env);
  // Joins the two output streams, so the message is found whichever one it was written to.
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QStringLiteral(TORANIK_BINARY_DIR "/watchdog_child"), QStringList{});
  ASSERT_TRUE(child.waitForStarted());
  // Thirty seconds against a limit of one leaves room for a slow machine. If the child still runs,
  // it is killed and waited for, and the failure is recorded without leaving the test, so its
  // output is still checked below.
  if (!child.waitForFinished(30000)) {
    child.kill();
    child.waitForFinished();
    ADD_FAILURE() << "the watchdog did not end the test program";
  }
  const QString output = QString::fromUtf8(child.readAll());
  // The watchdog must leave through an ordinary exit with code 3; a crash or a signal would not
  // count as its work.
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 3);
  EXPECT_TRUE(output.contains(QStringLiteral("WATCHDOG: the job of HangingJob.AnEngineThatNeverAnswers did not end within 1 s")))
      << output.toStdString();

  // The engine ends with the program (when it had started by then: a busy machine may be slower).
  const qint64 engine_pid = read_file(path(QStringLiteral("engine.pid"))).trimmed().toLongLong();
  // Text that is not a number converts to 0, so an engine that never wrote its process number ends
  // the test here.
  if (engine_pid <= 0) return;
  // The engine may take a moment to disappear after the program, so it is polled every 20 ms for
  // up to 5 seconds.
  QElapsedTimer waited;
  waited.start();
  while (alive(engine_pid) && waited.elapsed() < 5000) QThread::msleep(20);
  EXPECT_FALSE(alive(engine_pid)) << "the engine outlived the test program";
  // When the check has failed, the engine is ended here so that it does not go on running after
  // the tests.
  if (alive(engine_pid)) ::kill(pid_t(engine_pid), SIGKILL);
}
#endif  // Q_OS_LINUX

}  // namespace
