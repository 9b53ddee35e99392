#include "pdf/pdf_document.h"

#include "common/components.h"
#include "common/row_ranges.h"

#include "pdf/crop_box.h"
#include "pdf/layer_text.h"
#include "pdf/text_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <poppler-qt6.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::atomic<int> open_documents{0};
std::atomic<int> loaded_pages{0};

// Messages are Persian, name the file and say what the user can do: the window shows them inside the
// diagnostic text, and they are the part a user reads.
QString quoted(const QString& path) { return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path)); }

// A page is drawn in horizontal bands of at most this many bytes of the library's 32-bit pixels, each
// copied into the RGB image as it goes. One whole-page drawing followed by a conversion would hold the
// 32-bit page (135 MB for letter size at 600 DPI) and the RGB copy (101 MB) at once. But every band
// repeats the page's drawing, and for a scanned page that means decoding and scaling its whole image
// again (three bands cost a 300 DPI scan about three times the time of one). So the band is as large
// as one 300 DPI page of A4 or letter size (about 35 MB), which then is drawn in one piece, and only
// larger renderings (600 DPI) go in bands. Banded pixels are the whole-page drawing's, except that a
// glyph lying exactly on a pixel boundary may land one row off.
constexpr qint64 BAND_BYTES = qint64(48) << 20;

// Without these the library draws pure black and white, which the engine reads worse.
void set_render_hints(Poppler::Document& doc) {
  doc.setRenderHint(Poppler::Document::Antialiasing, true);
  doc.setRenderHint(Poppler::Document::TextAntialiasing, true);
}

bool has_area(const QSizeF& points) { return points.width() > 0 && points.height() > 0; }

}  // namespace

QString not_a_regular_file_message(const QString& path) {
  return QStringLiteral("%1 یک فایل معمولی نیست (شاید یک FIFO، دستگاه یا سوکت باشد) و باز نمی\u200cشود. خود فایل PDF "
                        "را برگزینید، یا آن را نخست در یک فایل معمولی ذخیره کنید.")
      .arg(quoted(path));
}

PdfDocument::PdfDocument(std::unique_ptr<Poppler::Document> doc, QString path)
    : doc_(std::move(doc)), path_(std::move(path)) {
  ++open_documents;
}

PdfDocument::~PdfDocument() { --open_documents; }

TextReader* PdfDocument::reader(bool mended) const {
  bool& tried = mended ? mended_reader_tried_ : reader_tried_;
  std::unique_ptr<TextReader>& reader = mended ? mended_reader_ : reader_;
  if (!tried) {
    tried = true;
    reader = mended ? TextReader::open_bytes(mended_bytes_) : TextReader::open_file(path_);
  }
  return reader.get();
}

std::optional<QString> PdfDocument::page_text(int index, bool mended) const {
  TextReader* r = reader(mended);
  return r ? r->page_text(index) : std::nullopt;
}

bool PdfDocument::page_paints_nothing(int index, bool mended) const {
  TextReader* r = reader(mended);
  return r && r->page_paints_nothing(index);
}

int PdfDocument::live_count() { return open_documents.load(); }

bool PdfDocument::reads_its_own_pages() { return TextReader::available(); }

namespace {

// The library formats every warning of a damaged file and hands it to the binding's handler, which
// writes it to the toolkit's debug channel; our own failure already says what is wrong, once.
void ignore_library_message(const QString&, const QVariant&) {}

void quiet_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { Poppler::setDebugErrorFunction(ignore_library_message, QVariant()); });
}

}  // namespace

bool PdfDocument::build_library_state() {
  static std::once_flag once;
  static bool built = false;
  std::call_once(once, [] {
    // One 72 x 72 pt page drawn at 72 DPI: a few thousand pixels, whatever the job's own pages are.
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(smallest_pdf(72));
    if (!doc || doc->isLocked() || doc->numPages() < 1) return;
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    built = page && !page->renderToImage(72, 72).isNull();
  });
  return built;
}

