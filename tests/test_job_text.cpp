// The job's own handling of a page's text: the clean-up and its two switches, what reaches the page
// file and the record, the own-text switch, and text layers that are judged unreadable or doubtful.
#include "common/records.h"
#include "page/normalize.h"
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using testenv::read_file;
using testenv::fixture;

// What an engine may print: CR LF line ends, a right-to-left mark, Arabic kaf and yeh, tatweel and a
// line that holds only a page number.
const QString kEngineText = QStringLiteral("\u200Fكتاب علي\r\nمتـــن صفحه\r\n- ۱۲ -\r\n");

// The two fields of a page's entry in the combined JSON file that the tests compare: which text
// was kept, and that text.
struct Record {
  QString source;
  QString text;
};

// Each test gets a temporary folder of its own that holds the fake engine, its log of calls and
// the job's output. A test that runs several jobs shares the folder between them, so it has to
// clear the output, and the log where it counts calls, before each run.
class JobText : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a folder to write to.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Settings for a job on `pdf` whose engine is a script that prints `engine_text`. A later call
  // overwrites the script in the same place, so the settings of an earlier call would then run the
  // newer engine.
  OcrSettings settings(const QString& pdf, const QString& engine_text = kEngineText) {
    OcrSettings s = job_harness::default_settings(pdf, out());
    // page_file() looks for the pages folder directly under out(), which holds only without a job
    // folder in between.
    s.create_job_folder = false;
    // records() parses the combined file as JSON.
    s.output_format = QStringLiteral("json");
    fake_engine::Options o;
    o.ocr_text = engine_text;
    // The script adds a line to the log only when its first argument is "stdin", so a call with
    // other arguments does not count as a recognition. The "$1" is left for the shell, as arg()
    // replaces only "%1".
    o.extra = QStringLiteral("[ \"$1\" = stdin ] && echo x >> '%1/calls'").arg(dir_.path());
    s.tesseract_cmd = fake_engine::write(dir_.filePath(QStringLiteral("tesseract")), o);
    return s;
  }
  QString out() const { return dir_.filePath(QStringLiteral("out")); }
  // The first recognition creates the log, so a missing file means no calls; after that the line
  // ends are the count.
  int engine_calls() const {
    const QByteArray calls = read_file(dir_.filePath(QStringLiteral("calls")));
    return calls == "<missing>" ? 0 : int(calls.count('\n'));
  }
  // The number is padded to four digits: page 1 is read from pages/page_0001.txt. A leading byte
  // order mark, three bytes in UTF-8, is cut off so that the text compares equal to a plain
  // string.
  QString page_file(int page) const {
    const QByteArray bytes = read_file(QDir(out()).filePath(QStringLiteral("pages/page_%1.txt").arg(page, 4, 10, QLatin1Char('0'))));
    return QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
  }
  // Reads the pages in the order of the file. It dereferences the combined file's path, so a
  // caller first asserts that the job gave a result; at() throws on a missing key, which fails the
  // test.
  std::vector<Record> records(const OcrResult& result) const {
    const auto json = nlohmann::json::parse(read_file(*result.combined_file).toStdString());
    std::vector<Record> out;
    for (const auto& p : json.at("pages"))
      out.push_back({QString::fromStdString(p.at("source").get<std::string>()),
                     QString::fromStdString(p.at("text").get<std::string>())});
    return out;
  }

  QTemporaryDir dir_;
};

