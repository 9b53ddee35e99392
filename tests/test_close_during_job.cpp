// Closing the window while a job runs ends the program at once, takes the engine process with it,
// and leaves the files written so far whole.
#include "common/records.h"
#include "job/form_defaults.h"
#include "page/normalize.h"
#include "support/fake_engine.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

#ifdef Q_OS_LINUX
// The engine ending with the program is the Linux parent-death signal; it is watched through /proc.
using testenv::alive;

TEST(CloseDuringJob, TheProgramEndsAtOnceAndTheEngineGoesWithIt) {
  QTemporaryDir dir;
  const QString marker = dir.filePath(QStringLiteral("engine.pid"));
  fake_engine::Options engine;
  // Page 1 has its own text; page 2 goes to the engine, which, once page 1's file is there, says
  // where it is and then takes its time. Pages may be worked on at once, so the engine waits for
  // the file rather than counting its calls.
  engine.extra = QStringLiteral(
                     "if [ \"$1\" = stdin ]; then cat > /dev/null; "
                     "while ! ls '%1'/out/*/pages/page_0001.txt > /dev/null 2>&1; do sleep 0.05; done; "
                     "echo $$ > '%2.tmp'; mv '%2.tmp' '%2'; exec sleep 60; fi")
                     .arg(dir.path(), marker);
  const QString engine_path = fake_engine::write(dir.filePath(QStringLiteral("tesseract")), engine);

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(testenv::kTestPlatform));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(TORANIK_BINARY_DIR "/close_during_job"),
                {testenv::fixtures_dir() + QStringLiteral("/mixed.pdf"), dir.filePath(QStringLiteral("out")),
                 engine_path, marker});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end after its window was closed";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(program.readAllStandardOutput().contains("closing"));

  const qint64 engine_pid = testenv::read_file(marker).trimmed().toLongLong();
  ASSERT_GT(engine_pid, 0);
  QElapsedTimer waited;
  waited.start();
  while (alive(engine_pid) && waited.elapsed() < 5000) QThread::msleep(20);
  EXPECT_FALSE(alive(engine_pid)) << "the engine outlived the program";
  if (alive(engine_pid)) ::kill(pid_t(engine_pid), SIGKILL);

  // Page 1 was finished before the close, and its file is whole; nothing half-written lies about.
  const QStringList jobs = QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(jobs.size(), 1);
  const QString pages = dir.filePath(QStringLiteral("out/") + jobs.front() + QStringLiteral("/pages"));
  EXPECT_EQ(testenv::entries(pages), QStringList{QStringLiteral("page_0001.txt")});
  const QString layer = QString::fromUtf8(testenv::read_file(testenv::fixtures_dir() + QStringLiteral("/mixed.page1.txt")));
  const OcrSettings form = form_default_settings();
  EXPECT_EQ(testenv::read_file(pages + QStringLiteral("/page_0001.txt")),
            QByteArray("\xEF\xBB\xBF") +
                normalize_text(layer, form.normalize_persian_chars, form.remove_page_number_lines).toUtf8());
}

#endif  // Q_OS_LINUX

}  // namespace
