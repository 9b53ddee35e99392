#include "job/page_pool.h"

#include "common/errors.h"
#include "pdf/pdf_document.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace {

// The first line of `path`, or empty.
QByteArray first_line(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readLine().trimmed();
}

// A limit and a use read from two files of one group; nullopt when the group sets no limit.
std::optional<qint64> left_in_group(const QString& folder, const char* limit_file, const char* usage_file) {
  bool ok = false;
  const qint64 limit = first_line(QDir(folder).filePath(QString::fromLatin1(limit_file))).toLongLong(&ok);
  // "max" (unified hierarchy) or a number near 2^63 (the older controller) mean no limit.
  if (!ok || limit <= 0 || limit >= (qint64(1) << 60)) return std::nullopt;
  const qint64 used = first_line(QDir(folder).filePath(QString::fromLatin1(usage_file))).toLongLong(&ok);
  return std::max<qint64>(1, limit - (ok ? used : 0));
}

}  // namespace

int choose_pages_in_flight(int requested, int selected_pages, QSize page_pixels, qint64 free_memory, int processors) {
  int n = requested > 0 ? requested : std::max(1, processors);
  if (requested <= 0 && free_memory > 0) {
    const double pixels = double(page_pixels.width()) * double(page_pixels.height());
    const double per_page = 100e6 + 20.0 * pixels;
    n = int(std::min<qint64>(n, std::max<qint64>(1, qint64(0.5 * double(free_memory) / per_page))));
  }
  return std::clamp(n, 1, std::max(1, selected_pages));
}

qint64 cgroup_memory_left(const QString& cgroup_root, const QByteArray& proc_self_cgroup) {
  std::optional<qint64> left;
  const auto tighter = [&](std::optional<qint64> value) {
    if (value && (!left || *value < *left)) left = value;
  };
  for (const QByteArray& line : proc_self_cgroup.split('\n')) {
    // "hierarchy-id:controllers:path"; the unified hierarchy has id 0 and no controllers.
    const QList<QByteArray> parts = line.trimmed().split(':');
    if (parts.size() < 3) continue;
    const QByteArray group = line.trimmed().mid(parts[0].size() + parts[1].size() + 2);
    const bool unified = parts[0] == "0" && parts[1].isEmpty();
    const bool memory_controller = parts[1].split(',').contains("memory");
    if (!unified && !memory_controller) continue;
    const QString base = unified ? cgroup_root : QDir(cgroup_root).filePath(QStringLiteral("memory"));
    // Every group from the program's own up to the root may set a limit; the tightest holds.
    QString path = QDir::cleanPath(QString::fromUtf8(group));
    for (;;) {
      const QString folder = QDir::cleanPath(base + QLatin1Char('/') + path);
      tighter(unified ? left_in_group(folder, "memory.max", "memory.current")
                      : left_in_group(folder, "memory.limit_in_bytes", "memory.usage_in_bytes"));
      if (path.isEmpty() || path == QLatin1String("/")) break;
      path = QDir::cleanPath(path + QStringLiteral("/.."));
      if (path == QLatin1String(".")) path = QStringLiteral("/");
    }
  }
  return left.value_or(0);
}

qint64 free_memory_bytes() {
  qint64 available = 0;
  QFile meminfo(QStringLiteral("/proc/meminfo"));
  if (meminfo.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : meminfo.readAll().split('\n')) {
      if (!line.startsWith("MemAvailable:")) continue;
      const QList<QByteArray> parts = line.simplified().split(' ');
      if (parts.size() >= 2) available = parts[1].toLongLong() * 1024;
    }
  }
  QFile own_groups(QStringLiteral("/proc/self/cgroup"));
  const qint64 in_group =
      own_groups.open(QIODevice::ReadOnly) ? cgroup_memory_left(QStringLiteral("/sys/fs/cgroup"), own_groups.readAll()) : 0;
  if (available > 0 && in_group > 0) return std::min(available, in_group);
  return std::max(available, in_group);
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

