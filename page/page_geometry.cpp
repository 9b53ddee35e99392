#include "page/page_geometry.h"

#include "engine/tesseract_process.h"
#include "page/render.h"
#include "page/text_size.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// How the lie of the text is measured:
// - On a copy whose long side is about 1000 px: a line of body text is still 10 px or more tall
//   there, and a search over many angles costs a few milliseconds.
// - Ink is told from paper by Otsu's threshold over the copy's grey histogram.
// - For each candidate angle the ink pixels are projected onto the rotated vertical axis (rows) and
//   the rotated horizontal axis (columns); the sum of the squared bin counts is largest where lines
//   of text fall into as few bins as possible, that is where they are level. Lines across the page
//   make the row profile alternate between full and empty; words and letters make the column
//   profile of a level page far more even. A page whose columns alternate more than its rows lies
//   on its side.
// - Upright letters of Arabic and Latin script stand on a baseline, the densest row of a line, with
//   most of their ink above it (ascenders, letter bodies, the dots and marks above); upside down,
//   most of a line's ink lies below its densest row.

namespace {

constexpr double kSampleSide = 1000.0;
constexpr std::size_t kMaxInkPoints = 200000;
constexpr int kMinInkPoints = 400;
constexpr double kCoarseStep = 0.5;
constexpr double kFineStep = 0.1;
// Text lines give a row contrast of 1.8 or more on real and generated pages; a picture or noise
// stays near 1.
constexpr double kMinLineContrast = 1.35;
// Columns must alternate this much more than rows before a page counts as lying on its side.
constexpr double kSidewaysMargin = 1.2;
// Upright lines keep about two thirds of their ink above the baseline; below this share a page is
// worth asking the engine about.
constexpr double kUprightInkAbove = 0.5;
constexpr double kPi = 3.14159265358979323846;

struct Point {
  float x, y;  // from the copy's centre
};

// Bin counts of the ink projected onto the axis at `degrees` (rows: y' = x sin + y cos; columns:
// x' = x cos - y sin).
void project(const std::vector<Point>& ink, double degrees, bool rows, int half, std::vector<int>& bins) {
  bins.assign(std::size_t(2 * half + 1), 0);
  const double a = degrees * kPi / 180.0;
  const float c = float(std::cos(a)), s = float(std::sin(a));
  for (const Point& p : ink) {
    const float v = rows ? p.x * s + p.y * c : p.x * c - p.y * s;
    const int bin = int(std::lround(v)) + half;
    if (bin >= 0 && bin < int(bins.size())) ++bins[std::size_t(bin)];
  }
}

double sum_of_squares(const std::vector<int>& bins) {
  double s = 0;
  for (int b : bins) s += double(b) * double(b);
  return s;
}

// How unevenly the profile is filled: 1 for an even one, more the more it alternates.
double contrast(const std::vector<int>& bins) {
  std::size_t first = bins.size(), last = 0;
  double total = 0;
  for (std::size_t i = 0; i < bins.size(); ++i)
    if (bins[i] > 0) {
      first = std::min(first, i);
      last = i;
      total += bins[i];
    }
  if (total == 0) return 0;
  return double(last - first + 1) * sum_of_squares(bins) / (total * total);
}

// The angle in [-MAX_SKEW_DEGREES, MAX_SKEW_DEGREES] whose profile is sharpest.
double best_angle(const std::vector<Point>& ink, bool rows, int half, std::vector<int>& bins) {
  double best = 0, best_score = -1;
  for (double a = -MAX_SKEW_DEGREES; a <= MAX_SKEW_DEGREES + 1e-9; a += kCoarseStep) {
    project(ink, a, rows, half, bins);
    const double score = sum_of_squares(bins);
    if (score > best_score) {
      best_score = score;
      best = a;
    }
  }
  const double centre = best;
  for (double a = centre - kCoarseStep + kFineStep; a < centre + kCoarseStep - 1e-9; a += kFineStep) {
    project(ink, a, rows, half, bins);
    const double score = sum_of_squares(bins);
    if (score > best_score) {
      best_score = score;
      best = a;
    }
  }
  project(ink, best, rows, half, bins);
  return std::round(best * 10.0) / 10.0;
}

// The share of the lines' ink above their densest rows, over the lines of a row profile.
double ink_above_baseline(const std::vector<int>& bins) {
  const int peak = *std::max_element(bins.begin(), bins.end());
  const int floor = std::max(1, peak / 10);
  double above = 0, below = 0;
  std::size_t i = 0;
  while (i < bins.size()) {
    if (bins[i] < floor) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < bins.size() && bins[end] >= floor) ++end;
    if (end - i >= 4) {
      std::size_t densest = i;
      for (std::size_t k = i; k < end; ++k)
        if (bins[k] > bins[densest]) densest = k;
      for (std::size_t k = i; k < densest; ++k) above += bins[k];
      for (std::size_t k = densest + 1; k < end; ++k) below += bins[k];
    }
    i = end;
  }
  return above + below > 0 ? above / (above + below) : 0.5;
}

