// The job folder's record of its own job: the manifest written whole, the pages written since in a
// journal that only grows, and what a reader makes of both after a kill.
#include "output/job_manifest.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

JobManifest sample(std::vector<ManifestPage> pages) {
  JobManifest m;
  m.input = InputIdentity{QStringLiteral("/in/scan.pdf"), 10, QStringLiteral("2026-01-01T00:00:00.000Z"), QStringLiteral("ab")};
  m.settings = {{QStringLiteral("dpi"), 300}, {QStringLiteral("language"), QStringLiteral("fas+eng")}};
  m.created_at = QStringLiteral("2026-01-01 00:00:00");
  m.selection = {1, 2, 3};
  m.pages = std::move(pages);
  return m;
}

ManifestPage page(int number, const char* source = "ocr") {
  return ManifestPage{number, QString::fromLatin1(source), QStringLiteral("/out/pages/page_%1.txt").arg(number), std::nullopt};
}

std::vector<int> numbers(const JobManifest& m) {
  std::vector<int> out;
  for (const ManifestPage& p : m.pages) out.push_back(p.page);
  return out;
}

TEST(JobManifest, PagesRecordedSinceTheManifestAreReadWithIt) {
  QTemporaryDir dir;
  write_manifest(dir.path(), sample({page(1)}));
  record_manifest_page(dir.path(), page(2));
  record_manifest_page(dir.path(), page(1, "embedded-text"));  // written again: it stands as listed last
  const std::optional<JobManifest> read = read_manifest(dir.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(numbers(*read), (std::vector<int>{1, 2}));
  EXPECT_EQ(read->pages[0].source, QStringLiteral("embedded-text"));
  EXPECT_FALSE(read->finished);

  // A kill in the middle of a line leaves a torn end, which counts as not written.
  QFile journal(dir.filePath(MANIFEST_JOURNAL_FILE));
  ASSERT_TRUE(journal.open(QIODevice::Append));
  journal.write("{\"page\":3,\"sour");
  journal.close();
  EXPECT_EQ(numbers(*read_manifest(dir.path())), (std::vector<int>{1, 2}));

  // The manifest written whole at the end lists every page, and the journal goes.
  JobManifest done = *read_manifest(dir.path());
  done.finished = true;
  write_manifest(dir.path(), done);
  EXPECT_FALSE(QFile::exists(dir.filePath(MANIFEST_JOURNAL_FILE)));
  const std::optional<JobManifest> final_read = read_manifest(dir.path());
  ASSERT_TRUE(final_read);
  EXPECT_TRUE(final_read->finished);
  EXPECT_EQ(numbers(*final_read), (std::vector<int>{1, 2}));
}

// Recording a page appends one line: the cost of page 1000 is that of page 1 (the manifest itself
// rewritten after each page grew with the square of the pages).
TEST(JobManifest, RecordingAPageDoesNotRewriteWhatCameBefore) {
  QTemporaryDir dir;
  write_manifest(dir.path(), sample({}));
  const qint64 manifest_size = QFileInfo(dir.filePath(MANIFEST_FILE)).size();
  for (int n = 1; n <= 1000; ++n) record_manifest_page(dir.path(), page(n));
  EXPECT_EQ(QFileInfo(dir.filePath(MANIFEST_FILE)).size(), manifest_size);
  EXPECT_EQ(read_manifest(dir.path())->pages.size(), 1000u);
}

}  // namespace
