// The DOCX files are read back here with a reader of their own (libzip for the package,
// QXmlStreamReader for the XML), not with the writer's model, so that what is checked is the file.
#include "common/errors.h"
#include "common/records.h"
#include "output/combined.h"
#include "output/docx.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

using testenv::entries;
using testenv::read_file;

// Element and attribute names are matched by this namespace URI, so the reader does not depend on
// which prefix the file binds to it.
const QString W_NS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// Every entry of a zip package by name; empty when the file is not a consistent zip archive.
std::map<QString, QByteArray> read_package(const QString& path) {
  // Failures are not reported one by one: a file that cannot be opened as a zip gives an empty
  // map, and an entry that cannot be read is left out. Callers notice by looking up the part they
  // need.
  std::map<QString, QByteArray> parts;
  // Read through Qt, whose paths reach every letter: libzip's take the ANSI code page on Windows,
  // which cannot spell a Persian user's temporary folder.
  const QByteArray bytes_of_file = read_file(path);
  // read_file marks an absent file with this text instead of failing, so it has to be told apart
  // from real content before libzip sees it.
  if (bytes_of_file == "<missing>") return parts;
  zip_error_t source_error;
  zip_error_init(&source_error);
  // The 0 leaves the buffer owned by bytes_of_file; libzip only points into it. The byte array
  // therefore has to live until the archive is discarded below.
  zip_source_t* source = zip_source_buffer_create(bytes_of_file.constData(), zip_uint64_t(bytes_of_file.size()), 0, &source_error);
  zip_error_fini(&source_error);
  if (source == nullptr) return parts;
  zip_error_t open_error;
  zip_error_init(&open_error);
  // ZIP_CHECKCONS makes libzip compare the central directory with the local headers, so a package
  // whose records disagree fails to open instead of being read leniently.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &open_error);
  zip_error_fini(&open_error);
  if (archive == nullptr) {
    // The archive takes over the source only when opening succeeds; after a failure it still
    // belongs to this function and would leak without this call.
    zip_source_free(source);
    return parts;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) continue;
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    if (file == nullptr) continue;
    // stat.size is the uncompressed size, so one read is expected to fill the buffer exactly; the
    // check below drops an entry that came out shorter or failed with -1.
    QByteArray bytes(qsizetype(stat.size), '\0');
    const zip_int64_t got = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    if (got == zip_int64_t(stat.size)) parts[QString::fromUtf8(stat.name)] = bytes;
  }
  // Releases the archive and its source without writing anything back, which suits an archive
  // opened read-only.
  zip_discard(archive);
  return parts;
}

bool well_formed(const QByteArray& xml) {
  // atEnd() also turns true once an error is raised, so the loop ends on broken input too, and
  // hasError() is what tells the two endings apart. Empty or truncated XML counts as an error.
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) reader.readNext();
  return !reader.hasError();
}

// One w:p of the body as the file has it.
struct Paragraph {
  // Tells a paragraph without w:pPr from one whose w:pPr is empty; in both cases the properties
  // list is empty.
  bool has_properties = false;
  QStringList properties;  // children of w:pPr, in order
  QString style, justification, bidi;
  int runs = 0;
  // Names pile up over the runs, so two runs with a font each would give w:rFonts twice and fail a
  // comparison with a single entry.
  QStringList run_properties;  // children of w:rPr, over all runs
  QString font_ascii, font_hansi, font_cs;
  QString content;  // w:t texts; "\n" for a w:br, "\f" for a page break
  // The number of w:t elements, to be compared with the number that carry xml:space="preserve";
  // equal counts mean that none lacks it.
  int texts = 0;
  int texts_preserving_space = 0;
};

// What read_body collects. A non-empty error means the XML broke off or the part was not found;
// paragraphs then holds only what was read before that point, so tests check error first.
struct Body {
  std::vector<Paragraph> paragraphs;
  QStringList children;  // local names of the direct children of w:body
  QString error;
};

// An element from another namespace gets the prefix "?:", so a foreign "p" can never be taken for
// w:p, yet it still shows up in the list of children.
QString name_of(const QXmlStreamReader& r) {
  return (r.namespaceUri() == W_NS ? QStringLiteral("w:") : QStringLiteral("?:")) + r.name().toString();
}

