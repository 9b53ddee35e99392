/*
 * Turns typed paths into absolute ones with links followed, and takes file names apart. Expanding
 * and resolving are separate steps: resolve() treats "~" as an ordinary name, so expand_tilde()
 * has to run first. stem() and is_pdf_name() both rest on last_extension() and look at the text
 * alone, while resolve() and is_regular_file() ask the file system.
 */
#include "common/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/types.h>
#endif

namespace paths {

bool is_separator(QChar c) {
#ifdef Q_OS_WIN
  return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
  return c == QLatin1Char('/');
#endif
}

QString expand_tilde(const QString& path) {
  if (!path.startsWith(QLatin1Char('~'))) return path;
  qsizetype end = 1;
  while (end < path.size() && !is_separator(path[end])) ++end;
  // "~ali/x" gives end 4, user "ali" and the rest "/x"; the separator stays with the rest, so none
  // is added when joining.
  const QString user = path.mid(1, end - 1);
  QString home;
  if (user.isEmpty()) {
    home = QDir::homePath();
  } else {
#ifdef Q_OS_UNIX
    const QByteArray name = user.toLocal8Bit();
    if (const passwd* entry = ::getpwnam(name.constData()); entry != nullptr && entry->pw_dir != nullptr)
      home = QString::fromLocal8Bit(entry->pw_dir);
#endif
    // Also the way out where the platform has no lookup by name: home is still empty there.
    if (home.isEmpty()) return path;
  }
  return home + path.mid(end);
}

namespace {

// One budget for a whole resolve() call, shared by reference through nested links. It ends link
// cycles: a link met once it is spent counts as a plain name.
constexpr int kMaxLinks = 40;

// Resolves `absolute` (a clean absolute path) one name at a time, as the system would: a symbolic
// link is replaced by its target before a later ".." applies, and once a name does not exist the
// rest is taken as written.
QString resolve_absolute(const QString& absolute, int& links_left) {
  const qsizetype root_end = absolute.indexOf(QLatin1Char('/')) + 1;  // "/" or "C:/"
  QString current = absolute.left(root_end);
  const QStringList names = absolute.mid(root_end).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // Once false it stays false, so no later name is followed as a link; ".." still removes a name.
  bool exists = true;
  for (const QString& name : names) {
    if (name == QLatin1String(".")) continue;
    if (name == QLatin1String("..")) {
      // From "/a/b" the cut is at 2, giving "/a/" and then "/a"; at the root nothing is removed.
      const qsizetype cut = current.lastIndexOf(QLatin1Char('/'), current.size() - 2);
      if (current.size() > root_end && cut >= 0) current = current.left(std::max(cut + 1, root_end));
      if (current.endsWith(QLatin1Char('/')) && current.size() > root_end) current.chop(1);
      continue;
    }
    const QString next = current.endsWith(QLatin1Char('/')) ? current + name : current + QLatin1Char('/') + name;
    const QFileInfo info(next);
    if (exists && info.isSymLink() && links_left-- > 0) {
      // A link, dangling or not: go on from its target.
      current = resolve_absolute(QDir::cleanPath(info.absoluteDir().absoluteFilePath(info.symLinkTarget())), links_left);
      continue;
    }
    exists = exists && info.exists();
    current = next;
  }
  return current;
}

}  // namespace

QString resolve(const QString& path) {
  // absoluteFilePath() leaves ".." in place, so that resolve_absolute can apply it after links.
  QString absolute = QDir::current().absoluteFilePath(path);
  absolute.replace(QLatin1Char('\\'), QLatin1Char('/'));
  int links_left = kMaxLinks;
  return resolve_absolute(absolute, links_left);
}

QString last_extension(const QString& path) {
  const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A name ending in a dot, "scan.", has the extension "." and so the stem "scan".
  return dot > 0 ? name.mid(dot) : QString();
}

QString stem(const QString& path) {
  const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
  return name.left(name.size() - last_extension(path).size());
}

bool is_pdf_name(const QString& path) { return last_extension(path).compare(QLatin1String(".pdf"), Qt::CaseInsensitive) == 0; }

bool is_regular_file(const QString& path) {
  const QFileInfo info(path);  // QFileInfo follows symbolic links for isFile()
  return info.exists() && info.isFile();
}

QByteArray utf8_file_name(const QString& path) {
#ifdef Q_OS_WIN
  return QDir::toNativeSeparators(path).toUtf8();
#else
  return QFile::encodeName(path);
#endif
}

}  // namespace paths

QString application_dir() {
  // applicationFilePath() needs an application object; without one the path comes from the
  // kernel's link to the running executable.
  const QString exe = QCoreApplication::instance() != nullptr
                          ? QCoreApplication::applicationFilePath()
                          : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return QFileInfo(paths::resolve(exe)).absolutePath();
}
