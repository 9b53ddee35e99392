#include "page/lighting.h"

#include "common/row_ranges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The page is looked at in cells of this many pixels a side: a cell's brightness is its mean.
constexpr int kCell = 8;
// The paper around a cell: the brightest cell within this many cells each way. At 300 DPI 4 cells
// are 32 px: wider than a line's gap, so each window holds paper, and than the thickest strokes of
// body text.
constexpr int kReach = 4;

struct PaperMap {
  int columns = 0, rows = 0;
  int width = 0, height = 0;  // of the page, in pixels
  std::vector<float> level;   // columns * rows, the paper's brightness in each cell
  float at(int cx, int cy) const { return level[std::size_t(cy) * std::size_t(columns) + std::size_t(cx)]; }
  // A cell's centre in the page's coordinates from -1 to 1, as the surface takes them.
  double u(int cx) const { return 2.0 * (cx + 0.5) * kCell / width - 1; }
  double v(int cy) const { return 2.0 * (cy + 0.5) * kCell / height - 1; }
};

// Each place along one direction of the map takes the greatest of the window of 2 * reach + 1
// places around it (shorter at the ends).
void greatest_along(std::vector<float>& values, int count, int stride, int lines, int line_stride, int reach) {
  std::vector<float> line(static_cast<std::size_t>(count));
  for (int l = 0; l < lines; ++l) {
    float* base = values.data() + std::size_t(l) * std::size_t(line_stride);
    for (int i = 0; i < count; ++i) line[std::size_t(i)] = base[std::size_t(i) * std::size_t(stride)];
    for (int i = 0; i < count; ++i) {
      float greatest = 0;
      for (int j = std::max(0, i - reach); j <= std::min(count - 1, i + reach); ++j) greatest = std::max(greatest, line[std::size_t(j)]);
      base[std::size_t(i) * std::size_t(stride)] = greatest;
    }
  }
}

// The brightest cell within kReach cells each way, for every cell: on a page of text that is the
// paper between the lines.
PaperMap paper_map(const QImage& grey) {
  PaperMap map;
  map.columns = (grey.width() + kCell - 1) / kCell;
  map.rows = (grey.height() + kCell - 1) / kCell;
  map.width = grey.width();
  map.height = grey.height();
  map.level.assign(std::size_t(map.columns) * std::size_t(map.rows), 0.0f);
  const int width = grey.width(), height = grey.height();
  for_row_ranges(map.rows, [&](int, int first, int end) {
    std::vector<long> sums(static_cast<std::size_t>(map.columns));
    std::vector<int> counts(static_cast<std::size_t>(map.columns));
    for (int cy = first; cy < end; ++cy) {
      std::fill(sums.begin(), sums.end(), 0);
      std::fill(counts.begin(), counts.end(), 0);
      // Every other row and column: a cell's mean from a quarter of its pixels is as good a measure
      // of its brightness, at a quarter of the reading.
      for (int y = cy * kCell; y < std::min(height, (cy + 1) * kCell); y += 2) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < width; x += 2) {
          sums[std::size_t(x / kCell)] += row[x];
          ++counts[std::size_t(x / kCell)];
        }
      }
      for (int cx = 0; cx < map.columns; ++cx)
        map.level[std::size_t(cy) * std::size_t(map.columns) + std::size_t(cx)] = float(sums[std::size_t(cx)]) / float(counts[std::size_t(cx)]);
    }
  }, 16);
  greatest_along(map.level, map.columns, 1, map.rows, map.columns, kReach);
  greatest_along(map.level, map.rows, map.columns, map.columns, 1, kReach);
  return map;
}

// Light falls on a page smoothly, a picture or a dark box stands on it with edges: the light is
// taken as a smooth surface (a polynomial of the third degree over the page) fitted to the paper's
// brightness, and refitted without the cells that lie well below it, so that pictures, filled boxes
// and dark margins do not count as shadow.
constexpr int kTerms = 10;
constexpr float kBelowSurface = 12.0f;  // grey levels under the surface at which a cell is no paper
constexpr int kRefits = 4;

struct Surface {
  std::array<double, kTerms> c{};
  static std::array<double, kTerms> terms(double u, double v) {
    return {1, u, v, u * u, u * v, v * v, u * u * u, u * u * v, u * v * v, v * v * v};
  }
  double at(double u, double v) const {
    const auto t = terms(u, v);
    double sum = 0;
    for (int k = 0; k < kTerms; ++k) sum += c[std::size_t(k)] * t[std::size_t(k)];
    return sum;
  }
};

// The surface is fitted to every other cell each way: it is smooth, and a quarter of the cells still
// number thousands on any page worth evening out.
constexpr int kFitStep = 2;

