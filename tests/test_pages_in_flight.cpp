// Several pages in flight: a job gives what a job of one page at a time gives, whatever order its
// pages finish in; blank pages skip the engine; engines that are no longer needed, or never answer,
// are ended.
#include "common/records.h"
#include "engine/tesseract_process.h"
#include "job/page_pool.h"
#include "output/job_folder.h"
#include "page/page_work.h"
#include "pdf/pdf_document.h"
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <map>

namespace {

using testenv::alive;
using testenv::entries;
using testenv::read_file;
using testenv::fixture;

// The width in pixels at `dpi` of page `page_number` of marked5.pdf, whose pages differ in width.
int marked_page_width(int page_number, int dpi = 300) {
  return PdfDocument::open(fixture(QStringLiteral("marked5.pdf")))->load_page(page_number - 1)->pixel_size(dpi).width();
}

// The entries of a DOCX package, each name followed by its bytes: the zip's own entry times are
// the clock's and differ between two runs.
QByteArray docx_entries(const QString& path) {
  QByteArray all;
  int error = 0;
  zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
  if (zip == nullptr) return "not a zip";
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, zip_uint64_t(i), 0, &st);
    QByteArray bytes(qsizetype(st.size), '\0');
    zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
    if (file != nullptr) {
      zip_fread(file, bytes.data(), st.size);
      zip_fclose(file);
    }
    all += QByteArray(st.name) + '\n' + bytes + '\n';
  }
  zip_close(zip);
  return all;
}

// Everything a job leaves behind: what its callbacks heard, its result or failure, and every file
// under its folder with its bytes (the clock's texts taken out: the JSON file's "created_at", the
// DOCX package's entry times).
struct Outcome {
  QStringList events;
  QString result;
  QString failure;
  std::map<QString, QByteArray> files;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "events:\n" << o.events.join(QLatin1Char('\n')).toStdString() << "\nresult: " << o.result.toStdString()
     << "\nfailure: " << o.failure.toStdString() << "\nfiles:";
  for (const auto& [name, bytes] : o.files) os << ' ' << name.toStdString() << '(' << bytes.size() << ')';
  return os;
}

Outcome outcome_of(const job_harness::Run& r, const QString& folder) {
  Outcome o;
  o.events = r.events;
  if (r.result) {
    o.result = QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(r.result->job_dir, r.result->combined_file.value_or(QStringLiteral("null")))
                   .arg(r.result->pages_done)
                   .arg(r.result->pages_total)
                   .arg(r.result->canceled);
  }
  if (r.failure) {
    try {
      std::rethrow_exception(job_harness::innermost(r.failure));
    } catch (const std::exception& e) {
      o.failure = QString::fromUtf8(e.what());
    }
  }
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    QByteArray bytes = file.endsWith(QStringLiteral(".docx")) ? docx_entries(file) : read_file(file);
    if (file.endsWith(QStringLiteral(".json")))
      bytes = QString::fromUtf8(bytes).remove(QRegularExpression(QStringLiteral("\"created_at\": \"[^\"]*\""))).toUtf8();
    o.files[QDir(folder).relativeFilePath(file)] = bytes;
  }
  return o;
}

class PagesInFlight : public job_harness::JobTest {
 protected:
  OcrSettings settings(const QString& pdf, const QString& out, const fake_engine::Options& engine) {
    OcrSettings s = job_harness::default_settings(pdf, out);
    s.create_job_folder = false;
    QDir().mkpath(path(QStringLiteral("engine")));
    s.tesseract_cmd = fake_engine::write(path(QStringLiteral("engine/tesseract")), engine);
    return s;
  }
};

// An engine whose answer names the page by its image's width, and that answers later pages sooner,
// so that pages in flight finish out of order.
// With `failing_width`, the page of that width fails.
fake_engine::Options out_of_order_engine(int failing_width = 0) {
  fake_engine::Options o;
  o.extra = QStringLiteral(
                "if [ \"$1\" = stdin ]; then read -r magic; read -r w h; cat > /dev/null; "
                "if [ \"$w\" = %1 ]; then echo 'engine broke' >&2; exit 1; fi; "
                "sleep 0.$(printf %03d $(( (2400 - w) / 2 ))); "
                "printf 'صفحه به پهنای %s\\r\\nك' \"$w\"; exit 0; fi\n")
                .arg(failing_width);
  return o;
}

