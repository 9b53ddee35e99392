// Grid placement for a form that reads right to left but is described by what the screen shows.
#pragma once

#include <QGridLayout>
#include <QHBoxLayout>
#include <QWidget>

// Space around one control in its grid cell, in pixels, as seen on the screen.
struct Pad {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// Qt alignments are mirrored in a right-to-left widget; the form's placements are visual, so they
// are given as absolute ones.
inline constexpr Qt::Alignment AT_RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
inline constexpr Qt::Alignment AT_LEFT = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter;

// A grid whose columns are counted from the left of the screen, although the form runs right to
// left: a QGridLayout in a right-to-left widget puts its column 0 at the right.
class VisualGrid {
 public:
  VisualGrid(QGridLayout* grid, int columns) : grid_(grid), columns_(columns) {}

  // The margins of a nested layout are not mirrored, so they stay visual.
  void place(QWidget* widget, int row, int column, Pad pad, Qt::Alignment alignment = {},
             int column_span = 1) const {
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(pad.left, pad.top, pad.right, pad.bottom);
    cell->setSpacing(0);
    cell->addWidget(widget, 0, alignment);
    grid_->addLayout(cell, row, qt_column(column, column_span), 1, column_span);
  }

  void stretch_column(int column, int stretch) const { grid_->setColumnStretch(qt_column(column, 1), stretch); }
  void stretch_row(int row, int stretch) const { grid_->setRowStretch(row, stretch); }

 private:
  int qt_column(int column, int span) const { return columns_ - column - span; }

  QGridLayout* grid_;
  int columns_;
};
