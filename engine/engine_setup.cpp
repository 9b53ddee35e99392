#include "engine/engine_setup.h"

#include "common/errors.h"
#include "common/paths.h"
#include "common/records.h"
#include "common/text.h"
#include "engine/tesseract_process.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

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

namespace {

// What a user reads when the engine does not answer its version: where to get it, and where to name
// it, for the platform the program runs on.
QString engine_not_running_message() {
#ifdef Q_OS_WIN
  return QStringLiteral(
      "برنامه tesseract.exe پیدا نشد یا اجرا نشد.\n"
      "اگر نصب است، مسیر کامل آن را در فیلد مسیر Tesseract وارد کنید؛ مثلا:\n"
      "C:\\Program Files\\Tesseract-OCR\\tesseract.exe");
#else
  return QStringLiteral(
      "برنامه tesseract پیدا نشد یا اجرا نشد.\n"
      "آن را با داده\u200cی فارسی نصب کنید (در دبیان و اوبونتو: sudo apt install tesseract-ocr tesseract-ocr-fas)؛ "
      "اگر نصب است، مسیر کامل آن را در فیلد مسیر Tesseract (در خط فرمان با --tesseract) وارد کنید؛ مثلا:\n"
      "/usr/bin/tesseract");
#endif
}

bool is_stop(const std::exception& e) { return dynamic_cast<const EngineAbandonedError*>(&e) != nullptr; }

}  // namespace

bool setup_engine(const OcrSettings& settings, const LogFn& log, const std::atomic<bool>* stop,
                  double time_limit_seconds) {
  const double limit = time_limit_seconds > 0 ? time_limit_seconds : SETUP_QUERY_TIME_LIMIT_SECONDS;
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
  // order, and a failed version query ends the job whatever the listing said. Each has the whole
  // limit, counted from when its answer is waited for.
  EngineQuery version_query({QStringLiteral("--version")});
  EngineQuery languages_query({QStringLiteral("--list-langs")});
  QString version;
  try {
    version = version_query.finish_version(limit, stop);
  } catch (const EngineTimeoutError& e) {
    log(QStringLiteral("Tesseract اجرا نشد: ") + QString::fromUtf8(e.what()));
    std::throw_with_nested(UserVisibleError(
        QStringLiteral("برنامه Tesseract در «%1» در %2 ثانیه به پرسش نسخه پاسخ نداد و متوقف شد.\n"
                       "اگر این برنامه Tesseract نیست، مسیر درست را در فیلد مسیر Tesseract وارد کنید؛ اگر رایانه "
                       "بسیار پرکار است، دوباره امتحان کنید.")
            .arg(QDir::toNativeSeparators(OcrEngine::executable()))
            .arg(qRound(limit))));
  } catch (const std::exception& e) {
    if (is_stop(e)) return false;
    // The user reads what to do; the engine's own words (a missing shared library, its exit status)
    // go to the log and stay inside the failure for its diagnostic.
    log(QStringLiteral("Tesseract اجرا نشد: ") + QString::fromUtf8(e.what()));
    std::throw_with_nested(UserVisibleError(engine_not_running_message()));
  }
  log(QStringLiteral("Tesseract شناسایی شد: ") + version);

  const QStringList requested = settings.language.split(QLatin1Char('+'), Qt::SkipEmptyParts);
  QStringList installed;
  try {
    installed = languages_query.finish_languages(limit, stop);
  } catch (const std::exception& e) {
    if (is_stop(e)) return false;
    log(QStringLiteral("نتوانستم زبان\u200cهای نصب\u200cشده Tesseract را بررسی کنم: ") + QString::fromUtf8(e.what()));
    return true;
  }
  QStringList missing;
  for (const QString& code : requested)
    if (!installed.contains(code)) missing.push_back(code);
  if (!missing.isEmpty()) {
    // The hint names the Persian data file, so it only helps when Persian is among the missing.
    const bool persian_missing = std::any_of(missing.begin(), missing.end(), [](const QString& code) {
      return text::trimmed(code).compare(QStringLiteral("fas"), Qt::CaseInsensitive) == 0;
    });
    throw UserVisibleError(QStringLiteral("زبان\u200cهای زیر در Tesseract پیدا نشدند: ") +
                           missing.join(QStringLiteral(", ")) +
                           (persian_missing ? QStringLiteral("\nبرای فارسی فایل fas.traineddata باید در پوشه tessdata باشد.")
                                            : QString()));
  }
  return true;
}
