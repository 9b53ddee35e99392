/*
 * Defines the version string once, as an inline variable that including sources share.
 */
#pragma once

#include <QString>

inline const QString APP_VERSION = QStringLiteral("1.0.0");
