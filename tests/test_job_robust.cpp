// Whole jobs that meet what a real desk meets: an engine that crashes or hangs on one page or on its
// set-up questions, an input that is no regular file, a page too large to draw. The user keeps the
// pages that were done, Stop always stops, and every message says in Persian what to do.
#include "engine/tesseract_process.h"
#include "job/ocr_job.h"
#include "pdf/pdf_document.h"
#include "output/job_folder.h"
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

using testenv::entries;
using testenv::fixture;
using testenv::read_file;

// The width in pixels at 300 DPI of page `page_number` of marked5.pdf, whose pages differ in width.
int marked_page_width(int page_number) {
  // load_page counts from 0, so page 3 is index 2. The width is taken at 300 DPI, the resolution
  // these jobs draw at; at another one it would match no image the engine is handed.
  return PdfDocument::open(fixture(QStringLiteral("marked5.pdf")))->load_page(page_number - 1)->pixel_size(300).width();
}

using testenv::alive;

// An engine that answers every page of marked5.pdf with its width, except the page `width`, on
// which it runs `act` (shell code) after reading the image.
fake_engine::Options engine_acting_on(int width, const QString& act) {
  // The image comes on standard input with its width and height on the second header line, and
  // that width tells the script which page it has. It reads the image to the end before acting, so
  // the job can finish writing first. Questions that do not start with stdin fall through to the
  // fake engine's usual answers. The act goes in by the last arg call, so a percent sign in it is
  // not taken for a place to fill.
  fake_engine::Options o;
  o.extra = QStringLiteral(
                "if [ \"$1\" = stdin ]; then read -r magic; read -r w h; cat > /dev/null; "
                "if [ \"$w\" = %1 ]; then %2; fi; printf 'متن صفحه به پهنای %s' \"$w\"; exit 0; fi\n")
                .arg(width)
                .arg(act);
  return o;
}

class JobRobust : public job_harness::JobTest {
 protected:
  // The engine folder must exist before the script is written into it. The script has the same
  // path for each call within a test, so a later call replaces the engine that earlier settings
  // point to.
  OcrSettings settings(const QString& pdf, const QString& out, const fake_engine::Options& engine = {}) {
    OcrSettings s = job_harness::default_settings(pdf, out);
    s.output_basename = QStringLiteral("book");
    QDir().mkpath(path(QStringLiteral("engine")));
    s.tesseract_cmd = fake_engine::write(path(QStringLiteral("engine/tesseract")), engine);
    return s;
  }
};

// Needs a result with a combined file, written as JSON. Text that does not parse gives an empty
// array, which the caller's check of the size catches.
QJsonArray combined_pages(const OcrResult& result) {
  return QJsonDocument::fromJson(read_file(*result.combined_file)).object().value(QStringLiteral("pages")).toArray();
}

}  // namespace

