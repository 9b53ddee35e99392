#include "page/text_size.h"
#include "support/test_env.h"

#include <QFont>
#include <QPainter>
#include <QTextOption>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// 300 / 0.0254 is 11811.02; QImage stores whole dots per meter.
constexpr int kDpm300 = 11811;  // dots per meter at 300 DPI

QImage blank_page(int w = 1275, int h = 1650) {
  QImage page(w, h, QImage::Format_Grayscale8);
  // A new QImage holds uninitialised pixels, so the white has to be written.
  page.fill(255);
  page.setDotsPerMeterX(kDpm300);
  page.setDotsPerMeterY(kDpm300);
  return page;
}

const QString kPlainLine = QStringLiteral("کتاب‌ها در کتابخانه‌ی مرکزی دانشگاه نگهداری می‌شوند و هر دانشجو ۵ جلد");

// Lines of Persian text in `pixel_size` at 150 % spacing, right-aligned, from `top` down to `bottom`.
QImage text_page(int pixel_size, int top = 100, int bottom = -1, const QString& line = kPlainLine) {
  testenv::ensure_gui_application();
  QImage page = blank_page();
  if (bottom < 0) bottom = page.height() - 100;
  QPainter p(&page);
  QFont font(QStringLiteral("Noto Naskh Arabic"));
  font.setPixelSize(pixel_size);
  p.setFont(font);
  p.setRenderHint(QPainter::TextAntialiasing);
  QTextOption option(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
  option.setTextDirection(Qt::RightToLeft);
  const int step = pixel_size * 3 / 2;
  for (int y = top; y + step <= bottom; y += step) p.drawText(QRectF(60, y, page.width() - 120, step), line, option);
  return page;
}

// Black bars of `height` px with as many px of white between them: rows of ink of a known height.
QImage bar_page(int height) {
  QImage page = blank_page();
  QPainter p(&page);
  // Bars 16 px wide start every 24 px, which leaves gaps of 8 px within a row. At a height of 57
  // the page still holds 13 rows.
  for (int y = 100; y + height < page.height() - 100; y += 2 * height)
    for (int x = 60; x < page.width() - 60; x += 24) p.fillRect(x, y, 16, height, Qt::black);
  return page;
}

TEST(TextSize, BarsMeasureTheirHeight) {
  for (int height : {12, 30, 57}) {
    SCOPED_TRACE(height);
    const TextLineHeight measured = measure_text_line_height(bar_page(height));
    EXPECT_EQ(measured.pixels, height);
    EXPECT_GE(measured.bands, 6);
    // Filling whole pixels leaves pure black and white, with no grey edges.
    EXPECT_TRUE(measured.two_level);
  }
}

// Vowel signs above and below the letters make the lines' bands taller; the letters' body stays.
TEST(TextSize, VowelSignsMakeTheBandTallerButNotTheBody) {
  const QString vowelled = QStringLiteral("کِتابْ‌ها دَر کِتابْخانِه‌یِ مَرکَزیِ دانِشگاه نِگَهداریِ مِی‌شَوَنْد وَ هَر دانِشجو");
  const TextLineHeight plain = measure_text_line_height(text_page(48, 100, -1, kPlainLine));
  const TextLineHeight marked = measure_text_line_height(text_page(48, 100, -1, vowelled));
  ASSERT_GT(plain.body, 0);
  EXPECT_GT(marked.pixels, plain.pixels * 1.1);
  EXPECT_NEAR(marked.body, plain.body, 0.1 * plain.body);
  // Bars are ink through their whole height: the middle half of it is half the bar.
  EXPECT_NEAR(measure_text_line_height(bar_page(30)).body, 15.0, 0.5);
}

TEST(TextSize, TextHeightFollowsTheTypeSize) {
  // The measure need not be the font's nominal size, but it must scale with it (antialiased edges
  // add a pixel or two at any size).
  const int at_24 = measure_text_line_height(text_page(24)).pixels;
  // A base of 0 would make every expected height 0 as well, so the comparison needs a plausible
  // one first.
  ASSERT_GT(at_24, 15);
  ASSERT_LT(at_24, 40);
  for (int size : {16, 36, 48}) {
    SCOPED_TRACE(size);
    // If 24 px type measured 20, 36 px type would have to measure 30, give or take 0.1 * 30 + 2 =
    // 5.
    const double expected = at_24 * size / 24.0;
    EXPECT_NEAR(measure_text_line_height(text_page(size)).pixels, expected, 0.1 * expected + 2);
  }
}

// A tilted page measured along its lines, at the angle that levels them, measures as the straight page
// does; across its rows, the tilt smears each line over the next.
TEST(TextSize, ATiltedPageMeasuresAlongItsLines) {
  const QImage straight = bar_page(30);
  QImage tilted = blank_page();
  {
    QPainter p(&tilted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(tilted.width() / 2.0, tilted.height() / 2.0);
    p.rotate(-3.0);
    p.translate(-tilted.width() / 2.0, -tilted.height() / 2.0);
    p.drawImage(0, 0, straight);
  }
  const TextLineHeight level = measure_text_line_height(straight);
  const TextLineHeight along = measure_text_line_height(tilted, 3.0);
  ASSERT_EQ(level.pixels, 30);
  EXPECT_NEAR(along.pixels, 30, 2);
  EXPECT_GE(along.bands, level.bands / 2);  // the corners of the tilted page cut some bars off
  EXPECT_GT(std::abs(measure_text_line_height(tilted).pixels - 30), 4);
  EXPECT_GT(std::abs(measure_text_line_height(tilted, -3.0).pixels - 30), 4);
  // No tilt is the plain measure.
  const TextLineHeight plain = measure_text_line_height(straight, 0.0);
  EXPECT_EQ(plain.pixels, level.pixels);
  EXPECT_EQ(plain.bands, level.bands);
  EXPECT_EQ(plain.spread, level.spread);
}

TEST(TextSize, PicturesAndRulesDoNotMoveTheMeasure) {
  // Both pages stop their text at y = 900, so that the shapes added to the second one stay clear
  // of it.
  const int plain = measure_text_line_height(text_page(30, 100, 900)).pixels;
  QImage page = text_page(30, 100, 900);
  {
    QPainter p(&page);
    // Photograph-like blocks below the text, a heading rule and a frame line.
    QLinearGradient gradient(0, 950, 0, 1100);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, Qt::gray);
    p.fillRect(QRect(100, 950, 1000, 150), gradient);
    p.fillRect(QRect(60, 80, 1150, 3), Qt::black);
    p.fillRect(QRect(60, 920, 1150, 8), Qt::black);
  }
  // A halftone photograph, a third of it ink: as sparse as text, but one tall band.
  for (int y = 1200; y < 1500; ++y)
    for (int x = 100; x < 1175; ++x)
      if ((x * 7 + y * 13) % 3 == 0) page.scanLine(y)[x] = 0;
  // The halftone puts a dot wherever x + y is divisible by 3, as 7 and 13 both leave 1 when
  // divided by 3. Each row from 1200 to 1499 therefore has ink, and the block is one band of 300
  // px.
  EXPECT_NEAR(measure_text_line_height(page).pixels, plain, 2);
}

TEST(TextSize, NothingToMeasure) {
  QImage picture = blank_page();
  {
    QPainter p(&picture);
    p.fillRect(QRect(200, 300, 800, 900), Qt::darkGray);
    p.fillRect(QRect(60, 100, 1150, 4), Qt::black);
  }
  QImage one_word = blank_page();
  {
    QPainter p(&one_word);
    p.fillRect(QRect(600, 800, 80, 30), Qt::black);
  }
  // Blank, a picture with a rule, a single word-sized block, and a null image without pixels: a
  // height of 0 means no measure, and the factor is then exactly 1.
  for (const QImage& page : {blank_page(), picture, one_word, QImage()}) {
    const TextLineHeight measured = measure_text_line_height(page);
    EXPECT_EQ(measured.pixels, 0);
    EXPECT_EQ(engine_text_scale(measured), 1.0);
  }
}

TEST(TextSize, RgbMeasuresLikeGrey) {
  const QImage grey = text_page(30);
  EXPECT_EQ(measure_text_line_height(grey.convertToFormat(QImage::Format_RGB888)).pixels,
            measure_text_line_height(grey).pixels);
  // The antialiased letter edges are grey, so this page is not two-level.
  EXPECT_FALSE(measure_text_line_height(grey).two_level);
}

TEST(TextSize, ScaleOnlyOutsideTheRange) {
  constexpr double target = ENGINE_LINE_HEIGHT_TARGET;
  constexpr double share = ENGINE_BODY_SHARE;
  struct Case {
    int pixels;
    double body;  // 0: not measured
    double spread;
    double scale;
  } cases[] = {
      {0, 0, 0, 1.0},
      {ENGINE_LINE_HEIGHT_MIN, 0, 0, 1.0},
      {ENGINE_LINE_HEIGHT_TARGET, 0, 0, 1.0},
      {ENGINE_LINE_HEIGHT_MAX, 0, 0, 1.0},
      {ENGINE_LINE_HEIGHT_MIN - 1, 0, 0, target / (ENGINE_LINE_HEIGHT_MIN - 1)},
      {ENGINE_LINE_HEIGHT_MAX + 1, 0, 0, target / (ENGINE_LINE_HEIGHT_MAX + 1)},
      {4 * ENGINE_LINE_HEIGHT_MAX, 0, 0, target / (4 * ENGINE_LINE_HEIGHT_MAX)},
      // A body of the usual share of its band: the band decides.
      {62, 62 * share, 0, target / 62},
      {62, 62 * share + 3, 0, target / 62},
      // Marks make the band taller than its letters: shrunk only as far as the body asks.
      {62, 14.4, 0.1, target / (14.4 / share)},
      {40, ENGINE_LINE_HEIGHT_MAX * share, 0.1, 1.0},
      // Enlarging small print follows the band alone.
      {ENGINE_LINE_HEIGHT_MIN - 1, 2, 0, target / (ENGINE_LINE_HEIGHT_MIN - 1)},
      // An unsure measure holds the shrinking back, unless the lines are far too tall anyway.
      {62, 0, MAX_SHRINK_SPREAD + 0.01, 1.0},
      {SURE_SHRINK_LINE_HEIGHT, 0, MAX_SHRINK_SPREAD + 0.01, target / SURE_SHRINK_LINE_HEIGHT},
      {ENGINE_LINE_HEIGHT_MIN - 1, 0, 0.5, target / (ENGINE_LINE_HEIGHT_MIN - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels << " px, body " << c.body << ", spread " << c.spread);
    TextLineHeight measured;
    measured.pixels = c.pixels;
    measured.body = c.body;
    measured.spread = c.spread;
    EXPECT_DOUBLE_EQ(engine_text_scale(measured), c.scale);
  }
}

// The resolution shrinks or grows with the pixels, so the page keeps its physical size: at 0.37,
// 1275 px become 472 and 11811 dots per meter become 4370.
TEST(TextSize, ScaledCopyKeepsFormatAndScalesResolution) {
  const QImage grey = text_page(60);
  for (const QImage& page : {grey, grey.convertToFormat(QImage::Format_RGB888)}) {
    for (double scale : {0.5, 0.37, 1.6}) {
      SCOPED_TRACE(scale);
      const QImage scaled = scale_page_image(page, scale, false);
      EXPECT_EQ(scaled.format(), page.format());
      EXPECT_EQ(scaled.width(), std::lround(page.width() * scale));
      EXPECT_EQ(scaled.height(), std::lround(page.height() * scale));
      EXPECT_EQ(scaled.dotsPerMeterX(), std::lround(kDpm300 * scale));
      EXPECT_EQ(scaled.dotsPerMeterY(), std::lround(kDpm300 * scale));
      const double expected = measure_text_line_height(page).pixels * scale;
      EXPECT_NEAR(measure_text_line_height(scaled).pixels, expected, 0.1 * expected + 1);
    }
  }
  // The source image keeps its own resolution.
  EXPECT_EQ(grey.dotsPerMeterX(), kDpm300);
}

TEST(TextSize, ScaleOfOneIsTheSameImage) {
  const QImage page = text_page(30);
  // Equal cache keys mean shared pixel data, so a factor of 1 makes no copy.
  EXPECT_EQ(scale_page_image(page, 1.0, false).cacheKey(), page.cacheKey());
}

TEST(TextSize, BlackAndWhiteStaysTwoLevel) {
  QImage page = text_page(80);
  for (int y = 0; y < page.height(); ++y) {
    uchar* row = page.scanLine(y);
    // Thresholding at 180 removes the grey edges that antialiasing left.
    for (int x = 0; x < page.width(); ++x) row[x] = row[x] > 180 ? 255 : 0;
  }
  const TextLineHeight measured = measure_text_line_height(page);
  ASSERT_TRUE(measured.two_level);
  const QImage scaled = scale_page_image(page, engine_text_scale(measured), measured.two_level);
  std::set<int> values;
  for (int y = 0; y < scaled.height(); ++y)
    for (int x = 0; x < scaled.width(); ++x) values.insert(scaled.constScanLine(y)[x]);
  // Both values must occur and nothing between them; smooth scaling that left greys would add more
  // values to the set.
  EXPECT_EQ(values, (std::set<int>{0, 255}));
  const TextLineHeight after = measure_text_line_height(scaled);
  EXPECT_GE(after.pixels, ENGINE_LINE_HEIGHT_MIN);
  EXPECT_LE(after.pixels, ENGINE_LINE_HEIGHT_MAX);
}

TEST(TextSize, FitForEngine) {
  // The factor 24 / 21 turns a line height into a type size: a target of 28 gives 32 px type. The
  // two assertions below confirm that it really measures within the range.
  const QImage in_range = text_page(ENGINE_LINE_HEIGHT_TARGET * 24 / 21);
  const EngineImage kept = fit_text_for_engine(in_range);
  ASSERT_GE(kept.measured.pixels, ENGINE_LINE_HEIGHT_MIN);
  ASSERT_LE(kept.measured.pixels, ENGINE_LINE_HEIGHT_MAX);
  EXPECT_EQ(kept.scale, 1.0);
  // A page already in range comes back as the same image, not as a copy.
  EXPECT_EQ(kept.image.cacheKey(), in_range.cacheKey());

  const EngineImage large = fit_text_for_engine(text_page(100));
  EXPECT_LT(large.scale, 0.6);
  EXPECT_LT(large.image.width(), 1275 * 0.6);
  const TextLineHeight after = measure_text_line_height(large.image);
  EXPECT_GE(after.pixels, ENGINE_LINE_HEIGHT_MIN);
  EXPECT_LE(after.pixels, ENGINE_LINE_HEIGHT_MAX);
}

// The expected factor is the smallest of 28 / height, 600 / DPI and 3. Bars of 8 px at 300 DPI ask
// for 3.5 but get 2.
TEST(TextSize, EnlargingIsBounded) {
  struct Case {
    int bar_height;
    int dpi;
    double scale;
  } cases[] = {
      {16, 300, 1.75},  // 28 / 16, within both limits
      {8, 300, 2.0},    // 600 DPI is the ceiling
      {7, 150, 3.0},    // 3 times is the ceiling (600 DPI would allow 4)
      {8, 600, 1.0},    // already at 600 DPI
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar_height);
    QImage page = bar_page(c.bar_height);
    // Replaces the 300 DPI set by bar_page. Whole dots per meter make 300 DPI read back as
    // 299.9994, yet the factor must be within 1e-9 of 2, not 2.000004.
    page.setDotsPerMeterX(int(std::lround(c.dpi / 0.0254)));
    page.setDotsPerMeterY(int(std::lround(c.dpi / 0.0254)));
    const EngineImage fitted = fit_text_for_engine(page);
    ASSERT_EQ(fitted.measured.pixels, c.bar_height);
    EXPECT_NEAR(fitted.scale, c.scale, 1e-9);
    EXPECT_EQ(fitted.image.width(), std::lround(page.width() * c.scale));
  }
}

}  // namespace
