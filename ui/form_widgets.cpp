#include "ui/form_widgets.h"

#include "common/text.h"

#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <limits>
#include <stdexcept>

int read_whole_number(const QString& text) {
  const QString s = text::ascii_digits(text::trimmed(text));
  qsizetype i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  long long value = 0;
  bool too_large = false;
  const qsizetype first_digit = i;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c < u'0' || c > u'9') break;
    if (!too_large) value = value * 10 + (c - u'0');
    too_large = too_large || value > std::numeric_limits<int>::max();
  }
  if (i == first_digit || i != s.size()) {
    throw std::invalid_argument("expected a whole number but got \"" + text.toStdString() + "\"");
  }
  if (too_large) throw std::invalid_argument("number too large: \"" + text.toStdString() + "\"");
  return static_cast<int>(negative ? -value : value);
}

FreeTextSpinBox::FreeTextSpinBox(int minimum, int maximum, int step, QWidget* parent)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum), step_(step) {}

void FreeTextSpinBox::set_text(const QString& text) { lineEdit()->setText(text); }

void FreeTextSpinBox::stepBy(int steps) {
  int value = minimum_;
  try {
    value = std::clamp(read_whole_number(text()) + steps * step_, minimum_, maximum_);
  } catch (const std::invalid_argument&) {
    // Text that is no number: the arrows start again from the bottom of the range.
  }
  set_text(QString::number(value));
}

QValidator::State FreeTextSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

QAbstractSpinBox::StepEnabled FreeTextSpinBox::stepEnabled() const {
  try {
    const int value = read_whole_number(text());
    StepEnabled enabled = StepNone;
    if (value < maximum_) enabled |= StepUpEnabled;
    if (value > minimum_) enabled |= StepDownEnabled;
    return enabled;
  } catch (const std::invalid_argument&) {
    return StepUpEnabled | StepDownEnabled;
  }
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
