// The progress line's own text: pages done of the job's pages, time since Start, time left.
#pragma once

#include "common/time_text.h"

#include <QString>

#include <optional>

// "2 از 5 صفحه انجام شد | زمان گذشته: 0:12 | زمان باقی‌مانده: حدود 0:30"; without the last part
// when `left_ms` is none.
QString pages_progress_text(int pages_done, int pages_total, qint64 elapsed_ms, std::optional<qint64> left_ms);
