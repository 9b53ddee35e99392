// The writers on real file-system faults (a full tmpfs, a read-only one, a folder without write
// rights) and the names and folders a job makes. Tests that need a mount or root's capabilities skip
// with the reason where the machine does not allow them.
#include "common/errors.h"
#include "common/records.h"
#include "output/combined.h"
#include "output/docx.h"
#include "output/job_folder.h"
#include "output/safe_write.h"
#include "support/real_fs.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testenv::entries;
using testenv::read_file;

PageRecord record(int page, const QString& text) { return PageRecord{page, QStringLiteral("ocr"), std::nullopt, text}; }

// The braces value-initialise the settings, so a field that is not set here holds its default. The
// combined file is named after `base` and `format`, which is why the writers below expect
// "report.txt", "report.json" and "report.docx".
OcrSettings combined_settings(const QString& format, const QString& base = QStringLiteral("report")) {
  OcrSettings s{};
  s.pdf_path = QStringLiteral("/scans/report.pdf");
  s.output_basename = base;
  s.output_format = format;
  s.encoding = QStringLiteral("utf-8-sig");
  return s;
}

QImage noisy_image(int side) {
  // Noise does not compress, so the PNG is about as large as the pixels.
  QImage image(side, side, QImage::Format_Grayscale8);
  // A fixed seed gives the same pixels on each call. The unsigned product wraps at 32 bits, and
  // the top byte is taken because the low bits of such a generator repeat after short periods.
  quint32 x = 12345;
  for (int row = 0; row < side; ++row) {
    uchar* line = image.scanLine(row);
    for (int col = 0; col < side; ++col) line[col] = uchar((x = x * 1664525U + 1013904223U) >> 24);
  }
  return image;
}

// Every way the job writes a file; `name` is the file's name in the folder.
struct Writer {
  const char* label;
  QString name;
  std::function<void(const QString& folder)> write;
};

// The name in an entry must be the one its lambda writes to: the tests put the old file there and
// then compare the whole folder listing with it. Changing the stem or the format in a lambda means
// changing the name beside it.
std::vector<Writer> writers() {
  // Repeated 40 times this makes 120,000 letters, 240,000 bytes in UTF-8, so the large entries
  // need far more room than the few bytes of the small page text.
  const QString big(3000, QChar(0x0634));  // 6000 bytes of Persian
  return {
      {"a small page text (fails only at the flush when buffered)", QStringLiteral("page_0001.txt"),
       [](const QString& f) { write_text(f + QStringLiteral("/page_0001.txt"), QStringLiteral("متن"), QStringLiteral("utf-8-sig")); }},
      {"a large page text", QStringLiteral("page_0002.txt"),
       [big](const QString& f) { write_text(f + QStringLiteral("/page_0002.txt"), big.repeated(40), QStringLiteral("utf-8")); }},
      {"a page image", QStringLiteral("page_0001.png"),
       [](const QString& f) { save_png(f + QStringLiteral("/page_0001.png"), noisy_image(600)); }},
      {"the combined TXT file", QStringLiteral("report.txt"),
       [big](const QString& f) { save_combined_output(f, combined_settings(QStringLiteral("txt")), {record(1, big.repeated(40))}, QStringLiteral("2024-03-15 14:25:30")); }},
      {"the combined JSON file", QStringLiteral("report.json"),
       [](const QString& f) { save_combined_output(f, combined_settings(QStringLiteral("json")), {record(1, QStringLiteral("a"))}, QStringLiteral("2024-03-15 14:25:30")); }},
      {"the combined DOCX file", QStringLiteral("report.docx"),
       [big](const QString& f) { save_docx(f + QStringLiteral("/report.docx"), {record(1, big.repeated(40))}); }},
  };
}

// Runs `fn`, which must fail with FileSystemError; returns its message and checks its number.
std::string expect_file_system_error(const std::function<void()>& fn, int os_error) {
  // The handlers are tried from the top, so the two specific types are told apart before the
  // general one. ADD_FAILURE does not leave the function: after a wrong type or no exception at
  // all, the empty string is returned and the caller's checks of the message fail as well.
  try {
    fn();
    ADD_FAILURE() << "no failure";
  } catch (const UserVisibleError& e) {
    ADD_FAILURE() << "a file-system failure is not a user message: " << e.what();
  } catch (const FileSystemError& e) {
    // A wrong number is recorded without ending the helper, so the caller still gets the message
    // to check. The ASSERT macros could not stand here, since they need a function that returns
    // void.
    EXPECT_EQ(e.os_error(), os_error) << e.what();
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a FileSystemError: " << e.what();
  }
  return {};
}

