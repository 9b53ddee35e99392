// How the text lies on a page image, and a copy of the page turned upright and levelled for the
// engine.
//
// Tesseract reads only level lines of upright text: a page scanned sideways or upside down comes
// back as junk, and a tilt of a few degrees already costs it letters at the ends of the lines. The
// measure here is cheap (a projection-profile search on a copy of about a megapixel, some 30 ms); it
// decides the turn by itself where it is sure, and the job checks such a turn against the engine's
// reading of the page (page_work). The engine's own orientation detection costs half a second to a
// second even on a small copy, as much as a fifth of the page's recognition, so it is asked only
// where the measure is not sure.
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

// A copy of `image` whose long side is at most `long_side` pixels, for the engine's orientation
// detection: small enough for it to be quick, large enough for it to see the letters; its declared
// resolution scaled along.
constexpr int ORIENTATION_SAMPLE_SIDE = 1700;
QImage orientation_sample(const QImage& image, int long_side = ORIENTATION_SAMPLE_SIDE);

// Which way a page on its side is to be turned, by its profiles alone: the quarter turn (90 or 270
// degrees clockwise) after which its lines stand on their baselines, 0 when the turned page shows no
// lines, and whether the share of ink above the baseline leaves no doubt.
struct SideChoice {
  int quarter_turn = 0;
  bool sure = false;
  double ink_above_baseline = 0.5;  // after the quarter turn by 90 degrees
};
SideChoice choose_side(const QImage& image);

// The turn and tilt to apply to a page image: `quarter_turn` (0, 90, 180 or 270 degrees clockwise)
// first, then `skew_degrees`. Both rotations are about the image's centre; the result is the
// bounding box of the turned image, so nothing of the page is cut off.
struct PageTurn {
  int quarter_turn = 0;
  double skew_degrees = 0;
  // The quarter turn is the profiles' choice alone, not confirmed by the engine's orientation
  // detection; the engine's reading of the turned page is to show it right (other_way_round).
  bool by_profiles_alone = false;
  bool is_identity() const { return quarter_turn == 0 && skew_degrees == 0; }
};

// The other candidate for a quarter turn the profiles chose alone: the page as it lay for a half
// turn, the opposite side for a page on its side. The tilt is kept.
PageTurn other_way_round(const PageTurn& turn);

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
// whether the page may not be upright. A page on its side is turned to the side where its lines stand
// on their baselines, and a page whose lines hang from their tops by far (at most
// 1 - SURE_UPRIGHT_INK_ABOVE of their ink above the baseline) is turned over, both `by_profiles_alone`.
// Only where the profiles are not sure is the engine asked which way the page lies: a page on its side
// then takes the engine's quarter turn, and one that only may be upside down is turned only when the
// engine agrees. A page the engine cannot tell about (too few letters, no "osd" data, no answer in
// time) is otherwise not turned. Fails only with EngineAbandonedError, when the job gives up on the
// page.
// On every page of the benchmarks (real vowelled books, generated pages of three fonts, the test
// fixtures), upright lines keep 0.59 to 0.92 of their ink above the baseline and turned ones 0.07 to
// 0.41 (bench_orientation).
constexpr double SURE_UPRIGHT_INK_ABOVE = 0.55;
PageTurn choose_page_turn(const QImage& prepared, const EngineRunControl& engine);
