// Paths and helpers shared by the test programs.
#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace testenv {

inline QString source_dir() { return QStringLiteral(TORANIK_SOURCE_DIR); }
inline QString fixtures_dir() { return QStringLiteral(TORANIK_SOURCE_DIR "/tests/fixtures"); }
inline QString program() { return QStringLiteral(TORANIK_PROGRAM); }

}  // namespace testenv
