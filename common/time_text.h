// How the window and the command line tell a length of time and the time a job has left.
#pragma once

#include <QString>

#include <optional>

// "1:05" or "1:02:05": minutes and seconds, hours only when there are any; seconds cut, not rounded.
QString clock_text(qint64 ms);

// The time left at the pace of the finished pages: `pages_ms` from the first page's start to the
// latest finished page; none before a page is done or when every page is.
std::optional<qint64> time_left_ms(int pages_done, int pages_total, qint64 pages_ms);
