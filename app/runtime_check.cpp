#include "app/runtime_check.h"

#include "common/components.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/version.h"
#include "engine/engine_setup.h"
#include "engine/tesseract_process.h"
#include "output/safe_write.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace {

QString report_text(const QString& version_line, QStringList languages) {
  // Sorted by code points. QString's operator< compares UTF-16 units, which puts a character outside
  // the Basic Multilingual Plane (a surrogate pair, D800..DFFF) before U+E000..U+FFFF; UTF-32 does not.
  std::sort(languages.begin(), languages.end(),
                   [](const QString& a, const QString& b) { return a.toStdU32String() < b.toStdU32String(); });
  nlohmann::ordered_json report;
  report["status"] = "ok";
  report["app_version"] = APP_VERSION.toStdString();
  report["pdfium_available"] = true;
  report["tesseract_version"] = version_line.toStdString();
  report["languages"] = nlohmann::ordered_json::array();
  for (const QString& code : languages) report["languages"].push_back(code.toStdString());
  QString text = QString::fromStdString(report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
#ifdef Q_OS_WIN
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
  return text;
}

}  // namespace

void run_runtime_check(const QString& report_arg) {
  const QString report_path = paths::resolve(paths::expand_tilde(report_arg));

  import_or_error(COMPONENT_PDF, INSTALL_PDF);
  import_or_error(COMPONENT_ENGINE, INSTALL_ENGINE);
  import_or_error(COMPONENT_IMAGE, INSTALL_IMAGE);
  import_or_error(COMPONENT_DOCX, INSTALL_DOCX);

  const QString engine = bundled_tesseract_cmd();
  if (engine.isEmpty()) throw UserVisibleError(QStringLiteral("Bundled tesseract.exe was not found."));
  OcrEngine::set_executable(engine);
  // Unlike a job, the self-check names the folder whether it exists or not.
  OcrEngine::set_tessdata_prefix(QFileInfo(engine).dir().filePath(QStringLiteral("tessdata")));

  // Both questions at once, each with the job's set-up limit: an engine that hangs ends the check
  // with an error instead of holding it for ever.
  EngineQuery version_query({QStringLiteral("--version")});
  EngineQuery languages_query({QStringLiteral("--list-langs")});
  const QString version =
      version_query.finish_version(SETUP_QUERY_TIME_LIMIT_SECONDS).split(QLatin1Char('\n')).front();
  const QStringList languages = languages_query.finish_languages(SETUP_QUERY_TIME_LIMIT_SECONDS);

  // Nothing is created or written before the engine has answered both questions.
  const QString parent = QFileInfo(report_path).absolutePath();
  if (!QDir().mkpath(parent))
    throw std::runtime_error(QStringLiteral("Could not create the folder %1").arg(parent).toStdString());
  write_bytes(report_path, report_text(version, languages).toUtf8());
}
