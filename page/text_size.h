// The size of the text on a prepared page image, and a copy of the page scaled so that its text has
// the size the engine reads best.
//
// Tesseract's layout analysis skips whole lines when the text is far from the size it was tuned for,
// in both directions: large type (headings, or body text at 300 DPI and more) loses as many lines as
// small print. How many pixels tall the text is matters, not the declared resolution. The best range
// below comes from bench/bench_text_size_study, which measures it with this same function.
#pragma once

#include <QImage>

#include <array>

// The typical text line of a page: the median height, in pixels, of the bands of ink rows found in
// vertical strips of the page. `pixels` is 0 when the page holds no measurable text (blank, a
// picture alone, or too few bands over all strips together, such as a few words in one corner; a
// single line across the page already gives a band in every strip).
struct TextLineHeight {
  int pixels = 0;
  // Accepted bands over all strips; a line that spans the page counts once per strip.
  int bands = 0;
  // The image holds only black and white (it was reduced to black and white); a scaled grey copy
  // is reduced again so the engine still gets two levels.
  bool two_level = false;
  // How much the lines' heights differ: in each vertical strip with at least 4 lines, the distance
  // between the quartiles of its band heights as a share of their median; the median of that over
  // the strips (0 when no strip has 4 lines). A strip sees the same stretch of every line, so lines
  // of one type size differ there only by the letters that stand in it: 0.05 to 0.16 on the
  // generated pages of three fonts, 8 to 24 pt, clean and noisy. Vowel signs, shadda and dots above
  // and below some lines and not others make it 0.13 to 0.29 on printed vowelled books, where the
  // band says little about the letters' size.
  double spread = 0;
  // The height of the letters' body: in each band the rows that hold the middle half of its ink
  // (fractions of a row counted), the median over the bands by the same weights as `pixels`. The
  // thin strokes and small marks above and below the letters (vowel signs, shadda, dots, ascenders
  // and descenders) hold little ink and move it little. 0 when `pixels` is 0.
  double body = 0;
};

// The line heights (as measured above) at which the engine reads best: a page inside
// [MIN, MAX] goes as it is; one outside is scaled so its lines become TARGET pixels tall.
// Measured on 72 generated pages (3 fonts, 8 to 24 pt, clean and noisy), each scaled to line heights
// from 16 to 64 px: the mean character error of "fas+eng" is within a point of its best (7.3 %) from
// 20 to 32 px and that of "fas" (6.1 %) from 24 to 32 px, against 11.7 % and 9.2 % for the pages as
// drawn at 300 DPI (a 55 px line on average); above 36 px it climbs steadily, and noisy pages lose
// the most. Each page's error jumps by whole lines with any pixel of change, so no single best value
// means much; pages are scaled to the middle of the stretch. Pages a few pixels outside it go as
// they are: small print (8 pt at 300 DPI measures 28 to 36 px) reads no better shrunk, and a
// resampling by 0.9 only blurs. The measure is about 3.8 px per point of Noto Naskh Arabic at 300
// DPI, so 28 px is that font's 12 pt at about 180 DPI.
constexpr int ENGINE_LINE_HEIGHT_MIN = 22;
constexpr int ENGINE_LINE_HEIGHT_TARGET = 28;
constexpr int ENGINE_LINE_HEIGHT_MAX = 34;

