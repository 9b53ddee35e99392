// The program's only contact with the PDF library (Poppler's Qt 6 binding).
//
// Poppler documents are not safe to share between threads: a PdfDocument and every page loaded from
// it belong to one thread. Two threads that need the same file each open their own PdfDocument.
// A page must be destroyed before the document it came from.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Poppler {
class Document;
class Page;
}  // namespace Poppler

// A document that cannot be opened or a page that cannot be loaded or drawn. The message is Persian,
// names the file (or page) and says what the user can do.
class PdfError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The drawing of a page was given up because its job no longer wants it (see PdfPage::render_rgb).
class RenderAbandonedError : public PdfError {
 public:
  using PdfError::PdfError;
};

// A page whose image at the requested resolution would not fit in memory (see PdfPage::render_rgb).
// The message is Persian, names the page and gives the resolution that would fit.
class PageImageTooLargeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PdfPage;
class TextReader;

// "«{path}» یک فایل معمولی نیست ...": the message for an input that exists but is neither a regular
// file nor a folder (a FIFO, a device, a socket), which no PDF reader may open.
QString not_a_regular_file_message(const QString& path);

class PdfDocument {
 public:
  // Opens the file without a password. Fails with PdfError naming the reason: nothing at the path, a
  // folder, an empty file, a file that cannot be read, a damaged file or one that is not a PDF, or a
  // password-protected document.
  static std::unique_ptr<PdfDocument> open(const QString& path);

  int page_count() const;
  // `index` is 0-based; fails with PdfError when there is no such page or it cannot be loaded. A page
  // whose crop box has no area inside its media box is given as its media box, as other readers
  // draw it.
  std::unique_ptr<PdfPage> load_page(int index) const;

  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;
  ~PdfDocument();

  // The library builds some process-wide state (its colour-management profiles and their error
  // handler) lazily, the first time any page is drawn or its text is read, with nothing to stop two
  // threads from doing it at once; threads that start together then corrupt the heap now and again.
  // This draws one page of a tiny document of our own, once per process, so that the state exists
  // before several threads read documents. False when that page could not be drawn.
  static bool build_library_state();

  // Documents currently open in the process, so that tests can check that every path closes them.
  static int live_count();

  // Whether this build reads page texts, and tells pages that paint nothing, through the library's
  // core (pdf/text_reader.h) rather than only through its Qt binding.
  static bool reads_its_own_pages();

 private:
  friend class PdfPage;
  PdfDocument(std::unique_ptr<Poppler::Document> doc, QString path);
  // The text of the page at `index` of the file (or of its mended copy) through a TextReader,
  // opened the first time a page's text is asked for; nullopt when it cannot be read that way.
  std::optional<QString> page_text(int index, bool mended) const;
  bool page_paints_nothing(int index, bool mended) const;
  TextReader* reader(bool mended) const;
  std::unique_ptr<Poppler::Document> doc_;
  QString path_;  // for the messages and the mended copy
  // The same document with every crop box that has no area replaced by its page's media box, made
  // the first time such a page is loaded (mend_tried_), for those pages only.
  mutable std::shared_ptr<const QByteArray> mended_bytes_;  // what mended_ reads from, shared
  mutable std::unique_ptr<Poppler::Document> mended_;
  mutable bool mend_tried_ = false;
  mutable std::unique_ptr<TextReader> reader_, mended_reader_;
  mutable bool reader_tried_ = false, mended_reader_tried_ = false;
};

class PdfPage {
 public:
  // The page's whole text in the library's physical layout (reading order by position on the page),
  // without the U+202A..U+202E embedding controls the library wraps around right-to-left runs (they
  // are its own and not the document's text), and with presentation forms folded to letters.
  QString text() const;

  // text() before the presentation forms are folded: the glyph forms tell whether a letter was lost
  // at the end of a word (see judge_text_layer).
  QString raw_text() const;

  // True when the page paints nothing at all (see TextReader::page_paints_nothing): drawn at any
  // resolution it is the bare white paper. False also when that cannot be told.
  bool paints_nothing() const;

  // The page's size in points (1/72 inch), after its own rotation.
  QSizeF size_points() const;

  // The image size render_rgb(dpi) gives: each side is size_points() × dpi / 72 rounded to the nearest
  // pixel (halves up), which is also how the library sizes a whole-page rendering.
  QSize pixel_size(int dpi) const;

  // The page drawn at `dpi` with text and graphics antialiasing, on white, as Format_RGB888 with
  // dotsPerMeterX/Y set to `dpi`. The image owns its pixels.
  //
  // Fails with PageImageTooLargeError before allocating anything when a side would exceed
  // MAX_RENDER_SIDE pixels or the RGB image MAX_RENDER_BYTES bytes, and with PdfError when the
  // library cannot draw the page.
  //
  // Once `abandon` is set the drawing ends early (the library asks between its drawing steps, and
  // each band is checked) with RenderAbandonedError: a stopped job does not keep a core busy with a
  // page nobody waits for.
  QImage render_rgb(int dpi, const std::atomic<bool>* abandon = nullptr) const;
  // The same drawing as Format_Grayscale8, each pixel (R*299 + G*587 + B*114 + 500) / 1000 of
  // render_rgb's (the preparation's greyscale), with the same limits and failures: the page in grey
  // without the RGB image in between.
  QImage render_grey(int dpi, const std::atomic<bool>* abandon = nullptr) const;

  // The highest whole resolution at which render_rgb does not fail with PageImageTooLargeError
  // (it may be below the lowest resolution a user may choose); 0 when not even 1 DPI fits or the page
  // has no area.
  int largest_dpi_within_limits() const;

  // Limits of render_rgb. 32767 px is the largest side Qt's painting supports; 1 GiB of RGB keeps a
  // letter or A4 page at 600 DPI (about 100 MB) far inside and still allows A1 at 600 DPI (about
  // 840 MB), while an A0 poster at 600 DPI (1.7 GB, before the greyscale copy) is refused.
  static constexpr int MAX_RENDER_SIDE = 32767;
  static constexpr qint64 MAX_RENDER_BYTES = qint64(1) << 30;

  PdfPage(const PdfPage&) = delete;
  PdfPage& operator=(const PdfPage&) = delete;
  ~PdfPage();

  // Pages currently loaded in the process.
  static int live_count();

 private:
  friend class PdfDocument;
  PdfPage(std::unique_ptr<Poppler::Page> page, int index, const PdfDocument* document, bool mended);
  QImage render(int dpi, const std::atomic<bool>* abandon, bool grey) const;
  std::unique_ptr<Poppler::Page> page_;
  int index_;
  const PdfDocument* document_;  // which the page must not outlive
  bool mended_;                  // the page comes from the document's mended copy
};
