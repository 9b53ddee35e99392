#include "ui/run_window.h"

#include "common/paths.h"
#include "job/page_pool.h"
#include "ui/toranik_app.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

QString local_pdf_path(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  return paths::is_pdf_name(path) ? QDir::toNativeSeparators(path) : QString();
}

QString pdf_argument(const QStringList& arguments) {
  if (arguments.size() != 1) return {};
  QString path = arguments.front();
  // A desktop file association may pass a URL ("%u") rather than a path ("%f").
  if (path.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) path = local_pdf_path(QUrl(path));
  if (!paths::is_pdf_name(path) || path.startsWith(QLatin1Char('-'))) return {};
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

int run_window(int& argc, char** argv, const std::function<void(QWidget& root, ToranikApp& app)>& shown) {
  QApplication app(argc, argv);
  install_qt_translations();
  QWidget root;
  ToranikApp window(&root);
  const QString pdf = pdf_argument(QCoreApplication::arguments().mid(1));
  if (!pdf.isEmpty()) window.use_pdf(pdf);
  root.show();
  if (shown) shown(root, window);
  const int status = app.exec();
  if (window.job_running() || abandoned_page_workers() > 0) {
    // The window was closed during a job. Its thread cannot be stopped mid-page, and the static
    // destructors must not run under it: end the process here. The writers replace files atomically,
    // so what the job wrote stays whole, and the engine process is tied to ours and dies with it.
    // The same holds for a page worker that a stopped job left inside the PDF library.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  }
  return status;
}