// Reads the XML in one pass, with a stack of the open elements to know each element's parent. Only
// a w:p directly under w:body starts a Paragraph; one inside a table, for example, is not
// collected, but the table itself appears in children.
Body read_body(const QByteArray& xml) {
  Body body;
  QXmlStreamReader r(xml);
  QStringList stack;
  // The body paragraph being filled, or null outside of one. It points into body.paragraphs, which
  // may move its elements when it grows, so it is set anew right after each append.
  Paragraph* p = nullptr;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      const QString name = name_of(r);
      const QString parent = stack.isEmpty() ? QString() : stack.back();
      // Empty when the element has no w:val, so a property present without a value reads the same
      // as one never seen; the properties list tells them apart.
      const QString val = r.attributes().value(W_NS, QStringLiteral("val")).toString();
      if (parent == QLatin1String("w:body")) body.children << name;
      if (name == QLatin1String("w:p") && parent == QLatin1String("w:body")) {
        body.paragraphs.emplace_back();
        p = &body.paragraphs.back();
      } else if (p != nullptr) {
        if (name == QLatin1String("w:pPr")) p->has_properties = true;
        if (parent == QLatin1String("w:pPr")) {
          p->properties << name;
          if (name == QLatin1String("w:pStyle")) p->style = val;
          if (name == QLatin1String("w:jc")) p->justification = val;
          if (name == QLatin1String("w:bidi")) p->bidi = val;
        }
        if (name == QLatin1String("w:r")) ++p->runs;
        // Only direct children of w:rPr are listed, whichever w:rPr it is: formatting put on the
        // paragraph mark inside w:pPr would be counted here as well.
        if (parent == QLatin1String("w:rPr")) {
          p->run_properties << name;
          if (name == QLatin1String("w:rFonts")) {
            p->font_ascii = r.attributes().value(W_NS, QStringLiteral("ascii")).toString();
            p->font_hansi = r.attributes().value(W_NS, QStringLiteral("hAnsi")).toString();
            p->font_cs = r.attributes().value(W_NS, QStringLiteral("cs")).toString();
          }
        }
        if (name == QLatin1String("w:br")) {
          // A w:br without a type is a plain line break, so only an explicit "page" becomes a form
          // feed.
          const bool page = r.attributes().value(W_NS, QStringLiteral("type")) == QLatin1String("page");
          p->content += page ? QLatin1Char('\f') : QLatin1Char('\n');
        }
        if (name == QLatin1String("w:t")) {
          ++p->texts;
          if (r.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("space")) ==
              QLatin1String("preserve"))
            ++p->texts_preserving_space;
        }
      }
      // Pushed only after the element was handled, because the code above takes the top of the
      // stack for the parent.
      stack << name;
    } else if (r.isEndElement()) {
      if (stack.back() == QLatin1String("w:p")) p = nullptr;
      // The stack cannot be empty here: the reader reports an end element only for a start element
      // it has already reported, and raises an error on mismatched tags.
      stack.removeLast();
    } else if (r.isCharacters() && p != nullptr && !stack.isEmpty() && stack.back() == QLatin1String("w:t")) {
      // Appended, not assigned, since the text of a paragraph may be spread over several w:t
      // elements with breaks between them, and the reader may hand over one text in pieces.
      // Characters outside w:t, such as indentation, are ignored.
      p->content += r.text();
    }
  }
  if (r.hasError()) body.error = r.errorString();
  return body;
}

// A package that cannot be read and one that lacks the main part both end as a Body with an error
// naming the path, so a test fails with a message instead of an exception.
Body read_docx_body(const QString& path) {
  const auto parts = read_package(path);
  const auto it = parts.find(QStringLiteral("word/document.xml"));
  if (it == parts.end()) return Body{{}, {}, QStringLiteral("no word/document.xml in ") + path};
  return read_body(it->second);
}

// The same character read_body puts in for a page break, so a paragraph holding nothing but that
// break compares equal to it.
const QString PAGE_BREAK = QStringLiteral("\f");