// The second case shows what goes whatever the switches say: with letter forms off, the
// right-to-left mark, the CRs and the last line end are still gone, while the Arabic letters and
// the tatweel stay. Only the page-number switch drops the line "- ۱۲ -".
TEST_F(JobText, TheCleanUpRunsWithEachSwitchInItsPlaceAndItsResultIsWhatIsWritten) {
  struct Case {
    const char* name;
    bool normalize_chars, remove_page_numbers;
    QString expected;
  } cases[] = {
      {"the form's defaults", true, false, QStringLiteral("کتاب علی\nمتن صفحه\n- ۱۲ -")},
      {"letter forms off, page numbers on", false, true, QStringLiteral("كتاب علي\nمتـــن صفحه")},
      {"both on", true, true, QStringLiteral("کتاب علی\nمتن صفحه")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a page file left by the case before could be read as this one's.
    QDir(out()).removeRecursively();
    OcrSettings s = settings(fixture(QStringLiteral("image_only_fa.pdf")));
    s.page_spec = QStringLiteral("1");
    s.dpi = 100;
    s.normalize_persian_chars = c.normalize_chars;
    s.remove_page_number_lines = c.remove_page_numbers;
    const auto r = job_harness::run(s);
    ASSERT_TRUE(r.result) << r.user_message().toStdString();
    // Checks the clean-up by itself first. If its rules change, the test stops here, and a failure
    // below then points to the job and how it passes the switches on.
    ASSERT_EQ(normalize_text(kEngineText, c.normalize_chars, c.remove_page_numbers), c.expected);
    EXPECT_EQ(page_file(1), c.expected);
    const auto recs = records(*r.result);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].text, c.expected);
    EXPECT_EQ(recs[0].source, QStringLiteral("ocr"));
  }
}

// The same page is run twice with only the switch changed, so the count of engine calls and the
// source in the record must both follow it.
TEST_F(JobText, WithOwnTextOffAPageWithAGoodLayerIsRecognised) {
  for (const bool own_text : {true, false}) {
    SCOPED_TRACE(own_text ? "own text on" : "own text off");
    QDir(out()).removeRecursively();
    QFile::remove(dir_.filePath(QStringLiteral("calls")));
    OcrSettings s = settings(fixture(QStringLiteral("persian_text.pdf")));
    s.page_spec = QStringLiteral("1");
    s.try_embedded_text = own_text;
    const auto r = job_harness::run(s);
    ASSERT_TRUE(r.result) << r.user_message().toStdString();
    const auto recs = records(*r.result);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(engine_calls(), own_text ? 0 : 1);
    EXPECT_EQ(recs[0].source, own_text ? QStringLiteral("embedded-text") : QStringLiteral("ocr"));
    if (own_text) {
      EXPECT_TRUE(recs[0].text.contains(QStringLiteral("کتابخانه")));
    } else {
      // Neither clean-up switch is set in this test, so this also pins the harness's defaults:
      // letter forms on, page-number lines kept.
      EXPECT_EQ(recs[0].text, QStringLiteral("کتاب علی\nمتن صفحه\n- ۱۲ -"));
    }
  }
}

// Layers of 20 characters and more that are no text, or damaged text: the engine is asked, and the
// log and the record say which text the page kept.
TEST_F(JobText, LayersThatAreNotTextOrDoubtfulAreRecognised) {
  // The page's text as typed serves twice: as what the fake engine prints when it should read
  // well, and as what the clean layer must yield.
  const QString typed = QString::fromUtf8(read_file(fixture(QStringLiteral("forms_layer.page1.txt"))));
  const QString unreadable = QStringLiteral("log: صفحه 1: متن خود PDF خوانا نبود؛ صفحه OCR می\u200cشود.");
  const QString ocr_line = QStringLiteral("log: صفحه 1: OCR انجام شد.");
  const QString own_line = QStringLiteral("log: صفحه 1: متن قابل انتخاب از خود PDF خوانده شد.");
  // The count of calls and the source are separate expectations: in the last case the engine is
  // asked once, reads worse, and the page still keeps its own text.
  struct Case {
    const char* name;
    const char* pdf;
    QString engine_text;
    int calls;
    QString source;
    QStringList page_lines;
  } cases[] = {
      {"a clean layer of presentation forms", "forms_layer.pdf", typed, 0, QStringLiteral("embedded-text"), {own_line}},
      {"a scrambled map", "scrambled_layer.pdf", typed, 1, QStringLiteral("ocr"), {unreadable, ocr_line}},
      {"no map at all", "unmapped_layer.pdf", typed, 1, QStringLiteral("ocr"), {unreadable, ocr_line}},
      {"lost final letters, the engine reads better", "lossy_layer.pdf", typed, 1, QStringLiteral("ocr"),
       {unreadable, ocr_line}},
      {"lost final letters, the engine reads worse", "lossy_layer.pdf", QStringLiteral("ژژژ ققق ۱۲۳ ثثث غغغ"), 1,
       QStringLiteral("embedded-text"), {ocr_line, own_line}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(out()).removeRecursively();
    // The engine adds to this log on each call; left in place, it would show 2 calls in the third
    // case, where 1 is expected.
    QFile::remove(dir_.filePath(QStringLiteral("calls")));
    const OcrSettings s = settings(fixture(QString::fromLatin1(c.pdf)), c.engine_text);
    const auto r = job_harness::run(s);
    ASSERT_TRUE(r.result) << r.user_message().toStdString();
    EXPECT_EQ(engine_calls(), c.calls);
    const auto recs = records(*r.result);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].source, c.source);
    // The whole filtered list is compared, so a missing line, an extra one or a changed order
    // fails too.
    EXPECT_EQ(r.after_engine_lines().filter(QStringLiteral("log: صفحه 1")), c.page_lines);
    if (c.source == QStringLiteral("ocr")) {
      EXPECT_EQ(recs[0].text, normalize_text(c.engine_text, true, false));
    }
    // Compared as strings, since == on two char pointers would compare addresses. The presentation
    // forms of this layer must come out as the ordinary letters that were typed.
    if (QString::fromLatin1(c.pdf) == QStringLiteral("forms_layer.pdf")) {
      EXPECT_EQ(recs[0].text, normalize_text(typed, true, false));
    }
  }
}

