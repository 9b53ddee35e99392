#include "cli/cli_batch.h"

#include "common/errors.h"
#include "common/paths.h"
#include "common/records.h"
#include "engine/engine_setup.h"
#include "job/past_jobs.h"
#include "output/job_folder.h"
#include "pdf/pdf_document.h"

#include <QSet>

#include <exception>
#include <optional>

int BatchSummary::exit_status() const {
  if (interrupted) return 130;
  if (other_failure) return 2;
  if (user_failure) return 1;
  return 0;
}

namespace {

// A failure meant for the user: a UserVisibleError, or the PDF library's failure, which travels inside
// the job's step errors.
std::optional<QString> user_failure_message(std::exception_ptr failure) {
  while (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const UserVisibleError& e) {
      return e.message();
    } catch (const PdfError& e) {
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

BatchSummary run_batch(const CliOptions& options, const QStringList& files, BatchReporter& reporter,
                       const CancelEvent& stop) {
  BatchSummary summary;
  const QStringList bases = batch_basenames(files, options.settings.output_basename);
  JobOptions job_options = options.job_options;
  job_options.pages_progress = [&reporter](int done, int total) { reporter.pages(done, total); };
  const LogFn log = [&reporter](const QString& message) { reporter.log(message); };
  const ProgressFn progress = [&reporter](int percent, const QString& message) { reporter.progress(percent, message); };

  // Every file of a batch has the same engine and languages: a missing one is said once, as the
  // first file's failure, not once for every file in turn.
  if (!files.isEmpty()) {
    try {
      setup_engine(options.settings, [](const QString&) {});
    } catch (...) {
      const FileFailure failure = classify_failure(std::current_exception());
      reporter.file_started(files.front(), 1, static_cast<int>(files.size()));
      ++summary.failed;
      summary.not_started = static_cast<int>(files.size() - 1);
      (failure.user_visible ? summary.user_failure : summary.other_failure) = true;
      reporter.file_failed(failure);
      reporter.finished(summary);
      return summary;
    }
  }

  for (qsizetype i = 0; i < files.size(); ++i) {
    if (stop.is_set()) {
      summary.not_started = static_cast<int>(files.size() - i);
      break;
    }
    OcrSettings settings = options.settings;
    settings.pdf_path = files[i];
    settings.output_basename = bases[i];
    reporter.file_started(files[i], static_cast<int>(i + 1), static_cast<int>(files.size()));
    try {
      if (options.skip_done) {
        if (const std::optional<QString> done_dir = find_finished_job(settings)) {
          ++summary.skipped;
          reporter.file_skipped(*done_dir);
          continue;
        }
      }
      JobOptions file_options = job_options;
      if (options.resume) {
        if (const std::optional<UnfinishedJob> unfinished = find_unfinished_job(settings)) {
          if (unfinished->fit != UnfinishedJob::Fit::same) throw UserVisibleError(unfinished_job_refusal(*unfinished));
          file_options.resume_job_dir = unfinished->job_dir;
        }
      }
      // A damaged file is refused before its job makes a job folder that would stay empty.
      if (paths::is_regular_file(files[i]) && paths::is_pdf_name(files[i]))
        PdfDocument::open(files[i]);
      const OcrResult result = run_ocr_job(settings, log, progress, stop, file_options);
      if (result.canceled) {
        ++summary.stopped;
      } else {
        ++summary.done;
      }
      if (result.combined_file) summary.combined_files << *result.combined_file;
      reporter.file_done(result);
    } catch (...) {
      const FileFailure failure = classify_failure(std::current_exception());
      ++summary.failed;
      (failure.user_visible ? summary.user_failure : summary.other_failure) = true;
      reporter.file_failed(failure);
    }
  }
  summary.interrupted = stop.is_set();
  reporter.finished(summary);
  return summary;
}