// The needle is converted to UTF-8, so the exception's text has to be UTF-8 too for the Persian
// phrases to be found.
bool contains(const std::string& haystack, const QString& needle) {
  return haystack.find(needle.toStdString()) != std::string::npos;
}

}  // namespace

TEST(FullDisk, EveryWriterFailsWithTheReasonAndTheOldFileStaysWhole) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.label);
    // Each writer gets a mount of its own, because the one before has been filled up.
    real_fs::ScratchMount disk(1024);
    // The skip returns from the whole test, not just from this turn of the loop, so the remaining
    // writers are not tried either.
    if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
    const QString old_path = disk.file_path(writer.name);
    const QByteArray old_bytes(5000, 'o');
    // The old file has to be written before `fill`, while there is still room. Its 5000 equal
    // bytes resemble nothing the writers produce, so a shortened or partly overwritten file shows
    // in the comparison below.
    write_bytes(old_path, old_bytes);
    disk.fill();

    const std::string message = expect_file_system_error([&] { writer.write(disk.path()); }, ENOSPC);
    EXPECT_TRUE(contains(message, QStringLiteral("دیسک پر است"))) << message;
    EXPECT_TRUE(contains(message, old_path)) << message;
    // The reason in Persian alone, without the system's English words.
    EXPECT_FALSE(contains(message, QStringLiteral("No space left on device"))) << message;
    EXPECT_EQ(read_file(old_path), old_bytes);
    // The exact list proves that no temporary file stays behind after the failure. Order counts in
    // the comparison, and "filler" sorts before every name in `writers`.
    EXPECT_EQ(entries(disk.path()), (QStringList{QStringLiteral("filler"), writer.name}));
  }
}

TEST(FullDisk, TheProbeFindsItBeforeAnyPage) {
  real_fs::ScratchMount disk(256);
  if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
  // The probe has to succeed while there is room, so that its failure below can be put down to the
  // full disk and not to the mount or the name.
  EXPECT_NO_THROW(probe_writable(disk.path(), QStringLiteral("report.txt")));
  EXPECT_TRUE(entries(disk.path()).isEmpty()) << "the probe file is removed";
  disk.fill();
  const std::string message = expect_file_system_error([&] { probe_writable(disk.path(), QStringLiteral("report.txt")); }, ENOSPC);
  EXPECT_TRUE(contains(message, QStringLiteral("دیسک پر است"))) << message;
  EXPECT_TRUE(contains(message, disk.path())) << message;
  EXPECT_EQ(entries(disk.path()), QStringList{QStringLiteral("filler")});
}

TEST(ReadOnlyFileSystem, FoldersFilesAndTheProbeSaySo) {
  real_fs::ScratchMount disk(256);
  if (!disk.unavailable().isEmpty()) GTEST_SKIP() << disk.unavailable().toStdString();
  // Written while the mount still takes writes; it is the file that the `write_text` attempt below
  // tries to replace.
  write_bytes(disk.file_path(QStringLiteral("report.txt")), "old");
  if (!disk.set_read_only(true)) GTEST_SKIP() << "remounting read-only is not allowed here";
  // The phrase holds a zero-width non-joiner between its words, and the search is exact: a message
  // with a plain space there would not match.
  const QString read_only = QStringLiteral("فقط\u200cخواندنی");
  // The attempts cover a new folder, a new file and the replacement of an existing one. They run
  // in turn on the same mount, which works because each must fail and so leaves nothing for the
  // next to trip over.
  const std::function<void()> attempts[] = {
      [&] { probe_writable(disk.path(), QStringLiteral("report.txt")); },
      [&] { make_folder(disk.file_path(QStringLiteral("pages"))); },
      [&] { make_job_folder(disk.path(), QStringLiteral("report"), QStringLiteral("20240315_142530")); },
      [&] { write_text(disk.file_path(QStringLiteral("report.txt")), QStringLiteral("new"), QStringLiteral("utf-8")); },
      [&] { save_docx(disk.file_path(QStringLiteral("report.docx")), {record(1, QStringLiteral("a"))}); },
  };
  for (const auto& attempt : attempts) {
    const std::string message = expect_file_system_error(attempt, EROFS);
    EXPECT_TRUE(contains(message, read_only)) << message;
  }
  EXPECT_EQ(read_file(disk.file_path(QStringLiteral("report.txt"))), QByteArray("old"));
  disk.set_read_only(false);
}

