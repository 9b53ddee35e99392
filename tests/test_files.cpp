#include "output/job_folder.h"
#include "output/safe_write.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

using testenv::entries;
using testenv::read_file;

QString repeat(const QString& s, int n) { return s.repeated(n); }

}  // namespace

// The rows pin an order of steps as well as results. Outer white space goes first, so "\tname\n"
// gives "name" and not "_name_", while the inner tab of "a\tb" becomes an underscore. Each
// forbidden character gives its own underscore, but a run of white space shrinks to one space. The
// cut to 120 comes last.
TEST(SanitizeFilename, TableOfCases) {
  // The two units matter for the length limit: 125 of these are 250 units, and the expected 120
  // are 240. A limit counted in QChars would stop at 60 of them, or could split a pair.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, two UTF-16 units
  const QString persian_letter = QString::fromUtf8("ش");
  struct Row {
    const char* name;
    QString value;
    QString expected;
  };
  // In "no trim after the cut" the input is 119 + 2 = 121 code points. The cut drops only the "y",
  // and the space that is now last must stay.
  const Row rows[] = {
      {"spaces around", QStringLiteral("  My Report  "), QStringLiteral("My Report")},
      {"empty", QString(), QStringLiteral("ocr_output")},
      {"three spaces", QStringLiteral("   "), QStringLiteral("ocr_output")},
      {"only a C0 white space", QStringLiteral("\x1c"), QStringLiteral("ocr_output")},
      {"tab inside is a control, not a space", QStringLiteral("a\tb"), QStringLiteral("a_b")},
      {"forbidden characters", QStringLiteral("Q3: sales / costs?"), QStringLiteral("Q3_ sales _ costs_")},
      {"each forbidden character alone", QStringLiteral("<>:\"/\\|?*"), QStringLiteral("_________")},
      {"character by character", QStringLiteral("a//b"), QStringLiteral("a__b")},
      {"controls", QStringLiteral("a\x01\x1f" "b\nc"), QStringLiteral("a__b_c")},
      {"white-space run of several kinds", QStringLiteral("a \u00a0\u3000 b"), QStringLiteral("a b")},
      {"NEL and narrow spaces merge", QStringLiteral("a\u0085\u202f\u2028b"), QStringLiteral("a b")},
      {"outer tab and LF trimmed first", QStringLiteral("\tname\n"), QStringLiteral("name")},
      {"Persian with Persian digits", QString::fromUtf8("گزارش ۱۴۰۲"), QString::fromUtf8("گزارش ۱۴۰۲")},
      {"ZWNJ and direction marks stay", QStringLiteral("\u0646\u0645\u06cc\u200c\u0634\u0648\u062f\u200f"),
       QStringLiteral("\u0646\u0645\u06cc\u200c\u0634\u0648\u062f\u200f")},
      {"dots and DEL stay", QStringLiteral("scan.final\u007f"), QStringLiteral("scan.final\u007f")},
      {"130 x", repeat(QStringLiteral("x"), 130), repeat(QStringLiteral("x"), 120)},
      {"130 Persian letters", repeat(persian_letter, 130), repeat(persian_letter, 120)},
      {"no trim after the cut", repeat(QStringLiteral("x"), 119) + QStringLiteral(" y"),
       repeat(QStringLiteral("x"), 119) + QStringLiteral(" ")},
      {"120th code point outside the BMP", repeat(QStringLiteral("x"), 119) + emoji + QStringLiteral("yz"),
       repeat(QStringLiteral("x"), 119) + emoji},
      {"emojis count once each", repeat(emoji, 125), repeat(emoji, 120)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(sanitize_filename(row.value), row.expected);
  }
}

TEST(JobFolderLayout, NamesOfFoldersAndFiles) {
  EXPECT_EQ(PAGES_DIR, QStringLiteral("pages"));
  EXPECT_EQ(RENDERED_PAGES_DIR, QStringLiteral("rendered_pages"));
  // The timestamp is passed in as text, so the expected name does not depend on the clock.
  EXPECT_EQ(job_folder_name(QStringLiteral("report"), QStringLiteral("20240315_142530")),
            QStringLiteral("report_ocr_20240315_142530"));

  struct Row {
    int page;
    const char* extension;
    const char* expected;
  };
  // Four digits are a minimum width, not a limit: 123 is padded to 0123, while 10000 keeps its
  // five digits. Plain name order therefore stops matching page order there, since
  // "page_10000.txt" sorts before "page_9999.txt".
  const Row rows[] = {
      {1, "txt", "page_0001.txt"},   {2, "png", "page_0002.png"},     {123, "png", "page_0123.png"},
      {9999, "txt", "page_9999.txt"}, {10000, "txt", "page_10000.txt"}, {12345, "txt", "page_12345.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(page_file_name(row.page, QString::fromLatin1(row.extension)), QString::fromLatin1(row.expected));
  }
}

TEST(JoinPath, UsesThePlatformSeparatorAndStaysRelative) {
  // "|" stands for the platform's separator in the expected column.
  struct Row {
    const char* dir;
    const char* name;
    const char* expected;
  };
  // A trailing slash must not double the separator, the root must keep its own, and an empty
  // folder must give the bare name, because a leading separator would turn it into an absolute
  // path. "." is kept, not folded away.
  const Row rows[] = {
      {"scans", "report_ocr_20240315_142530", "scans|report_ocr_20240315_142530"},
      {"scans/", "report.txt", "scans|report.txt"},
      {"scans/2024/report_ocr_x/pages", "page_0001.txt", "scans|2024|report_ocr_x|pages|page_0001.txt"},
      {"/", "tmp", "|tmp"},
      {"", "report.txt", "report.txt"},
      {".", "report.txt", ".|report.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    // Slashes inside the folder are expected to change too, so on Windows "scans/2024" must come
    // back with a backslash.
    const QString expected = QString::fromUtf8(row.expected).replace(QLatin1Char('|'), QDir::separator());
    EXPECT_EQ(join_path(QString::fromUtf8(row.dir), QString::fromUtf8(row.name)), expected);
  }
}

TEST(WriteText, BytesOnDiskForEachEncoding) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Row {
    const char* name;
    QString text;
    const char* encoding;
    QByteArray expected;
  };
  const Row rows[] = {
      {"empty with mark", QString(), "utf-8-sig", QByteArray("\xEF\xBB\xBF")},
      {"empty without mark", QString(), "utf-8", QByteArray()},
      {"two lines", QStringLiteral("a\nb"), "utf-8", QByteArray("\x61\x0A\x62")},
      {"two lines with mark", QStringLiteral("a\nb"), "utf-8-sig", QByteArray("\xEF\xBB\xBF\x61\x0A\x62")},
      {"trailing LF kept, nothing added", QStringLiteral("a\n"), "utf-8", QByteArray("a\n")},
      {"CR LF in the text is not touched", QStringLiteral("a\r\nb"), "utf-8", QByteArray("a\r\nb")},
      {"Persian and ZWNJ", QStringLiteral("\u0645\u06cc\u200c"), "utf-8", QByteArray("\xD9\x85\xDB\x8C\xE2\x80\x8C")},
      {"outside the BMP", QString::fromUtf8("\xF0\x9F\x98\x80"), "utf-8", QByteArray("\xF0\x9F\x98\x80")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows share one path, so each write also replaces the row before it. The second row
    // expects no bytes at all where the first has just left three.
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    write_text(path, row.text, QString::fromLatin1(row.encoding));
    // Hex makes a mismatch readable: a missing mark shows as "ef bb bf", which would be invisible
    // as text.
    EXPECT_EQ(read_file(path).toHex(' '), row.expected.toHex(' '));
  }
}

TEST(WriteText, AnUnpairedSurrogateStillGivesValidUtf8) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("out.txt"));
  QString text = QStringLiteral("a");
  // The high half is followed by "b" and the low half comes after it, so neither finds a partner.
  // UTF-8 has no form for a lone half, and the test leaves open what takes its place.
  text += QChar(0xD800);
  text += QStringLiteral("b");
  text += QChar(0xDC00);
  write_text(path, text, QStringLiteral("utf-8"));

  const QByteArray bytes = read_file(path);
  QStringDecoder decoder(QStringDecoder::Utf8);
  // The decoder converts only when its result is turned into a QString, so hasError() has to be
  // asked after this line.
  const QString decoded = decoder(bytes);
  EXPECT_FALSE(decoder.hasError()) << bytes.toHex(' ').constData();
  EXPECT_TRUE(decoded.startsWith(QLatin1Char('a')));
  EXPECT_TRUE(decoded.contains(QLatin1Char('b')));
}

TEST(WriteText, AnUnknownEncodingIsRefusedAndWritesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Names are matched exactly: "UTF-8" is refused although "utf-8" is accepted, and an empty name
  // does not fall back to a default.
  for (const char* encoding : {"utf-16", "UTF-8", "cp1256", ""}) {
    SCOPED_TRACE(encoding);
    EXPECT_THROW(write_text(dir.filePath(QStringLiteral("out.txt")), QStringLiteral("x"),
                            QString::fromLatin1(encoding)),
                 std::invalid_argument);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
  }
}

namespace {

// The pixels all differ, so swapped rows, columns or channels show up: grey (2, 1) is 81, and RGB
// (2, 1) is 160, 100, 10. Three pixels take 3 or 9 bytes, which QImage pads to 4 or 12, so a
// writer that ignored the row padding would fail as well.
QImage sample_image(QImage::Format format) {
  QImage image(3, 2, format);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, format == QImage::Format_Grayscale8 ? qRgb(40 * x + y, 40 * x + y, 40 * x + y)
                                                               : qRgb(80 * x, 100 * y, 7 + x + y));
  return image;
}

// Each way of writing a file, with what it should leave on disk.
struct Writer {
  const char* name;
  // Takes the path alone; the content is fixed inside, which lets functions with different
  // parameters run in one loop.
  std::function<void(const QString& path)> write;
  // Reports through EXPECT and returns nothing, so the caller's SCOPED_TRACE is what names the
  // writer in a failure.
  std::function<void(const QString& path)> check;
};

std::vector<Writer> writers() {
  // The byte content starts with a zero, so its length is given: without the 2, QByteArray would
  // stop at the zero and be empty.
  return {
      {"write_text", [](const QString& p) { write_text(p, QStringLiteral("new"), QStringLiteral("utf-8")); },
       [](const QString& p) { EXPECT_EQ(read_file(p), QByteArray("new")); }},
      {"write_bytes", [](const QString& p) { write_bytes(p, QByteArray("\x00\x01", 2)); },
       [](const QString& p) { EXPECT_EQ(read_file(p), QByteArray("\x00\x01", 2)); }},
      {"save_png", [](const QString& p) { save_png(p, sample_image(QImage::Format_Grayscale8)); },
       [](const QString& p) { EXPECT_EQ(QImage(p).size(), QSize(3, 2)); }},
  };
}

}  // namespace

