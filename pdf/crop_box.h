// Pages whose crop box has no area: Poppler draws them as nothing, other readers as their media box.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The file's bytes with every crop box that has no area inside its media box replaced by that media
// box; null when nothing could be mended (or qpdf cannot read the file). Worked out once for the
// file as it is now and shared by every document that reads from it (the job's and each page
// worker's); it is let go with the last of them.
std::shared_ptr<const QByteArray> mended_crop_boxes(const QString& path);
