// Uneven light on a page (a phone photo under a lamp, a book's shadow towards its spine) evened out
// before the engine reads it.
//
// The engine turns a grey page into black and white by one threshold for the whole page: where the
// paper lies in shadow, it is darker than that threshold, and the shadowed part of the page becomes a
// field of black specks with no letters in it. The paper's own brightness is estimated over the page
// (the brightest spot of each neighbourhood a few lines wide, which on a page of text is paper between
// lines), the light is taken as a smooth surface through those estimates, and each pixel is divided
// by it, so the paper comes out white all over and the ink keeps its contrast to it.
#pragma once

#include <QImage>

// How unevenly the paper of a grey page is lit: the range, in grey levels, of the light over the
// page's central nine tenths, the light being a smooth surface fitted to the paper's brightness
// without the cells well below it (pictures, filled boxes, a dark edge). 0 for a page that is not
// Format_Grayscale8 or too small to tell.
int lighting_spread(const QImage& grey);

// Pages lit more unevenly than this are evened out. Clean and noisy scans and renders, with or without
// a photograph on the page, measure 0 to 2 (the fixtures, bench_real_scans' real, turned and tilted
// pages, the text-size benchmark's pages); pages photographed under a lamp 90 and more.
constexpr int MAX_EVEN_LIGHTING_SPREAD = 24;

// A Format_Grayscale8 page whose lighting spreads more than MAX_EVEN_LIGHTING_SPREAD, with each pixel
// divided by the light there; any other image comes back as it is (the very image:
// a page that is lit evenly is not touched).
QImage even_out_lighting(const QImage& image);
