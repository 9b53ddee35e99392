#include "page/render.h"

#include "common/records.h"
#include "common/row_ranges.h"
#include "pdf/pdf_document.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// Rounding and borders:
// - greyscale: (R*299 + G*587 + B*114 + 500) / 1000, the ITU-R 601-2 luma rounded to nearest;
// - contrast stretch: (v - lo) * 255 / (hi - lo) rounded to nearest, so lo -> 0 and hi -> 255 exactly;
// - sharpening: the usual 3 x 3 kernel, 32 in the middle and -2 around it, divided by 16, rounded to
//   nearest and clamped to 0..255; the outermost rows and columns have no full neighbourhood and are
//   kept as they are.
// Every step works row by row through scanLine, since Qt pads each row to 4 bytes.

namespace {

using Lut = std::array<uchar, 256>;

// A new greyscale image with the source's resolution; `rgb` is Format_RGB888.
QImage grey_of(const QImage& rgb) {
  QImage grey(rgb.size(), QImage::Format_Grayscale8);
  grey.setDotsPerMeterX(rgb.dotsPerMeterX());
  grey.setDotsPerMeterY(rgb.dotsPerMeterY());
  const int w = rgb.width();
  uchar* const pixels = grey.bits();
  const qsizetype row_bytes = grey.bytesPerLine();
  for_row_ranges(rgb.height(), [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      const uchar* in = rgb.constScanLine(y);
      uchar* out = pixels + qsizetype(y) * row_bytes;
      for (int x = 0; x < w; ++x, in += 3)
        out[x] = uchar((in[0] * 299 + in[1] * 587 + in[2] * 114 + 500) / 1000);
    }
  });
  return grey;
}

int channels_of(const QImage& image) { return image.format() == QImage::Format_Grayscale8 ? 1 : 3; }

// Maps every channel through its own table, in place. `image` must not be shared.
void apply_luts(QImage& image, const std::vector<Lut>& luts) {
  const int w = image.width();
  uchar* const pixels = image.bits();  // detached here, once: scanLine() is no call for several threads
  const qsizetype row_bytes = image.bytesPerLine();
  for_row_ranges(image.height(), [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      uchar* row = pixels + qsizetype(y) * row_bytes;
      if (luts.size() == 1) {
        const Lut& lut = luts[0];
        for (int x = 0; x < w; ++x) row[x] = lut[row[x]];
      } else {
        for (int x = 0; x < w; ++x, row += 3) {
          row[0] = luts[0][row[0]];
          row[1] = luts[1][row[1]];
          row[2] = luts[2][row[2]];
        }
      }
    }
  });
}

void stretch_contrast(QImage& image) {
  const int channels = channels_of(image);
  std::vector<int> lo(channels, 255), hi(channels, 0);
  const int row_bytes = image.width() * channels;
  // Each range of rows finds its own extremes; the page's are the extremes of those.
  const int ranges = row_range_count(image.height());
  std::vector<std::vector<int>> range_lo(std::size_t(ranges), lo), range_hi(std::size_t(ranges), hi);
  const QImage& pixels = image;  // read through the const scanLine, which does not detach
  for_row_ranges(image.height(), [&](int range, int first, int end) {
    const std::size_t k = std::size_t(range);
    std::vector<int>& l = range_lo[k];
    std::vector<int>& h = range_hi[k];
    for (int y = first; y < end; ++y) {
      const uchar* row = pixels.constScanLine(y);
      for (int i = 0; i < row_bytes; i += channels)
        for (int c = 0; c < channels; ++c) {
          l[std::size_t(c)] = std::min<int>(l[std::size_t(c)], row[i + c]);
          h[std::size_t(c)] = std::max<int>(h[std::size_t(c)], row[i + c]);
        }
    }
  });
  for (int k = 0; k < ranges; ++k)
    for (int c = 0; c < channels; ++c) {
      lo[std::size_t(c)] = std::min(lo[std::size_t(c)], range_lo[std::size_t(k)][std::size_t(c)]);
      hi[std::size_t(c)] = std::max(hi[std::size_t(c)], range_hi[std::size_t(k)][std::size_t(c)]);
    }
  std::vector<Lut> luts(channels);
  bool any_change = false;
  for (int c = 0; c < channels; ++c) {
    for (int v = 0; v < 256; ++v) luts[c][v] = uchar(v);
    // A channel holding one value (a blank page) is left as it is.
    if (hi[c] <= lo[c]) continue;
    const int range = hi[c] - lo[c];
    for (int v = 0; v < 256; ++v) {
      const int scaled = (std::clamp(v, lo[c], hi[c]) - lo[c]) * 255;
      luts[c][v] = uchar((2 * scaled + range) / (2 * range));
    }
    any_change = any_change || lo[c] != 0 || hi[c] != 255;
  }
  if (any_change) apply_luts(image, luts);
}