// The formatting every text paragraph must carry, and a page break's lack of any.
void expect_formatting(const Paragraph& p, const QString& content, const QString& style = {}) {
  // The content decides which rules apply: a lone form feed must have no properties at all, while
  // other text must have the full set. An empty style means that w:pStyle must be absent, not
  // merely empty.
  SCOPED_TRACE(content.toStdString());
  EXPECT_EQ(p.runs, 1);
  EXPECT_EQ(p.content, content);
  if (content == PAGE_BREAK) {
    EXPECT_FALSE(p.has_properties);
    EXPECT_TRUE(p.run_properties.isEmpty());
    return;
  }
  const QStringList expected_properties =
      style.isEmpty() ? QStringList{QStringLiteral("w:bidi"), QStringLiteral("w:jc")}
                      : QStringList{QStringLiteral("w:pStyle"), QStringLiteral("w:bidi"), QStringLiteral("w:jc")};
  EXPECT_EQ(p.properties, expected_properties);  // the schema's order: pStyle, bidi, jc
  EXPECT_EQ(p.style, style);
  EXPECT_EQ(p.justification, QStringLiteral("left"));  // the start of a right-to-left line
  EXPECT_EQ(p.bidi, QStringLiteral("1"));
  EXPECT_EQ(p.run_properties, QStringList{QStringLiteral("w:rFonts")});
  EXPECT_EQ(p.font_ascii, QStringLiteral("Tahoma"));
  EXPECT_EQ(p.font_hansi, QStringLiteral("Tahoma"));
  EXPECT_EQ(p.font_cs, QStringLiteral("Tahoma"));
  // Without xml:space="preserve" a word processor may drop spaces at the ends of a text, so each
  // w:t has to carry it.
  EXPECT_EQ(p.texts_preserving_space, p.texts);
}

PageRecord record(int page, const QString& text) {
  return PageRecord{page, QStringLiteral("ocr"), std::nullopt, text};
}

QString with_controls() {
  // The literals are split after each \x escape because the escape takes every hex digit that
  // follows: "\x01b" would be the single character 0x1B. The letters a to h mark the places, so
  // the expected "abcdefgh" shows that only the characters between them went.
  QString s = QStringLiteral("a\x01" "b\x0b" "c\x1f" "d\ufffe" "e\uffff" "f");
  s += QChar(0xD800);  // unpaired high surrogate
  s += QStringLiteral("g");
  s += QChar(0xDC00);  // unpaired low surrogate
  s += QString::fromUtf8("h\xF0\x9F\x98\x80");  // a proper pair stays
  s += QStringLiteral("\tj\rk");
  return s;
}

}  // namespace