TEST(AtomicWrite, AnExistingFileIsReplacedWholeAndNoTemporaryFileStays) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Has no extension, so save_png has to choose PNG itself, and QImage recognises the file by
    // its content.
    const QString path = dir.filePath(QStringLiteral("target"));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    write_bytes(path, QByteArray(100000, 'o'));  // longer than any new content: no old tail may survive
    write_bytes(other, QByteArray("keep"));

    writer.write(path);

    writer.check(path);
    EXPECT_EQ(read_file(other), QByteArray("keep"));
    // The whole listing is compared, in this order, so a temporary name left beside the target
    // fails the test.
    EXPECT_EQ(entries(dir.path()), (QStringList{QStringLiteral("other.txt"), QStringLiteral("target")}));
  }
}

#ifdef Q_OS_UNIX
TEST(AtomicWrite, TheOldFileIsNeverWrittenInto) {
  // A hard link still names the old file after a rename over it, but would see the new bytes (or
  // half of them) if the writer truncated and rewrote the file in place.
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("old"));
    write_bytes(path, QByteArray("old bytes"));
    // The local variable hides the function of the same name, hence the "::". Both names lie in
    // one folder because a hard link cannot cross file systems.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    writer.write(path);

    writer.check(path);
    EXPECT_EQ(read_file(link), QByteArray("old bytes"));
  }
}
#endif