// A record of the pages in flight, in one file: an engine writes "started" when it starts on a page
// and "ended" just before it ends, and the job's callback (see taken_noter) adds "taken" when the job
// has committed a page. The engine of the page `slow_width` pixels wide keeps working (for about a
// quarter of a second at most) until more than `limit` pages are begun and not yet taken, so that a
// job that lets one page too many start shows it, not only when the timing happens to.
fake_engine::Options in_flight_engine(const QString& log, int slow_width, int limit) {
  fake_engine::Options o;
  o.extra = QStringLiteral(
                "if [ \"$1\" = stdin ]; then echo started >> '%1'; read -r magic; read -r w h; cat > /dev/null; "
                "if [ \"$w\" = %2 ]; then i=0; "
                "while [ $i -lt 6 ] && [ $(( $(grep -c started '%1') - $(grep -c taken '%1') )) -le %3 ]; do "
                "sleep 0.03; i=$((i + 1)); done; fi; "
                "echo ended >> '%1'; fi\n")
                .arg(log)
                .arg(slow_width)
                .arg(limit);
  return o;
}

// The job's callback that writes "taken" into `log` when a page is committed.
std::function<void(const QString&, CancelEvent&)> taken_noter(const QString& log) {
  return [log](const QString& e, CancelEvent&) {
    if (!e.startsWith(QStringLiteral("progress: ")) || !e.endsWith(QStringLiteral(" تمام شد"))) return;
    QFile file(log);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write("taken\n");
  };
}

// The most pages begun and not yet taken, and the most engines at once, over the record in `log`.
struct InFlightPeaks {
  int pages = 0;
  int engines = 0;
  int started = 0;
};

InFlightPeaks peaks_of(const QString& log) {
  InFlightPeaks peaks;
  int pages = 0, engines = 0;
  for (const QByteArray& line : read_file(log).split('\n')) {
    if (line == "started") ++pages, ++engines, ++peaks.started;
    if (line == "ended") --engines;
    if (line == "taken") --pages;
    peaks.pages = std::max(peaks.pages, pages);
    peaks.engines = std::max(peaks.engines, engines);
  }
  return peaks;
}

