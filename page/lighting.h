// Uneven light on a page (a phone photo under a lamp, a book's shadow towards its spine) evened out
// before the engine reads it.
//
// The engine turns a grey page into black and white by one threshold for the whole page: where the
// paper lies in shadow, it is darker than that threshold, and the shadowed part of the page becomes a
// field of black specks with no letters in it. The paper's own brightness is estimated over the page
// (the brightest spot of each neighbourhood a few lines wide, which on a page of text is paper between
// lines), and each pixel is divided by it, so the paper comes out white all over and the ink keeps
// its contrast to it.
#pragma once

#include <QImage>

// How unevenly the paper of a grey page is lit: the difference, in grey levels, between the
// brightest and the darkest paper over the central nine tenths of the page's paper estimates (so
// that a dark margin, a picture or a thumb at the edge counts little). 0 for a page that is not
// Format_Grayscale8 or too small to tell.
int lighting_spread(const QImage& grey);

// Pages lit more unevenly than this are evened out. Clean scans and renders measure 0 to 12
// (bench_real_scans' real and synthetic pages, the fixtures).
constexpr int MAX_EVEN_LIGHTING_SPREAD = 24;

// A Format_Grayscale8 page whose lighting spreads more than MAX_EVEN_LIGHTING_SPREAD, with each pixel
// divided by the paper's brightness around it; any other image comes back as it is (the very image:
// a page that is lit evenly is not touched).
QImage even_out_lighting(const QImage& image);
