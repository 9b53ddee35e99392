// Whole jobs on the faults a real desk sees: an output folder without write rights, a full disk, two
// jobs of the same second, a long Persian name. Failures of the output are found before the first
// page, so no recognition time is spent on a job whose text could not be kept.
#include "common/errors.h"
#include "common/records.h"
#include "job/ocr_job.h"
#include "job/page_spec.h"
#include "output/job_folder.h"
#include "output/safe_write.h"
#include "support/fake_engine.h"
#include "support/job_harness.h"
#include "support/real_fs.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using testenv::entries;
using testenv::read_file;
using testenv::fixture;

class JobFaults : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. Each test gets its own fixture object
  // and so its own folder.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // persian_text.pdf (three pages with their own text) and a fake engine: nothing is recognised.
  OcrSettings settings(const QString& output_dir) {
    OcrSettings s = job_harness::default_settings(fixture(QStringLiteral("persian_text.pdf")), output_dir);
    // The engine lies in dir_ itself, outside the output folders the tests use, so locking or
    // filling one of those cannot stop it from being written.
    s.tesseract_cmd = fake_engine::write(dir_.filePath(QStringLiteral("tesseract")));
    s.output_basename = QStringLiteral("report");
    return s;
  }

  // The failure is a FileSystemError with `os_error`, found before the engine was even asked.
  static void expect_failed_before_the_pages(const job_harness::Run& r, int os_error, const QString& words) {
    // ASSERT leaves only this helper, and the calling test goes on with its next case.
    ASSERT_FALSE(r.result.has_value());
    ASSERT_TRUE(r.failed_with<FileSystemError>());
    try {
      // An exception_ptr cannot be looked into, so the innermost failure is thrown again to read
      // its error number and message.
      std::rethrow_exception(job_harness::innermost(r.failure));
    } catch (const FileSystemError& e) {
      EXPECT_EQ(e.os_error(), os_error) << e.what();
      EXPECT_NE(std::string(e.what()).find(words.toStdString()), std::string::npos) << e.what();
    }
    // One recorded event would mean that the job had got further than it should. The events are
    // printed to show how far.
    EXPECT_TRUE(r.events.isEmpty()) << r.events.join(QLatin1Char('\n')).toStdString();
  }

  QTemporaryDir dir_;
};

}  // namespace

TEST_F(JobFaults, AnOutputFolderWithoutWriteRightsFailsBeforeTheEngineAndThePages) {
  const QString locked = dir_.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkdir(locked));
  // Read and execute without write: the folder can be entered and listed, but nothing can be
  // created in it.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  struct Case {
    const char* name;
    bool job_folder;
  } cases[] = {{"with a job folder (it cannot be made)", true}, {"straight into the output folder (the probe)", false}};
  {
    // Lives only inside these braces, so its effect ends before the rights are given back below.
    real_fs::PermissionBitsApply as_a_user;
    if (!as_a_user.unavailable().isEmpty()) {
      // GTEST_SKIP returns from the test, so the restore after the block would not be reached.
      QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      GTEST_SKIP() << as_a_user.unavailable().toStdString();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      OcrSettings s = settings(locked);
      s.create_job_folder = c.job_folder;
      expect_failed_before_the_pages(job_harness::run(s), EACCES, QStringLiteral("اجازه نوشتن"));
    }
  }
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // Neither case may leave a trace, such as a half-made job folder or a probe file.
  EXPECT_TRUE(entries(locked).isEmpty());
}

TEST_F(JobFaults, AFullDiskFailsBeforeThePagesAndKeepsAnOlderCombinedFile) {
  real_fs::ScratchMount disk(512);
  if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
  OcrSettings s = settings(disk.path());
  // Both runs must aim at the same report.txt. With a job folder the second would get a new place,
  // and there would be no older file to protect.
  s.create_job_folder = false;
  const auto first = job_harness::run(s);
  ASSERT_TRUE(first.result);
  const QByteArray older = read_file(disk.file_path(QStringLiteral("report.txt")));
  // The heading of page 3 shows that the first job got to the last page, so the later comparison
  // is with a full file.
  ASSERT_TRUE(older.contains("صفحه 3"));

  // Filled only now, because the first job needs the space.
  disk.fill();
  expect_failed_before_the_pages(job_harness::run(s), ENOSPC, QStringLiteral("دیسک پر است"));
  EXPECT_EQ(read_file(disk.file_path(QStringLiteral("report.txt"))), older);
  // Apart from "filler" these are the names a finished job leaves, so the failed second run has
  // added nothing.
  EXPECT_EQ(entries(disk.path()), (QStringList{QStringLiteral("filler"), QStringLiteral("pages"), QStringLiteral("report.txt"),
                                               QStringLiteral("toranik_job.json")}));
}

