#include "common/limits.h"
#include "common/records.h"
#include "page/render.h"
#include "pdf/pdf_document.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <QFile>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A one-page PDF of `points`, with a black square from (72, 72) to (144, 144) pt and some text.
QString write_page(const QTemporaryDir& dir, const QString& name, QSizeF points) {
  testenv::ensure_gui_application();
  const QString path = dir.filePath(name);
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(points, QPageSize::Point));
  QPainter p(&writer);
  p.fillRect(QRectF(72, 72, 72, 72), Qt::black);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  p.setFont(font);
  for (int i = 0; 160 + i * 14 < points.height() - 20; ++i)
    p.drawText(QPointF(36, 160 + i * 14), QStringLiteral("Line %1 of the page, سطر %1 از صفحه").arg(i));
  return path;
}

OcrSettings flags(bool grayscale, bool autocontrast, bool sharpen, bool threshold) {
  OcrSettings s{};
  s.dpi = DEFAULT_DPI;
  s.grayscale = grayscale;
  s.autocontrast = autocontrast;
  s.sharpen = sharpen;
  s.threshold = threshold;
  return s;
}

using Rgb = std::array<int, 3>;

QImage rgb_image(int w, int h, const std::vector<Rgb>& px) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img.scanLine(y)[3 * x + c] = uchar(px[std::size_t(y * w + x)][c]);
  return img;
}

QImage grey_image(int w, int h, const std::vector<int>& px) {
  QImage img(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.scanLine(y)[x] = uchar(px[std::size_t(y * w + x)]);
  return img;
}

// Every pixel as one list: grey values, or R, G, B in turn.
std::vector<int> pixels(const QImage& img) {
  std::vector<int> out;
  const int per_row = img.format() == QImage::Format_Grayscale8 ? img.width() : img.width() * 3;
  for (int y = 0; y < img.height(); ++y)
    for (int i = 0; i < per_row; ++i) out.push_back(img.constScanLine(y)[i]);
  return out;
}

std::vector<int> flat(const std::vector<Rgb>& px) {
  std::vector<int> out;
  for (const Rgb& p : px) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 3 x 3 pattern: `edge` everywhere, `centre` in the middle.
template <typename T>
std::vector<T> ring(T edge, T centre) {
  std::vector<T> v(9, edge);
  v[4] = centre;
  return v;
}

}  // namespace

TEST(RenderPageToImage, SizeFormatResolutionAndContent) {
  QTemporaryDir dir;
  const struct {
    QSizeF points;
    int dpi;
    QSize pixels;
  } cases[] = {
      {{612, 792}, 72, {612, 792}},      // one pixel per point
      {{612, 792}, 150, {1275, 1650}},   // scale 2.0833...
      {{612, 792}, 300, {2550, 3300}},
      {{300, 200}, 600, {2500, 1667}},   // 1666.67 rounds to nearest
      {{595, 842}, 300, {2479, 3508}},   // 2479.17 and 3508.33
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.points.width()) + "x" + std::to_string(c.points.height()) + " pt at " +
                 std::to_string(c.dpi));
    auto doc = PdfDocument::open(write_page(dir, "page.pdf", c.points));
    auto page = doc->load_page(0);
    EXPECT_EQ(page->pixel_size(c.dpi), c.pixels);
    const QImage img = render_page_to_image(*page, c.dpi);
    EXPECT_EQ(img.size(), c.pixels);
    EXPECT_EQ(img.format(), QImage::Format_RGB888);
    EXPECT_EQ(img.dotsPerMeterX(), std::lround(c.dpi / 0.0254));
    EXPECT_EQ(img.dotsPerMeterY(), std::lround(c.dpi / 0.0254));
    const double scale = c.dpi / 72.0;
    const QColor inside = img.pixelColor(int(108 * scale), int(108 * scale));
    const QColor outside = img.pixelColor(int(20 * scale), int(20 * scale));
    EXPECT_LT(inside.lightness(), 20);
    EXPECT_EQ(outside, QColor(255, 255, 255));
  }
  EXPECT_EQ(PdfPage::live_count(), 0);
  EXPECT_EQ(PdfDocument::live_count(), 0);
}

