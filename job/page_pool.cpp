#include "job/page_pool.h"

#include "common/errors.h"
#include "pdf/pdf_document.h"

#include <QFile>
#include <QThread>

#include <algorithm>

int choose_pages_in_flight(int requested, int selected_pages, QSize page_pixels, qint64 free_memory, int processors) {
  int n = requested > 0 ? requested : std::max(1, processors);
  if (requested <= 0 && free_memory > 0) {
    const double pixels = double(page_pixels.width()) * double(page_pixels.height());
    const double per_page = 100e6 + 20.0 * pixels;
    n = int(std::min<qint64>(n, std::max<qint64>(1, qint64(0.5 * double(free_memory) / per_page))));
  }
  return std::clamp(n, 1, std::max(1, selected_pages));
}

qint64 free_memory_bytes() {
  QFile meminfo(QStringLiteral("/proc/meminfo"));
  if (!meminfo.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : meminfo.readAll().split('\n')) {
    if (!line.startsWith("MemAvailable:")) continue;
    const QList<QByteArray> parts = line.simplified().split(' ');
    return parts.size() >= 2 ? parts[1].toLongLong() * 1024 : 0;
  }
  return 0;
}

namespace {

// One slot of the batch's pages in flight for as long as it lives; nothing when the pool has no
// batch around it.
class SlotHeld {
 public:
  SlotHeld(PageSlots* slots, int priority, const std::atomic<bool>& abandon)
      : slots_(slots), held_(!slots || slots->acquire(priority, abandon)) {}
  SlotHeld(const SlotHeld&) = delete;
  SlotHeld& operator=(const SlotHeld&) = delete;
  ~SlotHeld() {
    if (slots_ && held_) slots_->release();
  }
  bool held() const { return held_; }

 private:
  PageSlots* slots_;
  bool held_;
};

}  // namespace

PagePool::PagePool(const PageJob& job, PdfDocument& document, const QString& pdf_path, std::vector<int> selection,
                   int in_flight, PageSlots* slots, int priority)
    : job_(job), document_(document), pdf_path_(pdf_path), selection_(std::move(selection)), slots_(slots),
      priority_(priority),
      in_flight_(std::max(1, in_flight)),
      // A page worked on ahead waits with its outcome until its turn. A text costs a few kB; a page
      // image to be saved costs megabytes, so only then does the window stay as wide as the pages
      // in flight. Otherwise the OCR pages of a mixed PDF start as soon as a worker is free, not
      // when the text pages before them have been taken.
      lookahead_(job.settings && job.settings->save_page_images ? in_flight_ : std::max(in_flight_, MAX_TEXT_LOOKAHEAD)) {
  job_.engine.abandon = &abandon_;
  if (in_flight_ == 1) return;
  if (!PdfDocument::build_library_state()) {
    // Threads that build the library's state together may corrupt the heap: better slow than that.
    in_flight_ = 1;
    fell_back_ = true;
    return;
  }
  for (int i = 0; i < in_flight_; ++i) {
    // QThreads rather than bare threads: the engine's process needs a thread that Qt knows, and
    // each worker outlives the engines it starts (their end-with-us signal follows that thread).
    workers_.emplace_back(QThread::create([this] { work(); }));
    workers_.back()->start();
  }
}

PagePool::~PagePool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  abandon_.store(true, std::memory_order_release);
  work_ready_.notify_all();
  if (slots_) slots_->wake_all();
  for (const auto& worker : workers_) worker->wait();
}

PageOutcome PagePool::take(int position) {
  if (workers_.empty()) {
    const SlotHeld slot(slots_, priority_, abandon_);
    return work_on_page(job_, document_, selection_[position]);
  }
  std::unique_lock lock(mutex_);
  head_ = position;
  work_ready_.notify_all();
  page_done_.wait(lock, [&] { return done_.count(position) != 0; });
  PageOutcome outcome = std::move(done_.at(position));
  done_.erase(position);
  return outcome;
}

void PagePool::work() {
  // Opened with the first page this worker gets a slot for: in a batch, a worker of a later file may
  // wait long for one, and holds no document meanwhile.
  std::unique_ptr<PdfDocument> document;
  std::exception_ptr open_failure;
  const int n = int(selection_.size());
  for (;;) {
    int position;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return closing_ || (next_ < n && next_ < head_ + lookahead_); });
      if (closing_) return;
      position = next_++;
    }
    PageOutcome outcome;
    {
      const SlotHeld slot(slots_, priority_, abandon_);
      if (!slot.held()) return;  // the pool is closing
      if (!document && !open_failure) {
        try {
          document = job_step("opening the PDF for a page worker", [&] { return PdfDocument::open(pdf_path_); });
        } catch (...) {
          open_failure = std::current_exception();
        }
      }
      if (open_failure) {
        outcome.page_number = selection_[position] + 1;
        outcome.failure = open_failure;
      } else {
        outcome = work_on_page(job_, *document, selection_[position]);
      }
    }
    {
      std::lock_guard lock(mutex_);
      done_.emplace(position, std::move(outcome));
    }
    page_done_.notify_all();
  }
}
