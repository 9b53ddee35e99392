#include "ui/run_window.h"

#include "ui/toranik_app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int run_window(int& argc, char** argv, const std::function<void(QWidget& root, ToranikApp& app)>& shown) {
  QApplication app(argc, argv);
  QWidget root;
  ToranikApp window(&root);
  root.show();
  if (shown) shown(root, window);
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