// Runs the same five pages with page 3 failing, first without keep_going and then with it, for
// both ways of failing and for one and four pages in flight. The outcome must not depend on which
// page finishes first.
TEST_F(JobRobust, WithKeepGoingAFailedPageGetsAPlaceholderAndTheJobGoesOn) {
  const int bad = marked_page_width(3);
  struct Case {
    const char* name;
    QString act;
    QString engine_words;  // what the engine said, kept after our message
  } cases[] = {
      {"the engine crashes", QStringLiteral("kill -KILL $$"), QString()},
      {"the engine ends with an error", QStringLiteral("echo 'Failed loading language fas' >&2; exit 1"),
       QStringLiteral("Failed loading language fas")},
  };
  for (const Case& c : cases) {
    for (int in_flight : {1, 4}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << in_flight << " in flight");
      const QString out = path(QStringLiteral("out_%1").arg(in_flight));
      // The folder name holds the number in flight but not the case, so the second case would
      // otherwise find the output of the first.
      QDir(out).removeRecursively();
      OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")), out, engine_acting_on(bad, c.act));
      s.output_format = QStringLiteral("json");
      JobOptions options;
      options.pages_in_flight = in_flight;

      // Without the choice the job ends at the page, with a Persian message that names it.
      const job_harness::Run failed = job_harness::run(s, {}, options);
      ASSERT_FALSE(failed.result.has_value());
      EXPECT_TRUE(failed.user_message().startsWith(QStringLiteral("صفحه 3: "))) << failed.user_message().toStdString();
      EXPECT_TRUE(failed.user_message().contains(c.engine_words)) << failed.user_message().toStdString();

      // Both runs share the output folder, and the failed one leaves its job folder there with the
      // pages it had written. From here on files are looked up through the result's own paths.
      options.keep_going = true;
      const job_harness::Run r = job_harness::run(s, {}, options);
      ASSERT_TRUE(r.result.has_value()) << r.user_message().toStdString();
      EXPECT_FALSE(r.result->canceled);
      // A page with a placeholder counts as done as well as failed: five done, one of them failed.
      EXPECT_EQ(r.result->pages_done, 5);
      EXPECT_EQ(r.result->pages_failed, 1);
      const QJsonArray pages = combined_pages(*r.result);
      ASSERT_EQ(pages.size(), 5);
      // The record lists pages by number even when four are in flight, so index 2 is page 3.
      const QJsonObject third = pages[2].toObject();
      EXPECT_EQ(third.value(QStringLiteral("page")).toInt(), 3);
      EXPECT_EQ(third.value(QStringLiteral("source")).toString(), QStringLiteral("failed"));
      EXPECT_EQ(third.value(QStringLiteral("text")).toString(), QStringLiteral("[صفحه 3: متن به دست نیامد]"));
      EXPECT_TRUE(third.value(QStringLiteral("text_file")).isNull());
      EXPECT_TRUE(third.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("صفحه 3: ")));
      EXPECT_TRUE(third.value(QStringLiteral("error")).toString().contains(c.engine_words));
      for (int i : {0, 1, 3, 4}) {
        EXPECT_EQ(pages[i].toObject().value(QStringLiteral("source")).toString(), QStringLiteral("ocr"));
        EXPECT_FALSE(pages[i].toObject().contains(QStringLiteral("error")));
      }
      // The placeholder stands in the combined output alone. No page file is written for it, which
      // is why text_file is null above.
      EXPECT_FALSE(QFileInfo::exists(QDir(r.result->job_dir).filePath(QStringLiteral("pages/page_0003.txt"))));
      // The reason is logged for the page, in its place among the pages, and the count at the end.
      EXPECT_TRUE(r.events.contains(QStringLiteral("log: ") + third.value(QStringLiteral("error")).toString()));
      EXPECT_TRUE(r.events.contains(QStringLiteral("log: صفحه\u200cهایی که متنشان به دست نیامد: 1 از 5")))
          << r.events.join(QLatin1Char('\n')).toStdString();
    }
  }
}

// Page 3 hangs, so the job can end only by ending its engine. With three in flight pages 4 and 5
// may be started too, yet the kept pages are 1 and 2, those before the hung one.
TEST_F(JobRobust, StopEndsAPageThatDoesNotFinishAndKeepsThePagesDone) {
  const QString pid_file = path(QStringLiteral("hung.pid"));
  struct Case {
    const char* name;
    int in_flight;
    double grace;
    double time_limit;  // of the recognition; 0: the job's own
  } cases[] = {
      {"the grace runs out, one page at a time", 1, 0.3, 0},
      {"the grace runs out, three pages in flight", 3, 0.3, 0},
      {"the time limit comes first, after the Stop", 1, 60, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A pid file left by the case before would end the wait below at once, and Stop would come
    // before page 3's engine hangs.
    QFile::remove(pid_file);
    const QString out = path(QStringLiteral("out"));
    QDir(out).removeRecursively();
    // exec puts sleep in the shell's place under the same process id, so the id in the file is
    // that of the process that hangs, with no child left behind when it is ended.
    OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")), out,
                             engine_acting_on(marked_page_width(3), QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(pid_file)));
    JobOptions options;
    options.pages_in_flight = c.in_flight;
    options.stop_grace_seconds = c.grace;
    // In the last case the half second runs out long before the 60 seconds of grace. Stop is set
    // by then, so the job must end as stopped with its pages kept, not as failed by a time limit.
    options.recognition_time_limit_seconds = c.time_limit;
    // Stop is pressed once page 3's engine is known to hang, as a user would, from another thread.
    std::thread user;
    const job_harness::Run r = job_harness::run(
        s,
        [&](const QString& event, CancelEvent& cancel) {
          // The 40 is two of five pages done. The event must come once per run: assigning to a
          // thread that is still joinable ends the program.
          if (event != QStringLiteral("progress: 40: پردازش صفحه 3")) return;
          user = std::thread([&pid_file, &cancel] {
            // The wait is on the new thread so that the handler returns and the job can go on.
            // After 60 seconds Stop is set anyway, so an engine that never wrote its id does not
            // leave the job waiting for a Stop.
            const QDeadlineTimer patience(60000);
            while (!QFileInfo::exists(pid_file) && !patience.hasExpired()) QThread::msleep(10);
            cancel.set();
          });
        },
        options);
    // Not joinable means that the event for page 3 never came and Stop was never pressed.
    ASSERT_TRUE(user.joinable());
    // Joined before the next ASSERT, which returns from the test when it fails; destroying a
    // joinable thread would end the whole program.
    user.join();
    ASSERT_TRUE(r.result.has_value()) << r.user_message().toStdString();
    EXPECT_TRUE(r.result->canceled);
    EXPECT_EQ(r.result->pages_done, 2);
    EXPECT_EQ(r.result->pages_total, 5);
    ASSERT_TRUE(r.result->combined_file.has_value());
    const QString combined = QString::fromUtf8(read_file(*r.result->combined_file));
    EXPECT_TRUE(combined.contains(QStringLiteral("===== صفحه 2 =====")));
    EXPECT_FALSE(combined.contains(QStringLiteral("===== صفحه 3 =====")));
    EXPECT_EQ(r.events.filter(QStringLiteral("پردازش توسط کاربر متوقف شد.")).size(), 1);
    // The hung engine has been ended.
    const QByteArray pid = read_file(pid_file).trimmed();
    // read_file gives this text for a file that is not there. It would convert to process id 0,
    // for which alive says false, and the check below would pass without having looked at an
    // engine.
    ASSERT_NE(pid, "<missing>");
    EXPECT_FALSE(alive(pid.toLongLong()));
  }
}

