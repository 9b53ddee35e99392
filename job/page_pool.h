// Several pages in flight, handed back in the order of the selection.
#pragma once

#include "page/page_work.h"
#include "pdf/pdf_document.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

// How many documents the workers of a job share out of the file's `page_count` pages. The PDF
// library keeps about 2.6 KB for every page of a document up to the furthest one it has loaded
// (measured on text pages; it walks the page tree in order and keeps what it passed), whichever
// pages it read, so that each document of a 100 000-page book grows to some 260 MB, and one per
// worker came to 2.9 GB with 15 workers; opening a document anew does not help, as its next page
// is as far in. So all documents but the first may together keep at most about 64 MB: a
// 100 000-page book has one document for all its workers, a 2000-page one twelve. A worker that
// shares a document holds it only while it loads, reads and draws a page, not while the engine
// reads the page image, so pages that are recognised lose little by sharing.
int worker_documents(int page_count, int in_flight);

// How many pages a job works on at once. `requested` above 0 is taken as it is (a front end's
// choice), else the processors available. Never more than the selected pages, and never more than
// half the free memory holds: each page in flight costs an engine (about 100 MB plus 12 bytes per
// pixel of its image at the peak, measured with fas+eng) and our own images (the library's 32-bit
// drawing, the RGB page and its grey copy: 8 bytes per pixel); the documents are bounded by
// worker_documents. `free_memory_bytes` 0 means unknown.
int choose_pages_in_flight(int requested, int selected_pages, QSize page_pixels, qint64 free_memory_bytes,
                           int processors);

// Memory the program can still have without swapping: Linux's MemAvailable, or less where the
// program runs in a control group (a container, a systemd slice) whose memory limit leaves less.
// 0 when unknown.
qint64 free_memory_bytes();

// What the memory limits of a control group leave, the tightest from the program's own group up to
// the root: `proc_self_cgroup` is the text of /proc/self/cgroup, `cgroup_root` the folder where the
// groups are mounted (/sys/fs/cgroup). Both the unified hierarchy (memory.max, memory.current) and
// the older memory controller (memory.limit_in_bytes, memory.usage_in_bytes) are read. 0 when no
// group sets a limit.
qint64 cgroup_memory_left(const QString& cgroup_root, const QByteArray& proc_self_cgroup);

// Page workers of earlier jobs that were given up on while still inside the PDF library, which
// cannot be interrupted, and are still running. The program must not run its static destructors
// under them: while this is above 0 it ends with std::_Exit.
int abandoned_page_workers();

class PagePool {
 public:
  // Each worker is a thread of its own; workers run at most `in_flight` pages ahead of the page being
  // taken. They share worker_documents() documents, the job's own `document` (which the pool takes
  // over; the caller must not use it any more) among them, the others opened from `pdf_path`; a
  // shared document is used by one thread at a time. The pool keeps its own copy of `job`'s settings.
  PagePool(const PageJob& job, std::unique_ptr<PdfDocument> document, const QString& pdf_path,
           std::vector<int> selection, int in_flight);
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;
  // Gives up on every page still in flight: their engines are ended at once. A worker that is still
  // inside the PDF library a second later is left to finish on its own (abandoned_page_workers);
  // nothing it does after that reaches the job.
  ~PagePool();

  // The outcome of the selection's page at `position`; positions are taken in order from 0. Once
  // `stop_requested` answers true, the page may still finish within `grace_seconds`; after that it
  // is given up on, and nullopt comes back.
  std::optional<PageOutcome> take(int position, const std::function<bool()>& stop_requested = {},
                                  double grace_seconds = 0);

  // True when several pages were asked for but the PDF library could not be made ready for threads
  // (PdfDocument::build_library_state), so the pages go one at a time.
  bool fell_back_to_one_page() const { return fell_back_; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::vector<QThread*> workers_;
  bool fell_back_ = false;
};
