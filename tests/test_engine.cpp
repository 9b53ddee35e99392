// Engine access: locating the local copy, the engine set-up's checks and messages, and a real
// recognition through the installed Tesseract.
#include "common/errors.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/records.h"
#include "engine/engine_setup.h"
#include "engine/tesseract_process.h"
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#endif

namespace {

OcrSettings settings_with(const QString& engine, const QString& language = QStringLiteral("fas+eng")) {
  OcrSettings s = job_harness::default_settings(QStringLiteral("in.pdf"), QStringLiteral("out"));
  s.tesseract_cmd = engine;
  s.language = language;
  return s;
}

// Runs the set-up and returns the log lines, or the UserVisibleError's message as the last line
// prefixed with "ERROR:".
QStringList run_setup(const OcrSettings& settings) {
  QStringList lines;
  try {
    setup_engine(settings, [&](const QString& line) { lines.push_back(line); });
  } catch (const UserVisibleError& e) {
    lines.push_back(QStringLiteral("ERROR:") + e.message());
  }
  return lines;
}

// The advice fits the platform: where Tesseract is found on Windows, how it is installed elsewhere.
#ifdef Q_OS_WIN
const QString kDoesNotRun = QStringLiteral(
    "ERROR:برنامه tesseract.exe پیدا نشد یا اجرا نشد.\n"
    "اگر نصب است، مسیر کامل آن را در فیلد مسیر Tesseract وارد کنید؛ مثلا:\n"
    "C:\\Program Files\\Tesseract-OCR\\tesseract.exe");
#else
const QString kDoesNotRun = QStringLiteral(
    "ERROR:برنامه tesseract پیدا نشد یا اجرا نشد.\n"
    "آن را با داده\u200cی فارسی نصب کنید (در دبیان و اوبونتو: sudo apt install tesseract-ocr tesseract-ocr-fas)؛ "
    "اگر نصب است، مسیر کامل آن را در فیلد مسیر Tesseract (در خط فرمان با --tesseract) وارد کنید؛ مثلا:\n"
    "/usr/bin/tesseract");
#endif

class EngineSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saved_executable_ = OcrEngine::executable();
    saved_prefix_ = qgetenv("TESSDATA_PREFIX");
  }
  void TearDown() override {
    OcrEngine::set_executable(saved_executable_);
    qputenv("TESSDATA_PREFIX", saved_prefix_);
  }
  QString path(const QString& name) const { return dir_.filePath(name); }
  QString fake(const QString& name, const fake_engine::Options& options = {}) {
    return fake_engine::write(path(name), options);
  }

  QTemporaryDir dir_;
  QString saved_executable_;
  QByteArray saved_prefix_;
};

TEST_F(EngineSetup, AWorkingEngineLogsItsVersionLineAndNothingElse) {
  const QString engine = fake(QStringLiteral("tesseract"));
  EXPECT_EQ(run_setup(settings_with(QStringLiteral("  ") + engine + QStringLiteral("\t"))),
            QStringList{QStringLiteral("Tesseract شناسایی شد: tesseract 5.3.0")});
  EXPECT_EQ(OcrEngine::executable(), QDir::toNativeSeparators(engine));
}

// An engine whose shared library is missing ends with status 127 and the loader's words on standard
// error: those words are what a user or a helper needs, so the log keeps them.
TEST_F(EngineSetup, AnEngineThatCannotLoadKeepsItsOwnWordsInTheLog) {
  const QString engine = fake_engine::install_script(
      path(QStringLiteral("broken-tesseract")),
      QStringLiteral("#!/bin/sh\necho 'tesseract: error while loading shared libraries: libtesseract.so.5: cannot open "
                     "shared object file: No such file or directory' >&2\nexit 127\n"));
  const QStringList lines = run_setup(settings_with(engine));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.front().contains(QStringLiteral("libtesseract.so.5"))) << lines.front().toStdString();
  EXPECT_EQ(lines.back(), kDoesNotRun);
}

