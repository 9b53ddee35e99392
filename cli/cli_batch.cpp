#include "cli/cli_batch.h"

#include "common/errors.h"
#include "common/paths.h"
#include "common/records.h"
#include "engine/engine_setup.h"
#include "engine/tesseract_process.h"
#include "job/page_spec.h"
#include "job/past_jobs.h"
#include "output/job_folder.h"
#include "output/safe_write.h"
#include "pdf/pdf_document.h"

#include "job/page_pool.h"
#include "job/page_slots.h"

#include <QSet>
#include <QSize>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <exception>
#include <optional>

int BatchSummary::exit_status() const {
  if (interrupted) return 130;
  if (other_failure) return 2;
  if (user_failure) return 1;
  if (pages_failed) return 3;
  return 0;
}

namespace {

// A failure the user can mend, whose message says how: a UserVisibleError, or one of the failures
// with Persian messages that travel inside the job's step errors (the PDF library's refusal of the
// file or a page, a page selection that is no number, the file system's, the engine's).
std::optional<QString> user_failure_message(std::exception_ptr failure) {
  while (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const UserVisibleError& e) {
      return e.message();
    } catch (const PdfError& e) {
      return QString::fromUtf8(e.what());
    } catch (const PageImageTooLargeError& e) {
      return QString::fromUtf8(e.what());
    } catch (const PageSpecNumberError& e) {
      return QString::fromUtf8(e.what());
    } catch (const FileSystemError& e) {
      return QString::fromUtf8(e.what());
    } catch (const EngineError& e) {
      return QString::fromUtf8(e.what());
    } catch (const std::nested_exception& nested) {
      failure = nested.nested_ptr();
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

FileFailure classify_failure(std::exception_ptr failure) {
  if (const std::optional<QString> message = user_failure_message(failure)) return {*message, true, failure_kind(failure)};
  return {diagnostic_text(failure), false, failure_kind(failure)};
}

QStringList batch_basenames(const QStringList& files, const QString& name) {
  QStringList names;
  QSet<QString> taken;
  for (const QString& file : files) {
    const QString base = name.isEmpty() ? sanitize_filename(paths::stem(file)) : name;
    QString unique = base;
    for (int n = 2; taken.contains(unique); ++n) unique = base + QStringLiteral("_%1").arg(n);
    taken.insert(unique);
    names << unique;
  }
  return names;
}

namespace {

// What one file of the batch told its reporter, kept until the file's turn to be shown: files run at
// once, but their lines and events reach the reader one file after the other, each as if it ran
// alone.
struct FileRun {
  std::vector<std::function<void(BatchReporter&, BatchSummary&)>> pending;
  bool ended = false;
  bool settled = false;  // its pages are known (or it ended): it is asking for slots by now
};

// The pages the batch may have in flight at once: --jobs, else the job's own rule for one A4 page
// at the batch's DPI (processors, and half the free memory).
int batch_slots(const CliOptions& options) {
  if (options.job_options.pages_in_flight > 0) return options.job_options.pages_in_flight;
  const int dpi = options.settings.dpi;
  return choose_pages_in_flight(0, std::numeric_limits<int>::max(), QSize(qRound(8.27 * dpi), qRound(11.69 * dpi)),
                                free_memory_bytes(), QThread::idealThreadCount());
}

}  // namespace

BatchSummary run_batch(const CliOptions& options, const QStringList& files, BatchReporter& reporter,
                       const CancelEvent& stop) {
  BatchSummary summary;
  const QStringList bases = batch_basenames(files, options.settings.output_basename);
  const int count = static_cast<int>(files.size());

  // Every file of a batch has the same engine and languages: a missing one is said once, as the
  // first file's failure, not once for every file in turn. (A single file's job says it itself.)
  if (count > 1) {
    try {
      setup_engine(options.settings, [](const QString&) {});
    } catch (...) {
      const FileFailure failure = classify_failure(std::current_exception());
      reporter.file_started(files.front(), 1, count);
      ++summary.failed;
      summary.not_started = count - 1;
      (failure.user_visible ? summary.user_failure : summary.other_failure) = true;
      reporter.file_failed(failure);
      reporter.finished(summary);
      return summary;
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FileRun> runs(files.size());
  const auto note = [&](int i, std::function<void(BatchReporter&, BatchSummary&)> event) {
    {
      std::lock_guard lock(mutex);
      runs[i].pending.push_back(std::move(event));
    }
    changed.notify_all();
  };
  PageSlots slots(batch_slots(options), [&] {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  });

  // One job of the batch, on a thread of its own; everything it reports is noted for its turn.
  const auto run_file = [&](int i) {
    OcrSettings settings = options.settings;
    settings.pdf_path = files[i];
    settings.output_basename = bases[i];
    JobOptions job_options = options.job_options;
    job_options.pages_in_flight = slots.slots();
    job_options.page_slots = &slots;
    job_options.batch_place = i;
    job_options.pages_progress = [&, i](int done, int total) {
      note(i, [done, total](BatchReporter& r, BatchSummary&) { r.pages(done, total); });
      if (done == 0) {
        {
          std::lock_guard lock(mutex);
          runs[i].settled = true;
        }
        changed.notify_all();
      }
    };
    const LogFn log = [&, i](const QString& message) { note(i, [message](BatchReporter& r, BatchSummary&) { r.log(message); }); };
    const ProgressFn progress = [&, i](int percent, const QString& message) {
      note(i, [percent, message](BatchReporter& r, BatchSummary&) { r.progress(percent, message); });
    };
    note(i, [file = files[i], i, count](BatchReporter& r, BatchSummary&) { r.file_started(file, i + 1, count); });
    try {
      std::optional<QString> done_dir;
      if (options.skip_done) done_dir = find_finished_job(settings);
      if (done_dir) {
        note(i, [dir = *done_dir](BatchReporter& r, BatchSummary& s) {
          ++s.skipped;
          r.file_skipped(dir);
        });
      } else {
        if (options.resume) {
          if (const std::optional<UnfinishedJob> unfinished = find_unfinished_job(settings)) {
            if (unfinished->fit != UnfinishedJob::Fit::same) throw UserVisibleError(unfinished_job_refusal(*unfinished));
            job_options.resume_job_dir = unfinished->job_dir;
          }
        }
        // A damaged file is refused before its job makes a job folder that would stay empty.
        if (paths::is_regular_file(files[i]) && paths::is_pdf_name(files[i])) PdfDocument::open(files[i]);
        const OcrResult result = run_ocr_job(settings, log, progress, stop, job_options);
        note(i, [result](BatchReporter& r, BatchSummary& s) {
          ++(result.canceled ? s.stopped : s.done);
          if (result.pages_failed > 0) s.pages_failed = true;
          if (result.combined_file) s.combined_files << *result.combined_file;
          r.file_done(result);
        });
      }
    } catch (...) {
      const FileFailure failure = classify_failure(std::current_exception());
      note(i, [failure](BatchReporter& r, BatchSummary& s) {
        ++s.failed;
        (failure.user_visible ? s.user_failure : s.other_failure) = true;
        r.file_failed(failure);
      });
    }
    {
      std::lock_guard lock(mutex);
      runs[i].ended = true;
      runs[i].settled = true;
    }
    changed.notify_all();
  };

  // Files start in order while the batch has slots to spare: when every started file is asking for
  // slots and one is still free, the machine has room for the next file's pages. Each file's
  // reports are shown once the files before it are done.
  std::vector<std::thread> threads;
  int started = 0;
  int shown = 0;
  std::unique_lock lock(mutex);
  while (shown < count) {
    while (started < count && !stop.is_set()) {
      const bool all_settled =
          std::all_of(runs.begin(), runs.begin() + started, [](const FileRun& run) { return run.settled; });
      const int running = static_cast<int>(
          std::count_if(runs.begin(), runs.begin() + started, [](const FileRun& run) { return !run.ended; }));
      if (running > 0 && (!all_settled || running >= slots.slots() || !slots.idle())) break;
      threads.emplace_back(run_file, started++);
    }
    if (stop.is_set() && shown >= started) break;
    std::vector<std::function<void(BatchReporter&, BatchSummary&)>> events;
    events.swap(runs[shown].pending);
    const bool ended = runs[shown].ended;
    if (!events.empty()) {
      lock.unlock();
      for (const auto& event : events) event(reporter, summary);
      lock.lock();
      continue;
    }
    if (ended && shown < started) {
      ++shown;
      continue;
    }
    changed.wait(lock);
  }
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  summary.not_started = count - started;
  summary.interrupted = stop.is_set();
  reporter.finished(summary);
  return summary;
}
