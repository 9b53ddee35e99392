#include "output/job_folder.h"

#include "common/paths.h"
#include "common/text.h"
#include "output/safe_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr qsizetype MAX_STEM_CODE_POINTS = 120;
const QString FALLBACK_STEM = QStringLiteral("ocr_output");

bool is_forbidden_in_file_name(QChar c) {
  switch (c.unicode()) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return c.unicode() < 0x20;
  }
}

}  // namespace

QString sanitize_filename(const QString& value) {
  const QString trimmed = text::trimmed(value);
  if (trimmed.isEmpty()) return FALLBACK_STEM;

  QString merged;
  merged.reserve(trimmed.size());
  bool in_white_space = false;
  for (QChar c : trimmed) {
    // A control character becomes "_" before white space is merged, so a tab never turns into a space.
    if (is_forbidden_in_file_name(c)) c = QLatin1Char('_');
    if (text::is_white_space(c)) {
      if (!in_white_space) merged += QLatin1Char(' ');
      in_white_space = true;
    } else {
      merged += c;
      in_white_space = false;
    }
  }
  // The ends were trimmed and every white-space run is now one space, so trimming again cannot empty
  // the text. No trim follows the cut: a name whose 120th character is a space keeps it.
  return text::left_code_points(text::trimmed(merged), MAX_STEM_CODE_POINTS);
}

QString job_folder_name(const QString& base, const QString& timestamp) {
  return base + QStringLiteral("_ocr_") + timestamp;
}

qsizetype name_length(const QString& name) {
#ifdef Q_OS_WIN
  return name.size();
#else
  return QFile::encodeName(name).size();
#endif
}

qsizetype name_limit(const QString& folder) {
#ifdef Q_OS_UNIX
  // The folder may not exist yet (a job folder's parent is made just before); its nearest existing
  // parent is on the same file system in all but mount-point cases.
  QString probe = nearest_existing(QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath());
  // A file in the way: the folder that holds it.
  if (!QFileInfo(probe).isDir()) probe = QFileInfo(probe).path();
  const long limit = ::pathconf(QFile::encodeName(probe).constData(), _PC_NAME_MAX);
  if (limit > 0) return qsizetype(limit);
#else
  Q_UNUSED(folder);
#endif
  return 255;
}

QString fit_stem(const QString& stem, const QString& suffix, qsizetype limit) {
  if (name_length(stem + suffix) <= limit) return stem;
  // Whole code points off the end, one by one: a name is at most a few hundred units long.
  const qsizetype count = text::code_point_count(stem);
  for (qsizetype keep = count - 1; keep > 1; --keep) {
    const QString cut = text::left_code_points(stem, keep);
    if (name_length(cut + suffix) <= limit) return cut;
  }
  return text::left_code_points(stem, 1);
}

QString make_job_folder(const QString& parent, const QString& base, const QString& timestamp) {
  const qsizetype limit = name_limit(parent);
  for (int k = 1;; ++k) {
    const QString counter = k == 1 ? QString() : QStringLiteral("_%1").arg(k);
    const QString suffix = job_folder_name(QString(), timestamp) + counter;
    const QString path = join_path(parent, job_folder_name(fit_stem(base, suffix, limit), timestamp) + counter);
    const int os_error = make_one_folder(path);
    if (os_error == 0) return path;
    // Taken by an earlier job of the same second (or by anything else of that name): the next one.
    // The bound only stops a folder that refuses every name from turning this into an endless loop.
    if (os_error == EEXIST && k < 10000) continue;
    fail_folder(path, os_error);
  }
}

QString page_file_name(int page_number, const QString& extension) {
  return QStringLiteral("page_%1.%2").arg(page_number, 4, 10, QLatin1Char('0')).arg(extension);
}

QString join_path(const QString& dir, const QString& name) {
  if (dir.isEmpty()) return QDir::toNativeSeparators(name);
  const bool has_separator = paths::is_separator(dir.back());
  return QDir::toNativeSeparators(has_separator ? dir + name : dir + QLatin1Char('/') + name);
}
