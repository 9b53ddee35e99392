/*
 * Checks save_combined_output by letting it write into a new temporary folder and comparing the
 * returned path, the folder's listing and the file's bytes with what is expected. One fixed job
 * (settings, two records, creation time) feeds the byte-for-byte cases; other tests change one
 * input, such as the text, the base name or a file already in place. Three outcomes are told
 * apart: a path when a file was written, no value when there were no records, and a
 * UserVisibleError for an unsupported format. Tests that loop over cases make a new folder for
 * each, so a file from one case cannot hide a failure in the next.
 */
#include "common/errors.h"
#include "common/records.h"
#include "output/combined.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace {

using testenv::entries;
using testenv::read_file;

// The worked example's job: output name "report", started 2024-03-15 14:25:30, the other fields as
// the form starts them (page texts off, so "text_file" is null).
OcrSettings example_settings(const QString& format, const QString& encoding) {
  // These values are repeated in EXAMPLE_JSON_TEMPLATE, so a change to one has to be made in both.
  // The template also has "json" fixed as the output format, so only settings made with that
  // format can match it.
  OcrSettings s;
  s.pdf_path = QStringLiteral("D:/scans/report.pdf");
  s.output_dir = QStringLiteral("D:/scans");
  s.output_basename = QStringLiteral("report");
  s.output_format = format;
  // A null QString, which the JSON has to show as an empty string and not as null.
  s.tesseract_cmd = QString();
  s.page_spec = QStringLiteral("همه");
  s.language = QStringLiteral("fas+eng");
  s.dpi = 300;
  s.psm = QStringLiteral("3");
  s.oem = QStringLiteral("1");
  s.try_embedded_text = true;
  s.grayscale = true;
  s.autocontrast = true;
  s.threshold = false;
  s.sharpen = false;
  s.normalize_persian_chars = true;
  s.remove_page_number_lines = false;
  s.save_page_texts = false;
  s.save_page_images = false;
  s.create_job_folder = true;
  s.encoding = encoding;
  return s;
}

// The time is handed over as finished text and must come out unchanged as "created_at", so the
// expected bytes do not depend on the clock.
const QString CREATED_AT = QStringLiteral("2024-03-15 14:25:30");

// Pages 2 and 5 leave a gap on purpose of the check: a heading numbered by position would say 1
// and 2. The line break in the first text stays a real one in txt and md, but becomes the two
// characters \n in JSON.
std::vector<PageRecord> example_records() {
  return {
      {2, QStringLiteral("ocr"), std::nullopt, QStringLiteral("سطر اول\nسطر دوم")},
      {5, QStringLiteral("embedded-text"), std::nullopt, QStringLiteral("پایان")},
  };
}

// The UTF-8 byte-order mark, expected in front of txt and md output when the encoding is
// "utf-8-sig".
const QByteArray BOM("\xEF\xBB\xBF");

// In txt a heading is followed directly by its text, one empty line separates the pages, and
// nothing follows the last text, not even a line break.
const QByteArray EXAMPLE_TXT = "===== صفحه 2 =====\n"
                               "سطر اول\n"
                               "سطر دوم\n"
                               "\n"
                               "===== صفحه 5 =====\n"
                               "پایان";

// Markdown differs from txt in the heading's form and in the empty line between a heading and its
// text.
const QByteArray EXAMPLE_MD = "## صفحه 2\n"
                              "\n"
                              "سطر اول\n"
                              "سطر دوم\n"
                              "\n"
                              "## صفحه 5\n"
                              "\n"
                              "پایان";

// "@ENCODING@" stands for the settings' encoding, the only line that differs between the two files.
const QByteArray EXAMPLE_JSON_TEMPLATE = R"json({
  "source_pdf": "D:/scans/report.pdf",
  "created_at": "2024-03-15 14:25:30",
  "settings": {
    "pdf_path": "D:/scans/report.pdf",
    "output_dir": "D:/scans",
    "output_basename": "report",
    "output_format": "json",
    "tesseract_cmd": "",
    "page_spec": "همه",
    "language": "fas+eng",
    "dpi": 300,
    "psm": "3",
    "oem": "1",
    "try_embedded_text": true,
    "grayscale": true,
    "autocontrast": true,
    "threshold": false,
    "sharpen": false,
    "normalize_persian_chars": true,
    "remove_page_number_lines": false,
    "save_page_texts": false,
    "save_page_images": false,
    "create_job_folder": true,
    "encoding": "@ENCODING@"
  },
  "pages": [
    {
      "page": 2,
      "source": "ocr",
      "text_file": null,
      "text": "سطر اول\nسطر دوم"
    },
    {
      "page": 5,
      "source": "embedded-text",
      "text_file": null,
      "text": "پایان"
    }
  ]
})json";

// replace() changes the array it is called on, so it works on a copy and the template keeps its
// placeholder for the next call.
QByteArray example_json(const char* encoding) {
  return QByteArray(EXAMPLE_JSON_TEMPLATE).replace("@ENCODING@", encoding);
}

}  // namespace