TEST_F(EngineSetup, EngineThatIsMissingOrDoesNotRunGivesItsMessage) {
  QDir(dir_.path()).mkpath(QStringLiteral("a-folder"));
  QFile plain(path(QStringLiteral("not-executable")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("just data\n");
  plain.close();
  fake_engine::Options failing;
  failing.version_status = 3;
  fake_engine::Options silent;
  silent.version_output = QStringLiteral("   ");

  const QString cwd = QDir::currentPath();
  const QString not_found = QStringLiteral("ERROR:فایل Tesseract پیدا نشد:\n");
  struct Case {
    const char* name;
    QString engine;
    QString expected;
  } cases[] = {
      {"relative path resolved against the working folder", QStringLiteral("no/such/tesseract"),
       not_found + QDir::toNativeSeparators(cwd + QStringLiteral("/no/such/tesseract"))},
      {"tilde resolved against the home folder", QStringLiteral("~/no-such-dir-7f3a/tesseract"),
       not_found + QDir::toNativeSeparators(paths::resolve(QDir::homePath()) + QStringLiteral("/no-such-dir-7f3a/tesseract"))},
      {"a folder is no engine", path(QStringLiteral("a-folder")), not_found + QDir::toNativeSeparators(path(QStringLiteral("a-folder")))},
      {"a file that cannot be started", path(QStringLiteral("not-executable")), kDoesNotRun},
      {"an engine that exits with an error", fake(QStringLiteral("failing"), failing), kDoesNotRun},
      {"an engine that prints no version", fake(QStringLiteral("silent"), silent), kDoesNotRun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList lines = run_setup(settings_with(c.engine));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.back(), c.expected);
    // An engine that was found but did not run: the log keeps why, in the engine's own words.
    if (c.expected == kDoesNotRun) {
      ASSERT_EQ(lines.size(), 2);
      EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Tesseract اجرا نشد: "))) << lines.front().toStdString();
    } else {
      EXPECT_EQ(lines.size(), 1);
    }
  }
}

TEST_F(EngineSetup, MissingLanguagesAreListedInRequestedOrderWithRepeats) {
  fake_engine::Options options;
  options.languages = QStringLiteral("eng\nfas");
  const QString engine = fake(QStringLiteral("tesseract"), options);
  const QString version_line = QStringLiteral("Tesseract شناسایی شد: tesseract 5.3.0");
  const QString second_line = QStringLiteral("\nبرای فارسی فایل fas.traineddata باید در پوشه tessdata باشد.");
  const QString head = QStringLiteral("ERROR:زبان\u200cهای زیر در Tesseract پیدا نشدند: ");
  struct Case {
    QString language;
    QStringList expected;
  } cases[] = {
      {QStringLiteral("fas+eng"), {version_line}},
      {QStringLiteral("fas++eng+"), {version_line}},
      // The line about the Persian data file only when Persian is among the missing.
      {QStringLiteral("fas+deu+xyz"), {version_line, head + QStringLiteral("deu, xyz")}},
      {QStringLiteral("deu+fas+xyz+deu"), {version_line, head + QStringLiteral("deu, xyz, deu")}},
      {QStringLiteral("fas+ eng"), {version_line, head + QStringLiteral(" eng")}},
      {QStringLiteral("FAS"), {version_line, head + QStringLiteral("FAS") + second_line}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language.toStdString());
    EXPECT_EQ(run_setup(settings_with(engine, c.language)), c.expected);
  }
}

TEST_F(EngineSetup, AFailedLanguageListingIsOnlyAWarning) {
  fake_engine::Options options;
  options.list_status = 2;
  const QStringList lines = run_setup(settings_with(fake(QStringLiteral("tesseract"), options), QStringLiteral("xyz")));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("Tesseract شناسایی شد: tesseract 5.3.0"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("نتوانستم زبان\u200cهای نصب\u200cشده Tesseract را بررسی کنم: ")));
  EXPECT_GT(lines[1].size(), 60);  // the failure's own message follows
}

TEST_F(EngineSetup, ConfigurationCarriesOverToLaterJobs) {
  // A first job with an engine that has a tessdata folder beside it, then one with an engine that has
  // none, then one with a blank path and no local copy.
  QDir(dir_.path()).mkpath(QStringLiteral("first/tessdata"));
  QDir(dir_.path()).mkpath(QStringLiteral("second"));
  const QString first = fake(QStringLiteral("first/tesseract"));
  const QString second = fake(QStringLiteral("second/tesseract"));

#ifdef Q_OS_WIN
  // The folder it names, by its short name where the ANSI code page cannot spell it (a Persian user's).
  const auto names_first_tessdata = [&] {
    const std::wstring named = qEnvironmentVariable("TESSDATA_PREFIX").toStdWString();
    std::wstring long_name(32768, L'\0');
    long_name.resize(::GetLongPathNameW(named.c_str(), long_name.data(), DWORD(long_name.size())));
    return QString::fromStdWString(long_name).compare(QDir::toNativeSeparators(path(QStringLiteral("first/tessdata"))),
                                                      Qt::CaseInsensitive) == 0;
  };
#else
  const auto names_first_tessdata = [&] {
    return qgetenv("TESSDATA_PREFIX") == QDir::toNativeSeparators(path(QStringLiteral("first/tessdata"))).toLocal8Bit();
  };
#endif
  run_setup(settings_with(first));
  EXPECT_TRUE(names_first_tessdata()) << qgetenv("TESSDATA_PREFIX").toStdString();
  run_setup(settings_with(second));
  EXPECT_EQ(OcrEngine::executable(), QDir::toNativeSeparators(second));
  EXPECT_TRUE(names_first_tessdata()) << qgetenv("TESSDATA_PREFIX").toStdString();
  // No local copy next to the test program, so a blank path keeps the engine of the job before.
  ASSERT_TRUE(bundled_tesseract_cmd().isEmpty());
  EXPECT_EQ(run_setup(settings_with(QStringLiteral("   "))).size(), 1);
  EXPECT_EQ(OcrEngine::executable(), QDir::toNativeSeparators(second));
}

TEST(LocalEngineCopy, CandidatesAreTriedInOrderAndOnlyRegularFilesCount) {
  QTemporaryDir dir;
  const QDir program(dir.path());
#ifdef Q_OS_WIN
  const QString file = QStringLiteral("tesseract.exe");
#else
  const QString file = QStringLiteral("tesseract");
#endif
  const auto touch = [&](const QString& name) {
    QFile f(program.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  EXPECT_EQ(bundled_tesseract_cmd_in(dir.path()), QString());

  // A folder of the engine's name is no candidate...
  program.mkpath(file);
  EXPECT_EQ(bundled_tesseract_cmd_in(dir.path()), QString());
  // ...but the sub-folder "tesseract" may hold the engine (on Linux the folder and file share a name).
  program.mkpath(QStringLiteral("tesseract"));
  touch(QStringLiteral("tesseract/") + file);
  EXPECT_EQ(bundled_tesseract_cmd_in(dir.path()), QDir::toNativeSeparators(program.filePath(QStringLiteral("tesseract/") + file)));

  QTemporaryDir second;
  const QDir other(second.path());
  QFile(other.filePath(file)).open(QIODevice::WriteOnly);
  EXPECT_EQ(bundled_tesseract_cmd_in(second.path()), QDir::toNativeSeparators(other.filePath(file)));
#ifdef Q_OS_WIN
  // Where the file and the folder have different names both can exist; then the sub-folder wins.
  other.mkpath(QStringLiteral("tesseract"));
  QFile(other.filePath(QStringLiteral("tesseract/") + file)).open(QIODevice::WriteOnly);
  EXPECT_EQ(bundled_tesseract_cmd_in(second.path()), QDir::toNativeSeparators(other.filePath(QStringLiteral("tesseract/") + file)));
#endif
  // A symbolic link to a regular file counts.
  QTemporaryDir third;
  ASSERT_TRUE(QFile::link(other.filePath(file), QDir(third.path()).filePath(file)));
  EXPECT_EQ(bundled_tesseract_cmd_in(third.path()), QDir::toNativeSeparators(QDir(third.path()).filePath(file)));
}

TEST(Recognition, TheRealEngineReadsAPersianLineFromStandardInput) {
  OcrEngine::set_executable(QStringLiteral("tesseract"));
  QImage image(testenv::fixtures_dir() + QStringLiteral("/fa_line.png"));
  ASSERT_FALSE(image.isNull());
  image = image.convertToFormat(QImage::Format_Grayscale8);
  QFile expected_file(testenv::fixtures_dir() + QStringLiteral("/fa_line.txt"));
  ASSERT_TRUE(expected_file.open(QIODevice::ReadOnly));
  const QStringList expected_words =
      QString::fromUtf8(expected_file.readAll()).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);

  const QString text = OcrEngine::recognize(image, QStringLiteral("fas"), QStringLiteral("--oem 1 --psm 7 -c preserve_interword_spaces=1"));
  int found = 0;
  for (const QString& word : expected_words) found += text.contains(word) ? 1 : 0;
  EXPECT_GE(found * 2, int(expected_words.size()) + 1) << text.toStdString();

  // The same page as RGB, with rows that need no padding and rows that do, reads the same way.
  QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(OcrEngine::recognize(rgb, QStringLiteral("fas"), QStringLiteral("--oem 1 --psm 7")).simplified(),
            OcrEngine::recognize(image, QStringLiteral("fas"), QStringLiteral("--oem 1 --psm 7")).simplified());
}

// With the job's own option string and the form's defaults, the space before the line's last word
// survives: Tesseract 5 with preserve_interword_spaces=1 reads this line «... راخواندیم».
TEST(Recognition, TheJobsOptionsKeepTheSpaceBeforeTheLastWordOfAPersianLine) {
  OcrEngine::set_executable(QStringLiteral("tesseract"));
  const OcrSettings defaults = settings_with(QStringLiteral("tesseract"));
  EXPECT_EQ(option_string(defaults), QStringLiteral("--oem 1 --psm 3"));
  const QImage image =
      QImage(testenv::fixtures_dir() + QStringLiteral("/fa_line.png")).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_FALSE(image.isNull());
  const QStringList expected = QString::fromUtf8(testenv::read_file(testenv::fixtures_dir() + QStringLiteral("/fa_line.txt")))
                                   .simplified()
                                   .split(QLatin1Char(' '));
  ASSERT_EQ(expected.size(), 5);
  const QStringList words =
      OcrEngine::recognize(image, defaults.language, option_string(defaults)).simplified().split(QLatin1Char(' '));
  EXPECT_EQ(words.size(), expected.size()) << words.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(words.value(words.size() - 1), expected.last()) << words.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(words.value(words.size() - 2), expected[3]) << words.join(QLatin1Char('|')).toStdString();
}

// The engine's word table and its text come from one run; the text part is what the engine writes
// without the table, byte for byte.
TEST(Recognition, TheWordTableAndTheTextComeApartExactly) {
  const QByteArray header =
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";
  const QByteArray rows =
      "1\t1\t0\t0\t0\t0\t0\t0\t2550\t3300\t-1\t\n"
      "4\t1\t1\t1\t1\t0\t303\t314\t672\t81\t-1\t\n"
      "5\t1\t1\t1\t1\t1\t853\t323\t122\t66\t82.34\t\xd8\xa7\xd9\x85\xd8\xb1\xd9\x88\xd8\xb2\n"
      "5\t1\t1\t1\t1\t2\t758\t323\t73\t66\t95\t \n"
      "5\t1\t2\t1\t3\t1\t10\t20\t30\t40\t60.5\tA\tB\n";
  struct Case {
    const char* name;
    QByteArray output;
    QString text;
    int words;
  };
  const Case cases[] = {
      {"no table: all text", "\xd9\x85\xd8\xaa\xd9\x86\n\n", QStringLiteral("متن\n\n"), 0},
      {"table then text", header + rows.left(rows.lastIndexOf("5\t1\t2")) + "\xd9\x85\xd8\xaa\xd9\x86\n2\tx\n",
       QStringLiteral("متن\n2\tx\n"), 1},
      {"table, blank page", header + rows.left(rows.indexOf("4\t")), QString(), 0},
      {"a row with a tab in its text ends the table", header + rows, QStringLiteral("5\t1\t2\t1\t3\t1\t10\t20\t30\t40\t60.5\tA\tB\n"), 1},
      {"a header with more after it is text", header.chopped(1) + "x\n1\n", QString::fromUtf8(header.chopped(1) + "x\n1\n"), 0},
  };
  for (const Case& c : cases) {
    const EngineAnswer answer = parse_engine_answer(c.output);
    EXPECT_EQ(answer.text, c.text) << c.name;
    EXPECT_EQ(int(answer.words.size()), c.words) << c.name;
  }
  const EngineAnswer answer = parse_engine_answer(header + rows);
  ASSERT_EQ(answer.words.size(), 1u);
  const RecognizedWord& word = answer.words[0];
  EXPECT_EQ(word.text, QStringLiteral("امروز"));
  EXPECT_EQ(word.box, QRectF(853, 323, 122, 66));
  EXPECT_EQ(word.block, 1);
  EXPECT_EQ(word.paragraph, 1);
  EXPECT_EQ(word.line, 1);
  EXPECT_EQ(word.word, 1);
  EXPECT_DOUBLE_EQ(word.confidence, 82.34);
}

// One run of the real engine gives the words with their boxes and the same text as a run that is
// asked for the text alone.
TEST(Recognition, TheRealEngineGivesWordBoxesWithAnUnchangedText) {
  OcrEngine::set_executable(QStringLiteral("tesseract"));
  const QImage image =
      QImage(testenv::fixtures_dir() + QStringLiteral("/fa_line.png")).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_FALSE(image.isNull());
  const QString options = QStringLiteral("--oem 1 --psm 3");
  EngineRunControl control;
  control.single_threaded = true;
  const EngineAnswer answer = PendingRecognition(DEFAULT_LANG, options, image_dpi(image), control).finish(image);

  QProcess plain;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
  plain.setProcessEnvironment(environment);
  plain.start(QStringLiteral("tesseract"), {QStringLiteral("-"), QStringLiteral("stdout"), QStringLiteral("-l"), DEFAULT_LANG,
                                             QStringLiteral("--dpi"), QString::number(image_dpi(image)),
                                             QStringLiteral("--oem"), QStringLiteral("1"), QStringLiteral("--psm"), QStringLiteral("3")});
  ASSERT_TRUE(plain.waitForStarted());
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  plain.write(png);
  plain.closeWriteChannel();
  ASSERT_TRUE(plain.waitForFinished(60000));
  QByteArray plain_text = plain.readAllStandardOutput();
#ifdef Q_OS_WIN
  // The engine writes CR LF there, which the program reads as LF.
  plain_text.replace("\r\n", "\n");
#endif
  EXPECT_EQ(answer.text.toUtf8(), plain_text);

  QStringList words;
  for (const RecognizedWord& word : answer.words) {
    words.push_back(word.text);
    EXPECT_TRUE(QRectF(image.rect()).contains(word.box)) << word.text.toStdString();
    EXPECT_GT(word.box.width(), 0);
    EXPECT_GT(word.confidence, 0);
    EXPECT_EQ(word.line, answer.words.front().line);
  }
  EXPECT_EQ(words.join(QLatin1Char(' ')), answer.text.simplified());
  // Right to left: each word of the line stands left of the one before it.
  for (size_t i = 1; i < answer.words.size(); ++i)
    EXPECT_LT(answer.words[i].box.left(), answer.words[i - 1].box.left());
}

TEST(Recognition, TheTimeLimitGrowsWithThePagesPixels) {
  struct Case {
    const char* name;
    QSize pixels;
    double seconds;
  } cases[] = {
      {"A4 at 300 DPI", QSize(2480, 3508), 294.0},
      {"A4 at 600 DPI", QSize(4961, 7016), 816.1},
      {"one pixel", QSize(1, 1), 120.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image(c.pixels, QImage::Format_Grayscale8);
    EXPECT_NEAR(recognition_time_limit(image), c.seconds, 0.05);
  }
}

TEST(Recognition, AnEngineStartedForAPageThatNeverCameIsStopped) {
  QTemporaryDir dir;
  const QString saved = OcrEngine::executable();
  fake_engine::Options options;
  options.extra = QStringLiteral("[ \"$1\" = stdin ] && echo $$ > '%1/pid'").arg(dir.path());
  OcrEngine::set_executable(fake_engine::write(dir.filePath(QStringLiteral("tesseract")), options));
  {
    PendingRecognition recognition(QStringLiteral("fas"), QString(), 300);
    // The engine waits for its image, which a page that fails to render never sends.
    for (int i = 0; i < 200 && !QFile::exists(dir.filePath(QStringLiteral("pid"))); ++i) QThread::msleep(10);
  }
  const QByteArray pid = testenv::read_file(dir.filePath(QStringLiteral("pid"))).trimmed();
  ASSERT_FALSE(pid.isEmpty());
  EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
  OcrEngine::set_executable(saved);
}

TEST(Recognition, AnEngineThatFailsOnAPageIsAnOrdinaryFailure) {
  QTemporaryDir dir;
  const QString saved = OcrEngine::executable();
  // Large enough that the pipe fills: an engine that does not read it stops the hand-over.
  QImage image(2000, 2000, QImage::Format_Grayscale8);
  image.fill(255);
  struct Case {
    const char* name;
    QString extra;     // shell code run first by the fake engine
    int ocr_status;
    const char* says;  // part of the failure's message
  } cases[] = {
      {"reads the page, then fails", QString(), 1, "با کد خطای 1 پایان یافت"},
      {"fails without reading", QStringLiteral("[ \"$1\" = stdin ] && exit 3"), 0, "با کد خطای 3 پایان یافت"},
      {"ends well without reading", QStringLiteral("[ \"$1\" = stdin ] && exit 0"), 0, "پیش از خواندن تصویر صفحه پایان یافت"},
      {"is killed", QStringLiteral("[ \"$1\" = stdin ] && kill -9 $$"), 0, "از کار افتاد"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef Q_OS_WIN
    // There the fake engine's launcher takes the whole image before its script runs: an engine that
    // ends well without reading cannot be played.
    if (std::string(c.name) == "ends well without reading") continue;
#endif
    fake_engine::Options options;
    options.extra = c.extra;
    options.ocr_status = c.ocr_status;
    OcrEngine::set_executable(fake_engine::write(dir.filePath(QStringLiteral("tesseract")), options));
    try {
      OcrEngine::recognize(image, QStringLiteral("fas"), QString());
      ADD_FAILURE() << "no failure";
    } catch (const EngineError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  OcrEngine::set_executable(dir.filePath(QStringLiteral("missing")));
  EXPECT_THROW(OcrEngine::recognize(image, QStringLiteral("fas"), QString()), EngineError);
  OcrEngine::set_executable(saved);
}

}  // namespace