// Everything is written to the temporary file and only the last step, the rename over the old file,
// fails (the old file is a mount point): the old file stays as it was, no temporary file is left
// behind, and the error says why.
TEST(FailedRename, EveryWriterKeepsTheOldFileAndGivesTheReason) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.label);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("job")));
    const QString folder = dir.filePath(QStringLiteral("job"));
    const QString target = folder + QLatin1Char('/') + writer.name;
    const QByteArray old_bytes(5000, 'o');
    // The old content lives outside the job folder, so the listing of that folder at the end has
    // to hold the target and nothing else.
    write_bytes(dir.filePath(QStringLiteral("old")), old_bytes);
    // A bind mount of a file needs an existing file to cover. The text differs from the old bytes,
    // so reading it back would show that the mount was not in place.
    write_bytes(target, "covered by the mount");
    // Declared after `dir` and therefore destroyed before it. A file that is still a mount point
    // could not be deleted with the temporary folder.
    real_fs::BindMount mount(dir.filePath(QStringLiteral("old")), target);
    if (!mount.unavailable().isEmpty()) GTEST_SKIP() << mount.unavailable().toStdString();

    // Linux refuses to rename a file over a mount point with EBUSY, while making and writing a
    // file beside it works as usual. That singles out the last step.
    const std::string message = expect_file_system_error([&] { writer.write(folder); }, EBUSY);
    EXPECT_TRUE(contains(message, target)) << message;
    // For this error the system's own English words are expected, unlike a full disk or denied
    // rights, where the tests require that they are absent.
    EXPECT_TRUE(contains(message, QStringLiteral("Device or resource busy"))) << message;
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_EQ(entries(folder), QStringList{writer.name});
  }
}

TEST(NoWriteRights, FoldersFilesAndTheProbeSayPermissionDenied) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString locked = dir.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkdir(locked));
  write_bytes(locked + QStringLiteral("/report.txt"), "old");
  // Taking the write right from the folder forbids new, renamed and removed entries in it, while
  // read and execute still let the test list it and read the old file. The rights of report.txt
  // itself are not changed, so what is refused is making something beside it.
  ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
  {
    // The inner block ends this object's life before the old file is read back and the folder's
    // rights are restored below.
    real_fs::PermissionBitsApply as_a_user;
    if (!as_a_user.unavailable().isEmpty()) {
      // The skip returns at once and would pass by the restoring call at the end of the test.
      // Without the write right, the temporary folder could not be emptied when `dir` is
      // destroyed.
      QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      GTEST_SKIP() << as_a_user.unavailable().toStdString();
    }
    const std::function<void()> attempts[] = {
        [&] { probe_writable(locked, QStringLiteral("report.txt")); },
        [&] { make_folder(locked + QStringLiteral("/out/pages")); },
        [&] { make_job_folder(locked, QStringLiteral("report"), QStringLiteral("20240315_142530")); },
        [&] { write_text(locked + QStringLiteral("/report.txt"), QStringLiteral("new"), QStringLiteral("utf-8")); },
        [&] { save_png(locked + QStringLiteral("/page_0001.png"), noisy_image(8)); },
        [&] { save_docx(locked + QStringLiteral("/report.docx"), {record(1, QStringLiteral("a"))}); },
    };
    for (const auto& attempt : attempts) {
      const std::string message = expect_file_system_error(attempt, EACCES);
      EXPECT_TRUE(contains(message, QStringLiteral("اجازه نوشتن"))) << message;
      // The reason in Persian alone, without the system's English words.
      EXPECT_FALSE(contains(message, QStringLiteral("Permission denied"))) << message;
      EXPECT_FALSE(contains(message, QStringLiteral("refused"))) << message;
    }
  }
  EXPECT_EQ(read_file(locked + QStringLiteral("/report.txt")), QByteArray("old"));
  EXPECT_EQ(entries(locked), QStringList{QStringLiteral("report.txt")});
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(MakeFolder, AFileInTheWayIsNamedAsSuch) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  write_bytes(dir.filePath(QStringLiteral("pages")), "x");
  // The first path is the file itself, the second lies beneath it, where the parent is no folder.
  // Both must give the same reason, and the message must name the path that was asked for,
  // "pages/deeper" too, not just the file that blocks it.
  for (const QString& path : {dir.filePath(QStringLiteral("pages")), dir.filePath(QStringLiteral("pages/deeper"))}) {
    SCOPED_TRACE(path.toStdString());
    try {
      make_folder(path);
      ADD_FAILURE() << "no failure";
    } catch (const FileSystemError& e) {
      EXPECT_TRUE(contains(e.what(), QStringLiteral("فایلی با همین نام سر راه است"))) << e.what();
      EXPECT_TRUE(contains(e.what(), QDir::toNativeSeparators(path))) << e.what();
    }
  }
  EXPECT_NO_THROW(make_folder(dir.filePath(QStringLiteral("a/b/c"))));
  EXPECT_NO_THROW(make_folder(dir.filePath(QStringLiteral("a/b/c"))));  // an existing folder is used
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());
}

