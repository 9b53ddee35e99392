#include "page/text_size.h"

#include "common/limits.h"
#include "common/row_ranges.h"
#include "engine/tesseract_process.h"
#include "page/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// How the line height is found, and why this way:
// - Ink is told from paper by Otsu's threshold over the page's own grey histogram, so a grey scan
//   with a dim background measures like a clean render.
// - The page is cut into vertical strips and each strip's rows are counted on their own. A row
//   projection over the whole width would merge the lines of two columns that do not line up, and
//   a slight skew smears a line over a whole page width; a strip a sixth of the page wide holds
//   enough of a line to see it and little enough skew to keep it apart from the next one.
// - A row belongs to a band when more than a small share of the strip's samples are ink, so scan
//   speckles and the odd dot that reaches into the gap between lines do not join two lines.
// - Bands that are not text lines are dropped: thinner than a line can be (rules, underlines,
//   noise), taller than a quarter of the page, or so dense that they are a picture or a filled bar.
//   Of what is left, bands far from the plain median height go too (a picture that is no taller
//   than a quarter of the page, a heading); the median of the rest is weighted by ink, so that the
//   fragments of lines (a paragraph's short last line, a line's end in an outer strip) weigh little.
// - Only every other column is sampled: the height is measured along the rows at full resolution,
//   and a line is hundreds of columns long.

namespace {

constexpr int kStrips = 6;
constexpr int kColumnStep = 2;
// A row is ink within a strip when more than this share of its samples are ink (and at least 2).
constexpr double kRowInkShare = 0.012;
// Bands thinner than this many pixels are rules or noise; no text the engine can read is smaller.
constexpr int kMinBandHeight = 6;
// Share of ink in a band above which it is a picture or a filled shape rather than a line of text.
constexpr double kMaxBandDensity = 0.55;
// Fewer accepted bands than this and the page has no text to measure.
constexpr int kMinBands = 4;
// Bands less than 2 / kOutlierFactor or more than kOutlierFactor / 2 times the plain median height
// are not the page's body text.
constexpr int kOutlierFactor = 5;
// Two bands of a strip closer than 1/8 of the taller one's height are one line split at its dots.
constexpr int kSplitGapDivisor = 8;

struct Band {
  int top = 0;
  int bottom = 0;  // one past the last row
  long ink = 0;
  int strip = 0;
  double body = 0;  // rows holding the middle half of the band's ink
  int height() const { return bottom - top; }
};

// The rows between which the middle half of a band's ink lies, counted to fractions of a row (the
// ink of a row taken as spread evenly over it).
double ink_body(const int* counts, int stride, int rows, long ink) {
  const auto row_at = [&](double share) {
    const double wanted = share * double(ink);
    double before = 0;
    for (int i = 0; i < rows; ++i) {
      const double here = counts[std::size_t(i) * std::size_t(stride)];
      if (here > 0 && before + here >= wanted) return i + (wanted - before) / here;
      before += here;
    }
    return double(rows);
  };
  return ink > 0 ? row_at(0.75) - row_at(0.25) : 0.0;
}

// The value at which half of the bands' ink is reached, the bands taken in the order of that value:
// a short last line of a paragraph, a lone number or a line's end caught in an outer strip weighs
// little next to full lines.
template <typename Value>
double ink_median(const std::vector<Band>& bands, Value value) {
  std::vector<const Band*> order;
  long total = 0;
  for (const Band& band : bands) {
    order.push_back(&band);
    total += band.ink;
  }
  std::sort(order.begin(), order.end(), [&](const Band* a, const Band* b) { return value(*a) < value(*b); });
  long running = 0;
  for (const Band* band : order) {
    running += band->ink;
    if (2 * running >= total) return double(value(*band));
  }
  return 0.0;
}

}  // namespace

