#include "common/time_text.h"

QString clock_text(qint64 ms) {
  const qint64 seconds = ms < 0 ? 0 : ms / 1000;
  const qint64 h = seconds / 3600;
  const qint64 m = seconds / 60 % 60;
  const qint64 s = seconds % 60;
  const QLatin1Char zero('0');
  if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, zero).arg(s, 2, 10, zero);
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, zero);
}

std::optional<qint64> time_left_ms(int pages_done, int pages_total, qint64 pages_ms) {
  if (pages_done <= 0 || pages_done >= pages_total) return std::nullopt;
  // Pages in flight finish in order, so the finished count over the time since the first page is
  // the job's pace whatever the number of pages worked on at once.
  return pages_ms * (pages_total - pages_done) / pages_done;
}
