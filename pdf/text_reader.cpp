#include "pdf/text_reader.h"

#include <QFile>

#if TORANIK_POPPLER_CORE
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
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

// Notes whether the library asks it to paint anything. Patterns, shadings and Type 3 glyphs come
// as the plain fills and glyphs they are made of (the defaults of OutputDev), so nothing that paints
// passes by unseen; images are still read past as the library needs.
class PaintDetector : public OutputDev {
 public:
  bool painted = false;

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  void stroke(GfxState*) override { painted = true; }
  void fill(GfxState*) override { painted = true; }
  void eoFill(GfxState*) override { painted = true; }
  void drawChar(GfxState*, double, double, double, double, double, double, CharCode, int, const Unicode*, int) override {
    painted = true;
  }
  void drawString(GfxState*, const GooString*) override { painted = true; }
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert, bool interpolate,
                     bool inline_image) override {
    painted = true;
    OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inline_image);
  }
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* color_map,
                 bool interpolate, const int* mask_colors, bool inline_image) override {
    painted = true;
    OutputDev::drawImage(state, ref, str, width, height, color_map, interpolate, mask_colors, inline_image);
  }
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* color_map,
                       bool interpolate, Stream* mask, int mask_width, int mask_height, bool mask_invert,
                       bool mask_interpolate) override {
    painted = true;
    OutputDev::drawMaskedImage(state, ref, str, width, height, color_map, interpolate, mask, mask_width, mask_height,
                               mask_invert, mask_interpolate);
  }
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* color_map, bool interpolate, Stream* mask, int mask_width, int mask_height,
                           GfxImageColorMap* mask_color_map, bool mask_interpolate) override {
    painted = true;
    OutputDev::drawSoftMaskedImage(state, ref, str, width, height, color_map, interpolate, mask, mask_width, mask_height,
                                   mask_color_map, mask_interpolate);
  }
};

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

bool TextReader::available() { return true; }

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

bool TextReader::page_paints_nothing(int index) {
  PDFDoc& doc = *core_->doc;
  if (index < 0 || index >= doc.getNumPages() || doc.getPage(index + 1) == nullptr) return false;
  // As the binding draws a page: the crop box, every annotation. The drawing ends at the first thing
  // painted (the library asks between its drawing steps), which is the whole answer.
  PaintDetector device;
  const auto painted = [](void* detector) { return static_cast<PaintDetector*>(detector)->painted; };
  doc.displayPageSlice(&device, index + 1, 72, 72, 0, false, true, false, -1, -1, -1, -1, painted, &device, nullptr,
                       nullptr, false);
  return !device.painted;
}

#else

struct TextReader::Core {};

TextReader::TextReader(std::unique_ptr<Core> core) : core_(std::move(core)) {}

TextReader::~TextReader() = default;

bool TextReader::available() { return false; }

std::unique_ptr<TextReader> TextReader::open_file(const QString&) { return nullptr; }

std::unique_ptr<TextReader> TextReader::open_bytes(std::shared_ptr<const QByteArray>) { return nullptr; }

std::optional<QString> TextReader::page_text(int) { return std::nullopt; }

bool TextReader::page_paints_nothing(int) { return false; }

#endif
