#include "job/ocr_job.h"

OcrResult run_ocr_job(const OcrSettings&, const LogFn&, const ProgressFn&, const CancelEvent&) {
  throw std::runtime_error("run_ocr_job is not built yet");
}
