#pragma once

#include <QString>

// The self-check: finds the local engine copy, asks it for its version and languages and writes the
// JSON report. Every failure propagates; nothing is written before the engine has answered.
void run_runtime_check(const QString& report_path);
