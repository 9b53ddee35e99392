// toranik-cli as a user runs it: a batch with a damaged file, its JSON events, Ctrl+C during a job
// of the real engine, and bad options refused before anything starts.
#include "support/fake_engine.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

// The JSON test compares an event's "file" with this very string, so the program must report a
// path just as it was given on the command line.
QString fixture(const char* name) { return testenv::fixtures_dir() + QLatin1Char('/') + QString::fromUtf8(name); }

using testenv::Finished;
using testenv::run_cli;

// Reduces each job folder to the part before "_ocr_", so a test can name the folders it expects
// without knowing the rest of the name. The listing is sorted by name, which means expected lists
// must be in that order too. A folder without the marker keeps its full name, since left(-1)
// returns the whole string.
QStringList job_folders(const QString& out) {
  QStringList names = QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (QString& n : names) n = n.left(n.indexOf(QStringLiteral("_ocr_")));
  return names;
}

// Json::parse throws on a line that is not JSON, so a stray log line on standard output fails the
// calling test. Blank lines are dropped beforehand.
std::vector<Json> json_lines(const QString& out) {
  std::vector<Json> events;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) events.push_back(Json::parse(line.toStdString()));
  return events;
}

// In the folder `cwd`, with `input` on standard input; standard output kept as bytes.
struct Piped {
  // Stays -1 for a program that crashed, which no expected exit status in these tests matches.
  int status = -1;
  QByteArray out;
  QString err;
};
Piped run_cli_in(const QString& cwd, const QStringList& args, const QByteArray& input = QByteArray()) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.start(testenv::cli_program(), args);
  EXPECT_TRUE(p.waitForStarted());
  p.write(input);
  p.closeWriteChannel();
  EXPECT_TRUE(p.waitForFinished(60000));
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
          testenv::console_text(p.readAllStandardError())};
}