TEST_F(PagesInFlight, AJobGivesTheSameWhateverThePagesInFlight) {
  struct Case {
    const char* name;
    QString pdf;
    std::function<void(OcrSettings&)> change;
    QString stop_at;  // the event at which Stop is pressed
    int failing_width;
  } cases[] = {
      {"recognised pages with their images, as JSON", fixture(QStringLiteral("marked5.pdf")),
       [](OcrSettings& s) {
         s.save_page_images = true;
         s.output_format = QStringLiteral("json");
       }, {}, 0},
      {"own text and recognition mixed, in the selection's order", fixture(QStringLiteral("mixed.pdf")),
       [](OcrSettings& s) { s.page_spec = QStringLiteral("2,1"); }, {}, 0},
      {"text layers only, as DOCX", fixture(QStringLiteral("persian_text.pdf")),
       [](OcrSettings& s) { s.output_format = QStringLiteral("docx"); }, {}, 0},
      {"blank pages", fixture(QStringLiteral("blank5.pdf")), [](OcrSettings&) {}, {}, 0},
      {"Stop while page 2 of 5 is under way", fixture(QStringLiteral("marked5.pdf")),
       [](OcrSettings& s) { s.save_page_images = true; }, QStringLiteral("progress: 20: پردازش صفحه 2"), 0},
      {"a failure on page 3 of 5", fixture(QStringLiteral("marked5.pdf")),
       [](OcrSettings& s) { s.save_page_images = true; }, {}, marked_page_width(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Outcome> one_at_a_time;
    for (int in_flight : {1, 3, 8}) {
      SCOPED_TRACE(in_flight);
      const QString out = path(QStringLiteral("out%1").arg(in_flight));
      QDir(out).removeRecursively();
      OcrSettings s = settings(c.pdf, out, out_of_order_engine(c.failing_width));
      c.change(s);
      JobOptions options;
      options.pages_in_flight = in_flight;
      const auto r = job_harness::run(
          s, [&](const QString& e, CancelEvent& cancel) {
            if (e == c.stop_at) cancel.set();
          },
          options);
      Outcome o = outcome_of(r, out);
      // The folder's own name differs between the runs; nothing else may. Messages show it with the
      // system's separators, the files may hold it as the settings gave it, and JSON escapes a back
      // slash (all one spelling on Linux).
      const QString shown = QDir::toNativeSeparators(out);
      QString in_json = shown;
      in_json.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
      o.result.replace(shown, QStringLiteral("OUT"));
      for (QString& e : o.events) e.replace(shown, QStringLiteral("OUT"));
      for (auto& [name, bytes] : o.files) {
        for (const QString& spelling : {in_json, shown, out}) bytes.replace(spelling.toUtf8(), "OUT");
      }
      if (!one_at_a_time) {
        ASSERT_FALSE(o.files.empty());
        one_at_a_time = o;
      } else {
        EXPECT_EQ(o, *one_at_a_time);
      }
    }
  }
}

TEST_F(PagesInFlight, TheRealEngineReadsTheSamePagesWhateverThePagesInFlight) {
  std::optional<QStringList> texts;
  for (int in_flight : {1, 4}) {
    SCOPED_TRACE(in_flight);
    OcrSettings s = job_harness::default_settings(fixture(QStringLiteral("image_only_fa.pdf")),
                                                  path(QStringLiteral("real%1").arg(in_flight)));
    s.tesseract_cmd = testenv::real_engine();
    s.language = QStringLiteral("fas");
    JobOptions options;
    options.pages_in_flight = in_flight;
    const auto r = job_harness::run(s, {}, options);
    ASSERT_TRUE(r.result) << r.user_message().toStdString();
    QStringList pages;
    for (int p = 1; p <= 4; ++p)
      pages << QString::fromUtf8(read_file(QDir(r.result->job_dir).filePath(QStringLiteral("pages/") +
                                                                            page_file_name(p, QStringLiteral("txt")))));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("کتاب")) || pages[0].size() > 20) << pages[0].toStdString();
    if (!texts) texts = pages;
    else EXPECT_EQ(pages, *texts);
  }
}

#ifdef Q_OS_LINUX
// These watch the engines through /proc and end what outlives its page with a signal.
TEST_F(PagesInFlight, StopEndsTheEnginesOfPagesAfterTheStopPoint) {
  const QString pids = path(QStringLiteral("pids"));
  QDir().mkpath(pids);
  // Page 1 is answered at once; every later page's engine notes its process and never answers.
  fake_engine::Options engine;
  engine.extra = QStringLiteral(
                     "if [ \"$1\" = stdin ]; then read -r magic; read -r w h; cat > /dev/null; "
                     "if [ \"$w\" != %1 ]; then echo $$ > '%2/'$$; exec sleep 600; fi; fi\n")
                     .arg(marked_page_width(1))
                     .arg(pids);
  const QString out = path(QStringLiteral("out"));
  const OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")), out, engine);
  JobOptions options;
  options.pages_in_flight = 4;
  QElapsedTimer clock;
  clock.start();
  const auto r = job_harness::run(
      s, [&](const QString& e, CancelEvent& cancel) {
        if (e == QStringLiteral("progress: 0: پردازش صفحه 1")) {
          // Let the later pages reach their engines first.
          QElapsedTimer waited;
          waited.start();
          while (QDir(pids).entryList(QDir::Files).size() < 3 && waited.elapsed() < 20000) QThread::msleep(20);
          cancel.set();
        }
      },
      options);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  EXPECT_LT(clock.elapsed(), 60000) << "the job waited for engines it no longer needed";
  EXPECT_EQ(r.result->pages_done, 1);
  EXPECT_TRUE(r.result->canceled);
  EXPECT_EQ(entries(QDir(out).filePath(QStringLiteral("pages"))), QStringList{QStringLiteral("page_0001.txt")});
  const QStringList started = QDir(pids).entryList(QDir::Files);
  EXPECT_GE(started.size(), 3);
  for (const QString& pid : started) {
    EXPECT_FALSE(alive(pid.toLongLong())) << "engine " << pid.toStdString() << " outlived its page";
    if (alive(pid.toLongLong())) ::kill(pid_t(pid.toLongLong()), SIGKILL);
  }
}

