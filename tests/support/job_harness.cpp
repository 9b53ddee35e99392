#include "support/job_harness.h"

#include "common/errors.h"
#include "common/records.h"
#include "job/form_defaults.h"

namespace job_harness {

OcrSettings default_settings(const QString& pdf_path, const QString& output_dir) {
  OcrSettings s = form_default_settings();
  s.pdf_path = pdf_path;
  s.output_dir = output_dir;
  // Tests name their engine themselves; none is looked up beside the test program.
  s.tesseract_cmd = QString();
  return s;
}

QStringList Run::after_engine_lines() const {
  QStringList out;
  bool past = false;
  for (const QString& e : events) {
    if (e.startsWith(QStringLiteral("log: Tesseract "))) {
      past = true;
      continue;
    }
    if (past) out.push_back(e);
  }
  return out;
}

QString Run::user_message() const {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const UserVisibleError& e) {
    return e.message();
  } catch (...) {
  }
  return QString();
}

Run run(const OcrSettings& settings, const std::function<void(const QString&, CancelEvent&)>& on_event,
        const JobOptions& options) {
  Run r;
  CancelEvent cancel;
  const auto note = [&](const QString& e) {
    r.events.push_back(e);
    if (on_event) on_event(e, cancel);
  };
  try {
    r.result = run_ocr_job(
        settings, [&](const QString& m) { note(QStringLiteral("log: ") + m); },
        [&](int p, const QString& m) { note(QStringLiteral("progress: %1: %2").arg(p).arg(m)); }, cancel, options);
  } catch (...) {
    r.failure = std::current_exception();
  }
  return r;
}

std::exception_ptr innermost(std::exception_ptr failure) {
  while (true) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::nested_exception& nested) {
      if (!nested.nested_ptr()) return failure;
      failure = nested.nested_ptr();
    } catch (...) {
      return failure;
    }
  }
}

}  // namespace job_harness