std::unique_ptr<PdfDocument> PdfDocument::open(const QString& path) {
  quiet_library_once();
  // The library answers all of these with a null document and no reason, so tell them apart first.
  const QFileInfo info(path);
  if (!info.exists())
    throw PdfError(QStringLiteral("فایل PDF %1 پیدا نشد. مسیر فایل را بررسی کنید.").arg(quoted(path)).toStdString());
  if (info.isDir())
    throw PdfError(QStringLiteral("%1 یک پوشه است، نه فایل PDF. خود فایل PDF را برگزینید.").arg(quoted(path)).toStdString());
  // A FIFO, a device or a socket would block the reading for ever, or never end.
  if (!info.isFile()) throw PdfError(not_a_regular_file_message(path).toStdString());
  {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw PdfError(QStringLiteral("فایل PDF %1 خوانده نشد (%2). مطمئن شوید که اجازه خواندن آن را دارید و "
                                    "برنامه دیگری آن را قفل نکرده است.")
                         .arg(quoted(path), file.errorString()).toStdString());
    if (file.size() == 0)
      throw PdfError(QStringLiteral("فایل PDF %1 خالی است (صفر بایت). نسخه کامل فایل را دوباره بگیرید.").arg(quoted(path)).toStdString());
  }
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
  if (!doc)
    throw PdfError(QStringLiteral("فایل %1 آسیب دیده است یا PDF نیست. نسخه سالم فایل را دوباره بگیرید، یا آن را "
                                  "در برنامه دیگری باز کنید و دوباره به PDF ذخیره کنید.")
                       .arg(quoted(path)).toStdString());
  // A document that needs a password loads as locked, and page calls on it crash: test this first.
  if (doc->isLocked())
    throw PdfError(QStringLiteral("فایل PDF %1 با گذرواژه قفل شده است. آن را با گذرواژه در برنامه دیگری باز کنید "
                                  "و بی\u200cگذرواژه دوباره ذخیره کنید.")
                       .arg(quoted(path)).toStdString());
  set_render_hints(*doc);
  return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(doc), path));
}

int PdfDocument::page_count() const { return doc_->numPages(); }

std::unique_ptr<PdfPage> PdfDocument::load_page(int index) const {
  if (index < 0 || index >= doc_->numPages())
    throw PdfError(QStringLiteral("فایل PDF %1 صفحه %2 ندارد؛ %3 صفحه دارد.")
                       .arg(quoted(path_))
                       .arg(index + 1)
                       .arg(doc_->numPages()).toStdString());
  std::unique_ptr<Poppler::Page> page = doc_->page(index);
  bool from_mended_copy = false;
  if (page && !has_area(page->pageSizeF())) {
    // A crop box without area: the page comes from the copy whose crop boxes are its media boxes.
    if (!mend_tried_) {
      mend_tried_ = true;
      std::shared_ptr<const QByteArray> mended = mended_crop_boxes(path_);
      if (mended) {
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(*mended);
        if (doc && !doc->isLocked() && doc->numPages() == doc_->numPages()) {
          set_render_hints(*doc);
          mended_ = std::move(doc);
          mended_bytes_ = std::move(mended);
        }
      }
    }
    if (mended_) {
      if (std::unique_ptr<Poppler::Page> from_mended = mended_->page(index)) {
        page = std::move(from_mended);
        from_mended_copy = true;
      }
    }
  }
  if (!page)
    throw PdfError(QStringLiteral("صفحه %1 از فایل PDF %2 بارگذاری نشد؛ این صفحه آسیب دیده است. آن را از "
                                  "انتخاب صفحه\u200cها کنار بگذارید یا نسخه سالم فایل را بگیرید.")
                       .arg(index + 1)
                       .arg(quoted(path_)).toStdString());
  return std::unique_ptr<PdfPage>(new PdfPage(std::move(page), index, this, from_mended_copy));
}

PdfPage::PdfPage(std::unique_ptr<Poppler::Page> page, int index, const PdfDocument* document, bool mended)
    : page_(std::move(page)), index_(index), document_(document), mended_(mended) {
  ++loaded_pages;
}

PdfPage::~PdfPage() { --loaded_pages; }

int PdfPage::live_count() { return loaded_pages.load(); }