// Each row is saved, read back and compared paragraph by paragraph. A record gives a heading, then
// a body paragraph if its text is not blank, with a page break between records but none after the
// last. The first row thus has 3 headings, 2 bodies and 2 breaks, 7 paragraphs.
TEST(SaveDocx, BodyParagraphsForEachCase) {
  struct Row {
    const char* name;
    std::vector<PageRecord> records;
    QStringList expected;  // paragraph contents in order; PAGE_BREAK for a page-break paragraph
  };
  const Row rows[] = {
      {"three records, the middle one empty",
       {record(1, QStringLiteral("a")), record(2, QString()), record(3, QStringLiteral("b"))},
       {QStringLiteral("صفحه 1"), QStringLiteral("a"), PAGE_BREAK, QStringLiteral("صفحه 2"), PAGE_BREAK,
        QStringLiteral("صفحه 3"), QStringLiteral("b")}},
      {"one record: no page break", {record(12, QStringLiteral("x"))}, {QStringLiteral("صفحه 12"), QStringLiteral("x")}},
      {"pages in the job's order",
       {record(5, QString()), record(1, QString()), record(2, QString())},
       {QStringLiteral("صفحه 5"), PAGE_BREAK, QStringLiteral("صفحه 1"), PAGE_BREAK, QStringLiteral("صفحه 2")}},
      {"white space only gets no body paragraph",
       {record(1, QStringLiteral(" \n\u00a0\u3000\t"))},
       {QStringLiteral("صفحه 1")}},
      {"lines stay in one paragraph and one run",
       {record(1, QStringLiteral("l1\nl2\n\nl3"))},
       {QStringLiteral("صفحه 1"), QStringLiteral("l1\nl2\n\nl3")}},
      {"runs of spaces survive", {record(1, QStringLiteral("a   b  c"))}, {QStringLiteral("صفحه 1"), QStringLiteral("a   b  c")}},
      {"XML specials", {record(1, QStringLiteral("<a & b> \"q\" 'x' ]]>"))},
       {QStringLiteral("صفحه 1"), QStringLiteral("<a & b> \"q\" 'x' ]]>")}},
      {"characters XML forbids are dropped", {record(1, with_controls())},
       {QStringLiteral("صفحه 1"), QString::fromUtf8("abcdefgh\xF0\x9F\x98\x80\tj\rk")}},
      {"Persian with ZWNJ and Persian digits",
       {record(1, QStringLiteral("\u0646\u0645\u06cc\u200c\u0634\u0648\u062f \u06f1\u06f2 Tesseract"))},
       {QStringLiteral("صفحه 1"), QStringLiteral("\u0646\u0645\u06cc\u200c\u0634\u0648\u062f \u06f1\u06f2 Tesseract")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.docx"));
    save_docx(path, row.records);

    const Body body = read_docx_body(path);
    ASSERT_TRUE(body.error.isEmpty()) << body.error.toStdString();
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(body.paragraphs.size(), size_t(row.expected.size()));
    for (qsizetype i = 0; i < row.expected.size(); ++i) expect_formatting(body.paragraphs[size_t(i)], row.expected[i]);
    // Nothing else in the body but the paragraphs and the section's page set-up, which carries no
    // direction of its own.
    QStringList expected_children(row.expected.size(), QStringLiteral("w:p"));
    expected_children << QStringLiteral("w:sectPr");
    EXPECT_EQ(body.children, expected_children);
  }
}

TEST(SaveDocx, ThePackageIsComplete) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("report.docx"));
  save_docx(path, {record(1, QStringLiteral("a"))});

  const auto parts = read_package(path);
  for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                           "word/styles.xml", "docProps/core.xml", "docProps/app.xml"}) {
    SCOPED_TRACE(name);
    const auto it = parts.find(QString::fromLatin1(name));
    // Ends the whole test when a part is missing, which is why the parts.at() calls after the loop
    // cannot throw for these names.
    ASSERT_NE(it, parts.end());
    EXPECT_TRUE(well_formed(it->second));
  }
  const QByteArray types = parts.at(QStringLiteral("[Content_Types].xml"));
  // A plain byte search, so it also fixes the attribute order: PartName directly followed by
  // ContentType, one space apart.
  EXPECT_TRUE(types.contains("PartName=\"/word/document.xml\" ContentType=\"application/"
                             "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\""));
  EXPECT_TRUE(types.contains("PartName=\"/word/styles.xml\""));
  const QByteArray rels = parts.at(QStringLiteral("_rels/.rels"));
  EXPECT_TRUE(rels.contains("relationships/officeDocument\" Target=\"word/document.xml\""));
  EXPECT_TRUE(parts.at(QStringLiteral("word/_rels/document.xml.rels")).contains("Target=\"styles.xml\""));
}

// Callers may keep the returned reference while they add more paragraphs, so the container behind
// paragraphs() must not move its elements when it grows at the end.
TEST(AddRtlDocxParagraph, StyleGoesFirstAndTheReturnedParagraphIsTheAppendedOne) {
  struct Row {
    const char* name;
    QString style;
  };
  const Row rows[] = {{"no style", QString()}, {"named style", QStringLiteral("Heading1")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DocxDocument document;
    DocxParagraph& first = add_rtl_docx_paragraph(document, QStringLiteral("عنوان"), row.style);
    EXPECT_EQ(&first, &document.paragraphs().back());
    // With 200 appends a container that reallocates would have moved the first paragraph. Together
    // with that one they make the 201 paragraphs counted below.
    for (int i = 0; i < 200; ++i) add_rtl_docx_paragraph(document, QString::number(i));
    EXPECT_EQ(first.runs.at(0).text, QStringLiteral("عنوان"));  // still valid after many appends

    const QString path = dir.filePath(QStringLiteral("styled.docx"));
    document.save(path);
    const Body body = read_docx_body(path);
    ASSERT_EQ(body.paragraphs.size(), 201U);
    expect_formatting(body.paragraphs[0], QStringLiteral("عنوان"), row.style);
  }
}

TEST(DocxSave, AnExistingFileIsReplacedAndNoTemporaryFileStays) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("report.docx"));
  {
    // The inner scope closes the file, and so flushes it, before it is linked and replaced.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(200000, 'o'));  // not even a zip archive
  }