// The page is drawn in bands and copied into the RGB image; the pixels must be those of the library's
// own whole-page drawing, also across the bands' edges.
TEST(RenderPageToImage, BandsGiveTheLibrarysWholePagePixels) {
  QTemporaryDir dir;
  const QString path = write_page(dir, "letter.pdf", {612, 792});
  const int dpi = 300;
  auto doc = PdfDocument::open(path);
  const QImage ours = render_page_to_image(*doc->load_page(0), dpi);

  auto reference_doc = Poppler::Document::load(path);
  reference_doc->setRenderHint(Poppler::Document::Antialiasing, true);
  reference_doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
  const QImage whole = reference_doc->page(0)->renderToImage(dpi, dpi).convertToFormat(QImage::Format_RGB888);
  // Splash places a glyph at the floor of its device position; for a glyph lying exactly on a pixel
  // boundary (the page's lines are 14 pt apart, 58 1/3 px at 300 DPI, so some land there) the band's
  // offset moves that floor by one row. So each pixel must match the whole page's in its own row or one
  // row up or down; a band put in the wrong place or a lost row would miss by far more.
  ASSERT_EQ(ours.size(), whole.size());
  const int row_bytes = ours.width() * 3;
  long mismatches = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int i = 0; i < row_bytes; ++i) {
      const uchar v = ours.constScanLine(y)[i];
      bool near = whole.constScanLine(y)[i] == v;
      if (!near && y > 0) near = whole.constScanLine(y - 1)[i] == v;
      if (!near && y + 1 < ours.height()) near = whole.constScanLine(y + 1)[i] == v;
      mismatches += !near;
    }
  EXPECT_EQ(mismatches, 0);
  // And most of the page is byte for byte the same.
  long same_rows = 0;
  for (int y = 0; y < ours.height(); ++y)
    same_rows += std::memcmp(ours.constScanLine(y), whole.constScanLine(y), std::size_t(row_bytes)) == 0;
  EXPECT_GT(same_rows, ours.height() * 3 / 4);
}

TEST(RenderPageToImage, PagesTooLargeForMemoryFailBeforeDrawing) {
  QTemporaryDir dir;
  const struct {
    QSizeF points;
    int dpi;
    QSize pixels;
    bool refused;
    int fits;  // the highest resolution within the limits
  } cases[] = {
      {{2384, 3370}, 600, {19867, 28083}, true, 480},   // A0 poster: 1.67 GB of RGB
      {{14400, 1000}, 300, {32767 + 1, 4167}, true, 163},  // side beyond 32767 (pixel_size stops there)
      {{1684, 2384}, 600, {14033, 19867}, false, 679},  // A1: 836 MB, allowed
      {{2384, 3370}, 300, {9933, 14042}, false, 480},   // A0 at 300 DPI: 418 MB, allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.points.width()) + "x" + std::to_string(c.points.height()) + " pt at " +
                 std::to_string(c.dpi));
    auto doc = PdfDocument::open(write_page(dir, "big.pdf", c.points));
    auto page = doc->load_page(0);
    EXPECT_EQ(page->pixel_size(c.dpi), c.pixels);
    EXPECT_EQ(page->largest_dpi_within_limits(), c.fits);
    if (!c.refused) continue;  // drawing them works but costs too much for a unit test
    try {
      render_page_to_image(*page, c.dpi);
      ADD_FAILURE() << "rendered";
    } catch (const PageImageTooLargeError& e) {
      // Persian, naming the page and the resolution that would do.
      const QString message = QString::fromUtf8(e.what());
      EXPECT_TRUE(message.startsWith(QStringLiteral("صفحه 1 "))) << e.what();
      EXPECT_TRUE(message.contains(QStringLiteral("DPI را %1 یا کمتر بگذارید.").arg(c.fits))) << e.what();
    }
  }
}