// Each row runs the same job and differs only in format and encoding, so a difference in the bytes
// comes from one of these two.
TEST(CombinedOutput, WorkedExampleByteForByte) {
  struct Row {
    const char* format;
    const char* encoding;
    const char* file;
    QByteArray expected;
  };
  // The "TXT" and "Txt" rows show that the format is matched without regard to case, and that the
  // file's extension is lower-case all the same.
  const Row rows[] = {
      {"txt", "utf-8", "report.txt", EXAMPLE_TXT},
      {"txt", "utf-8-sig", "report.txt", BOM + EXAMPLE_TXT},
      {"TXT", "utf-8", "report.txt", EXAMPLE_TXT},
      {"Txt", "utf-8-sig", "report.txt", BOM + EXAMPLE_TXT},
      {"md", "utf-8", "report.md", EXAMPLE_MD},
      {"md", "utf-8-sig", "report.md", BOM + EXAMPLE_MD},
      {"json", "utf-8", "report.json", example_json("utf-8")},
      // JSON never starts with a byte-order mark, whatever the encoding setting says.
      {"json", "utf-8-sig", "report.json", example_json("utf-8-sig")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.format) + " " + row.encoding);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = save_combined_output(
        dir.path(), example_settings(QString::fromLatin1(row.format), QString::fromLatin1(row.encoding)),
        example_records(), CREATED_AT);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, QDir::toNativeSeparators(dir.path() + QLatin1Char('/') + QLatin1String(row.file)));
    // The whole listing is compared, so a leftover temporary file would fail here as well as a
    // wrong name.
    EXPECT_EQ(entries(dir.path()), QStringList{QString::fromLatin1(row.file)});
    const QByteArray written = read_file(*path);
    EXPECT_EQ(written, row.expected) << written.constData();
  }
}

// An empty text leaves its heading and separators in place. In txt, page 1 gives its heading's
// line break, no text, then the two breaks between pages: three in a row. In md the heading brings
// two breaks, so there are four. The last page ends after its heading's own breaks.
TEST(CombinedOutput, EmptyTextsAtTheEndAndInTheMiddle) {
  const std::vector<PageRecord> records = {
      {1, QStringLiteral("ocr"), std::nullopt, QString()},
      {2, QStringLiteral("ocr"), std::nullopt, QStringLiteral("x")},
      {3, QStringLiteral("ocr"), std::nullopt, QString()},
  };
  struct Row {
    const char* format;
    QByteArray expected;
  };
  const Row rows[] = {
      {"txt", "===== صفحه 1 =====\n\n\n===== صفحه 2 =====\nx\n\n===== صفحه 3 =====\n"},
      {"md", "## صفحه 1\n\n\n\n## صفحه 2\n\nx\n\n## صفحه 3\n\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = save_combined_output(
        dir.path(), example_settings(QString::fromLatin1(row.format), QStringLiteral("utf-8")), records, CREATED_AT);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(read_file(*path), row.expected);
  }
}