TEST(FitStem, CutsWholeCodePointsOnlyAsFarAsNeeded) {
  const QString persian(1, QChar(0x0634));            // 2 bytes in UTF-8
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes, two UTF-16 units
  const QString suffix = QStringLiteral("_ocr_20240315_142530");  // 20 bytes
  struct Row {
    const char* name;
    QString stem;
    qsizetype limit;
    QString expected;
  };
  // With a limit of 255 the 20-byte suffix leaves 235 bytes for the stem. 117 Persian letters take
  // 234, and a 118th would make 236. 58 emojis take 232, and a 59th would again make 236. In the
  // mixed row 232 + 4 is one byte too many, so the whole emoji goes. With a limit of 10 nothing is
  // left for the stem, yet one emoji stays.
  const Row rows[] = {
      {"fits as it is", QStringLiteral("report"), 255, QStringLiteral("report")},
      {"120 Latin letters fit", QString(120, QLatin1Char('x')), 255, QString(120, QLatin1Char('x'))},
      {"117 Persian letters: 254 bytes fit", persian.repeated(117), 255, persian.repeated(117)},
      {"118 Persian letters: one too many", persian.repeated(118), 255, persian.repeated(117)},
      {"120 Persian letters", persian.repeated(120), 255, persian.repeated(117)},
      {"emojis are never split", emoji.repeated(120), 255, emoji.repeated(58)},
      {"a mixed end is cut at the boundary", persian.repeated(116) + emoji, 255, persian.repeated(116)},
      {"at least one code point stays", emoji.repeated(3), 10, emoji},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString fitted = fit_stem(row.stem, suffix, row.limit);
    EXPECT_EQ(fitted, row.expected);
#ifndef Q_OS_WIN
    // The row with limit 10 is exempt: its one emoji and the suffix take 24 bytes, more than the
    // limit, since a stem is not cut down to nothing.
    if (row.limit == 255) {
      EXPECT_LE(QFile::encodeName(fitted + suffix).size(), 255);
    }
#endif
  }
}

TEST(JobFolder, ASecondJobOfTheSameSecondGetsAFolderOfItsOwn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ts = QStringLiteral("20240315_142530");
  const QString first = make_job_folder(dir.path(), QStringLiteral("report"), ts);
  const QString second = make_job_folder(dir.path(), QStringLiteral("report"), ts);
  // The first two calls took the plain name and "_2". A plain file now holds "_3", so the next
  // call must pass over it and end at "_4" instead of failing or using the file.
  write_bytes(dir.filePath(QStringLiteral("report_ocr_20240315_142530_3")), "a file takes the name too");
  const QString fourth = make_job_folder(dir.path(), QStringLiteral("report"), ts);
  EXPECT_EQ(first, QDir::toNativeSeparators(dir.filePath(QStringLiteral("report_ocr_20240315_142530"))));
  EXPECT_EQ(second, QDir::toNativeSeparators(dir.filePath(QStringLiteral("report_ocr_20240315_142530_2"))));
  EXPECT_EQ(fourth, QDir::toNativeSeparators(dir.filePath(QStringLiteral("report_ocr_20240315_142530_4"))));
  EXPECT_TRUE(QFileInfo(fourth).isDir());
}

