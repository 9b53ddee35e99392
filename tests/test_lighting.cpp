#include "page/lighting.h"
#include "support/job_harness.h"
#include "support/test_env.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextOption>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kDpm150 = 5906;  // dots per meter at 150 DPI
const QString kLine = QStringLiteral("کتاب‌ها در کتابخانه‌ی دانشگاه");

// A Letter page at 150 DPI with two columns of Persian lines, as printed: black on white.
QImage text_page() {
  testenv::ensure_gui_application();
  QImage page(1275, 1650, QImage::Format_Grayscale8);
  page.fill(255);
  page.setDotsPerMeterX(kDpm150);
  page.setDotsPerMeterY(kDpm150);
  QPainter p(&page);
  QFont font(QStringLiteral("Noto Naskh Arabic"));
  font.setPixelSize(30);
  p.setFont(font);
  p.setRenderHint(QPainter::TextAntialiasing);
  QTextOption option(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
  option.setTextDirection(Qt::RightToLeft);
  for (int y = 120; y + 45 <= 1530; y += 45)
    for (int x : {100, 660}) p.drawText(QRectF(x, y, 515, 45), kLine, option);
  return page;
}

// The page as a photo under a lamp shows it: the light falls from the right edge to 45 % at the
// left, a darker patch lies on the lower left, the ink is dark grey, and the sensor adds noise.
QImage in_shadow(const QImage& page) {
  QImage out = page.copy();
  QRandomGenerator noise(7);
  for (int y = 0; y < out.height(); ++y) {
    uchar* row = out.scanLine(y);
    for (int x = 0; x < out.width(); ++x) {
      double light = 0.45 + 0.55 * double(x) / out.width();
      const double dx = (x - 300.0) / 400.0, dy = (y - 1200.0) / 400.0;
      light *= 1.0 - 0.25 * std::exp(-(dx * dx + dy * dy));
      const double lit = (40 + row[x] * 215.0 / 255.0) * light + noise.bounded(-12, 13);
      row[x] = uchar(std::clamp(lit, 0.0, 255.0));
    }
  }
  return out;
}

// The grey level below which `share` of the pixels of a region lie.
int level_at(const QImage& image, const QRect& region, double share) {
  std::vector<int> values;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) values.push_back(image.constScanLine(y)[x]);
  std::sort(values.begin(), values.end());
  return values[std::size_t(share * double(values.size() - 1))];
}

// Clean pages, noisy scans, pictures and frames on white paper are lit evenly: they come back as
// the very image, untouched.
TEST(Lighting, EvenlyLitPagesAreLeftAsTheyAre) {
  const QImage text = text_page();
  QImage picture = text;
  {
    QPainter p(&picture);
    QLinearGradient gradient(0, 900, 0, 1300);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, Qt::gray);
    p.fillRect(QRect(150, 900, 700, 400), gradient);  // a photograph on the page
    p.fillRect(QRect(60, 60, 1155, 6), Qt::black);    // a rule
    p.fillRect(QRect(0, 0, 40, 1650), Qt::darkGray);  // the scanner's dark edge
  }
  QImage noisy = text.copy();
  QRandomGenerator noise(3);
  for (int y = 0; y < noisy.height(); ++y)
    for (int x = 0; x < noisy.width(); ++x)
      noisy.scanLine(y)[x] = uchar(std::clamp(int(noisy.scanLine(y)[x]) + noise.bounded(-20, 21), 0, 255));
  QImage blank(1275, 1650, QImage::Format_Grayscale8);
  blank.fill(250);
  for (const QImage& page : {text, picture, noisy, blank}) {
    EXPECT_LE(lighting_spread(page), MAX_EVEN_LIGHTING_SPREAD);
    EXPECT_EQ(even_out_lighting(page).cacheKey(), page.cacheKey());
  }
  // Only grey pages are evened out: a colour page comes back as it is, shadow and all.
  const QImage colour = in_shadow(text).convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(even_out_lighting(colour).cacheKey(), colour.cacheKey());
  EXPECT_EQ(even_out_lighting(QImage()).isNull(), true);
}

// A page in shadow comes out on white paper all over, its ink still dark in the shadow.
TEST(Lighting, AShadowedPageComesOutOnWhitePaper) {
  const QImage shadowed = in_shadow(text_page());
  ASSERT_GT(lighting_spread(shadowed), 2 * MAX_EVEN_LIGHTING_SPREAD);
  const QImage even = even_out_lighting(shadowed);
  ASSERT_NE(even.cacheKey(), shadowed.cacheKey());
  EXPECT_EQ(even.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(even.size(), shadowed.size());
  EXPECT_EQ(even.dotsPerMeterX(), kDpm150);
  // Each quarter of the text: its paper (the 80th percentile: the text is a fifth ink at most) and
  // its ink (the darkest 2 %).
  const QRect text_area(100, 120, 1075, 1410);
  const int w = text_area.width() / 2, h = text_area.height() / 2;
  for (const QRect& quarter : {QRect(text_area.left(), text_area.top(), w, h), QRect(text_area.left() + w, text_area.top(), w, h),
                               QRect(text_area.left(), text_area.top() + h, w, h), QRect(text_area.left() + w, text_area.top() + h, w, h)}) {
    SCOPED_TRACE(quarter.x());
    SCOPED_TRACE(quarter.y());
    if (quarter.left() == text_area.left()) {
      EXPECT_LT(level_at(shadowed, quarter, 0.8), 170);  // the shadow as it was
    }
    EXPECT_GE(level_at(even, quarter, 0.8), 235);
    EXPECT_LE(level_at(even, quarter, 0.02), 120);
  }
}

// The engine reads a Persian page photographed under a lamp (through the whole job).
TEST(Lighting, TheEngineReadsAPageInShadow) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("photo.pdf"));
  {
    QPdfWriter writer(pdf);
    writer.setResolution(150);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    p.drawImage(QRect(0, 0, 1275, 1650), in_shadow(text_page()));
  }
  OcrSettings s = job_harness::default_settings(pdf, dir.filePath(QStringLiteral("out")));
  s.tesseract_cmd = testenv::real_engine();
  s.language = QStringLiteral("fas");
  const auto r = job_harness::run(s);
  ASSERT_TRUE(r.result) << r.user_message().toStdString();
  ASSERT_TRUE(r.result->combined_file);
  const QString text = QString::fromUtf8(testenv::read_file(*r.result->combined_file));
  const int lines = int(text.count(QStringLiteral("دانشگاه")));
  EXPECT_GE(lines, 50) << text.toStdString();  // of 62
}

}  // namespace