TEST(CombinedOutput, JsonEscapesOnlyWhatJsonRequires) {
  struct Row {
    const char* name;
    QString text;
    QByteArray expected;  // the value as written after "text": 
  };
  // The rows come in two groups: characters that JSON requires to be escaped, and characters that
  // some writers escape without need, which must appear here as plain UTF-8 bytes.
  const Row rows[] = {
      {"quotation mark", QStringLiteral("a\"b"), R"("a\"b")"},
      {"backslash", QStringLiteral("a\\b"), R"("a\\b")"},
      {"named controls", QStringLiteral("\n\r\t\b\f"), R"("\n\r\t\b\f")"},
      {"other C0 controls in lower-case hex", QStringLiteral("\x01\x02\x1b\x1f"), R"("\u0001\u0002\u001b\u001f")"},
      {"NUL", QString(QChar(0)), R"("\u0000")"},
      {"ZWNJ unescaped", QStringLiteral("\u0646\u0645\u06cc\u200c\u0634\u0648\u062f"), "\"نمی\u200cشود\""},
      {"DEL unescaped", QStringLiteral("\u007f"), "\"\x7f\""},
      {"line and paragraph separators unescaped", QStringLiteral("\u2028\u2029"), "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {"slash unescaped", QStringLiteral("a/b"), R"("a/b")"},
      {"outside the BMP", QString::fromUtf8("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<PageRecord> records = {{7, QStringLiteral("embedded-text"), std::nullopt, row.text}};
    const auto path =
        save_combined_output(dir.path(), example_settings(QStringLiteral("json"), QStringLiteral("utf-8")), records,
                             CREATED_AT);
    ASSERT_TRUE(path.has_value());
    const QByteArray json = read_file(*path);
    // Matching from the line before the key to the closing brace pins the entire value, so extra
    // characters at either end would fail. It relies on "text" being the record's last key, and on
    // a single record, whose brace has no comma after it.
    const QByteArray line = "\n      \"text\": " + row.expected + "\n    }\n";
    EXPECT_TRUE(json.contains(line)) << json.constData();
  }
}

TEST(CombinedOutput, JsonWithAnUnpairedSurrogateIsStillValid) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString text = QStringLiteral("a");
  text += QChar(0xDC01);
  text += QStringLiteral("b");
  const std::vector<PageRecord> records = {{1, QStringLiteral("embedded-text"), std::nullopt, text}};
  const auto path = save_combined_output(
      dir.path(), example_settings(QStringLiteral("json"), QStringLiteral("utf-8")), records, CREATED_AT);
  ASSERT_TRUE(path.has_value());
  // The parser refuses invalid UTF-8; whatever replaced the surrogate stands between "a" and "b".
  const auto parsed = nlohmann::json::parse(read_file(*path).toStdString());
  const std::string written = parsed["pages"][0]["text"];
  EXPECT_EQ(written.front(), 'a');
  EXPECT_EQ(written.back(), 'b');
  // More than two bytes means that something was written in the surrogate's place; dropping it
  // would leave just "ab".
  EXPECT_GT(written.size(), 2U);
}

TEST(CombinedOutput, JsonTextFileIsThePathWithItsBackslashesEscaped) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<PageRecord> records = {
      {1, QStringLiteral("ocr"), QStringLiteral("D:\\scans\\report_ocr_20240315_142530\\pages\\page_0001.txt"),
       QStringLiteral("x")},
  };
  const auto path = save_combined_output(
      dir.path(), example_settings(QStringLiteral("json"), QStringLiteral("utf-8")), records, CREATED_AT);
  ASSERT_TRUE(path.has_value());
  // In the raw string each double backslash is two characters, as the file must have them. The
  // line break is a separate ordinary literal, because a raw string would keep \n as a backslash
  // and an "n".
  EXPECT_TRUE(read_file(*path).contains(
      R"(      "text_file": "D:\\scans\\report_ocr_20240315_142530\\pages\\page_0001.txt",)" "\n"));
}

TEST(CombinedOutput, UnsupportedFormatNamesItAsGivenAndWritesNothing) {
  // "PDF" shows that the message keeps the case it was given, "txt " that a format is not trimmed
  // before it is matched, and the empty string that the message may end right after its colon.
  for (const char* format : {"pdf", "PDF", "", "txt "}) {
    SCOPED_TRACE(format);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    try {
      save_combined_output(dir.path(), example_settings(QString::fromLatin1(format), QStringLiteral("utf-8")),
                           example_records(), CREATED_AT);
      // ADD_FAILURE does not leave the test, so the folder is still checked below.
      ADD_FAILURE() << "no failure";
    } catch (const UserVisibleError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("نوع خروجی پشتیبانی نمی\u200cشود: ") + QString::fromLatin1(format));
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
  }
}

TEST(CombinedOutput, NoRecordsWritesNothingWhateverTheFormat) {
  // "pdf" is refused when there are records, yet gives no error here: the check for an empty list
  // has to come before the check of the format.
  for (const char* format : {"txt", "md", "json", "docx", "pdf"}) {
    SCOPED_TRACE(format);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(save_combined_output(dir.path(), example_settings(QString::fromLatin1(format), QStringLiteral("utf-8")),
                                   {}, CREATED_AT),
              std::nullopt);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
  }
}

TEST(CombinedOutput, FileNameComesFromTheCleanedBaseName) {
  struct Row {
    QString basename;
    const char* file;
  };
  // A blank name falls back to "ocr_output". In " Q3: sales " the outer spaces go, the colon
  // becomes an underscore and the inner space stays, which gives "Q3_ sales". Persian letters and
  // digits pass unchanged.
  const Row rows[] = {
      {QString(), "ocr_output.txt"},
      {QStringLiteral("   "), "ocr_output.txt"},
      {QStringLiteral(" Q3: sales "), "Q3_ sales.txt"},
      {QStringLiteral("گزارش ۱۴۰۲"), "گزارش ۱۴۰۲.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OcrSettings settings = example_settings(QStringLiteral("txt"), QStringLiteral("utf-8"));
    settings.output_basename = row.basename;
    const auto path = save_combined_output(dir.path(), settings, example_records(), CREATED_AT);
    ASSERT_TRUE(path.has_value());
    // These names are not all ASCII, so they are decoded as UTF-8 and not as Latin-1 like the
    // names in the tests above.
    EXPECT_EQ(entries(dir.path()), QStringList{QString::fromUtf8(row.file)});
  }
}

TEST(CombinedOutput, AnExistingCombinedFileIsReplaced) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const OcrSettings settings = example_settings(QStringLiteral("md"), QStringLiteral("utf-8"));
  QFile old(dir.filePath(QStringLiteral("report.md")));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // Far longer than the new content, so a write that did not cut the old file off would leave a
  // tail of "o" behind.
  old.write(QByteArray(50000, 'o'));
  old.close();

  const auto path = save_combined_output(dir.path(), settings, example_records(), CREATED_AT);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(read_file(*path), EXAMPLE_MD);
  EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("report.md")});
}