TEST(JobFolder, LongPersianAndEmojiNamesAreShortenedToFitAndStillWork) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const qsizetype limit = name_limit(dir.path());
  // 120 letters are 240 bytes, and with the 20-byte suffix 260, just over a limit of 255. The 120
  // emojis take 480 bytes and must be cut much further.
  const QString persian = QString(1, QChar(0x0634)).repeated(120);
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(120);
  for (const QString& base : {persian, emoji}) {
    const QString ts = QStringLiteral("20240315_142530");
    // The second turn asks for the same second again and gets "_2", two bytes more. At a limit of
    // 255, 117 Persian letters fit the first folder (254 bytes) but not the second (256), so the
    // stem has to be fitted anew for the longer suffix.
    for (int k = 1; k <= 2; ++k) {
      const QString folder = make_job_folder(dir.path(), base, ts);
      const QString name = QFileInfo(folder).fileName();
      EXPECT_TRUE(QFileInfo(folder).isDir());
      EXPECT_LE(name_length(name), limit);
      // The base holds no "_ocr_", so the first match ends the stem. Were the marker absent,
      // `left(-1)` would return the whole name, which is no prefix of the base, and the check
      // would fail.
      EXPECT_TRUE(base.startsWith(name.left(name.indexOf(QStringLiteral("_ocr_")))));
      EXPECT_TRUE(name.endsWith(k == 1 ? ts : ts + QStringLiteral("_2"))) << name.toStdString();

      // The combined file, written under its temporary name first, fits beside it.
      for (const char* format : {"txt", "json", "docx"}) {
        // The settings carry the full 120-character base, not the shortened folder name, so the
        // combined file's name has to be fitted separately for each extension.
        const OcrSettings s = combined_settings(QString::fromLatin1(format), base);
        const auto path = save_combined_output(folder, s, {record(1, QStringLiteral("متن"))}, QStringLiteral("2024-03-15 14:25:30"));
        ASSERT_TRUE(path);
        // The path that was written must equal the one `combined_file_path` works out in advance,
        // so both have to shorten a long name alike.
        EXPECT_EQ(*path, combined_file_path(folder, s));
        EXPECT_TRUE(QFileInfo(*path).isFile()) << path->toStdString();
        EXPECT_LE(name_length(QFileInfo(*path).fileName()) + TEMPORARY_NAME_EXTRA, limit);
      }
    }
  }
  // 120 characters are kept where they fit.
  const OcrSettings latin = combined_settings(QStringLiteral("docx"), QString(120, QLatin1Char('x')));
  EXPECT_EQ(QFileInfo(combined_file_path(dir.path(), latin)).fileName(), QString(120, QLatin1Char('x')) + QStringLiteral(".docx"));
}

#ifdef Q_OS_UNIX
// Kills and reaps the child on every way out of the test, a failed assertion among them, so that no
// writer outlives the test.
class KilledChild {
 public:
  // Takes over the child, whose id must be positive: to `kill`, 0 means the caller's process group
  // and -1 every process it may signal. The test asserts that `fork` did not fail, and the child's
  // own branch does not reach this point.
  explicit KilledChild(pid_t pid) : pid_(pid) {}
  // A second owner would signal an id that has already been reaped and that the system may have
  // given to another process.
  KilledChild(const KilledChild&) = delete;
  KilledChild& operator=(const KilledChild&) = delete;
  ~KilledChild() { kill_and_reap(); }

