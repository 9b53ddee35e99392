// toranik-cli --resume and --skip-done as a batch user meets them: a job of the real engine killed in
// the middle (kill -9) is continued to the very files an uninterrupted run writes, a changed PDF or
// changed settings are refused, and a rerun over finished files does no job again.
#include "output/job_manifest.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace {

using Json = nlohmann::json;

const QString MANIFEST = QStringLiteral("toranik_job.json");

using testenv::Finished;
using testenv::run_cli;

QStringList job_folders(const QString& out) {
  QStringList found;
  for (const QString& name : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) found << out + QLatin1Char('/') + name;
  return found;
}

// Every file under `folder` by its path inside it, with its bytes; the job's record of itself aside
// (it names the folder and the start time).
std::map<QString, QByteArray> files_under(const QString& folder) {
  std::map<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (it.fileName() != MANIFEST) files[QDir(folder).relativeFilePath(path)] = testenv::read_file(path);
  }
  return files;
}

Json manifest_of(const QString& job_dir) {
  const QByteArray bytes = testenv::read_file(job_dir + QLatin1Char('/') + MANIFEST);
  return Json::parse(bytes.toStdString(), nullptr, false);
}

TEST(CliResume, AJobKilledInTheMiddleIsContinuedToTheFilesOfAnUninterruptedRun) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("scan.pdf"));
  ASSERT_TRUE(QFile::copy(testenv::fixture(QStringLiteral("image_only_fa.pdf")), pdf));
  const QString out = dir.filePath(QStringLiteral("out"));
  // One page at a time, so that the kill falls between pages of the same job.
  const QStringList job = {QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--page-images"), pdf};

  QProcess killed;
  killed.start(testenv::cli_program(), QStringList{QStringLiteral("-o"), out} + job);
  ASSERT_TRUE(killed.waitForStarted());
  int written = 0;
  QElapsedTimer waited;
  waited.start();
  while (written == 0 && waited.elapsed() < 60000 && killed.state() == QProcess::Running) {
    QThread::msleep(20);
    for (const QString& folder : job_folders(out)) {
      // The pages the job recorded, in its journal as well as in the manifest itself.
      if (const std::optional<JobManifest> manifest = read_manifest(folder)) written = int(manifest->pages.size());
    }
  }
  killed.kill();  // SIGKILL: no handler, no last write
  killed.waitForFinished();
  ASSERT_GE(written, 1);
  ASSERT_EQ(job_folders(out).size(), 1);
  const QString job_dir = job_folders(out).front();
  ASSERT_FALSE(manifest_of(job_dir).at("finished").get<bool>()) << "the job ended before it was killed";
  const int listed = int(read_manifest(job_dir)->pages.size());

  const Finished resumed = run_cli(QStringList{QStringLiteral("--resume"), QStringLiteral("-o"), out} + job);
  ASSERT_EQ(resumed.status, 0) << resumed.err.toStdString();
  EXPECT_EQ(job_folders(out), QStringList{job_dir});
  for (int page = 1; page <= 4; ++page)
    EXPECT_EQ(resumed.err.contains(QStringLiteral("صفحه %1: از کار ناتمام قبلی خوانده شد.").arg(page)), page <= listed)
        << page << resumed.err.toStdString();

  const QString reference = dir.filePath(QStringLiteral("reference"));
  ASSERT_EQ(run_cli(QStringList{QStringLiteral("-o"), reference} + job).status, 0);
  const std::map<QString, QByteArray> ours = files_under(job_dir);
  const std::map<QString, QByteArray> theirs = files_under(job_folders(reference).front());
  std::vector<QString> names;
  for (const auto& [name, bytes] : ours) names.push_back(name);
  // The page texts, the page images and the combined file; no partial combined file is left.
  EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("pages/page_0001.txt"), QStringLiteral("pages/page_0002.txt"),
                                         QStringLiteral("pages/page_0003.txt"), QStringLiteral("pages/page_0004.txt"),
                                         QStringLiteral("rendered_pages/page_0001.png"), QStringLiteral("rendered_pages/page_0002.png"),
                                         QStringLiteral("rendered_pages/page_0003.png"), QStringLiteral("rendered_pages/page_0004.png"),
                                         QStringLiteral("scan.txt")}));
  EXPECT_EQ(ours.size(), theirs.size());
  for (const auto& [name, bytes] : theirs)
    EXPECT_EQ(ours.count(name) ? ours.at(name) : QByteArray("<missing>"), bytes) << name.toStdString();
  EXPECT_TRUE(manifest_of(job_dir).at("finished").get<bool>());
  EXPECT_EQ(manifest_of(job_dir).at("pages").size(), 4u);
}