QString PdfPage::text() const { return fold_presentation_forms(raw_text()); }

QString PdfPage::raw_text() const {
  // A null rectangle asks for the whole page; this overload uses the physical layout. The raw-order
  // layout is the content stream's order, which for Persian is often not reading order at all.
  // Read through the document's reader where this build has one: the same text, without parsing
  // again, for every page, the objects that the pages before it parsed.
  std::optional<QString> text = document_->page_text(index_, mended_);
  return strip_embedding_controls(text ? *text : page_->text(QRectF()));
}

bool PdfPage::paints_nothing() const { return document_->page_paints_nothing(index_, mended_); }

QSizeF PdfPage::size_points() const { return page_->pageSizeF(); }

int PdfPage::largest_dpi_within_limits() const {
  const QSizeF points = size_points();
  if (!has_area(points)) return 0;
  // From the bound of each limit down, since pixel_size rounds: the first that passes is the largest.
  const double by_side = double(MAX_RENDER_SIDE) * 72.0 / std::max(points.width(), points.height());
  const double by_bytes = 72.0 * std::sqrt(double(MAX_RENDER_BYTES) / 3.0 / (points.width() * points.height()));
  for (int dpi = int(std::min({by_side, by_bytes, 1e6})) + 1; dpi >= 1; --dpi) {
    const QSize size = pixel_size(dpi);
    if (size.width() <= MAX_RENDER_SIDE && size.height() <= MAX_RENDER_SIDE &&
        qint64(size.width()) * size.height() * 3 <= MAX_RENDER_BYTES)
      return dpi;
  }
  return 0;
}

QSize PdfPage::pixel_size(int dpi) const {
  const QSizeF points = size_points();
  const double scale = dpi / 72.0;
  // Kept in double until the limit check, so a huge page cannot overflow an int here.
  const double w = std::floor(points.width() * scale + 0.5);
  const double h = std::floor(points.height() * scale + 0.5);
  const auto clamp = [](double v) { return int(std::clamp(v, 0.0, double(MAX_RENDER_SIDE) + 1)); };
  return QSize(clamp(w), clamp(h));
}

namespace {

bool render_abandoned(const QVariant& flag) {
  const auto* abandon = static_cast<const std::atomic<bool>*>(flag.value<const void*>());
  return abandon && abandon->load(std::memory_order_acquire);
}

}  // namespace

QImage PdfPage::render_rgb(int dpi, const std::atomic<bool>* abandon) const { return render(dpi, abandon, false); }

QImage PdfPage::render_grey(int dpi, const std::atomic<bool>* abandon) const { return render(dpi, abandon, true); }

