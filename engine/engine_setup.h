// The engine set-up of a job: which engine, where its language data is, whether it runs and knows the
// languages asked for.
#pragma once

#include "common/records.h"

#include <QString>

// The local engine copy: "tesseract/tesseract[.exe]" under the program folder, else
// "tesseract[.exe]" in it; a regular file (or a link to one). Empty when there is none.
QString bundled_tesseract_cmd();
// The same search in a given program folder.
QString bundled_tesseract_cmd_in(const QString& program_dir);

// The engine set-up that every job begins with: choose and check the engine, log its version, check
// the requested languages. Ends the job with UserVisibleError where the user must act.
void setup_engine(const OcrSettings& settings, const LogFn& log);

// "--oem {oem} --psm {psm}"
QString option_string(const OcrSettings& settings);