// The commonest grey level: the paper.
int paper_level(const QImage& grey) {
  std::array<long, 256> hist{};
  for (int y = 0; y < grey.height(); y += 4) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); x += 4) ++hist[row[x]];
  }
  return int(std::max_element(hist.begin(), hist.end()) - hist.begin());
}

bool two_levels(const QImage& grey) {
  for (int y = 0; y < grey.height(); y += 3) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); x += 3)
      if (row[x] != 0 && row[x] != 255) return false;
  }
  return true;
}

// Keys' cubic convolution weights (a = -0.5) for a sample at fraction `t` past the second of four
// neighbours; they sum to 1, and a sample that falls on a pixel takes that pixel.
inline void cubic_weights(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -0.5 * t3 + t2 - 0.5 * t;
  w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
  w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
  w[3] = 0.5 * t3 - 0.5 * t2;
}

// `grey` (Format_Grayscale8) resampled through `transform` (source pixels -> pixels of an image of
// `size`) by cubic convolution, paper outside the source.
QImage resample_cubic(const QImage& grey, const QTransform& transform, const QSize& size, int paper) {
  QImage out(size, QImage::Format_Grayscale8);
  const QTransform back = transform.inverted();
  const int w = grey.width(), h = grey.height();
  for (int y = 0; y < size.height(); ++y) {
    uchar* row = out.scanLine(y);
    // Source position of the centre of (x, y), in pixel indices: linear in x along the row.
    const QPointF start = back.map(QPointF(0.5, y + 0.5)) - QPointF(0.5, 0.5);
    const QPointF step = back.map(QPointF(1.5, y + 0.5)) - QPointF(0.5, 0.5) - start;
    for (int x = 0; x < size.width(); ++x) {
      const double sx = start.x() + step.x() * x, sy = start.y() + step.y() * x;
      const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
      if (ix < -2 || iy < -2 || ix > w || iy > h) {
        row[x] = uchar(paper);
        continue;
      }
      double wx[4], wy[4];
      cubic_weights(sx - ix, wx);
      cubic_weights(sy - iy, wy);
      double v = 0;
      if (ix >= 1 && iy >= 1 && ix + 2 < w && iy + 2 < h) {
        for (int j = 0; j < 4; ++j) {
          const uchar* src = grey.constScanLine(iy - 1 + j) + (ix - 1);
          v += wy[j] * (wx[0] * src[0] + wx[1] * src[1] + wx[2] * src[2] + wx[3] * src[3]);
        }
        row[x] = uchar(std::clamp(int(std::lround(v)), 0, 255));
        continue;
      }
      for (int j = 0; j < 4; ++j) {
        const int yy = iy - 1 + j;
        double line = 0;
        if (yy < 0 || yy >= h) {
          line = paper;
        } else {
          const uchar* src = grey.constScanLine(yy);
          for (int i = 0; i < 4; ++i) {
            const int xx = ix - 1 + i;
            line += wx[i] * (xx < 0 || xx >= w ? paper : src[xx]);
          }
        }
        v += wy[j] * line;
      }
      row[x] = uchar(std::clamp(int(std::lround(v)), 0, 255));
    }
  }
  return out;
}

}  // namespace

