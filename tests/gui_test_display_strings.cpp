// The texts that the window shows: direction isolates and marks around numbers, Latin words and
// paths inside Persian lines, checked both as strings and as the order in which a reader meets their
// parts once Qt has laid them out; the progress line's own text; the command line's PDF.
#include "gui_test_window.h"

#include "support/test_env.h"
#include "ui/display_text.h"
#include "ui/progress_text.h"
#include "ui/run_window.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The marks are invisible in an editor, so the expected strings below spell them out by name. An
// isolate opened by lri or rli runs until its matching pdi, and what stands inside it cannot
// reorder the text around it.
const QString lri{QChar(LRI)};
const QString rli{QChar(RLI)};
const QString pdi{QChar(PDI)};
// Unlike the isolates, this one is a single character with no closing partner. In the expected
// strings it heads every line of a text that has Persian in it, even a line that is all English,
// and is absent when the whole text is English.
const QString rlm{QChar(RLM)};

// Isolates nest for paths: the whole path sits in lri ... pdi so that its parts run left to right,
// and each Persian part has its own rli ... pdi inside. That is why "/tmp/ro/خروجی من" ends in two
// pdi: the first closes the Persian name, the second the path.
TEST(DisplayText, IsolatesWhatARightToLeftLineWouldReorder) {
  const struct {
    const char* name;
    QString text;
    // Punctuation is where the cases differ most. The colon after "2" and the full stop after
    // "300dpi" belong to the Persian sentence and stay outside the isolate, while the dash of "3-"
    // and the dot of ".v2" belong to the value and stay inside. An isolate ends with its line, so
    // a text of two lines has marks on each.
    QString shown;
  } cases[] = {
      {"a range as typed", QStringLiteral("شروع بازه نباید از پایان آن بزرگ\u200cتر باشد: 9-2"),
       rlm + QStringLiteral("شروع بازه نباید از پایان آن بزرگ\u200cتر باشد: ") + lri + QStringLiteral("9-2") + pdi},
      {"a Latin first word", QStringLiteral("DPI باید بین 150 و 600 باشد."),
       rlm + lri + QStringLiteral("DPI") + pdi + QStringLiteral(" باید بین ") + lri + QStringLiteral("150") + pdi +
           QStringLiteral(" و ") + lri + QStringLiteral("600") + pdi + QStringLiteral(" باشد.")},
      {"a Latin phrase stays in its order", QStringLiteral("Tesseract شناسایی شد: tesseract 5.3.0"),
       rlm + lri + QStringLiteral("Tesseract") + pdi + QStringLiteral(" شناسایی شد: ") + lri +
           QStringLiteral("tesseract 5.3.0") + pdi},
      {"the colon stays in the Persian line", QStringLiteral("صفحه 2: OCR انجام شد."),
       rlm + QStringLiteral("صفحه ") + lri + QStringLiteral("2") + pdi + QStringLiteral(": ") + lri +
           QStringLiteral("OCR") + pdi + QStringLiteral(" انجام شد.")},
      {"a page list", QStringLiteral("همه یا 1-5,8,10 | زبان"),
       rlm + QStringLiteral("همه یا ") + lri + QStringLiteral("1-5,8,10") + pdi + QStringLiteral(" | زبان")},
      {"Persian digits", QStringLiteral("بازه: ۹-۲"), rlm + QStringLiteral("بازه: ") + lri + QStringLiteral("۹-۲") + pdi},
      {"an absolute path with Persian parts", QStringLiteral("پوشه خروجی: /data/پوشه من/گزارش نهایی.v2"),
       rlm + QStringLiteral("پوشه خروجی: ") + lri + QStringLiteral("/data/") + rli + QStringLiteral("پوشه من") + pdi +
           QStringLiteral("/") + rli + QStringLiteral("گزارش نهایی") + pdi + QStringLiteral(".v2") + pdi},
      {"a relative path after a colon", QStringLiteral("پوشه خروجی: out/نمونه_ocr_1"),
       rlm + QStringLiteral("پوشه خروجی: ") + lri + QStringLiteral("out/") + rli + QStringLiteral("نمونه") + pdi + QStringLiteral("_ocr_1") + pdi},
      {"a Windows path on a line of its own",
       QStringLiteral("فایل Tesseract پیدا نشد:\nC:\\Program Files\\Tesseract-OCR\\tesseract.exe"),
       rlm + QStringLiteral("فایل ") + lri + QStringLiteral("Tesseract") + pdi + QStringLiteral(" پیدا نشد:\n") + rlm +
           lri + QStringLiteral("C:\\Program Files\\Tesseract-OCR\\tesseract.exe") + pdi},
      {"a slash between Persian letters is no path", QStringLiteral("یکسان\u200cسازی ی/ک فارسی"),
       rlm + QStringLiteral("یکسان\u200cسازی ی/ک فارسی")},
      {"English lines stay left to right", QStringLiteral("std::runtime_error\n  at run_ocr_job"),
       lri + QStringLiteral("std::runtime_error") + pdi + QStringLiteral("\n") + lri + QStringLiteral("  at run_ocr_job") + pdi},
      {"a diagnostic: English chain, Persian message", QStringLiteral("  in run_ocr_job: page 3\nFileSystemError: دیسک پر است"),
       rlm + lri + QStringLiteral("  in run_ocr_job: page 3") + pdi + QStringLiteral("\n") + rlm + lri +
           QStringLiteral("FileSystemError") + pdi + QStringLiteral(": دیسک پر است")},
      {"a trailing dash stays where it was typed", QStringLiteral("بازه صفحه معتبر نیست: 3-"),
       rlm + QStringLiteral("بازه صفحه معتبر نیست: ") + lri + QStringLiteral("3-") + pdi},
      {"a quoted path inside the sentence",
       QStringLiteral("در پوشه «/tmp/ro/خروجی من» نمی\u200cتوان فایل نوشت: اجازه نوشتن در این پوشه را ندارید."),
       rlm + QStringLiteral("در پوشه «") + lri + QStringLiteral("/tmp/ro/") + rli + QStringLiteral("خروجی من") + pdi + pdi +
           QStringLiteral("» نمی\u200cتوان فایل نوشت: اجازه نوشتن در این پوشه را ندارید.")},
      {"a quoted text as typed", QStringLiteral("«2 4» از انتخاب صفحه\u200cها شماره صفحه نیست."),
       rlm + QStringLiteral("«") + lri + QStringLiteral("2 4") + pdi + QStringLiteral("» از انتخاب صفحه\u200cها شماره صفحه نیست.")},
      {"a value before the full stop", QStringLiteral("مقدار DPI عدد نیست: 300dpi."),
       rlm + QStringLiteral("مقدار ") + lri + QStringLiteral("DPI") + pdi + QStringLiteral(" عدد نیست: ") + lri +
           QStringLiteral("300dpi") + pdi + QStringLiteral(".")},
      {"empty", QString(), QString()},
  };
  for (const auto& c : cases) {
    // All cases share the same two checks, so the name is what tells a failure's case. The checks
    // do not stop the loop, and one run reports every case that fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_text(c.text), c.shown);
    // Only marks are added: what is copied from the display is the text as it was written.
    EXPECT_EQ(strip_display_marks(display_text(c.text)), c.text);
  }
}