TEST_F(JobRobust, TheSetUpQuestionsHaveATimeLimitAndWatchStop) {
  for (const char* query : {"--version", "--list-langs"}) {
    SCOPED_TRACE(query);
    const QString pid_file = path(QStringLiteral("query.pid"));
    QFile::remove(pid_file);
    fake_engine::Options engine;
    engine.extra = QStringLiteral("if [ \"$1\" = %1 ]; then echo $$ > '%2'; exec sleep 600; fi").arg(query, pid_file);
    const QString out = path(QStringLiteral("out"));
    QDir(out).removeRecursively();
    const OcrSettings s = settings(fixture(QStringLiteral("persian_text.pdf")), out, engine);

    // Stop while the engine does not answer: the job ends as stopped before the first page.
    CancelEvent cancel;
    QStringList events;
    std::optional<OcrResult> result;
    std::thread job([&] {
      try {
        result = run_ocr_job(
            s, [&](const QString& m) { events << m; }, [](int, const QString&) {}, cancel);
      } catch (...) {
      }
    });
    const QDeadlineTimer patience(60000);
    while (!QFileInfo::exists(pid_file) && !patience.hasExpired()) QThread::msleep(20);
    cancel.set();
    job.join();
    ASSERT_TRUE(result.has_value()) << events.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(result->canceled);
    EXPECT_EQ(result->pages_done, 0);
    EXPECT_FALSE(result->combined_file.has_value());
    EXPECT_EQ(events.back(), QStringLiteral("پردازش توسط کاربر متوقف شد."));
    EXPECT_FALSE(alive(read_file(pid_file).trimmed().toLongLong()));

    // Nobody presses Stop: the time limit ends the question. A version that never comes ends the
    // job; a language list that never comes is only a warning, as when the listing fails.
    JobOptions options;
    options.setup_time_limit_seconds = 0.5;
    const job_harness::Run r = job_harness::run(s, {}, options);
    if (QByteArray(query) == "--version") {
      ASSERT_FALSE(r.result.has_value());
      EXPECT_TRUE(r.user_message().contains(QStringLiteral("پاسخ نداد"))) << r.user_message().toStdString();
    } else {
      ASSERT_TRUE(r.result.has_value()) << r.user_message().toStdString();
      EXPECT_EQ(r.events.filter(QStringLiteral("نتوانستم زبان\u200cهای نصب\u200cشده Tesseract را بررسی کنم")).size(), 1);
    }
  }
}

