// How the text lies on a page image, and a copy of the page turned upright and levelled for the
// engine.
//
// Tesseract reads only level lines of upright text: a page scanned sideways or upside down comes
// back as junk, and a tilt of a few degrees already costs it letters at the ends of the lines. The
// measure here is cheap (a projection-profile search on a copy of about a megapixel); the engine's
// own orientation detection, which costs about a second, is asked only when the measure finds the
// lines running up and down or the letters hanging from the top of their lines.
#pragma once

#include <QImage>
#include <QTransform>

// What the projection profiles of a page tell.
struct TextLie {
  // Enough ink in lines to tell anything; a blank page, a picture or a few words are not measurable.
  bool measurable = false;
  // The lines run up and down: the page lies on its side.
  bool sideways = false;
  // The letters of the lines hang from the top of their lines rather than stand on a baseline: the
  // page may be upside down. Only a hint; the engine decides.
  bool maybe_upside_down = false;
  // The angle, in degrees clockwise (as QTransform::rotate counts it), that levels the lines (or,
  // for a sideways page, makes them exactly vertical). 0 when the page is level or not measurable.
  double skew_degrees = 0;
  // Shares used for the decisions above, for the benchmarks: the profile contrast of rows and of
  // columns at their best angles, and the share of a line's ink above its densest row.
  double row_contrast = 0;
  double column_contrast = 0;
  double ink_above_baseline = 0;
};

// The largest tilt looked for, and the smallest one that is straightened. Below a degree the engine
// finds its lines well enough, and the resampling costs more than it mends: generated noisy scans
// tilted by 0.4 to 0.7 degrees read worse straightened on 4 of 9 pages, one by 18 points
// (bench_real_scans), while tilts of 1 to 5 degrees on real pages cost up to 25 points unstraightened.
constexpr double MAX_SKEW_DEGREES = 10.0;
constexpr double MIN_SKEW_CORRECTION_DEGREES = 1.0;

// Measures `image` (any format; a grey view is used).
TextLie measure_text_lie(const QImage& image);

// Whether the engine's orientation detection should be asked about the page.
bool orientation_in_doubt(const TextLie& lie);

// A copy of `image` small enough for the engine's orientation detection to be quick, and large
// enough for it to see the letters; its declared resolution scaled along.
QImage orientation_sample(const QImage& image);

// The turn and tilt to apply to a page image: `quarter_turn` (0, 90, 180 or 270 degrees clockwise)
// first, then `skew_degrees`. Both rotations are about the image's centre; the result is the
// bounding box of the turned image, so nothing of the page is cut off.
struct PageTurn {
  int quarter_turn = 0;
  double skew_degrees = 0;
  bool is_identity() const { return quarter_turn == 0 && skew_degrees == 0; }
};

// From the pixels of `size` to those of the turned image.
QTransform page_turn_transform(const QSize& size, const PageTurn& turn);

// The turned image (the very image when `turn` is the identity). A quarter turn moves pixels
// exactly; a tilt resamples smoothly onto the page's paper level, and an image of two levels is
// reduced to them again.
QImage turn_page_image(const QImage& image, const PageTurn& turn);

struct EngineRunControl;

// A page whose letters hang from their lines is turned upside down only when the engine's orientation
// detection says so with at least this confidence; the engine gets this long before it is given up.
constexpr double MIN_ORIENTATION_CONFIDENCE = 2.0;
constexpr double ORIENTATION_TIME_LIMIT_SECONDS = 60.0;

// The turn that brings the prepared page upright and level: the profiles measure the tilt and tell
// whether the page may not be upright; only then is the engine asked which way it lies. A page on its
// side is turned by the engine's quarter turn (or, when the engine cannot tell, to the side where its
// lines stand on their baselines); a page that looks upside down is turned only when the engine
// agrees. A page the engine cannot tell about (too few letters, no "osd" data, no answer in time) is
// otherwise not turned. Fails only with EngineAbandonedError, when the job gives up on the page.
PageTurn choose_page_turn(const QImage& prepared, const EngineRunControl& engine);
