/*
 * Turns a component name into a version string by trying out the library behind it, or into an
 * install message for the user. import_or_error picks a probe by name; a probe signals absence
 * with an empty optional, and the conversion to UserVisibleError happens in one place. The PDF
 * probe feeds on smallest_pdf, so it needs no file on disk.
 */
#include "common/components.h"

#include "common/errors.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QProcess>

#include <poppler-qt6.h>
#include <poppler-version.h>
#include <zip.h>

#include <optional>

namespace {

// Each probe returns the component's own description, or an empty optional when it is not there.
std::optional<QString> probe_pdf() {
  auto doc = Poppler::Document::loadFromData(smallest_pdf(10));
  if (!doc || doc->isLocked()) return std::nullopt;
  return QStringLiteral("poppler-qt6 %1").arg(Poppler::Version::string());
}

std::optional<QString> probe_engine_interface() {
  // The engine is a separate program reached through QProcess; the interface is present when this
  // platform can start processes at all.
#if QT_CONFIG(process)
  return QStringLiteral("QProcess");
#else
  return std::nullopt;
#endif
}

std::optional<QString> probe_image() {
  // The format list is checked first, then one white pixel is really encoded, so a listed but
  // failing PNG writer also counts as absent.
  if (!QImageWriter::supportedImageFormats().contains("png")) return std::nullopt;
  QImage probe(1, 1, QImage::Format_Grayscale8);
  probe.fill(255);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!probe.save(&buffer, "PNG")) return std::nullopt;
  return QStringLiteral("Qt %1 image library").arg(QString::fromLatin1(qVersion()));
}

std::optional<QString> probe_docx() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (source == nullptr) return std::nullopt;
  // The source was never handed to an archive, so this function still owns it and must free it.
  zip_source_free(source);
  return QStringLiteral("libzip %1").arg(QString::fromLatin1(zip_libzip_version()));
}

}  // namespace

QByteArray smallest_pdf(int side_points) {
  const char* objects[] = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      nullptr,
  };
  const QByteArray page =
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + QByteArray::number(side_points) + " " + QByteArray::number(side_points) + "]>>";
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (int i = 0; i < 3; ++i) {
    // The offset is taken just before the object is appended, because the table needs byte
    // positions: the header is 9 bytes long, so object 1 starts at 9.
    offsets.push_back(pdf.size());
    pdf += QByteArray::number(i + 1) + " 0 obj" + (objects[i] ? QByteArray(objects[i]) : page) + "endobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  // A cross-reference entry must be exactly 20 bytes, hence the ten-digit padding and the space
  // before the newline: offset 9 is written as 0000000009.
  for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer<</Size 4/Root 1 0 R>>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}


Component import_or_error(const QString& module_name, const QString& install_name) {
  std::optional<QString> version;
  if (module_name == COMPONENT_PDF) version = probe_pdf();
  else if (module_name == COMPONENT_ENGINE) version = probe_engine_interface();
  else if (module_name == COMPONENT_IMAGE) version = probe_image();
  else if (module_name == COMPONENT_DOCX) version = probe_docx();
  // An unknown module name matches no branch and ends here too, as if the component were missing.
  if (!version) {
    throw UserVisibleError(
        QStringLiteral("کتابخانه %1 نصب نیست یا در دسترس نیست.\n"
                       "برای نصب آن این فرمان را اجرا کنید:\n"
                       "sudo apt-get install %1")
            .arg(install_name));
  }
  return Component{module_name, *version};
}
