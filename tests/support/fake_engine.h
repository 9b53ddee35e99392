// Small stand-ins for the OCR engine, written as shell scripts into a test folder. On Windows each
// script is started through a copy of a small launcher beside it ("{script}.exe", see
// tests/fake_engine_launcher.cpp), which runs it with the host's shell under Wine.
#pragma once

#include <QString>

namespace fake_engine {

// A script that answers like Tesseract 5: "--version", "--list-langs" (a header line, then the
// given codes, one per line) and a recognition from standard input that prints `ocr_text`. Other
// behaviour can be added through `extra`, shell code run first with the arguments in "$@".
struct Options {
  QString version_output = QStringLiteral("tesseract 5.3.0\n leptonica-1.82.0");
  int version_status = 0;
  QString languages = QStringLiteral("eng\nfas\nosd");
  int list_status = 0;
  QString ocr_text = QStringLiteral("متن آزمایشی");
  int ocr_status = 0;
  QString extra;
};

// Writes the script as `path` (executable) and returns the path to start it by: `path` itself, or on
// Windows the launcher "{path}.exe".
QString write(const QString& path, const Options& options = {});

// Writes any shell script as `path`, made executable, and returns the path to start it by (as above).
QString install_script(const QString& path, const QString& script);

}  // namespace fake_engine
