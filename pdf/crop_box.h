// Pages whose crop box has no area: Poppler draws them as nothing, other readers as their media box.
#pragma once

#include <QByteArray>
#include <QString>

// The file's bytes with every crop box that has no area inside its media box replaced by that media
// box; empty when nothing could be mended (or qpdf cannot read the file). Worked out once for the
// file as it is now, so the job's document and every page worker share the one rewrite.
QByteArray mended_crop_boxes(const QString& path);
