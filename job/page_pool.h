// Several pages in flight, handed back in the order of the selection.
#pragma once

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
  // With one page in flight the pages are worked on in take(), on the caller's thread, with the
  // caller's `document`. With more, each worker is a thread of its own that opens its own document
  // from `pdf_path`, since documents are not shared between threads; workers run at most
  // `in_flight` pages ahead of the page being taken.
  PagePool(const PageJob& job, PdfDocument& document, const QString& pdf_path, std::vector<int> selection,
           int in_flight);
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;
  // Gives up on every page still in flight (their engines are ended) and waits for the workers.
  ~PagePool();

  // The outcome of the selection's page at `position`; positions are taken in order from 0.
  PageOutcome take(int position);

 private:
  void work();

  PageJob job_;
  PdfDocument& document_;
  QString pdf_path_;
  std::vector<int> selection_;
  int in_flight_;
  std::atomic<bool> abandon_{false};

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable page_done_;
  int next_ = 0;     // the next position a worker takes
  int head_ = 0;     // the position being taken; workers stay below head_ + in_flight_
  bool closing_ = false;
  std::map<int, PageOutcome> done_;
  std::vector<std::unique_ptr<QThread>> workers_;
};
