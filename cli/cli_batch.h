// A batch of jobs run one after the other, and what it tells its reporter.
#pragma once

#include "cli/cli_options.h"
#include "common/records.h"
#include "job/ocr_job.h"

#include <QString>
#include <QStringList>

// How a batch ended, and the program's exit status for it.
struct BatchSummary {
  int done = 0;
  int stopped = 0;
  int failed = 0;
  int skipped = 0;      // --skip-done: a finished job folder was there
  int not_started = 0;  // files after a stop
  bool user_failure = false;   // a file failed for a reason meant for the user
  bool other_failure = false;  // a file failed for any other reason
  bool interrupted = false;    // the user asked the batch to stop
  bool pages_failed = false;   // a job kept going past pages that failed (--keep-going)
  QStringList combined_files;  // of the jobs that ended with one, in the order of the files

  // 130 after a stop request, else 2 when a failure was a fault of the program, 1 when a failure was
  // one the user can mend, 3 when every job ended but some of their pages failed, 0.
  int exit_status() const;
};

// A failure of one file, sorted the way the exit status needs it.
struct FileFailure {
  QString message;    // the message meant for the user, or the diagnostic text
  bool user_visible;  // a failure the user can mend (see classify_failure), not a fault of the program
  QString kind = QString();  // the failure's class name (failure_kind)
};
FileFailure classify_failure(std::exception_ptr failure);

// What a batch reports, on the thread that runs it. The log, progress and pages calls belong to the
// file last started.
class BatchReporter {
 public:
  virtual ~BatchReporter() = default;
  virtual void file_started(const QString& file, int index, int count) = 0;  // index from 1
  virtual void log(const QString& message) = 0;
  virtual void progress(int percent, const QString& message) = 0;
  virtual void pages(int done, int total) = 0;
  virtual void file_done(const OcrResult& result) = 0;
  virtual void file_skipped(const QString& job_dir) = 0;  // the finished job folder found
  virtual void file_failed(const FileFailure& failure) = 0;
  virtual void finished(const BatchSummary& summary) = 0;
};

// The base names of the batch's jobs: --name (already made safe by the option parser), or each PDF's
// name without its extension, made safe. A name that an earlier file of the batch already has gets
// "_2", "_3", ...: job folders are new for every job anyway, but with --no-job-folder two jobs would
// otherwise write the same combined file.
QStringList batch_basenames(const QStringList& files, const QString& name);

// Runs one job per file, in order, each with `options.settings` for that file. The engine and its
// languages are checked once first: when they fail, the first file fails with that message and no
// file starts. A file that the PDF
// library cannot open fails before its job starts, so it leaves no job folder. A failing file does
// not stop the batch; once `stop` is set the job under way stops after its page and no further file
// starts.
BatchSummary run_batch(const CliOptions& options, const QStringList& files, BatchReporter& reporter,
                       const CancelEvent& stop);