// How long a pool waits for its workers once it gives up on their pages: an engine is ended within a
// fraction of a second, so only a worker inside the PDF library takes longer.
constexpr qint64 kWorkerPatienceMs = 1500;

std::mutex g_abandoned_mutex;
std::vector<PagePool*> g_abandoned;

}  // namespace

int worker_documents(int page_count, int in_flight) {
  constexpr double kDocumentBytesPerPage = 2.6e3;
  constexpr double kExtraDocumentsBudget = 64e6;
  const double extra = std::floor(kExtraDocumentsBudget / (kDocumentBytesPerPage * std::max(1, page_count)));
  return int(std::clamp(1.0 + extra, 1.0, double(std::max(1, in_flight))));
}

PagePool::PagePool(const PageJob& job, const QString& pdf_path, std::vector<int> selection, int in_flight,
                   PageSlots* slots, int priority, int document_pages)
    : job_(job), settings_(job.settings ? *job.settings : OcrSettings{}), pdf_path_(pdf_path),
      selection_(std::move(selection)), slots_(slots),
      priority_(priority),
      in_flight_(std::max(1, in_flight)),
      // A page worked on ahead waits with its outcome until its turn. A text costs a few kB; a page
      // image to be saved costs megabytes, so only then does the window stay as wide as the pages
      // in flight. Otherwise the OCR pages of a mixed PDF start as soon as a worker is free, not
      // when the text pages before them have been taken.
      lookahead_(job.settings && job.settings->save_page_images ? in_flight_ : std::max(in_flight_, MAX_TEXT_LOOKAHEAD)) {
  job_.settings = &settings_;
  job_.engine.abandon = &abandon_;
  // A text page that needs the lexicon before it has loaded does not hold its worker: the pages
  // after it (the engine's among them) go on, and take() completes it.
  job_.may_leave_rejoin = true;
  job_.latin_pages = &latin_pages_;
  // One page at a time means it: the worker starts a page only once the one before it is taken.
  if (in_flight_ == 1) lookahead_ = 1;
  if (in_flight_ > 1 && !PdfDocument::build_library_state()) {
    // Threads that build the library's state together may corrupt the heap: better slow than that.
    in_flight_ = 1;
    lookahead_ = 1;
    fell_back_ = true;
  }
  const int documents = document_pages > 0 ? worker_documents(document_pages, in_flight_) : in_flight_;
  for (int i = 0; i < documents; ++i) documents_.push_back(std::make_unique<SharedDocument>());
  shared_documents_ = documents < in_flight_;
  window_ = in_flight_;
  // Even one page at a time is worked on by a thread of its own: the PDF library cannot be
  // interrupted, and a page it never finishes must not hold the job, and Stop, with it (close()).
  for (int i = 0; i < in_flight_; ++i) {
    // QThreads rather than bare threads: the engine's process needs a thread that Qt knows, and
    // each worker outlives the engines it starts (their end-with-us signal follows that thread).
    workers_.emplace_back(QThread::create([this, i] { work(i); }));
    workers_.back()->start();
  }
}

PagePool::~PagePool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  abandon_.store(true, std::memory_order_release);
  notify_workers(true);
  if (slots_) slots_->wake_all();
  for (const auto& worker : workers_) worker->wait();
}

std::optional<PageOutcome> PagePool::take(int position, const std::function<bool()>& stop_requested,
                                          double grace_seconds) {
  std::unique_lock lock(mutex_);
  head_ = position;
  notify_workers(false);
  std::optional<QDeadlineTimer> grace_end;
  while (done_.count(position) == 0) {
    if (!stop_requested) {
      page_done_.wait(lock, [&] { return done_.count(position) != 0; });
      break;
    }
    if (!grace_end && stop_requested()) grace_end = QDeadlineTimer(qint64(std::max(0.0, grace_seconds) * 1000.0));
    if (grace_end && grace_end->hasExpired()) return std::nullopt;
    page_done_.wait_for(lock, std::chrono::milliseconds(50));
  }
  PageOutcome outcome = std::move(done_.at(position));
  done_.erase(position);
  if (shared_documents_) {
    constexpr int kTextPagesBeforeNarrowing = 8;
    const bool text_page = !outcome.failure && outcome.source != QLatin1String("ocr");
    text_streak_ = text_page ? text_streak_ + 1 : 0;
    const int window = text_streak_ >= kTextPagesBeforeNarrowing ? int(documents_.size()) : in_flight_;
    if (window != window_) {
      window_ = window;
      notify_workers(true);
    }
  }
  lock.unlock();
  finish_page_text(outcome, settings_);
  return outcome;
}

