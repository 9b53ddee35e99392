// The built program's self-check, run as a user would: a copy of the program in a scratch folder,
// with or without a local engine copy beside it.
#include "support/fake_engine.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Runs a copy of the built program as a child process and judges it by its exit status, its output
// and the files it leaves behind. SetUp places the copy in a new scratch folder, and a test then
// puts a `tesseract` beside it, either a link to the real engine or a fake one, before it calls
// run() and reads the report back with read(). That order matters, since the failure test relies
// on its first run finding no engine there. Tests that need their own environment start the
// process themselves instead of using run().
struct Outcome {
  // Also stands for a process that crashed, so tests that expect a non-zero status accept that
  // too.
  int status = -1;
  QString err;
};

class RuntimeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
#ifdef Q_OS_WIN
    program_ = dir_.filePath(QStringLiteral("toranik.exe"));
#else
    program_ = dir_.filePath(QStringLiteral("toranik"));
#endif
    ASSERT_TRUE(QFile::copy(testenv::program(), program_));
  }

  // An empty `cwd` means the scratch folder, so relative report paths such as "r.json" land beside
  // the program.
  Outcome run(const QStringList& args, const QString& cwd = QString()) {
    QProcess process;
    process.setWorkingDirectory(cwd.isEmpty() ? dir_.path() : cwd);
    process.start(program_, args);
    // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void. The
    // limit is 60 seconds.
    EXPECT_TRUE(process.waitForFinished(60000));
    return Outcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
               QString::fromUtf8(process.readAllStandardError())};
  }

  QByteArray read(const QString& path) {
    QFile f(path);
    // The marker keeps an absent file distinct from an empty one and shows up in a failed
    // comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  // The real engine as the local copy, with a tessdata folder that holds only English and Persian.
  void install_real_engine() {
#ifdef Q_OS_WIN
    // The engine with the DLLs it loads from its own folder; Windows' links are no programs.
    const QDir engine_dir = QFileInfo(testenv::real_engine()).dir();
    for (const QString& name : engine_dir.entryList({QStringLiteral("*.exe"), QStringLiteral("*.dll")}, QDir::Files))
      ASSERT_TRUE(QFile::copy(engine_dir.filePath(name), dir_.filePath(name))) << name.toStdString();
#else
    ASSERT_TRUE(QFile::link(testenv::real_engine(), dir_.filePath(QStringLiteral("tesseract"))));
#endif
    QDir(dir_.path()).mkpath(QStringLiteral("tessdata"));
    for (const char* lang : {"fas", "eng"}) {
      const QString name = QString::fromLatin1(lang) + QStringLiteral(".traineddata");
#ifdef Q_OS_WIN
      ASSERT_TRUE(QFile::copy(testenv::real_tessdata_dir() + QLatin1Char('/') + name, dir_.filePath(QStringLiteral("tessdata/") + name)));
#else
      ASSERT_TRUE(QFile::link(testenv::real_tessdata_dir() + QLatin1Char('/') + name,
                              dir_.filePath(QStringLiteral("tessdata/") + name)));
#endif
    }
  }

  // Removes the folder and its contents when the fixture is destroyed; a file written elsewhere
  // must be removed by its test.
  QTemporaryDir dir_;
  QString program_;
};

// The report as written: its lines end in CR LF on Windows.
QByteArray report_lines(QByteArray text) {
#ifdef Q_OS_WIN
  text.replace("\n", "\r\n");
#endif
  return text;
}

QByteArray first_version_line() {
  QProcess p;
  p.start(testenv::real_engine(), {QStringLiteral("--version")});
  p.waitForFinished();
  return p.readAllStandardOutput().split('\n').front().trimmed();
}

