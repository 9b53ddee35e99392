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

// The PDF library builds some process-wide state (its colour-management profiles and their error
// handler) lazily, the first time any page is drawn or its text is read, with nothing to stop two
// threads from doing it at once; workers that start together then corrupt the heap now and again.
// So one page is drawn, tiny, on the job's own thread before the first workers start. Once that has
// worked the state exists for the rest of the process.
void build_library_state_once(const PdfDocument& document, int index) {
  static std::atomic<bool> built{false};
  if (built.load(std::memory_order_acquire)) return;
  try {
    document.load_page(index)->render_rgb(1);
    built.store(true, std::memory_order_release);
  } catch (const std::exception&) {
    // The page itself fails; it is reported in its turn, and the next pool tries again.
  }
}

}  // namespace

PagePool::PagePool(const PageJob& job, PdfDocument& document, const QString& pdf_path, std::vector<int> selection,
                   int in_flight)
    : job_(job), document_(document), pdf_path_(pdf_path), selection_(std::move(selection)),
      in_flight_(std::max(1, in_flight)) {
  job_.engine.abandon = &abandon_;
  if (in_flight_ == 1) return;
  build_library_state_once(document_, selection_.front());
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
  for (const auto& worker : workers_) worker->wait();
}

PageOutcome PagePool::take(int position) {
  if (workers_.empty()) return work_on_page(job_, document_, selection_[position]);
  std::unique_lock lock(mutex_);
  head_ = position;
  work_ready_.notify_all();
  page_done_.wait(lock, [&] { return done_.count(position) != 0; });
  PageOutcome outcome = std::move(done_.at(position));
  done_.erase(position);
  return outcome;
}

void PagePool::work() {
  std::unique_ptr<PdfDocument> document;
  std::exception_ptr open_failure;
  try {
    document = job_step("opening the PDF for a page worker", [&] { return PdfDocument::open(pdf_path_); });
  } catch (...) {
    open_failure = std::current_exception();
  }
  const int n = int(selection_.size());
  for (;;) {
    int position;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return closing_ || (next_ < n && next_ < head_ + in_flight_); });
      if (closing_) return;
      position = next_++;
    }
    PageOutcome outcome;
    if (open_failure) {
      outcome.page_number = selection_[position] + 1;
      outcome.failure = open_failure;
    } else {
      outcome = work_on_page(job_, *document, selection_[position]);
    }
    {
      std::lock_guard lock(mutex_);
      done_.emplace(position, std::move(outcome));
    }
    page_done_.notify_all();
  }
}