QImage PdfPage::render(int dpi, const std::atomic<bool>* abandon, bool grey) const {
  const QSize size = pixel_size(dpi);
  const int width = size.width();
  const int height = size.height();
  if (width < 1 || height < 1)
    throw PdfError(QStringLiteral("صفحه %1 در %2 DPI هیچ مساحتی ندارد (اندازه آن %3 × %4 نقطه است) و رسم نمی\u200cشود. "
                                  "آن را از انتخاب صفحه\u200cها کنار بگذارید.")
                       .arg(index_ + 1)
                       .arg(dpi)
                       .arg(size_points().width())
                       .arg(size_points().height())
                       .toStdString());
  const qint64 rgb_bytes = qint64(width) * height * 3;
  if (width > MAX_RENDER_SIDE || height > MAX_RENDER_SIDE || rgb_bytes > MAX_RENDER_BYTES) {
    const QSizeF points = size_points();
    const double inches_w = points.width() / 72.0;
    const double inches_h = points.height() / 72.0;
    const int fits = largest_dpi_within_limits();
    throw PageImageTooLargeError(
        QStringLiteral("صفحه %1 (%2 × %3 اینچ) در %4 DPI تصویری حدود %5 × %6 پیکسل می\u200cشود که بیش از اندازه است "
                       "(دست\u200cبالا %7 پیکسل در هر سو و %8 مگابایت). %9")
            .arg(index_ + 1)
            .arg(QString::number(inches_w, 'f', 1), QString::number(inches_h, 'f', 1))
            .arg(dpi)
            .arg(QString::number(points.width() * dpi / 72.0, 'f', 0), QString::number(points.height() * dpi / 72.0, 'f', 0))
            .arg(MAX_RENDER_SIDE)
            .arg(MAX_RENDER_BYTES >> 20)
            .arg(fits >= 1 ? QStringLiteral("DPI را %1 یا کمتر بگذارید.").arg(fits)
                           : QStringLiteral("این صفحه را از انتخاب صفحه\u200cها کنار بگذارید."))
            .toStdString());
  }

  QImage rgb(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  if (rgb.isNull())
    throw PdfError(QStringLiteral("حافظه برای تصویر صفحه %1 در %2 DPI کافی نیست. DPI کمتری برگزینید یا برنامه\u200cهای "
                                  "دیگر را ببندید.")
                       .arg(index_ + 1)
                       .arg(dpi)
                       .toStdString());
  const int dots_per_meter = int(std::lround(dpi / 0.0254));
  rgb.setDotsPerMeterX(dots_per_meter);
  rgb.setDotsPerMeterY(dots_per_meter);

  const int band_rows = int(std::clamp<qint64>(BAND_BYTES / (qint64(width) * 4), 1, height));
  for (int top = 0; top < height; top += band_rows) {
    const int rows = std::min(band_rows, height - top);
    // The whole page without a clip rectangle when it fits one band: the library draws that faster.
    const auto abandoned = [&] { return abandon && abandon->load(std::memory_order_acquire); };
    if (abandoned()) throw RenderAbandonedError("the page's drawing was given up");
    const QVariant flag = QVariant::fromValue(static_cast<const void*>(abandon));
    QImage band = rows == height ? page_->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr,
                                                        nullptr, render_abandoned, flag)
                                 : page_->renderToImage(dpi, dpi, 0, top, width, rows, Poppler::Page::Rotate0, nullptr,
                                                        nullptr, render_abandoned, flag);
    if (abandoned()) throw RenderAbandonedError("the page's drawing was given up");
    if (band.isNull())
      throw PdfError(QStringLiteral("صفحه %1 در %2 DPI رسم نشد. DPI کمتری برگزینید، یا این صفحه را از انتخاب "
                                    "صفحه\u200cها کنار بگذارید.")
                         .arg(index_ + 1)
                         .arg(dpi)
                         .toStdString());
    if (band.format() != QImage::Format_RGB32 && band.format() != QImage::Format_ARGB32)
      band.convertTo(QImage::Format_RGB32);
    // The library may hand back a slightly smaller slice at the page's edge; what it leaves out stays
    // white, the paper colour.
    const int copy_rows = std::min(rows, band.height());
    const int copy_width = std::min(width, band.width());
    // Rows are written through one pointer taken here: scanLine() is no call for several threads.
    uchar* const pixels = rgb.bits();
    const qsizetype row_bytes = rgb.bytesPerLine();
    const int channels = grey ? 1 : 3;
    for_row_ranges(rows, [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      uchar* out = pixels + qsizetype(top + y) * row_bytes;
      if (y >= copy_rows) {
        std::memset(out, 0xFF, std::size_t(width) * channels);
        continue;
      }
      const auto* in = reinterpret_cast<const QRgb*>(band.constScanLine(y));
      if (grey) {
        // The preparation's luma (page/render.cpp), taken here so that no RGB copy of the page is made.
        for (int x = 0; x < copy_width; ++x)
          out[x] = uchar((qRed(in[x]) * 299 + qGreen(in[x]) * 587 + qBlue(in[x]) * 114 + 500) / 1000);
      } else {
        for (int x = 0; x < copy_width; ++x) {
          out[3 * x] = uchar(qRed(in[x]));
          out[3 * x + 1] = uchar(qGreen(in[x]));
          out[3 * x + 2] = uchar(qBlue(in[x]));
        }
      }
      if (copy_width < width) std::memset(out + channels * copy_width, 0xFF, std::size_t(width - copy_width) * channels);
    }
    });
  }
  return rgb;
}
