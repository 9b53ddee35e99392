// Program entry: the runtime self-check or the window.
#include "app/runtime_check.h"
#include "common/errors.h"
#include "ui/run_window.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>
#include <exception>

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
  // Any other command line opens the window; a PDF as the only argument fills its form.
  return run_window(argc, argv);
}
