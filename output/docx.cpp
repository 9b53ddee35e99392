#include "output/docx.h"

#include "common/components.h"
#include "common/records.h"
#include "common/text.h"
#include "output/safe_write.h"

#include <QFile>
#include <QStringList>

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The parts of the blank document. They never change, so two saves of the same paragraphs give the
// same XML (the zip entries still carry the time of writing).
constexpr char XML_DECLARATION[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

constexpr char CONTENT_TYPES_XML[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "</Types>";

constexpr char PACKAGE_RELS_XML[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
    "Target=\"docProps/app.xml\"/>"
    "</Relationships>";

constexpr char DOCUMENT_RELS_XML[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";

constexpr char STYLES_XML[] =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults>"
    "<w:rPrDefault><w:rPr><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr>"
    "</w:pPrDefault>"
    "</w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\">"
    "<w:name w:val=\"Default Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/>"
    "<w:unhideWhenUsed/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\">"
    "<w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/></w:rPr></w:style>"
    "</w:styles>";

constexpr char CORE_XML[] =
    "<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:creator>Toranik</dc:creator>"
    "</cp:coreProperties>";

constexpr char APP_XML[] =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>Toranik</Application>"
    "</Properties>";

constexpr char DOCUMENT_OPEN[] =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<w:body>";

// A4 with 2.54 cm margins.
constexpr char DOCUMENT_CLOSE[] =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
    "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>"
    "</w:body></w:document>";

QByteArray xml_part(const char* body) { return QByteArray(XML_DECLARATION) + body; }

bool is_xml_char(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Escapes for text content and for attribute values in double quotes. A page's text layer can carry
// control characters that XML 1.0 has no way to write, even as references; a package holding one
// does not open at all, so they are dropped, as are unpaired surrogates.
void append_escaped(QString& out, const QString& s, bool attribute) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      out += c;
      out += s[++i];
      continue;
    }
    if (c.isSurrogate() || !is_xml_char(c.unicode())) continue;
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      // A reader normalises a literal CR to LF (and, in attributes, white space to spaces).
      case '\r': out += QLatin1String("&#13;"); break;
      case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
      case '\t': out += attribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
      case '\n': out += attribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
      default: out += c;
    }
  }
}

QString escaped_attribute(const QString& s) {
  QString out;
  append_escaped(out, s, true);
  return out;
}

void append_run(QString& xml, const DocxRun& run) {
  xml += QLatin1String("<w:r>");
  if (!run.font.isEmpty()) {
    const QString font = escaped_attribute(run.font);
    xml += QStringLiteral("<w:rPr><w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\" w:cs=\"%1\"/></w:rPr>").arg(font);
  }
  if (run.page_break) {
    xml += QLatin1String("<w:br w:type=\"page\"/>");
  } else {
    // One run for the whole text: each line is its own w:t (preserve keeps runs of spaces), and a
    // line break between them keeps the lines inside the one paragraph.
    const QStringList lines = run.text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) xml += QLatin1String("<w:br/>");
      if (lines[i].isEmpty()) continue;
      xml += QLatin1String("<w:t xml:space=\"preserve\">");
      append_escaped(xml, lines[i], false);
      xml += QLatin1String("</w:t>");
    }
  }
  xml += QLatin1String("</w:r>");
}

void append_paragraph(QString& xml, const DocxParagraph& paragraph) {
  xml += QLatin1String("<w:p>");
  if (!paragraph.style.isEmpty() || !paragraph.justification.isEmpty() || paragraph.bidi) {
    xml += QLatin1String("<w:pPr>");
    if (!paragraph.style.isEmpty())
      xml += QStringLiteral("<w:pStyle w:val=\"%1\"/>").arg(escaped_attribute(paragraph.style));
    // The schema's order of w:pPr children: pStyle, ..., bidi, ..., jc. Strict readers refuse others.
    if (paragraph.bidi) xml += QLatin1String("<w:bidi w:val=\"1\"/>");
    if (!paragraph.justification.isEmpty())
      xml += QStringLiteral("<w:jc w:val=\"%1\"/>").arg(escaped_attribute(paragraph.justification));
    xml += QLatin1String("</w:pPr>");
  }
  for (const DocxRun& run : paragraph.runs) append_run(xml, run);
  xml += QLatin1String("</w:p>");
}

