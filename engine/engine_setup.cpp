#include "engine/engine_setup.h"

#include "common/errors.h"
#include "common/paths.h"
#include "common/records.h"
#include "common/text.h"
#include "engine/tesseract_process.h"

#include <QDir>
#include <QFileInfo>

namespace {

#ifdef Q_OS_WIN
const QString kEngineFile = QStringLiteral("tesseract.exe");
#else
const QString kEngineFile = QStringLiteral("tesseract");
#endif

}  // namespace

QString bundled_tesseract_cmd() { return bundled_tesseract_cmd_in(application_dir()); }

QString bundled_tesseract_cmd_in(const QString& program_dir) {
  const QDir dir(program_dir);
  for (const QString& candidate : {dir.filePath(QStringLiteral("tesseract/") + kEngineFile), dir.filePath(kEngineFile)}) {
    if (paths::is_regular_file(candidate)) return QDir::toNativeSeparators(candidate);
  }
  return QString();
}

QString option_string(const OcrSettings& settings) {
  // No preserve_interword_spaces: with it Tesseract 5 drops the space before the last word of most
  // right-to-left lines («متنندارد» for «متن ندارد»), and the runs of spaces it would keep are
  // folded to one by the clean-up anyway.
  return QStringLiteral("--oem %1 --psm %2").arg(settings.oem, settings.psm);
}

void setup_engine(const OcrSettings& settings, const LogFn& log) {
  QString engine_path = text::trimmed(settings.tesseract_cmd);
  if (engine_path.isEmpty()) engine_path = bundled_tesseract_cmd();

  if (!engine_path.isEmpty()) {
    const QString resolved = QDir::toNativeSeparators(paths::resolve(paths::expand_tilde(engine_path)));
    if (!paths::is_regular_file(resolved))
      throw UserVisibleError(QStringLiteral("فایل Tesseract پیدا نشد:\n") + resolved);
    OcrEngine::set_executable(resolved);
    const QString tessdata = QFileInfo(resolved).dir().filePath(QStringLiteral("tessdata"));
    if (QFileInfo(tessdata).isDir()) OcrEngine::set_tessdata_prefix(tessdata);
  }

  // Both queries are mostly the engine's start-up, so they run at once; their answers are taken in
  // order, and a failed version query ends the job whatever the listing said.
  EngineQuery version_query({QStringLiteral("--version")});
  EngineQuery languages_query({QStringLiteral("--list-langs")});
  QString version;
  try {
    version = version_query.finish_version();
  } catch (const std::exception&) {
    throw UserVisibleError(QStringLiteral(
        "برنامه tesseract.exe پیدا نشد یا اجرا نشد.\n"
        "اگر نصب است، مسیر کامل آن را در فیلد مسیر Tesseract وارد کنید؛ مثلا:\n"
        "C:\\Program Files\\Tesseract-OCR\\tesseract.exe"));
  }
  log(QStringLiteral("Tesseract شناسایی شد: ") + version);

  const QStringList requested = settings.language.split(QLatin1Char('+'), Qt::SkipEmptyParts);
  QStringList installed;
  try {
    installed = languages_query.finish_languages();
  } catch (const std::exception& e) {
    log(QStringLiteral("نتوانستم زبان\u200cهای نصب\u200cشده Tesseract را بررسی کنم: ") + QString::fromUtf8(e.what()));
    return;
  }
  QStringList missing;
  for (const QString& code : requested)
    if (!installed.contains(code)) missing.push_back(code);
  if (!missing.isEmpty()) {
    throw UserVisibleError(QStringLiteral("زبان\u200cهای زیر در Tesseract پیدا نشدند: ") +
                           missing.join(QStringLiteral(", ")) +
                           QStringLiteral("\nبرای فارسی فایل fas.traineddata باید در پوشه tessdata باشد."));
  }
}
