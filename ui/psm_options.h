// The page modes that the form offers, with the page-segmentation codes the engine receives.
#pragma once

#include <QString>

#include <array>
#include <utility>

// In the order of the drop-down list; the first entry is the form's default.
inline const std::array<std::pair<QString, QString>, 4> PSM_OPTIONS = {{
    {QStringLiteral("3 - تشخیص خودکار صفحه"), QStringLiteral("3")},
    {QStringLiteral("4 - یک ستون متن"), QStringLiteral("4")},
    {QStringLiteral("6 - یک بلوک متن"), QStringLiteral("6")},
    {QStringLiteral("11 - متن پراکنده"), QStringLiteral("11")},
}};
