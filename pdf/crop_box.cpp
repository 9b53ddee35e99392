#include "pdf/crop_box.h"

#include "common/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

// This code uses std::shared_ptr only, never qpdf's old PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// The file's bytes with every crop box that has no area inside its media box (Poppler's reading:
// the crop box cut to the media box) replaced by that media box, as other readers draw such pages;
// empty when nothing could be mended. Only asked for when such a page turns up, so an ordinary
// document is never read twice.
QByteArray with_crop_boxes_mended(const QString& path) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(paths::utf8_file_name(path).constData());
    bool changed = false;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      QPDFObjectHandle media = page.getMediaBox();
      QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
      if (!media.isRectangle() || !crop.isRectangle()) continue;
      const auto m = media.getArrayAsRectangle();
      const auto c = crop.getArrayAsRectangle();
      const double width = std::min(std::max(c.llx, c.urx), std::max(m.llx, m.urx)) -
                           std::max(std::min(c.llx, c.urx), std::min(m.llx, m.urx));
      const double height = std::min(std::max(c.lly, c.ury), std::max(m.lly, m.ury)) -
                            std::max(std::min(c.lly, c.ury), std::min(m.lly, m.ury));
      if (width > 0 && height > 0) continue;
      page.getObjectHandle().replaceKey("/CropBox", QPDFObjectHandle::newArray(m));
      changed = true;
    }
    if (!changed) return {};
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> bytes = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(bytes->getBuffer()), qsizetype(bytes->getSize()));
  } catch (const std::exception&) {
    // A file that qpdf cannot read keeps its pages as Poppler reads them.
    return {};
  }
}

}  // namespace

// with_crop_boxes_mended(path), worked out once for the file as it is now: the job's document and
// each page worker's meet the same page without area, and qpdf reading and rewriting the whole file
// for each of them is the same work again. One entry is enough, as a job reads one file; its size and
// time of change tell a file rewritten since. The rewrite is held only as long as a document reads
// from it (the entry keeps a weak pointer), so a finished job leaves no copy of its PDF behind.
std::shared_ptr<const QByteArray> mended_crop_boxes(const QString& path) {
  struct Entry {
    QString path;
    qint64 size = -1;
    QDateTime modified;
    bool nothing_to_mend = false;
    std::weak_ptr<const QByteArray> bytes;
  };
  static std::mutex mutex;
  static Entry last;
  const QFileInfo info(path);
  const std::lock_guard lock(mutex);
  const bool same_file =
      last.size >= 0 && last.path == path && last.size == info.size() && last.modified == info.lastModified();
  if (same_file) {
    if (last.nothing_to_mend) return nullptr;
    if (std::shared_ptr<const QByteArray> held = last.bytes.lock()) return held;
  }
  QByteArray mended = with_crop_boxes_mended(path);
  last = Entry{path, info.size(), info.lastModified(), mended.isEmpty(), {}};
  if (mended.isEmpty()) return nullptr;
  auto bytes = std::make_shared<const QByteArray>(std::move(mended));
  last.bytes = bytes;
  return bytes;
}
