#include "ui/form_widgets.h"

#include "common/text.h"

#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <limits>
#include <stdexcept>

int read_whole_number(const QString& text) {
  const std::optional<text::WholeNumber> number = text::parse_whole_number(text::trimmed(text));
  if (!number) throw std::invalid_argument("expected a whole number but got \"" + text.toStdString() + "\"");
  const std::optional<int> value = number->value();
  if (!value) throw std::invalid_argument("number too large: \"" + text.toStdString() + "\"");
  return *value;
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