TEST(CliProgram, BatchHabits) {
  const QByteArray text_pdf = testenv::read_file(fixture("persian_text.pdf"));
  struct Case {
    const char* name;
    QStringList args;
    QByteArray input;
    int status;
    QStringList folders;      // what the working folder holds afterwards
    QByteArray out_starts;    // the start of standard output
    QString err_once;         // a text standard error holds exactly once ("" for none)
  };
  const std::vector<Case> cases = {
      {"--stdout: the text alone, plain UTF-8, no folder left", {QStringLiteral("--stdout"), fixture("persian_text.pdf")}, {}, 0,
       {}, "===== صفحه 1 =====\n", QString()},
      {"- reads the PDF from standard input", {QStringLiteral("-q"), QStringLiteral("-")}, text_pdf, 0,
       {QStringLiteral("stdin")}, "", QString()},
      {"--stdout and - together", {QStringLiteral("--stdout"), QStringLiteral("-")}, text_pdf, 0, {}, "===== صفحه 1 =====", QString()},
      {"a language that is not installed is refused once, before the first file",
       {QStringLiteral("--lang"), QStringLiteral("xyz"), fixture("persian_text.pdf"), fixture("text20.pdf")}, {}, 1, {}, "",
       QStringLiteral("پیدا نشدند: xyz")},
      {"-v names the engine's command line and the page's times",
       {QStringLiteral("-v"), QStringLiteral("--pages"), QStringLiteral("2"), fixture("mixed.pdf")}, {}, 0, {QStringLiteral("mixed")},
       "", QStringLiteral(" stdin stdout -l fas --dpi 300 --oem 1 --psm 3 ")},
#ifdef Q_OS_WIN
      // Messages go out in the console's text mode (only --stdout's text goes out byte for byte).
      {"--version stays", {QStringLiteral("--version")}, {}, 0, {}, "toranik-cli 1.0.0\r\n", QString()},
#else
      {"--version stays", {QStringLiteral("--version")}, {}, 0, {}, "toranik-cli 1.0.0\n", QString()},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir cwd;
    const Piped r = run_cli_in(cwd.path(), c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    EXPECT_EQ(job_folders(cwd.path()), c.folders);
    EXPECT_TRUE(r.out.startsWith(c.out_starts)) << r.out.left(200).toStdString();
    if (!c.err_once.isEmpty()) {
      EXPECT_EQ(r.err.count(c.err_once), 1) << r.err.toStdString();
    }
  }
}

TEST(CliProgram, TheFilesOfABatchRunAtOnceAndAreToldOneAfterTheOther) {
  QTemporaryDir dir;
  // Each engine notes itself and answers "together" once three are at work at once (or "alone"
  // after ten seconds): three one-page PDFs of one batch must be recognised side by side.
  const QString started = dir.filePath(QStringLiteral("started"));
  fake_engine::Options engine;
  // The script drains its input before answering, then adds its process number as one line to the
  // shared file. That file only grows, so the third arrival releases the two already waiting. Run
  // one after the other, the first engine would see 1 line and the second 2, both would give up
  // with "alone", and only the third would say "together"; the check of the combined files would
  // then fail for two of the three jobs.
  engine.extra = QStringLiteral(
                     "if [ \"$1\" = stdin ]; then cat > /dev/null; echo $$ >> '%1'; "
                     "for i in $(seq 200); do if [ $(wc -l < '%1') -ge 3 ]; then echo 'together together together'; exit 0; fi; "
                     "sleep 0.05; done; echo alone; exit 0; fi\n")
                     .arg(started);
  const QString tesseract = fake_engine::write(dir.filePath(QStringLiteral("tesseract")), engine);
  QStringList pdfs;
  // One-letter names suit the pattern below, which captures a single word character before ".pdf".
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    pdfs << dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(QFile::copy(fixture("image_only_fa.pdf"), pdfs.back()));
  }
  const QString out = dir.filePath(QStringLiteral("out"));
  // The fixture has more than one page, so --pages 1 keeps each job to a single page; otherwise
  // pages of one file could make up the three engines, and the test would no longer prove that
  // files run side by side.
  const Finished r = run_cli(QStringList{QStringLiteral("--tesseract"), tesseract, QStringLiteral("--jobs"), QStringLiteral("3"),
                                         QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("--no-page-texts"),
                                         QStringLiteral("-o"), out} + pdfs);
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  for (const QString& job : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // The combined file carries the same base name as its folder: a folder "a_ocr_..." holds
    // "a.txt".
    const QString base = job.left(job.indexOf(QStringLiteral("_ocr_")));
    EXPECT_TRUE(testenv::read_file(out + QLatin1Char('/') + job + QLatin1Char('/') + base + QStringLiteral(".txt")).contains("together"))
        << job.toStdString();
  }
  // Every line names its file, and each file's lines stand together, in the order of the files.
  QStringList order;
  for (const QString& line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] (\\w)\\.pdf: ")).match(line);
    // A line without a time and file name is accepted only if it is the final summary, so an
    // unattributed log line fails here.
    if (!m.hasMatch()) {
      EXPECT_EQ(line, QStringLiteral("3 done, 0 stopped, 0 failed"));
      continue;
    }
    // Records a name only when it differs from the one before. Lines from a, a, b, c, c give a, b,
    // c, while interleaved lines a, b, a would give a, b, a and fail the comparison.
    if (order.isEmpty() || order.back() != m.captured(1)) order << m.captured(1);
  }
  EXPECT_EQ(order, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

// The damaged PDF stands between two good ones, so the run has to get past it to reach text20.pdf.
// One failure is enough for exit status 1, though two jobs succeed.
TEST(CliProgram, ADamagedFileFailsAloneAndTheBatchGoesOn) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("out"));
  const Finished r = run_cli({QStringLiteral("-o"), out, fixture("persian_text.pdf"), fixture("damaged.pdf"), fixture("text20.pdf")});
  EXPECT_EQ(r.status, 1) << r.err.toStdString();
  // The damaged file leaves no job folder behind.
  EXPECT_EQ(job_folders(out), (QStringList{QStringLiteral("persian_text"), QStringLiteral("text20")}));
  // Not a terminal: the job's log lines with their time, the failure, then the summary.
  EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\] text20.pdf: PDF باز شد: 1 صفحه"))))
      << r.err.toStdString();
  // The PDF library's refusal, in the user's words, naming the file.
  EXPECT_TRUE(r.err.contains(QRegularExpression(QStringLiteral("damaged.pdf: failed: [^\n]*damaged.pdf"))))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.endsWith(QStringLiteral("\n2 done, 0 stopped, 1 failed\n"))) << r.err.toStdString();
  // Without --json or --stdout, log, failures and summary all go to standard error.
  EXPECT_EQ(r.out, QString());
  for (const QString& job : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString base = job.left(job.indexOf(QStringLiteral("_ocr_")));
    EXPECT_TRUE(QFileInfo::exists(out + QLatin1Char('/') + job + QLatin1Char('/') + base + QStringLiteral(".txt"))) << job.toStdString();
  }
}