TEST_F(PagesInFlight, AnEngineThatNeverAnswersIsEndedAtTheTimeLimit) {
  struct Case {
    const char* name;
    QString behaviour;
  } cases[] = {
      {"takes the image, then sleeps", QStringLiteral("cat > /dev/null; echo $$ > '%1'; exec sleep 600")},
      {"never reads the image", QStringLiteral("echo $$ > '%1'; exec sleep 600")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString pid_file = path(QStringLiteral("pid"));
    QFile::remove(pid_file);
    fake_engine::Options engine;
    engine.extra = QStringLiteral("if [ \"$1\" = stdin ]; then %1; fi\n").arg(c.behaviour.arg(pid_file));
    const QString out = path(QStringLiteral("out"));
    OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")), out, engine);
    s.page_spec = QStringLiteral("2");
    JobOptions options;
    options.recognition_time_limit_seconds = 1;
    const auto r = job_harness::run(s, {}, options);
    ASSERT_FALSE(r.result);
    EXPECT_EQ(r.user_message(),
              QStringLiteral("صفحه 2: موتور OCR (Tesseract) پس از 1 ثانیه هنوز پاسخی نداده بود و متوقف شد.\n"
                             "اگر صفحه بسیار بزرگ یا شلوغ است، آن را با DPI کمتر یا به\u200cتنهایی دوباره امتحان کنید."));
    const qint64 pid = read_file(pid_file).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(alive(pid));
    if (alive(pid)) ::kill(pid_t(pid), SIGKILL);
  }
}

#endif  // Q_OS_LINUX

TEST_F(PagesInFlight, BlankPagesSkipTheEngineAndEveryInkedPageReachesIt) {
  // Each recognition adds a line to the file "calls".
  const auto counting = [&] {
    fake_engine::Options o;
    // Counted once the engine has the image: an engine started for a page that turns out blank is
    // ended before it is given anything.
    o.extra = QStringLiteral("if [ \"$1\" = stdin ]; then cat > /dev/null; echo x >> '%1'; fi")
                  .arg(path(QStringLiteral("calls")));
    return o;
  };
  const auto calls = [&] { return int(read_file(path(QStringLiteral("calls"))).count('x')); };

  const QString out = path(QStringLiteral("blank"));
  OcrSettings s = settings(fixture(QStringLiteral("blank5.pdf")), out, counting());
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result);
  EXPECT_EQ(calls(), 0);
  QStringList expected;
  for (int p = 1; p <= 5; ++p) expected << QStringLiteral("log: صفحه %1: صفحه خالی است.").arg(p);
  EXPECT_EQ(r.events.filter(QStringLiteral("log: صفحه")), expected);
  EXPECT_EQ(read_file(QDir(out).filePath(QStringLiteral("pages/page_0003.txt"))), QByteArray("\xEF\xBB\xBF"));

  // Every page of every other fixture, text layers ignored, is sent to the engine.
  for (const char* name : {"image_only_fa.pdf", "mixed.pdf", "persian_text.pdf", "text19.pdf", "text20.pdf",
                           "poor_layer.pdf", "marked5.pdf"}) {
    SCOPED_TRACE(name);
    QFile::remove(path(QStringLiteral("calls")));
    OcrSettings every = settings(fixture(QString::fromLatin1(name)), path(QStringLiteral("inked")), counting());
    every.try_embedded_text = false;
    const auto inked = job_harness::run(every);
    ASSERT_TRUE(inked.result) << inked.user_message().toStdString();
    EXPECT_EQ(calls(), inked.result->pages_total);
    EXPECT_TRUE(inked.events.filter(QStringLiteral("خالی")).isEmpty());
  }
}

