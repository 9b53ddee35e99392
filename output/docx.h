// A small WordprocessingML (DOCX) writer of our own, over libzip, and the right-to-left combined
// DOCX file built with it.
#pragma once

#include "common/records.h"
#include "output/page_writer.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

// In a w:bidi paragraph Word and LibreOffice read w:jc "left" and "right" as the start and the end
// of the line, so "left" is what puts a right-to-left paragraph at the right margin.
inline const QString RTL_PARAGRAPH_JUSTIFICATION = QStringLiteral("left");
inline const QString DOCX_FONT = QStringLiteral("Tahoma");

struct DocxRun {
  QString text;             // every LF becomes a <w:br/> inside this run
  bool page_break = false;  // the run holds only <w:br w:type="page"/> and ignores `text`
  QString font;             // w:rFonts ascii, hAnsi and cs; empty: the run has no properties
};

struct DocxParagraph {
  QString style;          // w:pStyle (a style id of styles.xml); empty: the default paragraph style
  QString justification;  // w:jc value; empty: none
  bool bidi = false;      // w:bidi w:val="1", after w:pStyle and before w:jc (the schema's order)
  std::vector<DocxRun> runs;
};

// A document that starts as the blank document this program defines: A4 page, 2.54 cm margins,
// a Normal and a Heading1 paragraph style, no header or footer, and fixed metadata (so the same
// paragraphs always give the same XML parts).
class DocxDocument {
 public:
  // Appends an empty paragraph to the body. The reference stays valid while the document lives.
  DocxParagraph& add_paragraph(const QString& style = {});
  // Appends a paragraph that holds only a page break, with no paragraph or run properties.
  void add_page_break();

  const std::deque<DocxParagraph>& paragraphs() const { return paragraphs_; }

  // The word/document.xml part. Characters that XML 1.0 forbids are dropped from texts and
  // attributes, so the part is always well-formed.
  QByteArray document_xml() const;

  // Writes the package. libzip builds it in a temporary file next to `path` and renames it over
  // any old file only when everything is written. Failures throw FileSystemError with the path and
  // libzip's reason (a full disk and a missing right named as such); a missing folder fails here too.
  void save(const QString& path) const;

 private:
  std::deque<DocxParagraph> paragraphs_;
};

// Appends one right-to-left paragraph: the optional style, w:bidi "1", then w:jc
// RTL_PARAGRAPH_JUSTIFICATION, and one run with the whole `text` in DOCX_FONT. Returns the appended paragraph.
DocxParagraph& add_rtl_docx_paragraph(DocxDocument& document, const QString& text,
                                      const QString& style = {});

// The combined DOCX file: per record a heading "صفحه {page}", the text when it is not blank, and a
// page break between records. Acquires the DOCX component first (UserVisibleError when missing).
std::unique_ptr<PageWriter> make_docx_writer(const QString& path);
void save_docx(const QString& path, const std::vector<PageRecord>& records);