  // The child's wait status.
  int kill_and_reap() {
    // The test calls this for the status and the destructor calls it again, so the signal and the
    // wait happen once and later calls return the stored status.
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_;
  // Zero reads as a normal exit, so if the wait failed to fill it in, the test's WIFSIGNALED check
  // would fail rather than pass.
  int status_ = 0;
  bool reaped_ = false;
};

TEST(KilledWriter, TheFileIsAlwaysOneWholeVersionAndNoTemporaryFileStays) {
  // A child rewrites one file over and over with two versions and is killed while it is at it;
  // whatever moment the kill hits, the file holds one version whole and nothing else is left beside
  // it. Every writer, the DOCX one too, writes this way.
  const QByteArray versions[] = {QByteArray(4 << 20, 'a'), QByteArray(4 << 20, 'b')};
  // Text that does not compress, so that the package takes its time to be written.
  const auto noise = [](const char* marker) {
    // Both texts get the same letters after their marker because the seed is fixed, so the marker
    // alone tells the versions apart. It is in capitals and the noise in small letters, so the
    // noise cannot imitate it.
    QString text = QString::fromLatin1(marker);
    quint32 x = 12345;
    for (int i = 0; i < 1000000; ++i) {
      x = x * 1103515245u + 12345u;
      text += QChar(u'a' + char16_t((x >> 16) % 26));
    }
    return text;
  };
  // Built once before any fork, so each child inherits the finished texts and spends its time
  // writing.
  const QString texts[] = {noise("VERSION-A"), noise("VERSION-B")};
  const auto docx_text = [](const QString& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on opening, so a damaged package
    // is refused here. Each failure in this lambda yields bytes that contain neither version,
    // which the DOCX check counts as not whole.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr) return QByteArray("not a whole zip");
    QByteArray xml;
    zip_stat_t st;
    if (zip_stat(zip, "word/document.xml", 0, &st) == 0) {
      xml.resize(qsizetype(st.size));
      zip_file_t* file = zip_fopen(zip, "word/document.xml", 0);
      if (file == nullptr || zip_fread(file, xml.data(), st.size) != zip_int64_t(st.size)) xml = "unreadable";
      if (file != nullptr) zip_fclose(file);
    }
    zip_close(zip);
    return xml;
  };
  struct Case {
    const char* name;
    QString file;
    std::function<void(const QString& path, int i)> write;
    std::function<bool(const QString& path)> whole;
  } cases[] = {
      {"bytes", QStringLiteral("report.txt"), [&](const QString& path, int i) { write_bytes(path, versions[i % 2]); },
       [&](const QString& path) {
         const QByteArray now = read_file(path);
         return now == versions[0] || now == versions[1];
       }},
      {"a DOCX document", QStringLiteral("report.docx"),
       [&](const QString& path, int i) { save_docx(path, {record(1, texts[i % 2])}); },
       [&](const QString& path) {
         const QByteArray xml = docx_text(path);
         // The inequality is an exclusive or: neither text (unreadable or cut short) and both
         // texts (mixed) give false, exactly one complete text gives true.
         return xml.contains(texts[0].toLatin1()) != xml.contains(texts[1].toLatin1());  // one, whole
       }},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(c.file);
    c.write(path, 0);
    // The kill lands at different points of a write: at its start, and a few moments into it.
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      // The child does not get past this block: the loop has no end, and an exception leads to
      // `_exit`. That call skips destructors and exit handlers, so the child does not delete the
      // temporary folder that the parent still uses.
      if (child == 0) {
        // A failed write must not climb into the test framework, which would run the rest of the
        // suite in the child; the parent then sees the pipe close without a byte.
        try {
          ::close(ready[0]);
          for (int i = 0;; ++i) {
            // Tells the parent once a few writes are under way, then goes on until it is killed.
            if (i == 2 + round) (void)!::write(ready[1], "x", 1);
            c.write(path, i);
          }
        } catch (...) {
          ::_exit(1);
        }
      }
      // Takes charge of the child before anything below can fail, since a failed ASSERT returns
      // from the test at once.
      KilledChild writer(child);
      ::close(ready[1]);
      char byte = 0;
      // Blocks until the child's byte arrives. The parent has closed its own write end, so a child
      // that dies early closes the pipe and `read` returns 0 instead of waiting for ever.
      const ssize_t got = ::read(ready[0], &byte, 1);
      ::close(ready[0]);
      ASSERT_EQ(got, 1);
      ::usleep(useconds_t(round * 25000));
      // The pause before this grows from 0 to 125 ms over the six rounds. The child must be dead
      // and reaped before the file is looked at, or it could still be replacing it during the
      // checks.
      const int status = writer.kill_and_reap();
      // A child that ended through `_exit(1)` did not die from a signal and fails here, so the
      // checks below run only after a kill that hit a running writer.
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_TRUE(c.whole(path));
      // SIGKILL leaves the child no chance to tidy up, so the way of writing itself must leave no
      // second name behind. All rounds of a case share the folder, so a leftover from an earlier
      // one would show here too.
      EXPECT_EQ(entries(dir.path()), QStringList{c.file});
    }
  }
}
#endif