// With the real engine, a page whose layer is random letters of other scripts comes back readable.
TEST_F(JobText, TheRealEngineReadsAPageWhoseLayerIsNotText) {
  OcrSettings s = settings(fixture(QStringLiteral("scrambled_layer.pdf")));
  // Replaces the fake engine that settings() has just set, so nothing is logged and engine_calls()
  // would say nothing here.
  s.tesseract_cmd = testenv::real_engine();
  s.language = QStringLiteral("fas");
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  const auto recs = records(*r.result);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].source, QStringLiteral("ocr"));
  // simplified() turns line ends and runs of spaces into single spaces, so the split gives no
  // empty words.
  const QStringList typed =
      QString::fromUtf8(read_file(fixture(QStringLiteral("forms_layer.page1.txt")))).simplified().split(QLatin1Char(' '));
  const QStringList got = recs[0].text.simplified().split(QLatin1Char(' '));
  qsizetype found = 0;
  for (const QString& w : typed) found += got.contains(w) ? 1 : 0;
  // At least 70 % in whole numbers: of 50 typed words, 35 must be found. Order and extra words do
  // not matter, and a word typed twice counts twice.
  EXPECT_GE(found * 10, typed.size() * 7) << recs[0].text.toStdString();
}

// The words of a justified layer come back whole: LibreOffice stretches Persian lines with kashidas
// that the PDF library reads as word breaks («ش ده اس ت» for «شده است»).
TEST_F(JobText, AJustifiedLayerKeepsItsWordsWhole) {
  const OcrSettings s = settings(fixture(QStringLiteral("justified.pdf")));
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  const auto recs = records(*r.result);
  ASSERT_EQ(recs.size(), 1u);
  // Rules out that the fake engine's text is what gets measured below.
  EXPECT_EQ(recs[0].source, QStringLiteral("embedded-text"));
  const QStringList typed =
      QString::fromUtf8(read_file(fixture(QStringLiteral("justified.page1.txt")))).simplified().split(QLatin1Char(' '));
  const QStringList got = recs[0].text.simplified().split(QLatin1Char(' '));
  // Without the rejoining 137 words for 98; one pair of pieces that are words of their own stays.
  EXPECT_LE(got.size(), typed.size() + 2) << recs[0].text.toStdString();
  // The bound above is an upper one only, so words wrongly run together would pass it; each of
  // these has to stand alone.
  for (const char* word : {"شده", "است", "مراجع", "برای", "صفحه", "ذخیره", "انتخاب"})
    EXPECT_TRUE(got.contains(QString::fromUtf8(word))) << word;
}

}  // namespace