#ifdef Q_OS_UNIX
// A named pipe and a device in the file system are Unix's; Windows' file systems have neither.
TEST_F(JobRobust, AnInputThatIsNoRegularFileIsRefusedBeforeItIsOpened) {
  const QString fifo = path(QStringLiteral("x.pdf"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString device = path(QStringLiteral("zero.pdf"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
  for (const QString& input : {fifo, device}) {
    SCOPED_TRACE(input.toStdString());
    const QString out = path(QStringLiteral("out"));
    QDir(out).removeRecursively();
    const job_harness::Run r = job_harness::run(settings(input, out));
    ASSERT_FALSE(r.result.has_value());
    EXPECT_TRUE(r.user_message().contains(QStringLiteral("فایل معمولی نیست"))) << r.user_message().toStdString();
    EXPECT_TRUE(r.user_message().contains(QFileInfo(input).fileName()));
    // Refused before anything is made.
    EXPECT_FALSE(QFileInfo::exists(out));
  }
}
#endif  // Q_OS_UNIX

TEST_F(JobRobust, AJobFolderThatTheJobWroteNothingIntoIsRemovedAfterAFailure) {
  struct Case {
    const char* name;
    // Applied after the default settings are made, so a case changes just what makes its job fail.
    std::function<void(OcrSettings&)> change;
    bool keeps_folder;
  } cases[] = {
      {"the engine is missing", [&](OcrSettings& s) { s.tesseract_cmd = path(QStringLiteral("no/tesseract")); }, false},
      {"the page selection is refused", [](OcrSettings& s) { s.page_spec = QStringLiteral("abc"); }, false},
      {"no page is selected", [](OcrSettings& s) { s.pdf_path = fixture(QStringLiteral("no_pages.pdf")); }, false},
      {"page 2 fails after page 1 was written",
       [&](OcrSettings& s) {
         s.pdf_path = fixture(QStringLiteral("marked5.pdf"));
         // Replaces the plain engine that settings() has just written at this path.
         s.tesseract_cmd = fake_engine::write(path(QStringLiteral("engine/tesseract")),
                                              engine_acting_on(marked_page_width(2), QStringLiteral("exit 1")));
       },
       true},
  };
  for (const Case& c : cases) {
    for (bool images : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (images ? ", with page images" : ""));
      const QString out = path(QStringLiteral("out"));
      QDir(out).removeRecursively();
      OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")), out);
      s.save_page_images = images;
      c.change(s);
      JobOptions one_at_a_time;
      // With more in flight page 2 could fail before page 1 is written, and whether the folder
      // stays would depend on timing.
      one_at_a_time.pages_in_flight = 1;
      const job_harness::Run r = job_harness::run(s, {}, one_at_a_time);
      ASSERT_FALSE(r.result.has_value());
      const QStringList left = entries(out);
      if (c.keeps_folder) {
        ASSERT_EQ(left.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(left[0] + QStringLiteral("/pages/page_0001.txt"))));
      } else {
        EXPECT_EQ(left, QStringList());
      }
    }
  }
  // Without a job folder of its own the job leaves the output folder and its sub-folders alone.
  const QString out = path(QStringLiteral("shared"));
  // The folder exists before the job, as a user's own folder would. The job makes pages in it
  // before it refuses the selection, and leaves that there though it is empty.
  QDir().mkpath(out);
  OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")), out);
  s.create_job_folder = false;
  s.page_spec = QStringLiteral("abc");
  ASSERT_FALSE(job_harness::run(s).result.has_value());
  EXPECT_EQ(entries(out), QStringList{QStringLiteral("pages")});
}

TEST_F(JobRobust, APageTooLargeForTheResolutionIsDrawnAtTheHighestThatFits) {
  // 200 inches wide and 1 inch high: 60000 pixels wide at 300 DPI, more than a side may have.
  const QByteArray content = "0 g 100 20 40 30 re f";
  QByteArray pdf = "%PDF-1.4\n";
  // The table at the end of a PDF gives the byte position of each object from the start of the
  // file, so the size is noted just before each object is added.
  QList<qsizetype> offsets;
  const QByteArray objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 72] /Contents 4 0 R >>",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  // Object numbers start at 1 and must follow the order of the array, because the objects refer to
  // each other by number: 3 is the page and 4 its content.
  for (int i = 0; i < 4; ++i) {
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  // An entry must be exactly 20 bytes: ten digits, a space, five digits, a space, n, a space and
  // the line end. The five entries are the free entry 0 and the four objects.
  for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  const QString file = path(QStringLiteral("banner.pdf"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pdf);
  f.close();

  const QString out = path(QStringLiteral("out"));
  OcrSettings s = settings(file, out);
  s.save_page_images = true;
  const job_harness::Run r = job_harness::run(s);
  ASSERT_TRUE(r.result.has_value()) << r.user_message().toStdString();
  // Whole-number division rounds down, as it must: 200 inches at 163 DPI are 32600 pixels, while
  // 164 DPI would give 32800, over the limit.
  const int fitting = PdfPage::MAX_RENDER_SIDE * 72 / 14400;  // 163
  EXPECT_TRUE(r.events.contains(QStringLiteral("log: صفحه 1: این صفحه در 300 DPI بزرگ\u200cتر از آن است که رسم شود؛ "
                                               "با %1 DPI رسم شد.")
                                    .arg(fitting)))
      << r.events.join(QLatin1Char('\n')).toStdString();
  // The lower resolution is a notice, not a failure: the page is still recognised.
  EXPECT_TRUE(r.events.contains(QStringLiteral("log: صفحه 1: OCR انجام شد.")));
}