// Throws with libzip's reason, and the system's error number when the failure came from the system
// (a full disk, no right to write), which chooses the message. `error` is read first and then
// released: with `archive`, whose own error it is, by abandoning the archive (nothing is written, an
// old file stays); without, by zip_error_fini.
[[noreturn]] void fail_save(const QString& path, zip_error_t* error, zip_t* archive = nullptr) {
  const int os_error = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
  const QString reason = QString::fromLocal8Bit(zip_error_strerror(error));
  if (archive != nullptr)
    zip_discard(archive);
  else
    zip_error_fini(error);
  fail_write(path, os_error, reason);
}

class DocxPageWriter final : public PageWriter {
 public:
  explicit DocxPageWriter(QString path) : path_(std::move(path)) {}

  void add_page(const PageRecord& record) override {
    if (!document_.paragraphs().empty()) document_.add_page_break();
    add_rtl_docx_paragraph(document_, QStringLiteral("صفحه %1").arg(record.page));
    if (!text::is_blank(record.text)) add_rtl_docx_paragraph(document_, record.text);
  }

  void finish() override { document_.save(path_); }

 private:
  QString path_;
  DocxDocument document_;
};

}  // namespace

DocxParagraph& DocxDocument::add_paragraph(const QString& style) {
  DocxParagraph& paragraph = paragraphs_.emplace_back();
  paragraph.style = style;
  return paragraph;
}

void DocxDocument::add_page_break() {
  DocxRun run;
  run.page_break = true;
  paragraphs_.emplace_back().runs.push_back(std::move(run));
}

QByteArray DocxDocument::document_xml() const {
  QString xml = QString::fromLatin1(DOCUMENT_OPEN);
  for (const DocxParagraph& paragraph : paragraphs_) append_paragraph(xml, paragraph);
  xml += QLatin1String(DOCUMENT_CLOSE);
  return QByteArray(XML_DECLARATION) + xml.toUtf8();
}

void DocxDocument::save(const QString& path) const {
  // libzip reads these buffers only inside zip_close, so they live until the end of this function.
  const std::pair<const char*, QByteArray> parts[] = {
      {"[Content_Types].xml", xml_part(CONTENT_TYPES_XML)},
      {"_rels/.rels", xml_part(PACKAGE_RELS_XML)},
      {"word/document.xml", document_xml()},
      {"word/_rels/document.xml.rels", xml_part(DOCUMENT_RELS_XML)},
      {"word/styles.xml", xml_part(STYLES_XML)},
      {"docProps/core.xml", xml_part(CORE_XML)},
      {"docProps/app.xml", xml_part(APP_XML)},
  };

  // The package is built in memory and then written like every other file (write_bytes): libzip's
  // own writing goes through a named temporary file beside the target, which a killed program would
  // leave behind.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) fail_save(path, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    fail_save(path, &error);
  }
  zip_error_fini(&error);
  // The buffer outlives the archive: it holds the finished package once zip_close has written it.
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : parts) {
    zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (source == nullptr) {
      zip_source_free(buffer);
      fail_save(path, zip_get_error(archive), archive);
    }
    if (zip_file_add(archive, name, source, 0) < 0) {
      zip_source_free(source);
      zip_source_free(buffer);
      fail_save(path, zip_get_error(archive), archive);
    }
  }
  if (zip_close(archive) != 0) {
    zip_source_free(buffer);
    fail_save(path, zip_get_error(archive), archive);
  }
  QByteArray package;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
    package.resize(qsizetype(stat.size));
    const zip_int64_t read = zip_source_read(buffer, package.data(), stat.size);
    zip_source_close(buffer);
    if (read != zip_int64_t(stat.size)) package.clear();
  }
  zip_source_free(buffer);
  if (package.isEmpty()) fail_write(path, 0, QStringLiteral("the DOCX package could not be built in memory"));
  write_bytes(path, package);
}

DocxParagraph& add_rtl_docx_paragraph(DocxDocument& document, const QString& text,
                                      const QString& style) {
  DocxParagraph& paragraph = document.add_paragraph(style);
  paragraph.justification = RTL_PARAGRAPH_JUSTIFICATION;
  paragraph.bidi = true;
  paragraph.runs.push_back(DocxRun{text, false, DOCX_FONT});
  return paragraph;
}

std::unique_ptr<PageWriter> make_docx_writer(const QString& path) {
  import_or_error(COMPONENT_DOCX, INSTALL_DOCX);
  return std::make_unique<DocxPageWriter>(path);
}

void save_docx(const QString& path, const std::vector<PageRecord>& records) {
  const std::unique_ptr<PageWriter> writer = make_docx_writer(path);
  for (const PageRecord& record : records) writer->add_page(record);
  writer->finish();
}