// Above this spread the measure is not sure enough of the text's size to shrink the page. On real
// 300 DPI prints of vowelled Arabic-script books (bands of 56 to 66 px) no scale from 0.47 to 0.9
// read better on average than the page as it was (bench_real_scans), while shrinking them to the
// band's 28 px cost single pages up to 22 points; the largest spread of a generated page is 0.16.
// Enlarging small print is not held back.
constexpr double MAX_SHRINK_SPREAD = 0.165;
// The letters' body as a share of the band on the pages the range was measured on: 0.235 to 0.31,
// median 0.25 (0.27 to 0.31 in Noto Naskh Arabic, 0.24 to 0.27 in Nazli, 0.235 to 0.25 in DejaVu
// Sans, 8 to 24 pt, clean and noisy). Vowel signs lower it (Noto Naskh Arabic at 48 px: 0.29 plain,
// 0.265 vowelled), and the real vowelled books measure 0.22 to 0.26. A page is shrunk to bring the
// smaller of its band and its body over this share to the target: never further than the band asks,
// and less where the marks make the band tall for its letters. On the real books' page that the band
// alone shrank to 0.45 (band 62 px, body 14.4 px), the scale becomes 0.49; read at every scale from
// 0.38 to 0.60 and from 0.94 to 1.0, the engine's error jumps by up to 15 points from one hundredth
// to the next, and over seven neighbouring scales it averages 19.5 % about 0.45, 15.0 % about 0.49
// and 15.2 % about 1.0 (Tesseract with `fas` on the engine image; a study not kept).
constexpr double ENGINE_BODY_SHARE = 0.25;
// From this line height on a page is shrunk whatever its spread: its text is far above the engine's
// range even if its letters were much smaller than its bands. Large type spreads more, as a strip
// holds fewer letters of each line: held back by its spread, the text-size benchmark's 24 pt pages
// read at 13.3 % instead of 5.6 % (bench_text_size 1). The real vowelled books measure 56 to 66 px
// at 300 DPI.
constexpr int SURE_SHRINK_LINE_HEIGHT = 70;

// Otsu's threshold over a grey histogram: ink is every level at or below it. -1 when the histogram
// has too little contrast to hold ink at all (a blank or nearly uniform page).
int otsu_threshold(const std::array<double, 256>& histogram);

// Works on a grey view of the image: Format_Grayscale8 as it is, any other format (RGB888 too)
// converted first. Cheap next to the engine: two passes over every other column of the page (the
// grey histogram, then the ink per strip).
TextLineHeight measure_text_line_height(const QImage& image);
// The same for a page whose lines are tilted by `skew_degrees` (clockwise, as PageTurn counts it):
// each pixel is counted in the row where straightening the page by that angle puts it, so the page
// is measured on its own pixels, without the resampling of its straightened copy.
TextLineHeight measure_text_line_height(const QImage& image, double skew_degrees);

// The scale that brings `measured` to ENGINE_LINE_HEIGHT_TARGET (when shrinking, the smaller of the
// band and the body over ENGINE_BODY_SHARE), or exactly 1.0 when the page has no measurable text, is
// already in range by either measure, or would be shrunk on an unsure measure (its spread above
// MAX_SHRINK_SPREAD, its lines below SURE_SHRINK_LINE_HEIGHT).
double engine_text_scale(const TextLineHeight& measured);

// A copy of `image` scaled by `scale` (smooth resampling, the format kept, dots per meter scaled
// with it, so the copy still tells the page's size in inches). When `two_level`, a Format_Grayscale8
// copy is re-reduced to black and white at the middle grey; other formats are left smooth, since the
// job's black-and-white step always gives grey images. With a scale of 1.0 the very image passed
// in comes back.
QImage scale_page_image(const QImage& image, double scale, bool two_level);

// The image the engine reads, with what was found on the way.
struct EngineImage {
  QImage image;
  TextLineHeight measured;
  double scale = 1.0;  // exactly 1.0 when `image` is the prepared image itself
};

// Enlarging stops at 3 times and at the page's size at MAX_DPI (the highest resolution the form offers), so
// that a page whose only "lines" are specks cannot grow without bound.
constexpr double MAX_TEXT_UPSCALE = 3.0;

// The prepared page as the engine should read it: measured, and scaled when its lines are outside
// the engine's best range (enlarging within the limits above).
EngineImage fit_text_for_engine(const QImage& prepared);
// The same with the text's size measured already.
EngineImage fit_text_for_engine(const QImage& prepared, const TextLineHeight& measured);