TEST_F(JobFaults, TwoJobsOfTheSameSecondNeverShareAJobFolder) {
  const QString out = dir_.filePath(QStringLiteral("out"));
  // An earlier job's folder for this second and the next two: whenever the job starts, its own name
  // is taken and it must go on to "_2".
  const QDateTime now = QDateTime::currentDateTime();
  // If the clock reads 14:25:30, the names ending in 142530, 142531 and 142532 are taken, which
  // covers a job that starts up to two seconds later.
  for (int ahead = 0; ahead < 3; ++ahead) {
    const QString taken = QDir(out).filePath(
        job_folder_name(QStringLiteral("report"), now.addSecs(ahead).toString(QStringLiteral("yyyyMMdd_HHmmss"))));
    ASSERT_TRUE(QDir().mkpath(taken));
    // A file inside shows later whether the new job wrote into this folder or replaced its text.
    write_bytes(taken + QStringLiteral("/report.txt"), "the earlier job's");
  }
  const auto r = job_harness::run(settings(out));
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(r.result->job_dir.endsWith(QStringLiteral("_2"))) << r.result->job_dir.toStdString();
  EXPECT_EQ(entries(r.result->job_dir),
            (QStringList{QStringLiteral("pages"), QStringLiteral("report.txt"), QStringLiteral("toranik_job.json")}));
  // Dropping the two characters of "_2" gives the folder the job had to pass over.
  const QString taken = r.result->job_dir.chopped(2);
  EXPECT_EQ(entries(taken), QStringList{QStringLiteral("report.txt")});
  EXPECT_EQ(read_file(taken + QStringLiteral("/report.txt")), QByteArray("the earlier job's"));

  // Two jobs straight after each other, most often in one second: two folders, each whole.
  const auto a = job_harness::run(settings(out));
  const auto b = job_harness::run(settings(out));
  ASSERT_TRUE(a.result && b.result);
  // Holds whether or not the two starts fall in one second, so the test does not depend on timing.
  EXPECT_NE(a.result->job_dir, b.result->job_dir);
  for (const QString& folder : {a.result->job_dir, b.result->job_dir})
    EXPECT_EQ(entries(QDir(folder).filePath(QStringLiteral("pages"))),
              (QStringList{QStringLiteral("page_0001.txt"), QStringLiteral("page_0002.txt"), QStringLiteral("page_0003.txt")}));
}

TEST_F(JobFaults, AVeryLongPersianNameIsShortenedAndTheJobCompletes) {
  OcrSettings s = settings(dir_.filePath(QStringLiteral("out")));
  // The letter takes two bytes in UTF-8, so 120 letters are 240 bytes, and "_ocr_" with a
  // 15-character timestamp adds 20. Counted in characters the name is only 140 long, so a limit in
  // characters would miss the problem where the file system counts bytes.
  s.output_basename = QString(1, QChar(0x06A9)).repeated(120);  // 240 bytes; with "_ocr_{timestamp}" 260
  s.output_format = QStringLiteral("docx");
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result);
  const QString folder = QFileInfo(r.result->job_dir).fileName();
  // The limit is asked for at this path and not written as a number, as it depends on where the
  // folder lies.
  EXPECT_LE(name_length(folder), name_limit(r.result->job_dir));
  // Guards against cutting too much. With a limit of 255 bytes, 235 are left beside the 20 fixed
  // ones, enough for 117 letters, so 100 leaves some slack.
  EXPECT_TRUE(folder.startsWith(QString(1, QChar(0x06A9)).repeated(100))) << folder.toStdString();
  ASSERT_TRUE(r.result->combined_file);
  EXPECT_TRUE(QFileInfo(*r.result->combined_file).isFile());
  // The combined file keeps the full name: 240 bytes and ".docx" make 245, and only the folder
  // name had to shrink.
  EXPECT_EQ(QFileInfo(*r.result->combined_file).fileName(), s.output_basename + QStringLiteral(".docx"));
}