#ifdef Q_OS_UNIX
  // A hard link is a second name for the same file data. Writing into report.docx in place would
  // change what is read through "old"; renaming a new file over it leaves these 200000 bytes
  // untouched.
  const QString link = dir.filePath(QStringLiteral("old"));
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
#endif

  save_docx(path, {record(1, QStringLiteral("new"))});

  const Body body = read_docx_body(path);
  ASSERT_EQ(body.paragraphs.size(), 2U);
  EXPECT_EQ(body.paragraphs[1].content, QStringLiteral("new"));
#ifdef Q_OS_UNIX
  // The old file was renamed over, never rewritten in place.
  QFile old(link);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray(200000, 'o'));
  // The extra name has to go before the folder is listed, so that anything besides report.docx in
  // the list is a leftover of the save.
  old.remove();
#endif
  EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("report.docx")});
}

TEST(DocxSave, APathThatCannotBeWrittenFailsWithThePath) {
  struct Row {
    const char* name;
    const char* relative_path;
  };
  const Row rows[] = {{"missing folder", "missing/report.docx"}, {"path is a folder", "folder"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Made for both rows, so that the checks after the failure are the same: the folder is still
    // there, still empty, and nothing was created beside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(QString::fromLatin1(row.relative_path));
    try {
      save_docx(path, {record(1, QStringLiteral("a"))});
      // Reached only if save_docx returned without throwing.
      ADD_FAILURE() << "no failure";
    } catch (const UserVisibleError& e) {
      ADD_FAILURE() << "a write failure must not be a user message: " << e.what();
    } catch (const std::runtime_error& e) {
      // The message has to give the path with the platform's own separators, so the expected text
      // is converted the same way before the search.
      EXPECT_NE(std::string(e.what()).find(QDir::toNativeSeparators(path).toStdString()), std::string::npos) << e.what();
    }
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("folder")});
    EXPECT_TRUE(entries(dir.filePath(QStringLiteral("folder"))).isEmpty());
  }
}

// Also the sample that scripts/docx_preview.sh converts with LibreOffice: when TORANIK_DOCX_SAMPLE
// names a file, the document is written there instead of into a temporary folder.
TEST(DocxSample, CombinedDocxThroughTheCombinedWriter) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString sample = qEnvironmentVariable("TORANIK_DOCX_SAMPLE");
  // The combined writer takes a folder and a base name, not a full path, so the sample's path is
  // split in two. For /tmp/x/demo.docx the folder is /tmp/x and the base "demo", and the writer
  // adds ".docx" again.
  const QString job_dir = sample.isEmpty() ? dir.path() : QFileInfo(sample).absolutePath();
  const QString base = sample.isEmpty() ? QStringLiteral("report") : QFileInfo(sample).completeBaseName();

  OcrSettings settings{};
  settings.output_basename = base;
  settings.output_format = QStringLiteral("DOCX");
  settings.encoding = QStringLiteral("utf-8-sig");
  const std::vector<PageRecord> records = {
      record(1, QStringLiteral("این یک متن آزمایشی فارسی است که باید در سمت راست صفحه بنشیند.\n"
                               "سطر دوم همین بند، با عدد ۱۴۰۲ و واژه\u200cهای English در میان.\n\n"
                               "بند دوم پس از یک سطر خالی.")),
      record(2, QString()),
      record(3, QStringLiteral("پایان")),
  };
  // The time passed here must not show up in the document: the seven paragraphs expected below
  // leave no room for it.
  const auto path = save_combined_output(job_dir, settings, records, QStringLiteral("2024-03-15 14:25:30"));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, QDir::toNativeSeparators(job_dir + QLatin1Char('/') + base + QStringLiteral(".docx")));

  const Body body = read_docx_body(*path);
  ASSERT_TRUE(body.error.isEmpty()) << body.error.toStdString();
  // The first record keeps its line breaks and its blank line within one paragraph, and the empty
  // second one leaves only its heading between two page breaks.
  const QStringList expected = {QStringLiteral("صفحه 1"), records[0].text, PAGE_BREAK, QStringLiteral("صفحه 2"),
                                PAGE_BREAK, QStringLiteral("صفحه 3"), QStringLiteral("پایان")};
  ASSERT_EQ(body.paragraphs.size(), size_t(expected.size()));
  for (qsizetype i = 0; i < expected.size(); ++i) expect_formatting(body.paragraphs[size_t(i)], expected[i]);
}