// In place with a copy of only the two source rows above, which the output has already overwritten.
void sharpen(QImage& image) {
  const int channels = channels_of(image);
  const int w = image.width();
  const int h = image.height();
  if (w < 3 || h < 3) return;
  const int row_bytes = w * channels;
  std::vector<uchar> above(row_bytes), current(row_bytes);
  std::memcpy(above.data(), image.constScanLine(0), row_bytes);
  for (int y = 1; y < h - 1; ++y) {
    uchar* row = image.scanLine(y);
    std::memcpy(current.data(), row, row_bytes);
    const uchar* up = above.data();
    const uchar* mid = current.data();
    const uchar* down = image.constScanLine(y + 1);
    for (int i = channels; i < row_bytes - channels; ++i) {
      const int l = i - channels, r = i + channels;
      const int around = up[l] + up[i] + up[r] + mid[l] + mid[r] + down[l] + down[i] + down[r];
      // (32 * centre - 2 * around) / 16 == (16 * centre - around) / 8
      const int v = 16 * mid[i] - around;
      row[i] = v <= 0 ? 0 : uchar(std::min(255, (v + 4) / 8));
    }
    above.swap(current);
  }
}

}  // namespace

QImage render_page_to_image(const PdfPage& page, int dpi, const std::atomic<bool>* abandon) {
  return page.render_rgb(dpi, abandon);
}

QImage render_page_for_preparation(const PdfPage& page, int dpi, const OcrSettings& settings,
                                   const std::atomic<bool>* abandon) {
  return settings.grayscale ? page.render_grey(dpi, abandon) : page.render_rgb(dpi, abandon);
}

QImage preprocess_image(const QImage& image, const OcrSettings& settings) {
  if (!settings.grayscale && !settings.autocontrast && !settings.sharpen && !settings.threshold) return image;

  // Each step gives a new image, but only the first needs its own buffer: the later ones rewrite
  // that buffer in place, which keeps the peak at the input plus one image of the result's format.
  // Writing through scanLine detaches a still-shared image, so the input is never touched.
  QImage work = image;
  if (work.format() != QImage::Format_RGB888 && work.format() != QImage::Format_Grayscale8)
    work = work.convertToFormat(QImage::Format_RGB888);
  if (settings.grayscale && work.format() != QImage::Format_Grayscale8) work = grey_of(work);
  if (settings.autocontrast) stretch_contrast(work);
  if (settings.sharpen) sharpen(work);
  if (settings.threshold) {
    if (work.format() != QImage::Format_Grayscale8) work = grey_of(work);
    Lut lut;
    for (int v = 0; v < 256; ++v) lut[v] = v > 180 ? 255 : 0;
    apply_luts(work, {lut});
  }
  // A step with nothing to change (the stretch of a page that already spans 0..255) leaves `work`
  // sharing the input's pixels; QImage's copy-on-write still keeps the two apart for any later writer.
  return work;
}

QImage grey_image(const QImage& image) {
  if (image.format() == QImage::Format_Grayscale8) return image;
  if (image.format() == QImage::Format_RGB888) return grey_of(image);
  return grey_of(image.convertToFormat(QImage::Format_RGB888));
}