TEST_F(JobFaults, FailuresKeepTheirKindAndSayInPersianWhatToDo) {
  const QString not_a_pdf = dir_.filePath(QStringLiteral("notes.pdf"));
  write_bytes(not_a_pdf, "just some notes\n");
  struct Case {
    const char* name;
    QString pdf;
    QString page_spec;
    QString step;     // the diagnostic's step line
    QString kind;     // how the diagnostic's last line starts
    QStringList words;
  } cases[] = {
      {"a password-protected PDF", fixture(QStringLiteral("encrypted.pdf")), QStringLiteral("همه"),
       QStringLiteral("  in run_ocr_job: opening the PDF"), QStringLiteral("PdfError: "),
       {QStringLiteral("با گذرواژه قفل شده است"), QStringLiteral("«") + QDir::toNativeSeparators(fixture(QStringLiteral("encrypted.pdf"))) + QStringLiteral("»")}},
      {"a damaged PDF", fixture(QStringLiteral("damaged.pdf")), QStringLiteral("همه"),
       QStringLiteral("  in run_ocr_job: opening the PDF"), QStringLiteral("PdfError: "),
       {QStringLiteral("آسیب دیده است"), QDir::toNativeSeparators(fixture(QStringLiteral("damaged.pdf")))}},
      {"a file that is not a PDF", not_a_pdf, QStringLiteral("همه"), QStringLiteral("  in run_ocr_job: opening the PDF"),
       QStringLiteral("PdfError: "), {QStringLiteral("PDF نیست"), QDir::toNativeSeparators(not_a_pdf)}},
      {"a page selection that is not a number", fixture(QStringLiteral("persian_text.pdf")), QStringLiteral("1, دو"),
       QStringLiteral("  in run_ocr_job: selecting the pages"), QStringLiteral("PageSpecNumberError: "),
       {QStringLiteral("«دو»"), QStringLiteral("شماره صفحه نیست")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OcrSettings s = settings(dir_.filePath(QStringLiteral("out")));
    s.pdf_path = c.pdf;
    s.page_spec = c.page_spec;
    const auto r = job_harness::run(s);
    ASSERT_FALSE(r.result.has_value());
    EXPECT_TRUE(r.user_message().isEmpty()) << "shown as a diagnostic, not as a user message";
    const QStringList lines = diagnostic_text(r.failure).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << diagnostic_text(r.failure).toStdString();
    EXPECT_EQ(lines[1], c.step);
    EXPECT_TRUE(lines[2].startsWith(c.kind)) << lines[2].toStdString();
    for (const QString& w : c.words) EXPECT_TRUE(lines[2].contains(w)) << lines[2].toStdString();
  }
}

TEST_F(JobFaults, APageWhoseCropBoxHasNoAreaIsRecognisedFromItsMediaBox) {
  OcrSettings s = settings(dir_.filePath(QStringLiteral("out")));
  s.pdf_path = fixture(QStringLiteral("crop_boxes.pdf"));
  s.page_spec = QStringLiteral("3");
  // A PDF point is 1/72 inch, so at 72 dpi one point becomes one pixel and the image size below
  // can be read as the page size in points.
  s.dpi = 72;
  // The saved image is the evidence of which box was rendered.
  s.save_page_images = true;
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result) << (r.failure ? diagnostic_text(r.failure).toStdString() : std::string());
  EXPECT_TRUE(r.events.contains(QStringLiteral("log: صفحه 3: OCR انجام شد.")));
  // A rendering of the empty crop box could not have this size. The file carries the page's number
  // in the PDF, 3, although it is the only page selected.
  EXPECT_EQ(QImage(QDir(r.result->job_dir).filePath(QStringLiteral("rendered_pages/page_0003.png"))).size(), QSize(612, 792));
}