TEST(AtomicWrite, AMissingFolderFailsWithThePathAndLeavesNothing) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("missing/target"));
    try {
      writer.write(path);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(QDir::toNativeSeparators(path).toStdString()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
  }
}

TEST(SavePng, KeepsThePixelFormatAndThePixels) {
  // PNG header: bit depth at byte 24, colour type at byte 25 (0 grey, 2 RGB).
  struct Row {
    const char* name;
    QImage::Format format;
    char colour_type;
  };
  const Row rows[] = {{"grey", QImage::Format_Grayscale8, 0}, {"rgb", QImage::Format_RGB888, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("page_0002.png"));
    const QImage image = sample_image(row.format);
    save_png(path, image);

    const QByteArray bytes = read_file(path);
    // Guards the reads of bytes 24 and 25 below.
    ASSERT_GT(bytes.size(), 26);
    EXPECT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(bytes[24], 8);
    // A grey page saved as RGB would look the same, and only this byte tells them apart.
    EXPECT_EQ(bytes[25], row.colour_type);
    const QImage back(path);
    // Stops here if the file could not be loaded, since the null image would have no pixels to
    // compare.
    ASSERT_EQ(back.size(), image.size());
    // pixel() gives a QRgb whatever the format, so the comparison holds even if the loader picks
    // another format than the one saved.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) EXPECT_EQ(back.pixel(x, y), image.pixel(x, y)) << x << "," << y;
  }
}