// A letter page of 400 000 small filled squares: a couple of seconds of drawing at 300 DPI.
QString write_heavy_page(const QTemporaryDir& dir) {
  QByteArray content;
  for (int i = 0; i < 400000; ++i)
    content += QByteArray::number((i * 7) % 600) + ' ' + QByteArray::number((i * 13) % 780) + " 3 3 re f\n";
  const QByteArray stream = qCompress(content, 9).mid(4);  // the zlib stream without Qt's length prefix
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + QByteArray::number(stream.size()) + " /Filter /FlateDecode >>\nstream\n" + stream + "\nendstream",
  };
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  const QString path = dir.filePath(QStringLiteral("heavy.pdf"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pdf);
  return path;
}

TEST(RenderPageToImage, AGivenUpDrawingEndsWithoutAnImage) {
  QTemporaryDir dir;
  auto doc = PdfDocument::open(write_heavy_page(dir));
  auto page = doc->load_page(0);
  // Given up before it starts, and while the library draws (long before it would be done).
  for (int delay_ms : {0, 100}) {
    SCOPED_TRACE(delay_ms);
    std::atomic<bool> abandon{delay_ms == 0};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      abandon = true;
    });
    EXPECT_THROW(render_page_to_image(*page, 300, &abandon), RenderAbandonedError);
    stopper.join();
  }
  // Without the flag the same page is drawn whole.
  const std::atomic<bool> keep_going{false};
  EXPECT_EQ(render_page_to_image(*page, 75, &keep_going).size(), QSize(638, 825));
}

// RGB exactly when grayscale and threshold are both off; the resolution always kept; the input never
// changed; with every flag off the very image comes back.
TEST(PreprocessImage, FormatsForEveryCombinationOfFlags) {
  QTemporaryDir dir;
  auto doc = PdfDocument::open(write_page(dir, "page.pdf", {612, 792}));
  const QImage rendered = render_page_to_image(*doc->load_page(0), 72);
  const QImage before = rendered.copy();
  for (int bits = 0; bits < 16; ++bits) {
    const bool g = bits & 1, a = bits & 2, s = bits & 4, t = bits & 8;
    SCOPED_TRACE("grayscale " + std::to_string(g) + " autocontrast " + std::to_string(a) + " sharpen " +
                 std::to_string(s) + " threshold " + std::to_string(t));
    const QImage out = preprocess_image(rendered, flags(g, a, s, t));
    EXPECT_EQ(out.format(), !g && !t ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    EXPECT_EQ(out.size(), rendered.size());
    EXPECT_EQ(out.dotsPerMeterX(), rendered.dotsPerMeterX());
    EXPECT_EQ(out.dotsPerMeterY(), rendered.dotsPerMeterY());
    if (bits == 0) {
      EXPECT_EQ(out.cacheKey(), rendered.cacheKey());
    }
    if (t) {
      const std::vector<int> px = pixels(out);
      EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](int v) { return v == 0 || v == 255; }));
    }
    EXPECT_EQ(rendered, before);
  }
}

