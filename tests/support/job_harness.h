// Running whole jobs in tests: the settings a form would give, a record of every callback, and a
// scratch folder for the job's files.
#pragma once

#include "common/records.h"
#include "job/ocr_job.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace job_harness {

// A test of whole jobs: a scratch folder, the configured engine put back afterwards, and every PDF
// document and page closed by the time the test ends, whatever way its jobs ended.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  QString saved_engine_;
};

// The form's defaults, for the given PDF and output folder.
OcrSettings default_settings(const QString& pdf_path, const QString& output_dir);

// One line per callback: "log: {message}" or "progress: {percent}: {message}".
struct Run {
  QStringList events;
  std::optional<OcrResult> result;
  std::exception_ptr failure;

  // The events after the engine set-up's lines (those that start with "log: Tesseract").
  QStringList after_engine_lines() const;
  // The message of the UserVisibleError the job failed with, or empty.
  QString user_message() const;
  // True when the innermost cause of the failure is of type E.
  template <typename E>
  bool failed_with() const;
};

// How long a job in a test may take before the watchdog ends the test program, naming the test: a
// job that no longer ends an engine (or Stop that no longer stops) then fails in a minute, not as
// ctest's timeout ten minutes later. TORANIK_TEST_JOB_SECONDS overrides it (a slow machine).
inline constexpr int WATCHDOG_SECONDS = 60;

// Runs a job; `on_event` sees every event as it happens and may set the cancel flag.
Run run(const OcrSettings& settings, const std::function<void(const QString&, CancelEvent&)>& on_event = {},
        const JobOptions& options = {});

// The innermost exception of a chain of nested ones.
std::exception_ptr innermost(std::exception_ptr failure);

template <typename E>
bool Run::failed_with() const {
  try {
    if (failure) std::rethrow_exception(innermost(failure));
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

}  // namespace job_harness