// A job of a text-layer PDF cut back to what it had written after its second page: its record says
// two pages, and its combined file was not written yet.
void cut_back_after_page_2(const QString& job_dir) {
  Json manifest = manifest_of(job_dir);
  manifest["pages"].erase(2);
  manifest["finished"] = false;
  manifest["combined_file"] = nullptr;
  QFile file(job_dir + QLatin1Char('/') + MANIFEST);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QByteArray::fromStdString(manifest.dump(2)));
  file.close();
  QFile::remove(job_dir + QStringLiteral("/scan.txt"));
}

TEST(CliResume, AChangedPdfOrChangedSettingsAreRefusedAndTheSameOnesContinue) {
  struct Case {
    const char* name;
    QStringList both_runs;  // options of the first run and of the one that continues it
    QStringList options;    // of the second run only
    bool change_pdf;
    int status;
    QString in_messages;
  };
  const QStringList no_page_files = {QStringLiteral("--no-page-texts")};
  const std::vector<Case> cases = {
      {"the same PDF and settings", {}, {}, false, 0, QStringLiteral("صفحه 2: از کار ناتمام قبلی خوانده شد.")},
      {"the same, without page text files", no_page_files, {}, false, 0,
       QStringLiteral("صفحه 2: از کار ناتمام قبلی خوانده شد.")},
      {"other settings", {}, {QStringLiteral("--dpi"), QStringLiteral("400")}, false, 1,
       QStringLiteral("با تنظیمات دیگری شروع شده است")},
      {"a PDF changed since", {}, {}, true, 1, QStringLiteral("روی نسخهٔ دیگری از این PDF شروع شده است")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("scan.pdf"));
    ASSERT_TRUE(QFile::copy(testenv::fixture(QStringLiteral("persian_text.pdf")), pdf));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_EQ(run_cli(QStringList{QStringLiteral("-o"), out, pdf} + c.both_runs).status, 0);
    const QString job_dir = job_folders(out).front();
    const QByteArray whole = testenv::read_file(job_dir + QStringLiteral("/scan.txt"));
    cut_back_after_page_2(job_dir);
    if (c.change_pdf) {
      QFile file(pdf);
      ASSERT_TRUE(file.open(QIODevice::Append));
      file.write("\n% changed\n");
    }

    const Finished r =
        run_cli(QStringList{QStringLiteral("--resume"), QStringLiteral("-o"), out} + c.both_runs + c.options + QStringList{pdf});
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.in_messages)) << r.err.toStdString();
    EXPECT_EQ(job_folders(out), QStringList{job_dir}) << "a refused job makes no folder, a continued one no new one";
    EXPECT_EQ(testenv::read_file(job_dir + QStringLiteral("/scan.txt")), c.status == 0 ? whole : QByteArray("<missing>"));
  }
}

TEST(CliResume, SkipDoneSkipsTheFilesFinishedWithTheSameSettingsOnly) {
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("out"));
  const QStringList pdfs = {testenv::fixture(QStringLiteral("persian_text.pdf")), testenv::fixture(QStringLiteral("text20.pdf"))};
  ASSERT_EQ(run_cli(QStringList{QStringLiteral("-o"), out} + pdfs).status, 0);
  ASSERT_EQ(job_folders(out).size(), 2);

  struct Case {
    const char* name;
    QStringList options;
    int skipped;
  };
  const std::vector<Case> cases = {
      {"the same settings", {}, 2},
      {"another page selection", {QStringLiteral("--pages"), QStringLiteral("1")}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int folders_before = int(job_folders(out).size());
    const Finished r =
        run_cli(QStringList{QStringLiteral("--skip-done"), QStringLiteral("--json"), QStringLiteral("-o"), out} + c.options + pdfs);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const Json summary = Json::parse(lines.back().toStdString());
    EXPECT_EQ(summary.at("skipped"), c.skipped);
    EXPECT_EQ(summary.at("done"), 2 - c.skipped);
    int skipped_events = 0;
    for (const QString& line : lines) {
      const Json event = Json::parse(line.toStdString());
      if (event.at("event") == "skipped") {
        ++skipped_events;
        EXPECT_TRUE(QDir(QString::fromStdString(event.at("job_dir").get<std::string>())).exists()) << event.dump();
      }
    }
    EXPECT_EQ(skipped_events, c.skipped);
    EXPECT_EQ(int(job_folders(out).size()), folders_before + 2 - c.skipped);
  }
}

}  // namespace
