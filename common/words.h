// Words as the engine recognised them and as they are placed in a searchable PDF's text layer.
#pragma once

#include <QRectF>
#include <QString>

#include <vector>

// One word of the engine's answer. `box` is in pixels of the image the engine read, top-left
// origin; block, paragraph, line and word are the engine's own 1-based numbers, so that words of one
// line share (block, paragraph, line). `confidence` is the engine's, 0 to 100.
struct RecognizedWord {
  QString text;
  QRectF box;
  int block = 0;
  int paragraph = 0;
  int line = 0;
  int word = 0;
  double confidence = 0;
};

// A word of a page's text layer: a word of the page's cleaned text and where it stands on the page
// as a viewer shows it (after the page's own rotation), in points from the top-left corner of the
// visible area (the crop box).
struct PlacedWord {
  QString text;
  QRectF box;
};

// One line of the layer: its words in reading order, and the line's box (same space as the words).
struct PlacedLine {
  std::vector<PlacedWord> words;
  QRectF box;
};

// The text layer of one page: the 0-based index of the page in the PDF and its lines, top to bottom.
struct PageLayer {
  int page_index = 0;
  std::vector<PlacedLine> lines;
};
