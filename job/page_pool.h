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
#include <functional>
#include <memory>
#include <optional>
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
// cannot be interrupted (PagePool::close), and are still running. The program must not run its
// static destructors under them: while this is above 0 it ends with std::_Exit.
int abandoned_page_workers();

// How many documents the workers of a job share out of the file's `page_count` pages. Poppler keeps
// about 2.6 KB for every page of a document up to the furthest one it has loaded (it walks the page
// tree in order and keeps what it passed), whatever pages it read, so that each document of a
// 100 000-page book grows to some 260 MB, and one per worker came to 2.9 GB with 15 workers; opening
// a document anew does not help, as its next page is as far in. So all documents but the first may
// together keep at most about 64 MB: a 100 000-page book has one document for all its workers, a
// 2000-page one thirteen. A worker that shares a document holds it only while it loads, reads and
// draws a page, not while the engine reads the page image, so pages that are recognised lose little.
int worker_documents(int page_count, int in_flight);

class PagePool {
 public:
  static constexpr int MAX_TEXT_LOOKAHEAD = 4096;

  // Each worker, with one page in flight too, is a thread of its own that opens its own document from
  // `pdf_path`, since documents are not shared between threads. At most `in_flight` pages are
  // worked on at once; finished ones wait for their turn, up to MAX_TEXT_LOOKAHEAD positions ahead of
  // the page being taken (only `in_flight` when page images are saved).
  // With `slots`, every page worked on also holds one of the batch's slots, asked for with the
  // file's `priority` (its place in the batch).
  // The workers share worker_documents(`document_pages`, ...) documents (one each when 0); a shared
  // document is used by one thread at a time. The pool keeps its own copy of `job`'s settings.
  PagePool(const PageJob& job, const QString& pdf_path, std::vector<int> selection, int in_flight,
           PageSlots* slots = nullptr, int priority = 0, int document_pages = 0);
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;
  // Gives up on every page still in flight (their engines are ended) and waits for the workers.
  ~PagePool();

  // The outcome of the selection's page at `position`; positions are taken in order from 0. Once
  // `stop_requested` answers true, the page may still finish within `grace_seconds`; after that it
  // is given up on, and nullopt comes back.
  std::optional<PageOutcome> take(int position, const std::function<bool()>& stop_requested = {},
                                  double grace_seconds = 0);

  // Whether the page at `position` is done and take() would hand it back at once.
  bool ready(int position);

  // Ends `pool`: its pages in flight are given up on and their engines ended at once. A worker still
  // inside the PDF library 1.5 s later is left to finish on its own, and the pool with it
  // (abandoned_page_workers); nothing it does after that reaches the job.
  static void close(std::unique_ptr<PagePool> pool);

  // True when several pages were asked for but the PDF library could not be made ready for threads
  // (PdfDocument::build_library_state), so the pages go one at a time on the caller's thread.
  bool fell_back_to_one_page() const { return fell_back_; }

 private:
  void work(int worker);

  friend int abandoned_page_workers();

  PageJob job_;
  OcrSettings settings_;  // the pool's own copy: a pool left to a worker outlives the job
  QString pdf_path_;
  std::vector<int> selection_;
  PageSlots* slots_;
  int priority_;
  int in_flight_;
  int lookahead_;
  bool fell_back_ = false;
  std::atomic<bool> abandon_{false};
  std::atomic<bool> latin_pages_{false};

  std::mutex mutex_;
  // The documents the workers share; worker i uses documents_[i % size]. Each is opened by the first
  // worker that needs it, under its lock.
  struct SharedDocument {
    std::mutex mutex;
    std::unique_ptr<PdfDocument> document;
    std::exception_ptr open_failure;
    bool tried = false;
  };
  std::vector<std::unique_ptr<SharedDocument>> documents_;
  bool shared_documents_ = false;
  // Workers that may start pages: all, or, while the pages come from their text layers and the
  // documents are shared, one per document. Such pages are nothing but the PDF library's work, which
  // a shared document does one page at a time anyway, and several threads taking turns on one
  // document cost more than one thread alone (measured: 30 000 text pages took 19 s with one worker
  // and 31 s with 15 sharing one document). A recognised page opens all of them again.
  int window_ = 1;
  int text_streak_ = 0;
  std::condition_variable work_ready_;       // for the first worker of each document
  std::condition_variable more_work_ready_;  // for the others, woken only while the window holds them
  void notify_workers(bool all);
  std::condition_variable page_done_;
  int next_ = 0;     // the next position a worker takes
  int head_ = 0;     // the position being taken; workers stay below head_ + lookahead_
  bool closing_ = false;
  std::map<int, PageOutcome> done_;
  std::vector<std::unique_ptr<QThread>> workers_;
};