// A mixed PDF: pages to recognise (ink, no text layer) at the first and the last place, text pages
// between them.
void write_mixed_pdf(const QString& path, int text_pages) {
  testenv::ensure_gui_application();
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A5));
  writer.setResolution(72);
  QPainter painter(&writer);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
  for (int i = 0; i < text_pages + 2; ++i) {
    if (i > 0) writer.newPage();
    if (i == 0 || i == text_pages + 1) painter.fillRect(QRect(30, 30, 200, 40), Qt::black);
    else painter.drawText(QRect(30, 30, 360, 500), Qt::TextWordWrap, QStringLiteral("A text page with well over twenty characters."));
  }
}

TEST_F(PagesInFlight, PagesToRecogniseDoNotWaitBehindTheTextPagesBeforeThem) {
  // Each engine notes itself and answers "together" once a second engine is at work beside it (or
  // "alone" after ten seconds): the last page's engine must start while the first page's works,
  // though thirty text pages lie between them and only two pages are in flight.
  const QString started = path(QStringLiteral("started"));
  fake_engine::Options engine;
  engine.extra = QStringLiteral(
                     "if [ \"$1\" = stdin ]; then cat > /dev/null; echo $$ >> '%1'; "
                     "for i in $(seq 200); do if [ $(wc -l < '%1') -ge 2 ]; then echo together; exit 0; fi; sleep 0.05; done; "
                     "echo alone; exit 0; fi\n")
                     .arg(started);
  const QString pdf = path(QStringLiteral("mixed.pdf"));
  write_mixed_pdf(pdf, 30);
  const OcrSettings s = settings(pdf, path(QStringLiteral("out")), engine);
  JobOptions options;
  options.pages_in_flight = 2;
  const auto r = job_harness::run(s, {}, options);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  EXPECT_EQ(r.result->pages_done, 32);
  EXPECT_EQ(read_file(path(QStringLiteral("out/pages/page_0001.txt"))), QByteArray("\xEF\xBB\xBFtogether"));
  EXPECT_EQ(read_file(path(QStringLiteral("out/pages/page_0032.txt"))), QByteArray("\xEF\xBB\xBFtogether"));
}

// Engines at once never pass the chosen number. Pages begun and not yet taken pass it only without
// page images: a finished text waits for its turn at a few kB, a page image to be saved would not.
TEST_F(PagesInFlight, NeverMoreThanTheChosenNumberOfPagesAtOnce) {
  for (const bool images : {true, false}) {
    for (int in_flight : {1, 2, 3}) {
      SCOPED_TRACE(in_flight);
      SCOPED_TRACE(images ? "with page images" : "without page images");
      const QString log = path(QStringLiteral("in_flight%1.log").arg(in_flight));
      // Page 1 takes its time: pages after it finish first; with page images a worker must not run ahead.
      OcrSettings s = settings(fixture(QStringLiteral("marked5.pdf")), path(QStringLiteral("out%1").arg(in_flight)),
                               in_flight_engine(log, marked_page_width(1, 150), in_flight));
      s.dpi = 150;  // small images: the test is about their order, not their size
      s.page_spec = QStringLiteral("1-4");
      s.save_page_images = images;
      QFile::remove(log);
      QDir(path(QStringLiteral("out%1").arg(in_flight))).removeRecursively();
      JobOptions options;
      options.pages_in_flight = in_flight;
      const auto r = job_harness::run(s, taken_noter(log), options);
      ASSERT_TRUE(r.result) << r.user_message().toStdString();
      EXPECT_EQ(r.result->pages_done, 4);
      const InFlightPeaks peaks = peaks_of(log);
      EXPECT_EQ(peaks.started, 4);
      if (images) {
        EXPECT_LE(peaks.pages, in_flight) << read_file(log).toStdString();
      }
      EXPECT_LE(peaks.engines, in_flight) << read_file(log).toStdString();
    }
  }
}