// Least squares over the cells `use` marks; false when the equations are singular.
bool fit(const PaperMap& map, const std::vector<char>& use, Surface& out) {
  std::array<std::array<double, kTerms + 1>, kTerms> m{};
  for (int cy = 0; cy < map.rows; cy += kFitStep)
    for (int cx = 0; cx < map.columns; cx += kFitStep) {
      if (!use[std::size_t(cy) * std::size_t(map.columns) + std::size_t(cx)]) continue;
      const auto t = Surface::terms(map.u(cx), map.v(cy));
      const double z = map.at(cx, cy);
      for (int i = 0; i < kTerms; ++i) {
        for (int j = i; j < kTerms; ++j) m[std::size_t(i)][std::size_t(j)] += t[std::size_t(i)] * t[std::size_t(j)];
        m[std::size_t(i)][kTerms] += t[std::size_t(i)] * z;
      }
    }
  for (int i = 0; i < kTerms; ++i)
    for (int j = 0; j < i; ++j) m[std::size_t(i)][std::size_t(j)] = m[std::size_t(j)][std::size_t(i)];
  // Gaussian elimination with partial pivoting.
  for (int col = 0; col < kTerms; ++col) {
    int pivot = col;
    for (int r = col + 1; r < kTerms; ++r)
      if (std::abs(m[std::size_t(r)][std::size_t(col)]) > std::abs(m[std::size_t(pivot)][std::size_t(col)])) pivot = r;
    if (std::abs(m[std::size_t(pivot)][std::size_t(col)]) < 1e-9) return false;
    std::swap(m[std::size_t(col)], m[std::size_t(pivot)]);
    for (int r = 0; r < kTerms; ++r) {
      if (r == col) continue;
      const double f = m[std::size_t(r)][std::size_t(col)] / m[std::size_t(col)][std::size_t(col)];
      for (int k = col; k <= kTerms; ++k) m[std::size_t(r)][std::size_t(k)] -= f * m[std::size_t(col)][std::size_t(k)];
    }
  }
  for (int k = 0; k < kTerms; ++k) out.c[std::size_t(k)] = m[std::size_t(k)][kTerms] / m[std::size_t(k)][std::size_t(k)];
  return true;
}

struct Light {
  Surface surface;
  int spread = 0;
};

Light light_of(const QImage& grey) {
  Light light;
  if (grey.format() != QImage::Format_Grayscale8 || grey.isNull()) return light;
  const PaperMap map = paper_map(grey);
  if (map.columns < 4 * kReach || map.rows < 4 * kReach) return light;
  std::vector<char> use(map.level.size(), 1);
  for (int round = 0; round <= kRefits; ++round) {
    if (!fit(map, use, light.surface)) return Light{};
    if (round == kRefits) break;
    for (int cy = 0; cy < map.rows; cy += kFitStep)
      for (int cx = 0; cx < map.columns; cx += kFitStep)
        use[std::size_t(cy) * std::size_t(map.columns) + std::size_t(cx)] =
            map.at(cx, cy) > light.surface.at(map.u(cx), map.v(cy)) - kBelowSurface;
  }
  // The surface's range over the page's central nine tenths.
  std::vector<double> levels;
  for (int y = 1; y < 20; ++y)
    for (int x = 1; x < 20; ++x) levels.push_back(light.surface.at(-1 + 0.1 * x, -1 + 0.1 * y));
  const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
  light.spread = int(std::lround(std::min(255.0, *hi) - std::max(0.0, *lo)));
  return light;
}

}  // namespace

int lighting_spread(const QImage& grey) { return light_of(grey).spread; }

QImage even_out_lighting(const QImage& image) {
  const Light light = light_of(image);
  if (light.spread <= MAX_EVEN_LIGHTING_SPREAD) return image;
  QImage out(image.size(), QImage::Format_Grayscale8);
  out.setDotsPerMeterX(image.dotsPerMeterX());
  out.setDotsPerMeterY(image.dotsPerMeterY());
  const int width = image.width(), height = image.height();
  for_row_ranges(height, [&](int, int first, int end) {
    std::vector<float> gain(static_cast<std::size_t>(width));
    for (int y = first; y < end; ++y) {
      const double v = 2.0 * (y + 0.5) / height - 1;
      // The surface changes slowly: taken every kCell pixels along the row and interpolated.
      for (int x0 = 0; x0 < width; x0 += kCell) {
        const int x1 = std::min(width - 1, x0 + kCell);
        const double a = std::max(1.0, light.surface.at(2.0 * (x0 + 0.5) / width - 1, v));
        const double b = std::max(1.0, light.surface.at(2.0 * (x1 + 0.5) / width - 1, v));
        for (int x = x0; x < std::min(width, x0 + kCell); ++x) {
          const double paper = x1 == x0 ? a : a + (b - a) * double(x - x0) / double(x1 - x0);
          gain[std::size_t(x)] = float(255.0 / std::min(255.0, paper));
        }
      }
      const uchar* in = image.constScanLine(y);
      uchar* row = out.scanLine(y);
      for (int x = 0; x < width; ++x) row[x] = uchar(std::min(255.0f, std::round(float(in[x]) * gain[std::size_t(x)])));
    }
  });
  return out;
}