// The damaged file comes first on purpose: its error must be event 1, right after the start event,
// before anything about mixed.pdf. The tail is fixed as well, with "done" next to last and
// "summary" last.
TEST(CliProgram, JsonEventsReadBackAsTheJobsTheyDescribe) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("out"));
  const Finished r = run_cli({QStringLiteral("--json"), QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--pdf"),
                              QStringLiteral("-o"), out, fixture("damaged.pdf"), fixture("mixed.pdf")});
  EXPECT_EQ(r.status, 1) << r.out.toStdString() << r.err.toStdString();
  // With --json even a failed file is reported on standard output, and standard error stays empty.
  EXPECT_EQ(r.err, QString());
  const std::vector<Json> events = json_lines(r.out);
  // Guards the fixed positions read below: start, error, done and summary make four events at the
  // least.
  ASSERT_GE(events.size(), 4u);

  std::vector<std::string> kinds;
  for (const Json& e : events) kinds.push_back(e.at("event").get<std::string>());
  const std::string damaged = fixture("damaged.pdf").toStdString();
  EXPECT_EQ(events[1].at("event"), "error");
  EXPECT_EQ(events[1].at("file"), damaged);
  EXPECT_EQ(events[1].at("user_visible"), true);
  EXPECT_EQ(events[1].at("kind"), "PdfError");

  // mixed.pdf: page 1 has its own text, page 2 is recognised; its progress events count the pages.
  std::vector<std::pair<int, int>> progress;  // (page, percent)
  for (const Json& e : events) {
    if (e.at("event") == "progress") progress.emplace_back(e.at("page").get<int>(), e.at("percent").get<int>());
  }
  // The percentage counts finished pages out of two, and a page is reported at its start and at
  // its end. Page 1 goes from 0 to 50, then page 2 starts at the same 50 and ends at 100.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 0}, {1, 50}, {2, 50}, {2, 100}}));
  const Json& done = events[events.size() - 2];
  ASSERT_EQ(done.at("event"), "done");
  const Json& result = done.at("result");
  EXPECT_EQ(result.at("pages_done"), 2);
  EXPECT_EQ(result.at("pages_total"), 2);
  EXPECT_EQ(result.at("canceled"), false);
  // The combined file is there and names the job's own PDF.
  const QString combined = QString::fromStdString(result.at("combined_file").get<std::string>());
  const QByteArray bytes = testenv::read_file(combined);
  // read_file is expected to give "<missing>" for a file that isn't there; stopping here shows the
  // path instead of a JSON parse error.
  ASSERT_NE(bytes, QByteArray("<missing>")) << combined.toStdString();
  // Drops the three bytes of a UTF-8 byte order mark if the file starts with one, leaving the bare
  // JSON text.
  const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
  const Json written = Json::parse(body.toStdString());
  EXPECT_EQ(written.at("source_pdf"), fixture("mixed.pdf").toStdString());
  EXPECT_EQ(written.at("pages").size(), 2u);
  // --pdf: the searchable PDF beside the combined file, named in the done event.
  const QString searchable = QString::fromStdString(result.at("searchable_pdf").get<std::string>());
  EXPECT_EQ(QFileInfo(searchable).absolutePath(), QFileInfo(combined).absolutePath());
  EXPECT_EQ(QFileInfo(searchable).fileName(), QStringLiteral("mixed.pdf"));
  EXPECT_TRUE(testenv::read_file(searchable).startsWith("%PDF-"));

  const Json& summary = events.back();
  EXPECT_EQ(summary.at("event"), "summary");
  EXPECT_EQ(summary.at("done"), 1);
  EXPECT_EQ(summary.at("failed"), 1);
  // The summary repeats the exit status of the process itself, checked above as 1.
  EXPECT_EQ(summary.at("exit_status"), 1);
  EXPECT_EQ(kinds.front(), "start");
}