TEST(PreprocessImage, PixelsOfSmallImages) {
  const std::vector<Rgb> white9(9, Rgb{255, 255, 255});
  const struct {
    const char* name;
    QImage input;
    OcrSettings settings;
    QImage::Format format;
    std::vector<int> expected;
  } cases[] = {
      // ITU-R 601-2 weights, rounded; Qt's own greyscale would give red 87.
      {"greyscale weights", rgb_image(6, 1, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {10, 20, 30}}),
       flags(true, false, false, false), QImage::Format_Grayscale8, {76, 150, 29, 255, 0, 18}},
      {"threshold boundary from RGB", rgb_image(5, 1, {{180, 180, 180}, {181, 181, 181}, {0, 0, 0}, {255, 255, 255}, {200, 170, 170}}),
       flags(false, false, false, true), QImage::Format_Grayscale8, {0, 255, 0, 255, 0}},
      {"threshold boundary from grey", grey_image(3, 1, {180, 181, 179}), flags(false, false, false, true),
       QImage::Format_Grayscale8, {0, 255, 0}},
      {"grey stretch 50..200", grey_image(3, 1, {50, 125, 200}), flags(false, true, false, false),
       QImage::Format_Grayscale8, {0, 128, 255}},
      {"RGB stretch per channel", rgb_image(3, 1, {{10, 77, 0}, {60, 77, 128}, {110, 77, 255}}),
       flags(false, true, false, false), QImage::Format_RGB888, flat({{0, 77, 0}, {128, 77, 128}, {255, 77, 255}})},
      {"blank page stays white", rgb_image(3, 3, white9), flags(false, true, false, false), QImage::Format_RGB888,
       flat(white9)},
      {"blank page with the form's flags", rgb_image(3, 3, white9), flags(true, true, false, false),
       QImage::Format_Grayscale8, std::vector<int>(9, 255)},
      {"sharpen raises a light centre", grey_image(3, 3, ring(50, 100)), flags(false, false, true, false),
       QImage::Format_Grayscale8, ring(50, 150)},
      {"sharpen clamps at 255 and 0", grey_image(5, 3, {100, 100, 100, 100, 100,  100, 200, 100, 10, 100,  100, 100, 100, 100, 100}),
       flags(false, false, true, false), QImage::Format_Grayscale8,
       {100, 100, 100, 100, 100,  100, 255, 99, 0, 100,  100, 100, 100, 100, 100}},
      {"sharpen RGB per channel", rgb_image(3, 3, ring(Rgb{50, 100, 100}, Rgb{100, 200, 10})),
       flags(false, false, true, false), QImage::Format_RGB888, flat(ring(Rgb{50, 100, 100}, Rgb{150, 255, 0}))},
      // 176 is not above 180, but sharpened against 170 around it becomes 182: sharpen acts first.
      {"threshold alone", grey_image(3, 3, ring(170, 176)), flags(false, false, false, true), QImage::Format_Grayscale8,
       std::vector<int>(9, 0)},
      {"sharpen before threshold", grey_image(3, 3, ring(170, 176)), flags(false, false, true, true),
       QImage::Format_Grayscale8, ring(0, 255)},
      {"sharpen RGB before threshold", rgb_image(3, 3, ring(Rgb{170, 170, 170}, Rgb{176, 176, 176})),
       flags(false, false, true, true), QImage::Format_Grayscale8, ring(0, 255)},
      {"every step", rgb_image(3, 3, ring(Rgb{100, 100, 100}, Rgb{160, 160, 160})), flags(true, true, true, true),
       QImage::Format_Grayscale8, ring(0, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage before = c.input.copy();
    const QImage out = preprocess_image(c.input, c.settings);
    EXPECT_EQ(out.format(), c.format);
    EXPECT_EQ(pixels(out), c.expected);
    EXPECT_EQ(c.input, before);
  }
}

// The page drawn for its preparation is, prepared, the very image the RGB drawing gives prepared,
// for every combination of the flags, on pages of scans, of text and of colour.
TEST(PreprocessImage, ThePageDrawnForItsPreparationPreparesTheSame) {
  for (const char* name : {"image_only_fa.pdf", "mixed.pdf", "persian_text.pdf", "crop_boxes.pdf"}) {
    auto doc = PdfDocument::open(testenv::fixtures_dir() + QLatin1Char('/') + QString::fromLatin1(name));
    const auto page = doc->load_page(0);
    for (const int dpi : {72, 300}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(dpi));
      const QImage rgb = page->render_rgb(dpi);
      const QImage grey = render_page_for_preparation(*page, dpi, flags(true, false, false, false));
      ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
      EXPECT_EQ(grey, grey_image(rgb));
      EXPECT_EQ(grey.dotsPerMeterX(), rgb.dotsPerMeterX());
      EXPECT_EQ(render_page_for_preparation(*page, dpi, flags(false, true, true, true)), rgb);
      for (int bits = 0; bits < 16; ++bits) {
        const OcrSettings s = flags(bits & 1, bits & 2, bits & 4, bits & 8);
        EXPECT_EQ(preprocess_image(s.grayscale ? grey : rgb, s), preprocess_image(rgb, s)) << bits;
      }
    }
  }
}
