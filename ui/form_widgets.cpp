#include "ui/form_widgets.h"

#include "common/text.h"
#include "ui/display_text.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegion>
#include <QStyleOptionComboBox>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>
#include <limits>
#include <memory>

std::optional<int> read_whole_number(const QString& text) {
  const std::optional<text::WholeNumber> number = text::parse_whole_number(text::trimmed(text));
  if (!number) return std::nullopt;
  // Too large for an int: the nearest int, which any range check refuses as it would the number.
  if (const std::optional<int> value = number->value()) return value;
  return number->negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
}

FreeTextSpinBox::FreeTextSpinBox(int minimum, int maximum, int step, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum), step_(step) {}

void FreeTextSpinBox::set_text(const QString& text) { lineEdit()->setText(text); }

int FreeTextSpinBox::value() const { return read_whole_number(text()).value_or(minimum_); }

void FreeTextSpinBox::stepBy(int steps) {
  // Text that is no number: the arrows start again from the bottom of the range.
  const std::optional<int> typed = read_whole_number(text());
  const int value = typed ? std::clamp(*typed + steps * step_, minimum_, maximum_) : minimum_;
  set_text(QString::number(value));
}

QValidator::State FreeTextSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

QAbstractSpinBox::StepEnabled FreeTextSpinBox::stepEnabled() const {
  const std::optional<int> value = read_whole_number(text());
  if (!value) return StepUpEnabled | StepDownEnabled;
  StepEnabled enabled = StepNone;
  if (*value < maximum_) enabled |= StepUpEnabled;
  if (*value > minimum_) enabled |= StepDownEnabled;
  return enabled;
}

AlignedComboBox::AlignedComboBox(Qt::Alignment alignment, QWidget* parent)
    : QComboBox(parent), alignment_(alignment) {}

void AlignedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.textAlignment = alignment_;
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

namespace {

bool is_mark(QChar c) {
  const char16_t u = c.unicode();
  return (u >= LRI && u <= PDI) || u == LRM || u == RLM;
}

// How many characters of `text` before `position` are not marks.
qsizetype real_chars_before(const QString& text, qsizetype position) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < position && i < text.size(); ++i)
    if (!is_mark(text[i])) ++count;
  return count;
}

// The position just after the `count`-th character of `text` that is not a mark.
qsizetype position_after(const QString& text, qsizetype count) {
  qsizetype i = 0;
  for (; i < text.size() && count > 0; ++i)
    if (!is_mark(text[i])) --count;
  return i;
}

}  // namespace

PathEdit::PathEdit(QWidget* parent) : QLineEdit(parent) {
  // A path reads left to right whatever the window's direction, like the file dialog's paths.
  setLayoutDirection(Qt::LeftToRight);
  setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (isolating_) return;
    show_isolated();
    Q_EMIT path_changed(path());
  });
}

QString PathEdit::path() const { return strip_display_marks(text()); }

void PathEdit::show_isolated() {
  const QString plain = path();
  // A path of left-to-right parts alone shows in order as it is and keeps no marks at all.
  const QString shown = is_right_to_left(plain) ? display_path(plain) : plain;
  if (shown == text()) return;
  const qsizetype caret = real_chars_before(text(), cursorPosition());
  isolating_ = true;
  setText(shown);
  setCursorPosition(int(position_after(shown, caret)));
  isolating_ = false;
}

void PathEdit::copy_selection(QClipboard::Mode mode) const {
  if (hasSelectedText()) QApplication::clipboard()->setText(strip_display_marks(selectedText()), mode);
}

void PathEdit::skip_marks(bool forward) {
  const QString t = text();
  const bool extend = hasSelectedText();
  if (forward) {
    while (cursorPosition() < t.size() && is_mark(t[cursorPosition()])) cursorForward(extend, 1);
  } else {
    while (cursorPosition() > 0 && is_mark(t[cursorPosition() - 1])) cursorBackward(extend, 1);
  }
}

void PathEdit::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    copy_selection(QClipboard::Clipboard);
    event->accept();
    return;
  }
  if (event == QKeySequence::Cut) {
    if (!isReadOnly()) {
      copy_selection(QClipboard::Clipboard);
      del();
    }
    event->accept();
    return;
  }
  // Backspace and Delete remove the character the user sees beside the caret, not an invisible mark.
  if (!hasSelectedText()) {
    if (event->key() == Qt::Key_Backspace) skip_marks(false);
    if (event->key() == Qt::Key_Delete) skip_marks(true);
  }
  const int before = cursorPosition();
  QLineEdit::keyPressEvent(event);
  // Every press of an arrow moves the caret past a visible character.
  if (cursorPosition() != before) skip_marks(cursorPosition() > before);
  if (QApplication::clipboard()->supportsSelection()) copy_selection(QClipboard::Selection);
}

void PathEdit::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  // The selection that X11 pastes with the middle button: the path as it is, too.
  if (QApplication::clipboard()->supportsSelection()) copy_selection(QClipboard::Selection);
}

void PathEdit::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  for (QAction* action : menu->actions()) {
    const QString name = action->objectName();
    if (name != u"edit-copy" && name != u"edit-cut") continue;
    action->disconnect();
    const bool cut = name == u"edit-cut";
    connect(action, &QAction::triggered, this, [this, cut] {
      copy_selection(QClipboard::Clipboard);
      if (cut) del();
    });
  }
  menu->exec(event->globalPos());
}

void ReadableProgressBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  const QString shown = option.text;
  option.textVisible = false;
  painter.drawControl(QStyle::CE_ProgressBar, option);
  if (!isTextVisible() || shown.isEmpty()) return;

  // The filled part as the style draws it: from the right in a right-to-left window.
  const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
  const qint64 range = qint64(maximum()) - minimum();
  const double share = range > 0 ? std::clamp(double(qint64(value()) - minimum()) / double(range), 0.0, 1.0) : 0.0;
  QRect chunk = contents;
  chunk.setWidth(int(contents.width() * share + 0.5));
  const bool from_right = (layoutDirection() == Qt::RightToLeft) != invertedAppearance();
  if (from_right) chunk.moveRight(contents.right());

  const QString fitted = fontMetrics().elidedText(shown, Qt::ElideMiddle, rect().width() - 8);
  painter.save();
  painter.setClipRegion(QRegion(rect()).subtracted(QRegion(chunk)));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, fitted);
  painter.restore();
  if (chunk.width() > 0) {
    painter.save();
    painter.setClipRect(chunk);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(rect(), Qt::AlignCenter, fitted);
    painter.restore();
  }
}