// The job sizes its pages in flight from the largest page it samples: a cover of 100 x 100 pt before
// two plates of 200 x 200 in, whose images at 600 DPI no memory holds twice, goes one page at a time.
// Sized from the cover, every page would be started at once.
TEST_F(PagesInFlight, ASmallCoverBeforeLargePlatesGoesOnePageAtATime) {
  if (free_memory_bytes() == 0) GTEST_SKIP() << "the free memory is not known here, so it bounds nothing";
  const QString pdf = testenv::write_pdf(path(QStringLiteral("plates.pdf")), {{100, 100}, {14400, 14400}, {14400, 14400}});
  const int cover_width = PdfDocument::open(pdf)->load_page(0)->pixel_size(600).width();
  const QString log = path(QStringLiteral("in_flight.log"));
  OcrSettings s = settings(pdf, path(QStringLiteral("out")), in_flight_engine(log, cover_width, 1));
  s.dpi = 600;
  const auto note_taken = taken_noter(log);
  // Stopped after the cover: the plates are too large to draw, and only how many start matters.
  const auto r = job_harness::run(s, [&](const QString& e, CancelEvent& cancel) {
    note_taken(e, cancel);
    if (e.endsWith(QStringLiteral("صفحه 1 تمام شد"))) cancel.set();
  });
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  EXPECT_EQ(r.result->pages_done, 1);
  EXPECT_EQ(peaks_of(log).pages, 1) << read_file(log).toStdString();
}

// A first page far too small to draw the library's state with (30 x 30 pt) is no reason to go one
// page at a time: the state is built on a page of our own.
TEST_F(PagesInFlight, AFirstPageOf30PointsStillLetsPagesGoAtOnce) {
  const QString pdf = testenv::write_pdf(path(QStringLiteral("small_first.pdf")), {{30, 30}, {200, 200}, {200, 200}});
  OcrSettings s = settings(pdf, path(QStringLiteral("out")), {});
  JobOptions options;
  options.pages_in_flight = 3;
  const auto r = job_harness::run(s, {}, options);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  EXPECT_EQ(r.result->pages_done, 3);
  EXPECT_TRUE(r.events.filter(QStringLiteral("کتابخانه PDF")).isEmpty()) << r.events.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(r.events.filter(QStringLiteral("log: صفحه")).size(), 3) << r.events.join(QLatin1Char('\n')).toStdString();
}

// The file goes after the job's own document has opened it: the page workers, which open their own,
// cannot, and the job fails with their PdfError rather than ending with empty pages. Windows does not
// remove a file that is open, so the case is Unix's.
#ifdef Q_OS_UNIX
TEST_F(PagesInFlight, AWorkerThatCannotOpenThePdfFailsTheJob) {
  const QString pdf = path(QStringLiteral("going.pdf"));
  ASSERT_TRUE(QFile::copy(fixture(QStringLiteral("marked5.pdf")), pdf));
  const QString out = path(QStringLiteral("out"));
  OcrSettings s = settings(pdf, out, {});
  JobOptions options;
  options.pages_in_flight = 2;
  const auto r = job_harness::run(
      s, [&](const QString& e, CancelEvent&) {
        if (e.startsWith(QStringLiteral("log: PDF باز شد"))) QFile::remove(pdf);
      },
      options);
  ASSERT_FALSE(QFile::exists(pdf));
  ASSERT_FALSE(r.result) << "the job ended as if it had worked";
  EXPECT_TRUE(r.failed_with<PdfError>());
  EXPECT_EQ(entries(QDir(out).filePath(QStringLiteral("pages"))), QStringList{});
}
#endif  // Q_OS_UNIX

