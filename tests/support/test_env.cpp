#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testenv {

QByteArray read_file(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString& folder) {
  if (!QFileInfo(folder).isDir()) return {QStringLiteral("<missing>")};
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace testenv