// The order in which a reader meets the parts of a shown text: in a right-to-left paragraph, `first`
// must stand right of `then`, unless the two are read left to right inside one run.
struct Reading {
  // Both parts are looked up in the marked text, so neither may span a place where a mark is
  // inserted: "1-5" is found, but a piece reaching from the Persian words into the number would
  // not be.
  QString first;
  QString then;
  // True for parts of one isolate, such as "9" and "2" in "9-2". The "150" and "600" of one
  // sentence are separate isolates in a Persian line, so there it stays false and "150" must stand
  // on the right.
  bool left_to_right = false;
};

// Only the relative positions count here, so another choice of marks that reads the same would
// pass this test and fail the one above.
TEST(DisplayText, ReadsInOrderOnceLaidOutRightToLeft) {
  const struct {
    QString text;
    std::vector<Reading> readings;
  } cases[] = {
      {QStringLiteral("شروع بازه نباید از پایان آن بزرگ\u200cتر باشد: 9-2"),
       {{QStringLiteral("باشد"), QStringLiteral("9")}, {QStringLiteral("9"), QStringLiteral("2"), true}}},
      {QStringLiteral("DPI باید بین 150 و 600 باشد."),
       {{QStringLiteral("DPI"), QStringLiteral("باید")}, {QStringLiteral("150"), QStringLiteral("600")},
        {QStringLiteral("باشد"), QStringLiteral(".")}}},
      {QStringLiteral("صفحه 2: OCR انجام شد."),
       {{QStringLiteral("صفحه"), QStringLiteral("2")}, {QStringLiteral("2"), QStringLiteral("OCR")}}},
      {QStringLiteral("نمونه صفحات: همه یا 1-5,8,10 | زبان فارسی در Tesseract با کد fas است."),
       {{QStringLiteral("همه"), QStringLiteral("1-5")}, {QStringLiteral("1-5"), QStringLiteral("8,10"), true},
        {QStringLiteral("زبان"), QStringLiteral("Tesseract")}}},
      {QStringLiteral("بازه صفحه معتبر نیست: 3-"),
       {{QStringLiteral("نیست"), QStringLiteral("3")}, {QStringLiteral("3"), QStringLiteral("-"), true}}},
      {QStringLiteral("در پوشه «/tmp/ro/out» نمی\u200cتوان فایل نوشت: اجازه نوشتن ندارید."),
       {{QStringLiteral("پوشه"), QStringLiteral("tmp")}, {QStringLiteral("tmp"), QStringLiteral("out"), true},
        {QStringLiteral("out"), QStringLiteral("نمی")}, {QStringLiteral("نوشت"), QStringLiteral("اجازه")}}},
      {QStringLiteral("پوشه خروجی: /data/پوشه من/گزارش نهایی.v2"),
       {{QStringLiteral("خروجی"), QStringLiteral("data")}, {QStringLiteral("data"), QStringLiteral("پوشه من"), true},
        {QStringLiteral("پوشه من"), QStringLiteral("گزارش"), true}, {QStringLiteral("گزارش"), QStringLiteral("v2"), true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const QString shown = display_text(c.text);
    QTextLayout layout(shown, QFont(QStringLiteral("DejaVu Sans"), 12));
    QTextOption option;
    // Fixes the paragraph's direction, so that the result does not hang on which character the
    // text begins with.
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    // Only one line is created, and it is wide enough to hold each text whole. Positions on two
    // wrapped lines could not be compared, since the second starts again at the right edge.
    layout.createLine().setLineWidth(5000);
    layout.endLayout();
    for (const Reading& r : c.readings) {
      SCOPED_TRACE(r.first.toStdString() + " before " + r.then.toStdString());
      // Positions are taken in the marked text, which is what was laid out; the added marks shift
      // them from those in c.text.
      const qsizetype a = shown.indexOf(r.first);
      // The search starts after the first part, so an earlier occurrence of the second is not
      // taken by mistake.
      const qsizetype b = shown.indexOf(r.then, a + r.first.size());
      // A part that is not found gives -1, which must not reach the layout lookup. These two
      // assertions therefore end the test, while the comparisons below let it go on.
      ASSERT_GE(a, 0);
      ASSERT_GE(b, 0);
      const double xa = guitest::visual_x(layout, a, r.first.size());
      const double xb = guitest::visual_x(layout, b, r.then.size());
      if (r.left_to_right) EXPECT_LT(xa, xb);
      else EXPECT_GT(xa, xb);
    }
  }
}

TEST(ProgressText, PagesTimesAndTheEstimate) {
  const struct {
    qint64 ms;
    // Times are cut to whole seconds, not rounded, so 999 ms is still 0:00. 3'725'000 ms is 3600 +
    // 120 + 5 seconds, or 1:02:05; minutes get a leading zero only after an hour. A negative time
    // shows as zero.
    QString shown;
  } clocks[] = {{0, "0:00"}, {999, "0:00"}, {65'000, "1:05"}, {3'725'000, "1:02:05"}, {-5, "0:00"}};
  for (const auto& c : clocks) EXPECT_EQ(clock_text(c.ms), c.shown) << c.ms;

  const struct {
    int done, total;
    qint64 pages_ms;
    // The mean time of the finished pages times the pages left: 30'000 / 3 × 1 = 10'000. With no
    // page left the answer is nullopt, not 0.
    std::optional<qint64> left;
  } estimates[] = {
      {0, 5, 0, std::nullopt},     // no page done yet: nothing to go by
      {1, 4, 10'000, 30'000},      // three more pages at ten seconds each
      {3, 4, 30'000, 10'000},
      {4, 4, 40'000, std::nullopt},  // all done
  };
  for (const auto& e : estimates) EXPECT_EQ(time_left_ms(e.done, e.total, e.pages_ms), e.left) << e.done;

  // The third argument is the elapsed time and the fourth the estimate. Without an estimate the
  // whole last part is left out, separator included. The line carries no direction marks at this
  // stage.
  EXPECT_EQ(pages_progress_text(0, 5, 3'000, std::nullopt), QStringLiteral("0 از 5 صفحه انجام شد | زمان گذشته: 0:03"));
  EXPECT_EQ(pages_progress_text(2, 5, 12'000, 30'000),
            QStringLiteral("2 از 5 صفحه انجام شد | زمان گذشته: 0:12 | زمان باقی\u200cمانده: حدود 0:30"));
}

// A PDF as the program's only argument fills the form; any other command line opens it as it starts.
TEST(CommandLine, OnlyAPdfAsTheOnlyArgumentFillsTheForm) {
  // Qt gives this path with forward slashes on Windows too, so the search below finds the root on
  // both systems: "C:/work" gives "C:/" and "/home/x" gives "/".
  const QString here = QDir::currentPath();
  // An absolute path without a drive is on the current one on Windows ("/" on Linux).
  const QString root = here.left(here.indexOf(QLatin1Char('/')) + 1);
  const struct {
    QStringList arguments;
    // The absolute path with the system's own separators, or empty when the form is to stay
    // unfilled. The test creates none of these files, so the expected answers follow from the
    // arguments alone: their number, the ending in either case, and a file URL with its %20
    // decoded.
    QString pdf;
  } cases[] = {
      {{"/data/scan.pdf"}, QDir::toNativeSeparators(root + "data/scan.pdf")},
      {{"/data/SCAN.PDF"}, QDir::toNativeSeparators(root + "data/SCAN.PDF")},
      {{"scan.pdf"}, QDir::toNativeSeparators(here + "/scan.pdf")},
      {{"file:///data/a%20b.pdf"}, QDir::toNativeSeparators(root + "data/a b.pdf")},
      {{}, ""},
      {{"/data/notes.txt"}, ""},
      {{"--runtime-check"}, ""},
      {{"/data/a.pdf", "/data/b.pdf"}, ""},
      {{"--runtime-check", "report.pdf"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    // Qt compares a null and an empty string as equal, so either one satisfies the cases that
    // expect "".
    EXPECT_EQ(pdf_argument(c.arguments), c.pdf);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the application object, because Qt chooses its platform plugin while that is
  // being constructed.
  testenv::default_test_platform();
  // Fonts and text layout need a live application object, so it is created before the tests run
  // and outlasts them. No widget is made here, so the GUI class is enough.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