int otsu_threshold(const std::array<double, 256>& hist) {
  double total = 0, sum = 0;
  int lo = 255, hi = 0;
  for (int v = 0; v < 256; ++v) {
    total += hist[v];
    sum += v * hist[v];
    if (hist[v] > 0) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  if (total == 0 || hi - lo < 48) return -1;
  double weight_dark = 0, sum_dark = 0, best = -1;
  int threshold = -1;
  for (int t = 0; t < 255; ++t) {
    weight_dark += hist[t];
    sum_dark += t * hist[t];
    const double weight_light = total - weight_dark;
    if (weight_dark == 0 || weight_light == 0) continue;
    const double mean_dark = sum_dark / weight_dark;
    const double mean_light = (sum - sum_dark) / weight_light;
    const double between = weight_dark * weight_light * (mean_light - mean_dark) * (mean_light - mean_dark);
    if (between > best) {
      best = between;
      threshold = t;
    }
  }
  return threshold;
}

TextLineHeight measure_text_line_height(const QImage& image) { return measure_text_line_height(image, 0.0); }

TextLineHeight measure_text_line_height(const QImage& image, double skew_degrees) {
  TextLineHeight result;
  if (image.isNull()) return result;
  const QImage grey = grey_image(image);
  const int w = grey.width();
  // Along tilted lines a pixel's row is the one the straightening puts it in: y' = x sin + y cos
  // about the centre, shifted so that every row lands inside.
  const double radians = skew_degrees * 3.14159265358979323846 / 180.0;
  const double sine = std::sin(radians), cosine = std::cos(radians);
  const int rise = skew_degrees == 0 ? 0 : int(std::ceil(std::abs(w * sine) / 2 + grey.height() * (1 - cosine) / 2)) + 1;
  const int h = grey.height() + 2 * rise;

  // Counted in ranges of rows at once, each in whole numbers of its own, then added up: the same
  // counts in any order.
  std::array<double, 256> hist{};
  {
    std::vector<std::array<long, 256>> counts(std::size_t(row_range_count(grey.height())));
    for_row_ranges(grey.height(), [&](int range, int first, int end) {
      std::array<long, 256>& own = counts[std::size_t(range)];
      own.fill(0);
      for (int y = first; y < end; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < w; x += kColumnStep) ++own[row[x]];
      }
    });
    for (int v = 0; v < 256; ++v) {
      long total = 0;
      for (const std::array<long, 256>& own : counts) total += own[std::size_t(v)];
      hist[std::size_t(v)] = double(total);
    }
  }
  {
    double levels = 0, extremes = hist[0] + hist[255];
    for (double count : hist) levels += count;
    result.two_level = levels > 0 && extremes == levels;
  }
  const int threshold = otsu_threshold(hist);
  if (threshold < 0) return result;

  const int strip_width = std::max(1, (w + kStrips - 1) / kStrips);
  std::vector<int> ink(std::size_t(h) * kStrips, 0);
  if (skew_degrees == 0) {
    // Each row's counts are its own: the rows are counted in ranges at once.
    for_row_ranges(grey.height(), [&](int, int first, int end) {
      for (int y = first; y < end; ++y) {
        const uchar* row = grey.constScanLine(y);
        int* counts = &ink[std::size_t(y) * kStrips];
        for (int x = 0; x < w; x += kColumnStep)
          if (row[x] <= threshold) ++counts[x / strip_width];
      }
    });
  } else {
    const double cx = w / 2.0, cy = grey.height() / 2.0;
    for (int y = 0; y < grey.height(); ++y) {
      const uchar* row = grey.constScanLine(y);
      for (int x = 0; x < w; x += kColumnStep)
        if (row[x] <= threshold) {
          const int level = int(std::lround((x - cx) * sine + (y - cy) * cosine + cy)) + rise;
          if (level >= 0 && level < h) ++ink[std::size_t(level) * kStrips + x / strip_width];
        }
    }
  }
  std::vector<Band> accepted;
  for (int s = 0; s < kStrips; ++s) {
    const int x0 = s * strip_width;
    const int samples = (std::min(w, x0 + strip_width) - x0 + kColumnStep - 1) / kColumnStep;
    if (samples <= 0) continue;
    const int row_minimum = std::max(2, int(std::ceil(samples * kRowInkShare)));
    std::vector<Band> bands;
    int start = -1;
    long band_ink = 0;
    for (int y = 0; y <= h; ++y) {
      const int count = y < h ? ink[std::size_t(y) * kStrips + s] : 0;
      if (count >= row_minimum) {
        if (start < 0) {
          start = y;
          band_ink = 0;
        }
        band_ink += count;
        continue;
      }
      if (start < 0) continue;
      Band band{start, y, band_ink, s};
      // The dots above or below a line can stand apart from its letters by a few clear rows.
      if (!bands.empty()) {
        Band& last = bands.back();
        const int gap = band.top - last.bottom;
        if (gap <= std::max(2, std::max(last.height(), band.height()) / kSplitGapDivisor)) {
          last.bottom = band.bottom;
          last.ink += band.ink;
          start = -1;
          continue;
        }
      }
      bands.push_back(band);
      start = -1;
    }
    for (Band& band : bands) {
      const int height = band.height();
      const double density = double(band.ink) / (double(height) * samples);
      if (height >= kMinBandHeight && height <= grey.height() / 4 && density <= kMaxBandDensity) {
        band.body = ink_body(&ink[std::size_t(band.top) * kStrips + s], kStrips, height, band.ink);
        accepted.push_back(band);
      }
    }
  }
  result.bands = int(accepted.size());
  if (result.bands < kMinBands) return result;
  // Pictures and headings are few bands but much ink, so they are dropped by their height before
  // ink gets a say: anything far from the plain median of the bands goes.
  const auto by_height = [](const Band& a, const Band& b) { return a.height() < b.height(); };
  std::sort(accepted.begin(), accepted.end(), by_height);
  const int plain_median = accepted[accepted.size() / 2].height();
  std::erase_if(accepted, [&](const Band& b) {
    return b.height() * kOutlierFactor < plain_median * 2 || b.height() * 2 > plain_median * kOutlierFactor;
  });
  result.pixels = int(ink_median(accepted, [](const Band& b) { return b.height(); }));
  // The letters' body by the same weights.
  result.body = ink_median(accepted, [](const Band& b) { return b.body; });
  // How much the lines of one strip differ in height: a strip sees the same stretch of every line, so
  // lines of one type size differ only by the letters that stand there.
  std::vector<double> spreads;
  for (int s = 0; s < kStrips; ++s) {
    std::vector<int> heights;
    for (const Band& band : accepted)
      if (band.strip == s) heights.push_back(band.height());
    if (heights.size() < std::size_t(kMinBands)) continue;
    std::sort(heights.begin(), heights.end());
    const int median = heights[heights.size() / 2];
    spreads.push_back(double(heights[heights.size() * 3 / 4] - heights[heights.size() / 4]) / double(median));
  }
  if (!spreads.empty()) {
    std::sort(spreads.begin(), spreads.end());
    result.spread = spreads[spreads.size() / 2];
  }
  return result;
}

