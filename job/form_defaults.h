// What a new settings form starts with, and the values its lists offer. The window and the command
// line both start from these, so that a job run from either with nothing changed is the same job.
#pragma once

#include "common/limits.h"
#include "common/records.h"

#include <QString>
#include <QStringList>

#include <array>
#include <utility>

inline const QString DEFAULT_BASENAME = QStringLiteral("ocr_output");
inline const QString DEFAULT_PAGE_SPEC = QStringLiteral("همه");

// The step of the resolution box's arrows (its range is MIN_DPI to MAX_DPI).
inline constexpr int DPI_STEP = 50;

// The page modes that the form offers, with the page-segmentation codes the engine receives, in the
// order of the drop-down list; the first entry is the form's default.
inline const std::array<std::pair<QString, QString>, 4> PSM_OPTIONS = {{
    {QStringLiteral("3 - تشخیص خودکار صفحه"), QStringLiteral("3")},
    {QStringLiteral("4 - یک ستون متن"), QStringLiteral("4")},
    {QStringLiteral("6 - یک بلوک متن"), QStringLiteral("6")},
    {QStringLiteral("11 - متن پراکنده"), QStringLiteral("11")},
}};

// The other lists, in their order; the first entry of each is the default.
inline const QStringList OUTPUT_FORMATS = {QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("json"),
                                           QStringLiteral("docx")};
inline const QStringList OEM_OPTIONS = {QStringLiteral("1"), QStringLiteral("3")};
inline const QStringList ENCODINGS = {QStringLiteral("utf-8-sig"), QStringLiteral("utf-8")};

// The settings of a form that nobody has touched: no PDF, the current working folder (absolute, in
// the platform's form) as output folder, and the local engine copy or an empty engine path. The
// working folder and the engine copy are looked up at the call.
OcrSettings form_default_settings();
