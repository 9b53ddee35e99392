// The limits and defaults that every layer shares: the engine's default languages and the resolutions
// a page may be drawn at.
#pragma once

#include <QString>

inline const QString DEFAULT_LANG = QStringLiteral("fas+eng");
inline constexpr int DEFAULT_DPI = 300;

// The resolutions the form accepts.
inline constexpr int MIN_DPI = 150;
inline constexpr int MAX_DPI = 600;
