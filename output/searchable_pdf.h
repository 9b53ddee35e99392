// The searchable PDF: the input PDF, every page and every byte of its own content kept, with an
// invisible text layer over each recognised page, so that a viewer's Find locates a typed word and a
// selection copies it.
//
// How the layer is laid out is what makes right-to-left text come out right in the common viewers
// (pdf.js, PDFium, Poppler, MuPDF), which disagree on how they read a line from a content stream:
// - one glyph-less font for the whole file (Type 0, Identity-H, each code the character's UTF-16
//   value, every code drawn by one glyph whose width is /DW), with a ToUnicode map of single entries;
// - one string per word, stretched over the word's box, in invisible rendering mode; a line with
//   right-to-left letters stored glyph by glyph in the order the Unicode bidi algorithm shows it
//   (a right-to-left word's letters in reverse, runs of Latin and digits in their own order, the
//   pieces of a number joined by plus or minus signs after Persian letters from right to left as
//   printed, a full stop after a Latin word on its left), so that viewers that rebuild the order by that algorithm
//   (pdf.js, MuPDF) or from positions get the typed order; the words take the engine's boxes from
//   left to right in that order;
// - a combining mark is a glyph of its own and of no width (pdf.js gives such a glyph none, and a
//   pen that falls behind the file's breaks the line); a mark the engine read as a word of its own
//   is drawn with the font's width (PDFium and Poppler drop a glyph of none) in a narrow span;
// - where PDFium would read digits and the separators beside them as one piece but the bidi
//   algorithm keeps a separator apart («:۳۰» at a line's start, «۲۵۰.» at its end, the signs of
//   «021-88776655» as printed), the glyph before the separation is a string of its own drawn narrow
//   and followed by a small gap, which PDFium measures in that string's scale and takes for a space
//   and pdf.js does not;
// - each line's font size stays below the distance to the baseline of the line above it, so that
//   PDFium, which groups strings into lines by their height, keeps worn lines with tall boxes apart;
// - one space glyph in every gap between words; boxes made not to overlap (a word inside its
//   neighbour's box laid beside it) and every gap between 0.2 and 0.5 of the line's font size
//   (wider gaps split lines in pdf.js, overlaps split them in Poppler and pdf.js);
// - a zero-width non-joiner is folded into the glyph after it, which gets a private-use code whose
//   ToUnicode value is U+200C and that letter (pdf.js drops a glyph whose text is U+200C alone);
// - the layer is a form drawn before the page's own content, so the page cannot look different.
#pragma once

#include "common/records.h"
#include "common/words.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// The input PDF cannot be given a text layer (damaged, encrypted, not readable by the writer). The
// message is Persian and complete; the job's text files do not depend on it.
class SearchablePdfError : public std::runtime_error {
 public:
  explicit SearchablePdfError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

// The text layers of a job's pages, each laid out as it comes (a compressed content stream of a few
// kilobytes), so that a long job holds that much per page rather than the page's words.
class SearchableLayers {
 public:
  SearchableLayers();
  SearchableLayers(SearchableLayers&&) noexcept;
  SearchableLayers& operator=(SearchableLayers&&) noexcept;
  ~SearchableLayers();
  // Lays out the layer of one page (a second layer for the same page replaces the first).
  void add(const PageLayer& layer);
  int pages() const;

  struct State;

 private:
  friend void write_searchable_pdf(const QString&, const QString&, const SearchableLayers&);
  std::unique_ptr<State> state_;
};

// "{base}.pdf" in `job_dir`, or "{base}_ocr.pdf" when that would be the input PDF itself.
QString searchable_pdf_path(const QString& job_dir, const QString& base, const QString& input_pdf);

// Writes `output_pdf` whole or not at all (SafeFileWriter): the PDF at `input_pdf` with the layers
// of `layers` (at most one per page; pages without one are left exactly as they are). Word boxes are
// in points on the page as a viewer shows it (the crop box, turned by the page's /Rotate), from its
// top-left corner. Throws SearchablePdfError for an input it cannot write and FileSystemError for
// a file it cannot save. Never writes over `input_pdf`.
void write_searchable_pdf(const QString& input_pdf, const QString& output_pdf, const SearchableLayers& layers);
void write_searchable_pdf(const QString& input_pdf, const QString& output_pdf, const std::vector<PageLayer>& layers);

// The job's searchable PDF, written after its combined file from the same pages: "{base}.pdf" beside
// the combined file (same {base}), or "{base}_ocr.pdf" where that is the input itself. Nothing is
// written when no page was finished. A job that did not finish writes "{base}.partial.pdf", as its
// combined file is named, so that nobody takes it for the whole book. An input the writer cannot take
// is not a failure of the job: its Persian message goes to `log` and nullopt comes back; a file that
// cannot be saved throws FileSystemError like every other output.
std::optional<QString> save_searchable_pdf(const QString& job_dir, const OcrSettings& settings, int pages_done,
                                           const SearchableLayers& layers, const LogFn& log, bool partial = false);

// The glyphs of one word as the layer stores them, each a string of the text it stands for (a
// letter, or U+200C and the letter after it): in reverse for a word with right-to-left letters, its
// runs of digits and Latin letters kept in their order. For tests.
std::vector<QString> layer_glyph_order(const QString& word);

// The glyphs of one line's words (in reading order) from left to right as the layer stores them,
// one group per word: a line with right-to-left letters in the order the Unicode bidi algorithm
// shows it, glyph by glyph (a combining mark a glyph of its own, of no width); any other line word
// by word as `layer_glyph_order` gives them. For tests.
std::vector<std::vector<QString>> layer_line_glyphs(const std::vector<QString>& words);