TEST(BlankPage, OnlyPagesWithoutAnyInkAreBlank) {
  const auto page = [](QColor paper) {
    QImage image(2480, 3508, QImage::Format_Grayscale8);
    image.fill(paper);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    return image;
  };
  // A letter the size of a «و» at `points` (300 DPI): two strokes.
  const auto with_word = [&](QColor paper, QColor ink, int points) {
    QImage image = page(paper);
    QPainter painter(&image);
    const int h = points * 300 / 72 / 2, w = std::max(2, h / 6);
    painter.fillRect(QRect(1200, 1700, w, h), ink);
    painter.fillRect(QRect(1200 - h / 2, 1700 + h, h / 2 + w, w), ink);
    return image;
  };
  // `count` pixels of grey `level` on white paper, spread over it (a small page: the count is what
  // matters, not the share).
  const auto with_pixels = [&](int count, int level) {
    QImage image(1000, 1000, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int i = 0; i < count; ++i) image.setPixel(50 + 50 * i, 30 + 60 * i, qRgb(level, level, level));
    return image;
  };
  struct Case {
    const char* name;
    QImage image;
    bool blank;
  } cases[] = {
      {"white", page(Qt::white), true},
      {"15 black pixels are still dust", with_pixels(15, 0), true},
      {"16 black pixels are ink", with_pixels(16, 0), false},
      {"16 pixels 23 levels from the paper are not ink", with_pixels(16, 255 - 23), true},
      {"16 pixels 24 levels from the paper are ink", with_pixels(16, 255 - 24), false},
      {"an even grey paper", page(QColor(200, 200, 200)), true},
      {"three specks of dust", [&] {
         QImage image = page(Qt::white);
         for (int i = 0; i < 3; ++i) image.setPixel(100 + 400 * i, 100, qRgb(0, 0, 0));
         return image;
       }(), true},
      {"one black letter at 8 pt", with_word(Qt::white, Qt::black, 8), false},
      {"one faint letter at 10 pt", with_word(Qt::white, QColor(215, 215, 215), 10), false},
      {"light letter on dark paper", with_word(QColor(40, 40, 40), QColor(120, 120, 120), 10), false},
      {"an RGB page with a letter", with_word(Qt::white, Qt::black, 10).convertToFormat(QImage::Format_RGB888), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_blank_page(c.image), c.blank);
  }
}

TEST(PagesInFlightChoice, ProcessorsPagesAndMemoryBoundIt) {
  const QSize a4(2480, 3508);  // 300 DPI
  constexpr qint64 GiB = qint64(1) << 30;
  struct Case {
    const char* name;
    int requested, pages;
    QSize pixels;
    qint64 memory;
    int processors, expected;
  } cases[] = {
      {"one per processor", 0, 100, a4, 64 * GiB, 16, 16},
      {"never more than the pages", 0, 3, a4, 64 * GiB, 16, 3},
      {"memory for two pages only", 0, 100, a4, qint64(1.2 * double(GiB)), 16, 2},
      {"memory unknown", 0, 100, a4, 0, 8, 8},
      {"too little memory still works one page at a time", 0, 100, a4, 1, 16, 1},
      {"a front end's choice stands", 3, 100, a4, 1, 16, 3},
      {"a front end's choice above the pages", 12, 5, a4, 64 * GiB, 16, 5},
      // 100 + 20 x 0.17 MB a page: 20 in half of 4 GiB.
      {"a cover of 100 x 100 pt at 300 DPI", 0, 100, QSize(417, 417), 4 * GiB, 32, 20},
      // 100 + 20 x 17.4 MB a page: 4 in half of 4 GiB.
      {"a plate of A3 at 300 DPI", 0, 100, QSize(3508, 4961), 4 * GiB, 32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_pages_in_flight(c.requested, c.pages, c.pixels, c.memory, c.processors), c.expected);
  }
}

}  // namespace