double engine_text_scale(const TextLineHeight& measured) {
  if (measured.pixels <= 0) return 1.0;
  if (measured.pixels >= ENGINE_LINE_HEIGHT_MIN && measured.pixels <= ENGINE_LINE_HEIGHT_MAX) return 1.0;
  if (measured.pixels > ENGINE_LINE_HEIGHT_MAX && measured.pixels < SURE_SHRINK_LINE_HEIGHT &&
      measured.spread > MAX_SHRINK_SPREAD)
    return 1.0;
  if (measured.pixels > ENGINE_LINE_HEIGHT_MAX && measured.body > 0) {
    // Shrunk no further than the letters' body asks: marks above and below the letters make the
    // band taller than the letters are.
    const double by_body = measured.body / ENGINE_BODY_SHARE;
    if (by_body <= ENGINE_LINE_HEIGHT_MAX) return 1.0;
    return double(ENGINE_LINE_HEIGHT_TARGET) / std::min(double(measured.pixels), by_body);
  }
  return double(ENGINE_LINE_HEIGHT_TARGET) / double(measured.pixels);
}

QImage scale_page_image(const QImage& image, double scale, bool two_level) {
  if (scale == 1.0 || image.isNull()) return image;
  const int w = std::max(1, int(std::lround(image.width() * scale)));
  const int h = std::max(1, int(std::lround(image.height() * scale)));
  // Qt's smooth scaling averages the covered source pixels when shrinking and interpolates when
  // growing; it may hand back a wider format, so the result is brought back to the input's.
  QImage scaled = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.format() != image.format()) scaled = scaled.convertToFormat(image.format());
  if (two_level && scaled.format() == QImage::Format_Grayscale8) {
    for (int y = 0; y < scaled.height(); ++y) {
      uchar* row = scaled.scanLine(y);
      for (int x = 0; x < scaled.width(); ++x) row[x] = row[x] >= 128 ? 255 : 0;
    }
  }
  scaled.setDotsPerMeterX(int(std::lround(image.dotsPerMeterX() * scale)));
  scaled.setDotsPerMeterY(int(std::lround(image.dotsPerMeterY() * scale)));
  return scaled;
}

EngineImage fit_text_for_engine(const QImage& prepared) { return fit_text_for_engine(prepared, measure_text_line_height(prepared)); }

EngineImage fit_text_for_engine(const QImage& prepared, const TextLineHeight& measured) {
  EngineImage fitted;
  fitted.measured = measured;
  fitted.scale = engine_text_scale(fitted.measured);
  if (fitted.scale > 1.0) {
    double limit = MAX_TEXT_UPSCALE;
    // The resolution as the engine is told it, so the limit holds for what the engine sees.
    const int dpi = image_dpi(prepared);
    if (dpi >= 1) limit = std::min(limit, double(MAX_DPI) / double(dpi));
    fitted.scale = std::max(1.0, std::min(fitted.scale, limit));
  }
  fitted.image = scale_page_image(prepared, fitted.scale, fitted.measured.two_level);
  return fitted;
}
