// Program entry: the runtime self-check or the window.
#include "app/runtime_check.h"
#include "job/settings.h"
#include "ui/toranik_app.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
  if (argc == 3 && QByteArray(argv[1]) == "--runtime-check") {
    QCoreApplication app(argc, argv);
    try {
      run_runtime_check(QString::fromLocal8Bit(argv[2]));
    } catch (const UserVisibleError& e) {
      std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
      return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    return 0;
  }
  QApplication app(argc, argv);
  QWidget root;
  ToranikApp window(&root);
  root.show();
  const int status = app.exec();
  if (window.job_running()) {
    // The window was closed during a job. Its thread cannot be stopped mid-page, and the static
    // destructors must not run under it: end the process here. The writers replace files atomically,
    // so what the job wrote stays whole, and the engine process is tied to ours and dies with it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }
  return status;
}
