#include "cli/cli_batch.h"

#include "common/errors.h"
#include "common/paths.h"
#include "common/records.h"
#include "engine/tesseract_process.h"
#include "job/page_spec.h"
#include "output/job_folder.h"
#include "output/safe_write.h"
#include "pdf/pdf_document.h"

#include <QSet>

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
  if (const std::optional<QString> message = user_failure_message(failure)) return {*message, true};
  return {diagnostic_text(failure), false};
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
      // A damaged file is refused before its job makes a job folder that would stay empty.
      if (paths::is_regular_file(files[i]) && paths::is_pdf_name(files[i]))
        PdfDocument::open(files[i]);
      const OcrResult result = run_ocr_job(settings, log, progress, stop, job_options);
      if (result.pages_failed > 0) summary.pages_failed = true;
      if (result.canceled) {
        ++summary.stopped;
      } else {
        ++summary.done;
      }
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
