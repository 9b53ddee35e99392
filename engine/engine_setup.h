// The engine set-up of a job: which engine, where its language data is, whether it runs and knows the
// languages asked for.
#pragma once

#include "common/records.h"

#include <QString>

#include <atomic>

// The local engine copy: "tesseract/tesseract[.exe]" under the program folder, else
// "tesseract[.exe]" in it; a regular file (or a link to one). Empty when there is none.
QString bundled_tesseract_cmd();
// The same search in a given program folder.
QString bundled_tesseract_cmd_in(const QString& program_dir);

// How long the set-up waits for each of the engine's answers by default. Both are the engine's
// start-up alone (well under a second on an ordinary machine); an engine that takes this long does
// not answer at all, or is no Tesseract.
inline constexpr double SETUP_QUERY_TIME_LIMIT_SECONDS = 30;

// The engine set-up that every job begins with: choose and check the engine, log its version, check
// the requested languages. Ends the job with UserVisibleError where the user must act. Each question
// to the engine waits at most `time_limit_seconds` (0: SETUP_QUERY_TIME_LIMIT_SECONDS), and no longer
// than until `stop` is set: then the engine is ended and the set-up returns false, its checks
// unfinished. True when the checks were made.
bool setup_engine(const OcrSettings& settings, const LogFn& log, const std::atomic<bool>* stop = nullptr,
                  double time_limit_seconds = 0);

// "--oem {oem} --psm {psm}"
QString option_string(const OcrSettings& settings);