// The output folder is shared by the cases and must never appear, so its absence shows that the
// refusal came before any job prepared its files.
TEST(CliProgram, ABadOptionIsRefusedBeforeAnyJobStarts) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("out"));
  for (const QStringList& args :
       {QStringList{QStringLiteral("--dpi"), QStringLiteral("100")},
        QStringList{QStringLiteral("--no-job-folder"), testenv::fixtures_dir()},  // several PDFs into one pages folder
        QStringList{QStringLiteral("--name"), QStringLiteral("x"), testenv::fixtures_dir()}}) {
    // A good PDF is added to each command line, so that the option is to blame for the refusal and
    // not a lack of input.
    const Finished r = run_cli(QStringList{QStringLiteral("-o"), out} + args + QStringList{fixture("text20.pdf")});
    EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("toranik-cli: "))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out)) << args.join(' ').toStdString();
  }
}

TEST(CliProgram, EachWayAJobEndsHasItsExitStatus) {
  QTemporaryDir dir;
  fake_engine::Options crashing;
  // The engine reads its whole input and then kills itself with SIGKILL, so it ends by a signal
  // without an answer. Calls with another first argument are left to the rest of the fake engine.
  crashing.extra = QStringLiteral("[ \"$1\" = stdin ] && { cat > /dev/null; kill -KILL $$; }");
  const QString engine = fake_engine::write(dir.filePath(QStringLiteral("tesseract")), crashing);
  QDir().mkpath(dir.filePath(QStringLiteral("no-pdfs")));
  const QString marked = fixture("marked5.pdf");
  // These come before a case's own arguments. Two cases repeat --pages or --tesseract, and their
  // expected messages rely on the later value winning.
  const QStringList common{QStringLiteral("--json"), QStringLiteral("--tesseract"), engine, QStringLiteral("--pages"),
                           QStringLiteral("1-2")};
  struct Case {
    const char* name;
    QStringList args;
    int status;
    QString says;  // in the error event, or on standard error
  } cases[] = {
      {"a page selection that is no number", {QStringLiteral("--pages"), QStringLiteral("abc"), marked}, 1,
       QStringLiteral("شماره صفحه نیست")},
      {"an engine that is not there",
       {QStringLiteral("--tesseract"), dir.filePath(QStringLiteral("missing/tesseract")), marked}, 1,
       QStringLiteral("فایل Tesseract پیدا نشد")},
      {"an engine that crashes on a page", {marked}, 1, QStringLiteral("صفحه 1: موتور OCR")},
      {"the same, told to keep going", {QStringLiteral("--keep-going"), marked}, 3, QString()},
      {"a folder without PDFs", {dir.filePath(QStringLiteral("no-pdfs"))}, 1,
       QStringLiteral("هیچ فایل PDF پیدا نشد")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString out = dir.filePath(QStringLiteral("out"));
    // Cases share one output path, so what the previous one left is removed first.
    QDir(out).removeRecursively();
    const Finished r = run_cli(QStringList{QStringLiteral("-o"), out} + common + c.args);
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    // The two streams are joined because a message may arrive as an error event on standard output
    // or as plain text on standard error.
    EXPECT_TRUE((r.out + r.err).contains(c.says)) << (r.out + r.err).toStdString();
    if (c.status == 3) {
      const std::vector<Json> events = json_lines(r.out);
      const auto done = std::find_if(events.begin(), events.end(), [](const Json& e) { return e.at("event") == "done"; });
      ASSERT_NE(done, events.end());
      // The selection 1-2 has two pages and the engine crashes on both. Under --keep-going a
      // failed page also counts as done, so both numbers are 2 and the job still ends with a
      // "done" event.
      EXPECT_EQ(done->at("result").at("pages_failed"), 2);
      EXPECT_EQ(done->at("result").at("pages_done"), 2);
    }
  }
}

#ifdef Q_OS_LINUX
// These watch the engines through /proc and stop the program with signals to its process group.
// Every process of the program: the program itself and the children of all its threads.
QList<qint64> children_of(qint64 pid) {
  QList<qint64> found;
  for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QByteArray ids = testenv::read_file(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
    for (const QByteArray& id : ids.split(' ')) {
      // Text that is not a number converts to 0 and is dropped. This covers the empty piece after
      // the trailing space, and a thread that ended between the listing and the read.
      if (id.trimmed().toLongLong() > 0) found << id.trimmed().toLongLong();
    }
  }
  return found;
}

using testenv::alive;

// Polls every 20 ms and returns as soon as the process is gone; the last check decides, even when
// the time has run out.
bool ends_within(qint64 pid, int ms) {
  QElapsedTimer waited;
  waited.start();
  while (alive(pid) && waited.elapsed() < ms) QThread::msleep(20);
  return !alive(pid);
}

// The program in a process group of its own, as a terminal runs a command: Ctrl+C is SIGINT to the
// whole group, engines included.
struct Interrupted {
  QProcess program;
  QList<qint64> engines;
  std::vector<Json> events;

  void start(const QString& out) {
    // Runs in the child before the program is loaded and makes its process number the group number
    // as well. ctrl_c() depends on that, and the test's own process stays outside the group it
    // signals.
    program.setChildProcessModifier([] { ::setpgid(0, 0); });
    // One page at a time, so that the page under way is the one whose engine the test saw.
    program.start(testenv::cli_program(), {QStringLiteral("--json"), QStringLiteral("--jobs"), QStringLiteral("1"),
                                           QStringLiteral("--pages"), QStringLiteral("1-3"),
                                           QStringLiteral("-o"), out, fixture("image_only_fa.pdf")});
    ASSERT_TRUE(program.waitForStarted());
  }
  // Reads events up to the first page's start, then notes the engine at work on it.
  void wait_for_first_page() {
    // waitForReadyRead turns false once the program has ended, though complete lines may still be
    // buffered; canReadLine keeps the loop going until those are read.
    while (program.waitForReadyRead(30000) || program.canReadLine()) {
      while (program.canReadLine()) {
        events.push_back(Json::parse(program.readLine().toStdString()));
        // Stops at the first progress event and leaves later output in the buffer for finish().
        // The engine may start slightly after the event, so its process is looked for during up to
        // ten seconds; an empty list tells the test that none was seen.
        if (events.back().at("event") == "progress") {
          QElapsedTimer waited;
          waited.start();
          while ((engines = children_of(program.processId())).isEmpty() && waited.elapsed() < 10000) QThread::msleep(5);
          return;
        }
      }
    }
  }
  // The negative number addresses the whole process group. Call it only while the program runs:
  // processId() is 0 otherwise, and kill with 0 would signal the test's own group.
  void ctrl_c() { ::kill(-pid_t(program.processId()), SIGINT); }
  void finish() {
    ASSERT_TRUE(program.waitForFinished(60000));
    for (const QString& line : QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
      events.push_back(Json::parse(line.toStdString()));
    // Checks the engines noted earlier, after the program has ended. One that is still alive after
    // five seconds fails the test and is then killed, so that it doesn't linger after the run.
    for (qint64 engine : engines) {
      EXPECT_TRUE(ends_within(engine, 5000)) << "an engine outlived the program";
      if (alive(engine)) ::kill(pid_t(engine), SIGKILL);
    }
  }
};

TEST(CliProgram, CtrlCStopsAfterThePageUnderWayAndWritesTheCombinedFile) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("out"));
  Interrupted run;
  run.start(out);
  run.wait_for_first_page();
  ASSERT_FALSE(run.engines.isEmpty()) << "no engine was at work on page 1";
  run.ctrl_c();
  run.finish();
  EXPECT_EQ(run.program.exitStatus(), QProcess::NormalExit);
  // 130 is the shell's convention for an interrupted command, 128 plus 2 for SIGINT. The program
  // returns it by a normal exit and isn't killed by the signal.
  EXPECT_EQ(run.program.exitCode(), 130);

  // The page under way was finished by its engine, which outlived the first Ctrl+C.
  const Json* done = nullptr;
  // The pointer kept here goes into run.events, which must not grow from now on; finish() has
  // already added the last events.
  for (const Json& e : run.events) {
    if (e.at("event") == "done") done = &e;
    EXPECT_NE(e.at("event"), "error") << e.dump();
  }
  ASSERT_NE(done, nullptr) << Json(run.events).dump() << run.program.readAllStandardError().toStdString();
  const Json& result = done->at("result");
  EXPECT_EQ(result.at("canceled"), true);
  const int pages_done = result.at("pages_done").get<int>();
  EXPECT_GE(pages_done, 1);
  // Three pages were selected, so 1 or 2 done pages mean that the job stopped early but kept its
  // work.
  EXPECT_LT(pages_done, 3);
  EXPECT_EQ(run.events.back().at("stopped"), 1);

  // Files whole: each page file holds its page's text, and the combined file holds them all.
  const QString job = QString::fromStdString(result.at("job_dir").get<std::string>());
  const QByteArray combined = testenv::read_file(QString::fromStdString(result.at("combined_file").get<std::string>()));
  // Exactly one file per finished page: a leftover or half-written file would raise the count.
  EXPECT_EQ(testenv::entries(job + QStringLiteral("/pages")).size(), pages_done);
  for (int page = 1; page <= pages_done; ++page) {
    // The page number is padded to four digits, so page 2 is read from page_0002.txt.
    const QByteArray text = testenv::read_file(job + QStringLiteral("/pages/page_%1.txt").arg(page, 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(text.startsWith("\xEF\xBB\xBF")) << page;
    // Three of these bytes are the byte order mark, so at least 18 bytes of text must follow it.
    EXPECT_GT(text.size(), 20) << page;
    // The page's own byte order mark is cut off first, because the combined file holds the page
    // texts without one before each.
    EXPECT_TRUE(combined.contains(text.mid(3))) << page;
    EXPECT_TRUE(combined.contains(QStringLiteral("===== صفحه %1 =====").arg(page).toUtf8()));
  }
}

TEST(CliProgram, ASecondCtrlCEndsTheProgramAtOnceWithItsEngine) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("out"));
  Interrupted run;
  run.start(out);
  run.wait_for_first_page();
  ASSERT_FALSE(run.engines.isEmpty());
  run.ctrl_c();
  // The second only once the first has been taken: two signals still pending at once are one.
  QByteArray err;
  QElapsedTimer waited;
  waited.start();
  while (!err.contains("press Ctrl+C again") && waited.elapsed() < 30000) {
    run.program.waitForReadyRead(20);
    err += run.program.readAllStandardError();
  }
  ASSERT_TRUE(err.contains("press Ctrl+C again")) << err.toStdString();
  run.ctrl_c();
  run.finish();
  EXPECT_EQ(run.program.exitCode(), 130);
  for (const Json& e : run.events) EXPECT_NE(e.at("event"), "done") << e.dump();
}

#endif  // Q_OS_LINUX

}  // namespace
