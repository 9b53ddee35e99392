// Paths and helpers shared by the test programs.
#pragma once

#include <QString>

namespace testenv {

inline QString source_dir() { return QStringLiteral(TORANIK_SOURCE_DIR); }
inline QString fixtures_dir() { return QStringLiteral(TORANIK_SOURCE_DIR "/tests/fixtures"); }
inline QString program() { return QStringLiteral(TORANIK_PROGRAM); }

}  // namespace testenv
