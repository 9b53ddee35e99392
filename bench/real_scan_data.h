// Reading the real-scan pages that scripts/real_scans.sh builds, shared by the benchmarks over them.
#pragma once

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace real_scans {

// A file of the real-scan data, as UTF-8; ends the benchmark with a hint when it is missing.
inline QString read_text(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s (run scripts/real_scans.sh first)\n", qPrintable(path));
    std::exit(1);
  }
  return QString::fromUtf8(f.readAll());
}

// Vowel signs, Quranic marks and the tatweel: the transcriptions of the real books carry none.
inline QString without_marks(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x064B && u <= 0x065F) || u == 0x0670 || u == 0x0640 || (u >= 0x06D6 && u <= 0x06ED)) continue;
    out.append(c);
  }
  return out;
}

}  // namespace real_scans
