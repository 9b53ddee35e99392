// The work of one page, apart from the order of the job: its own text or its rendering, preparation
// and recognition, then the clean-up. It writes nothing and calls none of the job's callbacks, so
// that several pages can be worked on at once and committed in page order by the job.
#pragma once

#include "common/records.h"
#include "engine/tesseract_process.h"
#include "pdf/pdf_document.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

class PdfDocument;

// What every page of a job needs; fixed before the first page and only read while pages are in
// flight.
struct PageJob {
  const OcrSettings* settings = nullptr;
  QString engine_options;        // the option string, built once per job
  EngineRunControl engine;       // single-threaded engines, the job's abandon flag
  double time_limit_seconds = 0; // 0: recognition_time_limit() of each page image
  // Set when the document is shared with other threads: held while the document or one of its
  // pages is in use, and let go before the engine reads the page image.
  std::mutex* document_mutex = nullptr;
};

// The finished work of one page, or how far it got before it failed.
struct PageOutcome {
  int page_number = 0;
  QString source = QStringLiteral("ocr");
  QString text;                 // cleaned
  QStringList log_lines;        // in the order the page produced them
  QByteArray png;               // the page image as the engine received it, when it is to be saved
  std::exception_ptr failure;   // set when the page failed; what it produced before stays above
};

// Works on the page at 0-based `index` of `document`, which belongs to the calling thread or is
// guarded by `job.document_mutex`.
PageOutcome work_on_page(const PageJob& job, PdfDocument& document, int index);

// A prepared page image without ink: every pixel within a few levels of the paper. Blank pages
// are not sent to the engine. Faint text still counts as ink: anything 24 levels from the paper's
// level is ink, and 16 such pixels (a speck a third of a millimetre wide at 300 DPI) are enough.
bool is_blank_page(const QImage& prepared);
