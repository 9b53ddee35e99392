// Program entry: the runtime self-check or the window.
#include "app/runtime_check.h"
#include "common/errors.h"
#include "common/version.h"
#include "ui/run_window.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Printed without the toolkit: a machine without a display (a package build running help2man, a
// server) must still get them, and every desktop program answers these two without opening a window.
const char HELP_TEXT[] =
    "Usage: toranik [FILE.pdf]\n"
    "       toranik --runtime-check REPORT.json\n"
    "Turns the pages of a PDF into text, made for Persian documents: the PDF's own text layer where it\n"
    "has enough text, otherwise Tesseract OCR. Opens a Persian, right-to-left window; a PDF given as\n"
    "the only argument fills its form. For batches without a window, use toranik-cli.\n"
    "\n"
    "Options:\n"
    "  -h, --help                     Show this help and exit.\n"
    "  --version                      Show the version and exit.\n"
    "  --runtime-check REPORT.json    Check the program's components and its local engine copy, write\n"
    "                                 a JSON report on them and exit (0 when the report was written).\n"
    "\n"
    "The window needs a display (X11 or Wayland); without one, run it under xvfb-run or with\n"
    "QT_QPA_PLATFORM=offscreen.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && QByteArray(argv[1]) == "--runtime-check") {
    QCoreApplication app(argc, argv);
    try {
      // The toolkit's own reading of the command line keeps every character of the path on Windows.
      run_runtime_check(QCoreApplication::arguments().at(2));
    } catch (const UserVisibleError& e) {
      std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
      return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(HELP_TEXT, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("toranik %s\n", APP_VERSION.toUtf8().constData());
      return 0;
    }
  }
  // Any other command line opens the window; a PDF as the only argument fills its form.
  return run_window(argc, argv);
}