TEST_F(RuntimeCheck, WritesTheExactReportWithTheLocalEngine) {
  install_real_engine();
  const Outcome r = run({QStringLiteral("--runtime-check"), QStringLiteral("out/deeper/report.json")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(read(dir_.filePath(QStringLiteral("out/deeper/report.json"))),
            report_lines(QByteArray("{\n"
                       "  \"status\": \"ok\",\n"
                       "  \"app_version\": \"1.0.0\",\n"
                       "  \"pdfium_available\": true,\n"
                       "  \"tesseract_version\": \"") +
                first_version_line() +
                QByteArray("\",\n"
                           "  \"languages\": [\n"
                           "    \"eng\",\n"
                           "    \"fas\"\n"
                           "  ]\n"
                           "}")));
}

TEST_F(RuntimeCheck, LanguagesAreSortedByCodePointWithRepeatsAndAnEmptyListIsBrackets) {
  fake_engine::Options options;
  options.version_output = QStringLiteral("tesseract 9.9 \"beta\"\nsecond line");
  // U+1D400 lies outside the Basic Multilingual Plane: by UTF-16 units (a surrogate pair) it would
  // come before U+FB01, by code points it comes after.
  options.languages = QStringLiteral("fas\n\U0001D400x\neng\n\uFB01x\nBeng\nfas");
  fake_engine::write(dir_.filePath(QStringLiteral("tesseract")), options);
  const QString name = QFileInfo(dir_.path()).fileName() + QStringLiteral("-r.json");
  ASSERT_EQ(run({QStringLiteral("--runtime-check"), QStringLiteral("~/") + name}).status, 0);
  const QString tilde_report = QDir::home().filePath(QFileInfo(dir_.path()).fileName() + QStringLiteral("-r.json"));
  EXPECT_EQ(read(tilde_report),
            report_lines(QByteArray("{\n  \"status\": \"ok\",\n  \"app_version\": \"1.0.0\",\n  \"pdfium_available\": true,\n"
                       "  \"tesseract_version\": \"tesseract 9.9 \\\"beta\\\"\",\n"
                       "  \"languages\": [\n    \"Beng\",\n    \"eng\",\n    \"fas\",\n    \"fas\",\n"
                       "    \"\xEF\xAC\x81x\",\n    \"\xF0\x9D\x90\x80x\"\n  ]\n}")));
  QFile::remove(tilde_report);

  options.languages = QString();
  fake_engine::write(dir_.filePath(QStringLiteral("tesseract")), options);
  ASSERT_EQ(run({QStringLiteral("--runtime-check"), dir_.filePath(QStringLiteral("empty.json"))}).status, 0);
  EXPECT_TRUE(read(dir_.filePath(QStringLiteral("empty.json"))).endsWith(report_lines("  \"languages\": []\n}")));
}

TEST_F(RuntimeCheck, TessdataPrefixNamesTheFolderBesideTheEngineEvenWhenMissing) {
  fake_engine::Options options;
  // printf, not echo: the shell's echo would read the back slashes of a Windows path as escapes.
  options.extra = QStringLiteral("[ \"$1\" = --list-langs ] && { echo header; printf '%s\\n' \"$TESSDATA_PREFIX\"; exit 0; }");
  fake_engine::write(dir_.filePath(QStringLiteral("tesseract")), options);
  ASSERT_EQ(run({QStringLiteral("--runtime-check"), QStringLiteral("r.json")}).status, 0);
  const QByteArray report = read(dir_.filePath(QStringLiteral("r.json")));
  // The engine names its one "language" after the folder it was given, spelt as the system spells it.
  EXPECT_EQ(QJsonDocument::fromJson(report).object().value(QStringLiteral("languages")).toArray(),
            QJsonArray{QDir::toNativeSeparators(QDir(dir_.path()).filePath(QStringLiteral("tessdata")))})
      << report.toStdString();
}

TEST_F(RuntimeCheck, FailuresWriteNothingAndEndWithANonZeroStatus) {
  const QString report = dir_.filePath(QStringLiteral("report.json"));
  QFile old(report);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // Known content reveals a later overwrite, truncation or deletion.
  old.write("older report");
  old.close();

  // No local engine copy, although a working tesseract is on the search path.
  Outcome r = run({QStringLiteral("--runtime-check"), report});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.trimmed(), QStringLiteral("Bundled tesseract.exe was not found."));
  EXPECT_EQ(read(report), QByteArray("older report"));

  // An engine that fails its version query, or its language listing: still nothing written.
  fake_engine::Options failing_version;
  // Each set of options breaks one query only, so both failure paths are exercised separately.
  failing_version.version_status = 1;
  fake_engine::Options failing_list;
  failing_list.list_status = 1;
  for (const auto& options : {failing_version, failing_list}) {
    fake_engine::write(dir_.filePath(QStringLiteral("tesseract")), options);
    EXPECT_NE(run({QStringLiteral("--runtime-check"), dir_.filePath(QStringLiteral("new/report.json"))}).status, 0);
    // Even the parent folder must not appear, so the program may create it only after both engine
    // queries have succeeded.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("new"))));
    EXPECT_NE(run({QStringLiteral("--runtime-check"), report}).status, 0);
    EXPECT_EQ(read(report), QByteArray("older report"));
  }

  // An empty report path names the working folder itself, which cannot be written as a file.
  fake_engine::write(dir_.filePath(QStringLiteral("tesseract")));
  EXPECT_NE(run({QStringLiteral("--runtime-check"), QString()}).status, 0);
}

TEST_F(RuntimeCheck, AnEngineThatNeverAnswersEndsTheCheckAndIsEnded) {
  // It answers the language listing at once and never the version question.
  const QString pid_file = dir_.filePath(QStringLiteral("engine.pid"));
  fake_engine::Options options;
  options.extra = QStringLiteral("if [ \"$1\" = --version ]; then echo $$ > '%1'; exec sleep 600; fi").arg(pid_file);
  fake_engine::write(dir_.filePath(QStringLiteral("tesseract")), options);
  const QString report = dir_.filePath(QStringLiteral("report.json"));
  const Outcome r = run({QStringLiteral("--runtime-check"), report});
  EXPECT_EQ(r.status, 1) << r.err.toStdString();
  EXPECT_FALSE(r.err.trimmed().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(report));
  const qint64 pid = read(pid_file).trimmed().toLongLong();
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(testenv::alive(pid));
}

TEST_F(RuntimeCheck, OtherCommandLinesOpenTheWindowInstead) {
  fake_engine::write(dir_.filePath(QStringLiteral("tesseract")));
  const QString report = dir_.filePath(QStringLiteral("report.json"));
  const QList<QStringList> command_lines = {
      {QStringLiteral("--runtime-check")},
      {QStringLiteral("--runtime-check"), report, QStringLiteral("extra")},
      {QStringLiteral("--RUNTIME-CHECK"), report},
      {dir_.filePath(QStringLiteral("scan.pdf"))},  // a PDF to fill the form with
  };
  std::vector<std::unique_ptr<QProcess>> windows;
  for (const QStringList& args : command_lines) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(testenv::kTestPlatform));
    p->setProcessEnvironment(env);
    p->start(program_, args);
    ASSERT_TRUE(p->waitForStarted());
    windows.push_back(std::move(p));
  }
  // A window stays open; a self-check would have ended within this time.
  QThread::msleep(1500);
  for (auto& p : windows) EXPECT_EQ(p->state(), QProcess::Running) << p->arguments().join(' ').toStdString();
  for (auto& p : windows) {
    p->kill();
    p->waitForFinished();
  }
  EXPECT_FALSE(QFileInfo::exists(report));
}

}  // namespace

