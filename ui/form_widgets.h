// Controls of the settings form that Qt does not offer as they are needed.
#pragma once

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QString>

#include <optional>

// Reads a whole number the way the DPI field is read at Start: ASCII, Persian or Arabic-Indic digits
// with an optional sign, white space around them allowed; none for anything else. A number too large
// for an int comes back as the int nearest to it.
std::optional<int> read_whole_number(const QString& text);

// A spin box whose arrows step between a minimum and a maximum but whose text takes anything the user
// types: QSpinBox would silently refuse or correct typed values, and the form promises that what was
// typed is what Start checks. Its value (for screen readers too) is the number it shows, or the
// minimum while its text is no number.
class FreeTextSpinBox : public QAbstractSpinBox {
  Q_OBJECT
  Q_PROPERTY(int value READ value)
  Q_PROPERTY(int minimum READ minimum)
  Q_PROPERTY(int maximum READ maximum)
  Q_PROPERTY(int singleStep READ single_step)
 public:
  FreeTextSpinBox(int minimum, int maximum, int step, QWidget* parent = nullptr);

  void set_text(const QString& text);
  int value() const;
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int single_step() const { return step_; }
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  int minimum_;
  int maximum_;
  int step_;
};

// A read-only drop-down list that draws its current entry with a chosen alignment (QComboBox always
// draws it at the leading edge).
class AlignedComboBox : public QComboBox {
  Q_OBJECT
 public:
  AlignedComboBox(Qt::Alignment alignment, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::Alignment alignment_;
};

// An entry for a path, shown left to right. A right-to-left part between separators would otherwise
// join its neighbours into one reordered run ("/data/پوشه من/نمونه.pdf" shows the file before its
// folder and ".pdf" beside the folder), so the entry holds the path as display_path shows it, with
// direction isolates around such parts. The isolates live only in the entry: path() and what the
// user copies are the path as it is, and the caret and the delete keys pass over them.
class PathEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit PathEdit(QWidget* parent = nullptr);

  QString path() const;

 Q_SIGNALS:
  // Whenever the path changes, by the user or by the program.
  void path_changed(const QString& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void show_isolated();
  void copy_selection(QClipboard::Mode mode) const;
  void skip_marks(bool forward);

  bool isolating_ = false;
};

// A progress bar whose own text (pages, elapsed and remaining time) can be read at every percent and
// in both directions: drawn centred over the whole bar, in the bar's text colour over the empty part
// and in the highlighted-text colour over the filled part (the styles clip or drop it otherwise).
class ReadableProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  using QProgressBar::QProgressBar;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