TextLie measure_text_lie(const QImage& image) {
  TextLie lie;
  if (image.isNull() || image.width() < 8 || image.height() < 8) return lie;
  const double f = std::min(1.0, kSampleSide / double(std::max(image.width(), image.height())));
  QImage small = grey_image(image);
  if (f < 1.0)
    small = small.scaled(std::max(1, int(std::lround(image.width() * f))), std::max(1, int(std::lround(image.height() * f))),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (small.format() != QImage::Format_Grayscale8) small = small.convertToFormat(QImage::Format_Grayscale8);
  std::array<double, 256> hist{};
  for (int y = 0; y < small.height(); ++y) {
    const uchar* row = small.constScanLine(y);
    for (int x = 0; x < small.width(); ++x) hist[row[x]] += 1;
  }
  const int threshold = otsu_threshold(hist);
  if (threshold < 0) return lie;
  double ink_count = 0;
  for (int v = 0; v <= threshold; ++v) ink_count += hist[v];
  const std::size_t stride = std::max<std::size_t>(1, std::size_t(ink_count) / kMaxInkPoints + 1);
  std::vector<Point> ink;
  ink.reserve(std::size_t(ink_count) / stride + 1);
  const float cx = float(small.width()) / 2, cy = float(small.height()) / 2;
  std::size_t seen = 0;
  for (int y = 0; y < small.height(); ++y) {
    const uchar* row = small.constScanLine(y);
    for (int x = 0; x < small.width(); ++x)
      if (row[x] <= threshold && seen++ % stride == 0) ink.push_back({float(x) - cx, float(y) - cy});
  }
  if (ink.size() < std::size_t(kMinInkPoints)) return lie;
  const int half = int(std::ceil(std::hypot(small.width(), small.height()) / 2)) + 2;
  std::vector<int> row_bins, column_bins;
  const double row_angle = best_angle(ink, true, half, row_bins);
  const double column_angle = best_angle(ink, false, half, column_bins);
  lie.row_contrast = contrast(row_bins);
  lie.column_contrast = contrast(column_bins);
  lie.sideways = lie.column_contrast > lie.row_contrast * kSidewaysMargin;
  const double winning = lie.sideways ? lie.column_contrast : lie.row_contrast;
  lie.measurable = winning >= kMinLineContrast;
  if (!lie.measurable) {
    lie.sideways = false;
    return lie;
  }
  lie.skew_degrees = lie.sideways ? column_angle : row_angle;
  if (!lie.sideways) {
    lie.ink_above_baseline = ink_above_baseline(row_bins);
    lie.maybe_upside_down = lie.ink_above_baseline < kUprightInkAbove;
  }
  return lie;
}

bool orientation_in_doubt(const TextLie& lie) { return lie.measurable && (lie.sideways || lie.maybe_upside_down); }

QImage orientation_sample(const QImage& image, int long_side) {
  const double f = std::min(1.0, double(long_side) / double(std::max(image.width(), image.height())));
  QImage sample = grey_image(image);
  if (f < 1.0) {
    sample = sample.scaled(std::max(1, int(std::lround(image.width() * f))), std::max(1, int(std::lround(image.height() * f))),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (sample.format() != QImage::Format_Grayscale8) sample = sample.convertToFormat(QImage::Format_Grayscale8);
  }
  sample.setDotsPerMeterX(int(std::lround(image.dotsPerMeterX() * f)));
  sample.setDotsPerMeterY(int(std::lround(image.dotsPerMeterY() * f)));
  return sample;
}

SideChoice choose_side(const QImage& image) {
  SideChoice side;
  side.quarter_turn = 0;
  PageTurn quarter;
  quarter.quarter_turn = 90;
  const TextLie turned = measure_text_lie(turn_page_image(orientation_sample(image, int(kSampleSide)), quarter));
  if (!turned.measurable || turned.sideways) return side;
  side.ink_above_baseline = turned.ink_above_baseline;
  side.quarter_turn = turned.maybe_upside_down ? 270 : 90;
  side.sure = turned.ink_above_baseline >= SURE_UPRIGHT_INK_ABOVE || turned.ink_above_baseline <= 1.0 - SURE_UPRIGHT_INK_ABOVE;
  return side;
}

namespace {

// Poppler's renderer draws a scan at the rendering's own resolution half a pixel off its place, in
// the same direction of the device's frame whatever the page holds. A page turned upright has that
// half pixel on the other side of its text, so its rendering, turned, stands one whole pixel from
// where the upright page's would: to the left of it for a quarter turn, above it for three quarters,
// both for a half turn (on the real benchmark pages, every turned copy moved back by this pixel is
// its upright page's image to within one grey level). The turned image is moved back by it.
QPoint renderer_offset_move(int quarter_turn) {
  switch (quarter_turn) {
    case 90: return {1, 0};
    case 180: return {1, 1};
    case 270: return {0, 1};
    default: return {0, 0};
  }
}

// `image` with its content moved right by move.x() and down by move.y() pixels, the size kept,
// white where nothing is moved in.
QImage moved(const QImage& image, const QPoint& move) {
  if (move.isNull()) return image;
  QImage out = image.copy(QRect(-move.x(), -move.y(), image.width(), image.height()));
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      if (x >= move.x() && y >= move.y()) break;
      out.setPixelColor(x, y, Qt::white);
    }
  return out;
}

}  // namespace

QTransform page_turn_transform(const QSize& size, const PageTurn& turn) {
  QTransform rotation;
  rotation.rotate(double(turn.quarter_turn) + turn.skew_degrees);
  QTransform map = QImage::trueMatrix(rotation, size.width(), size.height());
  if (turn.skew_degrees == 0) {
    const QPoint move = renderer_offset_move(turn.quarter_turn);
    map *= QTransform::fromTranslate(move.x(), move.y());
  }
  return map;
}

QImage turn_page_image(const QImage& image, const PageTurn& turn) {
  if (turn.is_identity() || image.isNull()) return image;
  if (turn.skew_degrees == 0) {
    QTransform rotation;
    rotation.rotate(turn.quarter_turn);
    QImage turned = moved(image.transformed(rotation), renderer_offset_move(turn.quarter_turn));
    const bool across = turn.quarter_turn % 180 != 0;
    turned.setDotsPerMeterX(across ? image.dotsPerMeterY() : image.dotsPerMeterX());
    turned.setDotsPerMeterY(across ? image.dotsPerMeterX() : image.dotsPerMeterY());
    return turned;
  }
  const QTransform transform = page_turn_transform(image.size(), turn);
  const QRect bounds = transform.mapRect(QRectF(0, 0, image.width(), image.height())).toAlignedRect();
  const QImage grey = grey_image(image);
  const int paper = paper_level(grey);
  // A grey page (the form's preparation gives one) is resampled by cubic convolution, which keeps the
  // letters' edges and thin marks sharper than the painter's bilinear resampling: on 72 copies of the
  // real benchmark pages tilted by 1.5 to 4.5 degrees (made as scripts/real_scans.sh makes its tilted
  // set), the straightened copies read at 15.2 % mean character error (Tesseract, fas) against 15.6 %.
  if (image.format() == QImage::Format_Grayscale8) {
    QImage turned = resample_cubic(image, transform, bounds.size(), paper);
    if (two_levels(grey))
      for (int y = 0; y < turned.height(); ++y) {
        uchar* row = turned.scanLine(y);
        for (int x = 0; x < turned.width(); ++x) row[x] = row[x] >= 128 ? 255 : 0;
      }
    turned.setDotsPerMeterX(image.dotsPerMeterX());
    turned.setDotsPerMeterY(image.dotsPerMeterY());
    return turned;
  }
  QImage turned(bounds.size(), image.format());
  turned.fill(QColor(paper, paper, paper));
  {
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(transform);
    painter.drawImage(0, 0, image);
  }
  turned.setDotsPerMeterX(image.dotsPerMeterX());
  turned.setDotsPerMeterY(image.dotsPerMeterY());
  return turned;
}

PageTurn other_way_round(const PageTurn& turn) {
  PageTurn other = turn;
  other.by_profiles_alone = false;
  other.quarter_turn = turn.quarter_turn == 180 ? 0 : (turn.quarter_turn + 180) % 360;
  return other;
}

PageTurn choose_page_turn(const QImage& prepared, const EngineRunControl& engine) {
  PageTurn turn;
  const TextLie lie = measure_text_lie(prepared);
  if (!lie.measurable) return turn;
  bool settled = false;
  if (lie.sideways) {
    const SideChoice side = choose_side(prepared);
    if (side.sure) {
      turn.quarter_turn = side.quarter_turn;
      turn.by_profiles_alone = settled = true;
    }
  } else if (lie.maybe_upside_down && lie.ink_above_baseline <= 1.0 - SURE_UPRIGHT_INK_ABOVE) {
    turn.quarter_turn = 180;
    turn.by_profiles_alone = settled = true;
  }
  if (!settled && orientation_in_doubt(lie)) {
    const QImage sample = orientation_sample(prepared);
    OrientationGuess guess;
    bool answered = false;
    try {
      guess = detect_orientation(sample, engine, ORIENTATION_TIME_LIMIT_SECONDS);
      answered = true;
    } catch (const EngineAbandonedError&) {
      throw;
    } catch (const EngineError&) {
      // Not knowing which way the page lies is no reason to lose it.
    }
    if (lie.sideways) {
      // The profiles leave no doubt that the page lies on its side; only which side is the question.
      // The engine's answer decides it even when it is unsure (on pages of few large letters it
      // gives about 2.5, or nothing), else the side on which the turned lines stand on their baselines.
      if (answered && guess.turn_degrees % 180 != 0) turn.quarter_turn = guess.turn_degrees;
      else turn.quarter_turn = choose_side(prepared).quarter_turn;
    } else if (answered && guess.turn_degrees == 180 && guess.confidence >= MIN_ORIENTATION_CONFIDENCE) {
      // Upside down only when both say so.
      turn.quarter_turn = 180;
    }
  }
  // A page left on its side keeps its tilt too: its lines would only be made exactly vertical.
  if (lie.sideways && turn.quarter_turn == 0) return turn;
  if (std::abs(lie.skew_degrees) >= MIN_SKEW_CORRECTION_DEGREES) turn.skew_degrees = lie.skew_degrees;
  return turn;
}
