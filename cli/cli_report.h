// The ways toranik-cli shows a batch: a redrawn line per file on a terminal, timed log lines
// elsewhere, JSON lines for scripts, or failures only.
#pragma once

#include "cli/cli_batch.h"
#include "cli/cli_options.h"

#include <QString>

#include <cstdio>
#include <memory>

// One redrawn terminal line: "[2/3] scan.pdf  page 4 of 10  3.5 pages/min  1:43 left". `pages_total`
// 0 means the job is still setting up; the rate and the time left appear once a page is done. The
// line is cut to `width` characters (0: no cut).
QString progress_line(const QString& file, int index, int count, int pages_done, int pages_total,
                      double seconds_since_first_page, int width);

// Writes `text` as UTF-8 and flushes, so that a line reaches a pipe at once.
void put(std::FILE* out, const QString& text);

// The reporter for a mode. Human-readable output goes to `human` (standard error in the program);
// JSON lines go to `json` (standard output). `terminal` says whether `human` is a terminal.
std::unique_ptr<BatchReporter> make_reporter(OutputMode mode, bool terminal, std::FILE* human, std::FILE* json);
