// The work of one page, apart from the order of the job: its own text or its rendering, preparation
// and recognition, then the clean-up. It writes nothing and calls none of the job's callbacks, so
// that several pages can be worked on at once and committed in page order by the job.
#pragma once

#include "common/records.h"
#include "engine/tesseract_process.h"
#include "pdf/pdf_document.h"
#include "page/page_geometry.h"
#include "page/text_size.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QSizeF>
#include <QTransform>

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class PdfDocument;

// What every page of a job needs; fixed before the first page and only read while pages are in
// flight.
struct PageJob {
  const OcrSettings* settings = nullptr;
  QString engine_options;        // the option string, built once per job
  EngineRunControl engine;       // single-threaded engines, the job's abandon flag
  double time_limit_seconds = 0; // 0: recognition_time_limit() of each page image
  // Set when the document is shared with other threads: held while the document or one of its
  // pages is in use, and let go once the page is drawn, before the engine reads its image.
  std::mutex* document_mutex = nullptr;
  bool verbose = false;          // a further log line per page: the engine's command line, the times
  // A page whose text layer needs the lexicon before it has loaded is handed back with
  // `rejoin_pending` rather than waiting for it; finish_page_text() completes it.
  bool may_leave_rejoin = false;
  // Shared by the job's pages: set while its latest recognised page was a Latin page (an English
  // chapter of a Persian book), so that the next one is read with every language at once rather than
  // with the Arabic-script ones first and then again.
  std::atomic<bool>* latin_pages = nullptr;
};

// The finished work of one page, or how far it got before it failed.
struct PageOutcome {
  int page_number = 0;
  QString source = QStringLiteral("ocr");
  QString text;                 // cleaned
  QStringList log_lines;        // in the order the page produced them
  QByteArray png;               // the page image as the engine received it, when it is to be saved
  // The engine's words, in pixels of the image it read (not cleaned: `text` is the cleaned text).
  std::vector<RecognizedWord> words;
  // Where the image the engine read stands against the page: pixels of the page as rendered at
  // `render_dpi` map to pixels of the engine's image through `render_to_engine`. Every step that
  // scales, turns or straightens the image between rendering and recognition composes its own map
  // into this one, so that engine_to_page_view() (page/word_layer.h) can place the words back.
  QTransform render_to_engine;
  int render_dpi = 0;
  QSizeF page_view_size;  // the page's size in points as shown (after its own rotation)
  // A recognised page's searchable text layer: its cleaned text over the engine's words.
  PageLayer layer;
  std::exception_ptr failure;   // set when the page failed; what it produced before stays above
  // `text` is the layer's folded text, still to be rejoined with the lexicon, trimmed and cleaned
  // (PageJob::may_leave_rejoin).
  bool rejoin_pending = false;
};

// The prepared page as the engine reads it: turned upright and levelled, then scaled to the text
// size the engine reads best.
struct EnginePage {
  QImage image;
  PageTurn turn;
  TextLineHeight measured;
  double scale = 1.0;
  QTransform from_prepared;  // prepared pixels -> `image` pixels
};
EnginePage prepare_for_engine(const QImage& prepared, const EngineRunControl& engine);
// The same with the turn given.
EnginePage prepare_for_engine(const QImage& prepared, const PageTurn& turn);
// The same with fit_text_for_engine of the turned image made already, when it is (a turn that
// leaves the page as it is).
EnginePage prepare_for_engine(const QImage& prepared, const PageTurn& turn, std::optional<EngineImage> fitted_as_it_lies);

// Below this mean word confidence, the reading of a page that the profiles alone turned is checked
// against a reading of the page turned the other way (page/page_geometry.h).
constexpr double MIN_TURNED_READING_CONFIDENCE = 45.0;


// Works on the page at 0-based `index` of `document`, which belongs to the calling thread or is
// guarded by `job.document_mutex`.
PageOutcome work_on_page(const PageJob& job, PdfDocument& document, int index);

// Completes the text of an outcome with `rejoin_pending` (waiting for the lexicon), as
// work_on_page would have without PageJob::may_leave_rejoin; other outcomes stay as they are.
void finish_page_text(PageOutcome& outcome, const OcrSettings& settings);

// A rendered page as recognition starts from it: the form's preparation (preprocess_image), then
// uneven light (a photo, a shadow) evened out (even_out_lighting), before anything measures it.
QImage prepare_page_image(const QImage& drawn, const OcrSettings& settings);

// A prepared page image without ink: every pixel within a few levels of the paper. Blank pages
// are not sent to the engine. Faint text still counts as ink: anything 24 levels from the paper's
// level is ink, and 16 such pixels (a speck a third of a millimetre wide at 300 DPI) are enough.
bool is_blank_page(const QImage& prepared);