bool PagePool::ready(int position) {
  std::lock_guard lock(mutex_);
  return done_.count(position) != 0;
}

void PagePool::notify_workers(bool all) {
  work_ready_.notify_all();
  if (all || window_ > int(documents_.size())) more_work_ready_.notify_all();
}

void PagePool::close(std::unique_ptr<PagePool> pool) {
  if (!pool) return;
  {
    std::lock_guard lock(pool->mutex_);
    pool->closing_ = true;
  }
  pool->abandon_.store(true, std::memory_order_release);
  pool->notify_workers(true);
  if (pool->slots_) pool->slots_->wake_all();
  const QDeadlineTimer patience(kWorkerPatienceMs);
  bool all_ended = true;
  for (const auto& worker : pool->workers_) all_ended = worker->wait(patience) && all_ended;
  if (all_ended) return;
  // A worker still inside the PDF library keeps the pool it works for; it is let go once it ends.
  std::lock_guard lock(g_abandoned_mutex);
  g_abandoned.push_back(pool.release());
}

int abandoned_page_workers() {
  std::lock_guard lock(g_abandoned_mutex);
  int running = 0;
  std::erase_if(g_abandoned, [&](PagePool* pool) {
    const auto alive = std::count_if(pool->workers_.begin(), pool->workers_.end(),
                                     [](const std::unique_ptr<QThread>& worker) { return !worker->isFinished(); });
    running += int(alive);
    if (alive > 0) return false;
    delete pool;
    return true;
  });
  return running;
}

void PagePool::work(int worker) {
  // Opened with the first page a worker of it gets a slot for: in a batch, a worker of a later file
  // may wait long for one, and holds no document meanwhile.
  SharedDocument& d = *documents_[std::size_t(worker) % documents_.size()];
  PageJob job = job_;
  if (shared_documents_) job.document_mutex = &d.mutex;
  const bool first_of_its_document = worker < int(documents_.size());
  const int n = int(selection_.size());
  for (;;) {
    int position;
    {
      std::unique_lock lock(mutex_);
      (first_of_its_document ? work_ready_ : more_work_ready_).wait(lock, [&] {
        return closing_ || next_ >= n || (worker < window_ && next_ < head_ + lookahead_);
      });
      if (closing_ || next_ >= n) {
        // A document of this worker's own goes with it, each worker taking its own apart at the
        // same time: one after another they held up the end of a job. Once every page has been
        // taken that is at once, while the last pages are still worked on, and not at the end.
        if (!shared_documents_) {
          lock.unlock();
          std::lock_guard document_lock(d.mutex);
          d.document.reset();
        }
        return;
      }
      position = next_++;
      if (next_ == n) {
        // The last page taken: the workers that wait for more may end.
        work_ready_.notify_all();
        more_work_ready_.notify_all();
      }
    }
    PageOutcome outcome;
    {
      const SlotHeld slot(slots_, priority_, abandon_);
      if (!slot.held()) return;  // the pool is closing
      {
        std::lock_guard lock(d.mutex);
        if (!d.tried) {
          d.tried = true;
          try {
            d.document = job_step("opening the PDF for a page worker", [&] { return PdfDocument::open(pdf_path_); });
          } catch (...) {
            d.open_failure = std::current_exception();
          }
        }
      }
      if (d.open_failure) {
        outcome.page_number = selection_[position] + 1;
        outcome.failure = d.open_failure;
      } else {
        outcome = work_on_page(job, *d.document, selection_[position]);
      }
    }
    {
      std::lock_guard lock(mutex_);
      done_.emplace(position, std::move(outcome));
    }
    page_done_.notify_all();
  }
}