TEST(PagesInFlightChoice, AControlGroupsMemoryLimitCountsFromTheProgramsGroupUp) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const auto put = [&](const QString& file, const QByteArray& value) {
    const QString path = root.filePath(file);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(value + '\n');
  };
  constexpr qint64 MiB = qint64(1) << 20;
  // Unified hierarchy: the job's own group sets none, its parent 2 GiB of which 500 MiB are used, the
  // grandparent 8 GiB.
  put(QStringLiteral("user.slice/memory.max"), QByteArray::number(8192 * MiB));
  put(QStringLiteral("user.slice/memory.current"), QByteArray::number(100 * MiB));
  put(QStringLiteral("user.slice/app.slice/memory.max"), QByteArray::number(2048 * MiB));
  put(QStringLiteral("user.slice/app.slice/memory.current"), QByteArray::number(500 * MiB));
  put(QStringLiteral("user.slice/app.slice/job.scope/memory.max"), "max");
  put(QStringLiteral("user.slice/app.slice/job.scope/memory.current"), QByteArray::number(400 * MiB));
  // The older memory controller, "unlimited" written as a number near 2^63.
  put(QStringLiteral("memory/docker/abc/memory.limit_in_bytes"), QByteArray::number(1024 * MiB));
  put(QStringLiteral("memory/docker/abc/memory.usage_in_bytes"), QByteArray::number(1000 * MiB));
  put(QStringLiteral("memory/free/memory.limit_in_bytes"), "9223372036854771712");
  put(QStringLiteral("memory/free/memory.usage_in_bytes"), QByteArray::number(1000 * MiB));
  struct Case {
    const char* name;
    QByteArray proc_self_cgroup;
    qint64 left;
  } cases[] = {
      {"the tightest limit above the program's own group", "0::/user.slice/app.slice/job.scope\n", 1548 * MiB},
      {"a group without limits anywhere", "0::/elsewhere\n", 0},
      {"the older controller", "12:cpu,cpuacct:/docker/abc\n5:memory:/docker/abc\n", 24 * MiB},
      {"the older controller without a limit", "5:memory:/free\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cgroup_memory_left(root.path(), c.proc_self_cgroup), c.left);
  }
  // The figure the job takes is never more than the system's own.
  EXPECT_GT(free_memory_bytes(), 0);
}

TEST(PagesInFlightChoice, WorkersShareDocumentsOfLongFiles) {
  struct Case {
    int page_count, in_flight, expected;
  } cases[] = {{5, 8, 8}, {2000, 16, 13}, {10000, 16, 3}, {100000, 15, 1}, {1000000, 15, 1}, {100000, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.page_count << " pages, " << c.in_flight << " in flight");
    EXPECT_EQ(worker_documents(c.page_count, c.in_flight), c.expected);
  }
}

TEST_F(PagesInFlight, WorkersThatShareADocumentGiveWhatOneWorkerGives) {
  // 30 000 pages, so that all workers share one document; each of the first 12 has a square at a
  // place of its own and no text, so it goes to the engine, which answers with the image's checksum.
  constexpr int kPages = 30000;
  ASSERT_EQ(worker_documents(kPages, 4), 1);
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  const auto object = [&](const QByteArray& body) {
    offsets << pdf.size();
    pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  QByteArray kids;
  for (int i = 0; i < kPages; ++i) kids += QByteArray::number(3 + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>");
  for (int i = 0; i < kPages; ++i) {
    const QByteArray content = "0 g " + QByteArray::number(50 + 30 * (i % 15)) + " 400 20 20 re f";
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(4 + 2 * i) + " 0 R >>");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  const QString file = path(QStringLiteral("long.pdf"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pdf);
  f.close();

  fake_engine::Options engine;
  engine.extra = QStringLiteral("if [ \"$1\" = stdin ]; then md5sum | cut -c1-12; exit 0; fi\n");
  std::optional<QString> one;
  for (int in_flight : {1, 4}) {
    SCOPED_TRACE(in_flight);
    const QString out = path(QStringLiteral("out%1").arg(in_flight));
    OcrSettings s = settings(file, out, engine);
    s.page_spec = QStringLiteral("1-12");
    s.output_format = QStringLiteral("txt");
    JobOptions options;
    options.pages_in_flight = in_flight;
    const job_harness::Run r = job_harness::run(s, {}, options);
    ASSERT_TRUE(r.result.has_value()) << r.user_message().toStdString();
    const QString combined = QString::fromUtf8(read_file(*r.result->combined_file));
    EXPECT_EQ(combined.count(QStringLiteral("===== صفحه ")), 12);
    if (!one) one = combined;
    else EXPECT_EQ(combined, *one);
  }
}
