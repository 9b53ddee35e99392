#include "job/page_pool.h"

#include "common/errors.h"
#include "pdf/pdf_document.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

// What a document keeps of each page up to the furthest it has loaded, and what all documents but the
// first may keep together (see worker_documents).
constexpr double kDocumentBytesPerPage = 2.6e3;
constexpr double kExtraDocumentsBudget = 64e6;

// How long the pool waits for its workers once it gives up on their pages: an engine is ended within
// a fraction of a second, so only a worker inside the PDF library takes longer.
constexpr qint64 kWorkerPatienceMs = 1500;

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

std::mutex g_abandoned_mutex;
std::vector<QThread*> g_abandoned;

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

int worker_documents(int page_count, int in_flight) {
  const double per_document = kDocumentBytesPerPage * std::max(1, page_count);
  const double extra = std::floor(kExtraDocumentsBudget / per_document);
  return int(std::clamp(1.0 + extra, 1.0, double(std::max(1, in_flight))));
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

int abandoned_page_workers() {
  std::lock_guard lock(g_abandoned_mutex);
  // Those that have finished since are let go now.
  std::erase_if(g_abandoned, [](QThread* worker) {
    if (!worker->isFinished()) return false;
    delete worker;
    return true;
  });
  return int(g_abandoned.size());
}

// Everything the workers use. They hold it themselves, so that a worker left inside the PDF library
// when the job has moved on still has all it reads.
struct PagePool::Shared {
  OcrSettings settings;
  PageJob job;
  QString pdf_path;
  std::vector<int> selection;
  int in_flight = 1;
  std::atomic<bool> abandon{false};

  // The documents the workers share; worker i uses documents[i % documents.size()]. One that is not
  // open yet is opened by the first worker that needs it, under its lock.
  struct Document {
    std::mutex mutex;
    std::unique_ptr<PdfDocument> document;
    std::exception_ptr open_failure;
    bool tried = false;
  };
  std::vector<std::unique_ptr<Document>> documents;
  bool shared_documents = false;

  std::mutex mutex;
  std::condition_variable work_ready;       // for the first worker of each document
  std::condition_variable more_work_ready;  // for the others, woken only while the window holds them
  void notify_workers(bool all) {
    work_ready.notify_all();
    if (all || window > int(documents.size())) more_work_ready.notify_all();
  }
  std::condition_variable page_done;
  int next = 0;          // the next position a worker takes
  int head = 0;          // the position being taken; workers stay below head + window
  // Workers that may start pages: all of them, or, while the pages come from their text layers and
  // the documents are shared, one per document. Such pages are nothing but the PDF library's work,
  // which a shared document does one page at a time anyway, and several threads taking turns on one
  // document cost more than one thread alone (measured: 30 000 text pages took 19 s with one worker
  // and 31 s with 15 sharing one document). A recognised page opens all of them again.
  int window = 1;
  int text_streak = 0;
  bool closing = false;
  std::map<int, PageOutcome> done;

  static void work(const std::shared_ptr<Shared>& s, int worker);
};

void PagePool::Shared::work(const std::shared_ptr<Shared>& s, int worker) {
  Document& d = *s->documents[std::size_t(worker) % s->documents.size()];
  PageJob job = s->job;
  if (s->shared_documents) job.document_mutex = &d.mutex;
  {
    std::lock_guard lock(d.mutex);
    if (!d.tried) {
      d.tried = true;
      try {
        d.document = job_step("opening the PDF for a page worker", [&] { return PdfDocument::open(s->pdf_path); });
      } catch (...) {
        d.open_failure = std::current_exception();
      }
    }
  }
  const int n = int(s->selection.size());
  for (;;) {
    int position;
    {
      std::unique_lock lock(s->mutex);
      (worker < int(s->documents.size()) ? s->work_ready : s->more_work_ready).wait(lock, [&] {
        return s->closing || (worker < s->window && s->next < n && s->next < s->head + s->window);
      });
      if (s->closing) return;
      position = s->next++;
    }
    PageOutcome outcome;
    if (d.open_failure) {
      outcome.page_number = s->selection[position] + 1;
      outcome.failure = d.open_failure;
    } else {
      outcome = work_on_page(job, *d.document, s->selection[position]);
    }
    {
      std::lock_guard lock(s->mutex);
      s->done.emplace(position, std::move(outcome));
    }
    s->page_done.notify_one();  // only the job's thread waits for pages
  }
}

PagePool::PagePool(const PageJob& job, std::unique_ptr<PdfDocument> document, const QString& pdf_path,
                   std::vector<int> selection, int in_flight)
    : shared_(std::make_shared<Shared>()) {
  Shared& s = *shared_;
  s.settings = *job.settings;
  s.job = job;
  s.job.settings = &s.settings;
  s.job.engine.abandon = &s.abandon;
  s.pdf_path = pdf_path;
  s.selection = std::move(selection);
  s.in_flight = std::max(1, in_flight);
  if (s.in_flight > 1 && !PdfDocument::build_library_state()) {
    // Threads that build the library's state together may corrupt the heap: better slow than that.
    s.in_flight = 1;
    fell_back_ = true;
  }
  const int count = document ? worker_documents(document->page_count(), s.in_flight) : s.in_flight;
  for (int i = 0; i < count; ++i) s.documents.push_back(std::make_unique<Shared::Document>());
  s.shared_documents = count < s.in_flight;
  s.window = s.in_flight;
  if (document) {
    s.documents.front()->document = std::move(document);
    s.documents.front()->tried = true;
  }
  // Even one page at a time is worked on by a thread of its own: the PDF library cannot be
  // interrupted, and a page that it never finishes must not hold the job (and Stop) with it.
  for (int i = 0; i < s.in_flight; ++i) {
    // QThreads rather than bare threads: the engine's process needs a thread that Qt knows, and
    // each worker outlives the engines it starts (their end-with-us signal follows that thread).
    workers_.push_back(QThread::create([shared = shared_, i] { Shared::work(shared, i); }));
    workers_.back()->start();
  }
}

PagePool::~PagePool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
  }
  shared_->abandon.store(true, std::memory_order_release);
  shared_->notify_workers(true);
  const QDeadlineTimer patience(kWorkerPatienceMs);
  for (QThread* worker : workers_) {
    if (worker->wait(patience)) {
      delete worker;
    } else {
      std::lock_guard lock(g_abandoned_mutex);
      g_abandoned.push_back(worker);
    }
  }
}

std::optional<PageOutcome> PagePool::take(int position, const std::function<bool()>& stop_requested,
                                          double grace_seconds) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.head = position;
  s.notify_workers(false);
  std::optional<QDeadlineTimer> grace_end;
  while (s.done.count(position) == 0) {
    if (!stop_requested) {
      s.page_done.wait(lock, [&] { return s.done.count(position) != 0; });
      break;
    }
    if (!grace_end && stop_requested()) grace_end = QDeadlineTimer(qint64(std::max(0.0, grace_seconds) * 1000.0));
    if (grace_end && grace_end->hasExpired()) return std::nullopt;
    s.page_done.wait_for(lock, std::chrono::milliseconds(50));
  }
  PageOutcome outcome = std::move(s.done.at(position));
  s.done.erase(position);
  if (s.shared_documents) {
    constexpr int kTextPagesBeforeNarrowing = 8;
    const bool text_page = !outcome.failure && outcome.source != QLatin1String("ocr");
    s.text_streak = text_page ? s.text_streak + 1 : 0;
    const int window = s.text_streak >= kTextPagesBeforeNarrowing ? int(s.documents.size()) : s.in_flight;
    if (window != s.window) {
      s.window = window;
      s.notify_workers(true);
    }
  }
  return outcome;
}
