// Several pages in flight, handed back in the order of the selection.
#pragma once

#include "job/page_slots.h"
#include "page/page_work.h"
#include "pdf/pdf_document.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class PdfDocument;
class QThread;

// How many pages a job works on at once. `requested` above 0 is taken as it is (a front end's
// choice), else the processors available. Never more than the selected pages, and never more than
// half the free memory holds: each page in flight costs an engine (about 100 MB plus 12 bytes per
// pixel of its image at the peak, measured with fas+eng) and our own images (the library's 32-bit
// drawing, the RGB page and its grey copy: 8 bytes per pixel). `free_memory_bytes` 0 means unknown.
int choose_pages_in_flight(int requested, int selected_pages, QSize page_pixels, qint64 free_memory_bytes,
                           int processors);

// Memory the system can still give without swapping (Linux's MemAvailable); 0 when unknown.
qint64 free_memory_bytes();

class PagePool {
 public:
  static constexpr int MAX_TEXT_LOOKAHEAD = 4096;

  // With one page in flight the pages are worked on in take(), on the caller's thread, with the
  // caller's `document`. With more, each worker is a thread of its own that opens its own document
  // from `pdf_path`, since documents are not shared between threads. At most `in_flight` pages are
  // worked on at once; finished ones wait for their turn, up to MAX_TEXT_LOOKAHEAD positions ahead of
  // the page being taken (only `in_flight` when page images are saved).
  // With `slots`, every page worked on also holds one of the batch's slots, asked for with the
  // file's `priority` (its place in the batch).
  PagePool(const PageJob& job, PdfDocument& document, const QString& pdf_path, std::vector<int> selection,
           int in_flight, PageSlots* slots = nullptr, int priority = 0);
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;
  // Gives up on every page still in flight (their engines are ended) and waits for the workers.
  ~PagePool();

  // The outcome of the selection's page at `position`; positions are taken in order from 0.
  PageOutcome take(int position);

  // True when several pages were asked for but the PDF library could not be made ready for threads
  // (PdfDocument::build_library_state), so the pages go one at a time on the caller's thread.
  bool fell_back_to_one_page() const { return fell_back_; }

 private:
  void work();

  PageJob job_;
  PdfDocument& document_;
  QString pdf_path_;
  std::vector<int> selection_;
  PageSlots* slots_;
  int priority_;
  int in_flight_;
  int lookahead_;
  bool fell_back_ = false;
  std::atomic<bool> abandon_{false};

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable page_done_;
  int next_ = 0;     // the next position a worker takes
  int head_ = 0;     // the position being taken; workers stay below head_ + lookahead_
  bool closing_ = false;
  std::map<int, PageOutcome> done_;
  std::vector<std::unique_ptr<QThread>> workers_;
};
