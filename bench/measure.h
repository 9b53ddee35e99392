// Small measuring helpers shared by the benchmarks.
#pragma once

#include "common/records.h"
#include "job/form_defaults.h"

#include <QString>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace measure {

// A "kB" figure of /proc/self/status, such as "VmRSS" or "VmHWM" (the peak); -1 where there is none.
inline long status_kib(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(f, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// The form's defaults for `pdf` on the system engine, with the base name "bench" and the files
// straight into `out` (no job folder); each benchmark changes what it measures.
inline OcrSettings bench_settings(const QString& pdf, const QString& out) {
  OcrSettings s = form_default_settings();
  s.pdf_path = pdf;
  s.output_dir = out;
  s.output_basename = QStringLiteral("bench");
  s.tesseract_cmd = QStringLiteral("/usr/bin/tesseract");
  s.create_job_folder = false;
  return s;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace measure
