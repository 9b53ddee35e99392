#include "pdf/text_reader.h"

#include <QFile>

#if TORANIK_POPPLER_CORE
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>
#endif

#if TORANIK_POPPLER_CORE

namespace {

// The library's warnings about a damaged file say nothing a user can act on; the job reports the
// page itself when it cannot be read.
void ignore_library_error(ErrorCategory, Goffset, const char*) {}

}  // namespace

struct TextReader::Core {
  // The library's process-wide settings (the text encoding among them, UTF-8) live while any
  // document does, whether it was opened through the binding or here.
  GlobalParamsIniter params{ignore_library_error};
  std::shared_ptr<const QByteArray> bytes;  // what a document read from memory reads
  std::unique_ptr<PDFDoc> doc;
};

TextReader::TextReader(std::unique_ptr<Core> core) : core_(std::move(core)) {}

TextReader::~TextReader() = default;

std::unique_ptr<TextReader> TextReader::open_file(const QString& path) {
  auto core = std::make_unique<Core>();
  core->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).constData()));
  if (!core->doc->isOk()) return nullptr;
  return std::unique_ptr<TextReader>(new TextReader(std::move(core)));
}

std::unique_ptr<TextReader> TextReader::open_bytes(std::shared_ptr<const QByteArray> bytes) {
  if (!bytes) return nullptr;
  auto core = std::make_unique<Core>();
  core->bytes = std::move(bytes);
  // The stream only reads; it wants a mutable pointer all the same.
  char* data = const_cast<char*>(core->bytes->constData());
  core->doc = std::make_unique<PDFDoc>(new MemStream(data, 0, core->bytes->size(), Object(objNull)));
  if (!core->doc->isOk()) return nullptr;
  return std::unique_ptr<TextReader>(new TextReader(std::move(core)));
}

std::optional<QString> TextReader::page_text(int index) {
  PDFDoc& doc = *core_->doc;
  if (index < 0 || index >= doc.getNumPages()) return std::nullopt;
  Page* page = doc.getPage(index + 1);
  if (page == nullptr) return std::nullopt;
  // The binding's own call, but on this document's table: the last argument (copyXRef) false.
  TextOutputDev device(nullptr, false, 0, false, false);
  if (!device.isOk()) return std::nullopt;
  doc.displayPageSlice(&device, index + 1, 72, 72, 0, false, true, false, -1, -1, -1, -1, nullptr, nullptr, nullptr,
                       nullptr, false);
  const PDFRectangle* box = page->getCropBox();
  const std::unique_ptr<GooString> text(device.getText(box->x1, box->y1, box->x2, box->y2));
  return QString::fromUtf8(text->c_str());
}

#else

struct TextReader::Core {};

TextReader::TextReader(std::unique_ptr<Core> core) : core_(std::move(core)) {}

TextReader::~TextReader() = default;

std::unique_ptr<TextReader> TextReader::open_file(const QString&) { return nullptr; }

std::unique_ptr<TextReader> TextReader::open_bytes(std::shared_ptr<const QByteArray>) { return nullptr; }

std::optional<QString> TextReader::page_text(int) { return std::nullopt; }

#endif