namespace {

TEST_F(RuntimeCheck, HelpAndVersionPrintAndEndWithoutADisplay) {
  struct Case {
    QStringList args;
    QByteArray first_line;
  };
  const std::vector<Case> cases = {
      {{QStringLiteral("--help")}, "Usage: toranik [FILE.pdf]"},
      {{QStringLiteral("-h")}, "Usage: toranik [FILE.pdf]"},
      {{QStringLiteral("--version")}, "toranik 1.0.0"},
      {{dir_.filePath(QStringLiteral("scan.pdf")), QStringLiteral("--version")}, "toranik 1.0.0"},
  };
  // No display at all: a window would abort the program instead.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  for (const Case& c : cases) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program_, c.args);
    ASSERT_TRUE(p.waitForFinished(30000)) << c.args.join(' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << c.args.join(' ').toStdString();
    EXPECT_EQ(p.readAllStandardOutput().split('\n').front().trimmed(), c.first_line) << c.args.join(' ').toStdString();
  }

  // The self-check keeps its meaning: its one argument is the report's path, whatever it is named.
  fake_engine::write(dir_.filePath(QStringLiteral("tesseract")));
  EXPECT_EQ(run({QStringLiteral("--runtime-check"), QStringLiteral("--help")}).status, 0);
  EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("--help"))));
}

}  // namespace
