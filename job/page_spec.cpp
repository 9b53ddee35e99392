#include "job/page_spec.h"

#include "common/errors.h"
#include "common/text.h"

#include <QStringList>

#include <algorithm>
#include <numeric>

namespace {

// An integer of any length: its sign and its decimal digits without leading zeros ("0" for zero,
// which is never negative). Ordering compares the sign, then the number of digits, then the digits.
struct Number {
  bool negative = false;
  QString digits;

  static Number of(int value) {
    Number n;
    n.negative = value < 0;
    n.digits = QString::number(value < 0 ? -qint64(value) : qint64(value));
    return n;
  }

  int compare(const Number& other) const {
    if (negative != other.negative) return negative ? -1 : 1;
    int magnitude = 0;
    if (digits.size() != other.digits.size()) magnitude = digits.size() < other.digits.size() ? -1 : 1;
    else magnitude = digits.compare(other.digits);
    magnitude = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
    return negative ? -magnitude : magnitude;
  }
  bool operator<(const Number& o) const { return compare(o) < 0; }
  bool operator>(const Number& o) const { return compare(o) > 0; }

  // Only called on values known to lie within 0..page_count.
  int to_int() const { return digits.toInt(); }
};

// One side of a range, or a single page: a whole number (text::parse_whole_number), nothing else.
Number to_number(const QString& side, const QString& part) {
  const std::optional<text::WholeNumber> number = text::parse_whole_number(side);
  if (!number) {
    // A whole piece is named once; a side of a range together with its piece.
    const QString where = side == part ? QStringLiteral("«%1»").arg(part) : QStringLiteral("«%1» در بخش «%2»").arg(side, part);
    throw PageSpecNumberError(
        QStringLiteral("%1 از انتخاب صفحه\u200cها شماره صفحه نیست. صفحه\u200cها را با رقم بنویسید، مانند «3» یا «1-5»، "
                       "و با «,» از هم جدا کنید.")
            .arg(where)
            .toStdString());
  }
  Number n;
  n.negative = number->negative;
  n.digits = number->digits;
  return n;
}

struct Range {
  Number start, end;
};

}  // namespace

std::vector<int> parse_page_spec(const QString& page_spec, int page_count) {
  QString spec = text::ascii_digits(text::trimmed(page_spec));
  if (spec.isEmpty() || spec.toLower() == u"all" || spec == u"همه") {
    std::vector<int> all(std::max(page_count, 0));
    std::iota(all.begin(), all.end(), 0);
    return all;
  }
  spec.replace(QChar(0x060C), u',').replace(u';', u',');

  // Pieces are kept as ranges (a single page is a range of one) so that a long range stays two numbers.
  std::vector<Range> ranges;
  for (const QString& raw : spec.split(u',')) {
    const QString part = text::trimmed(raw);
    if (part.isEmpty()) continue;
    const qsizetype dash = part.indexOf(u'-');
    if (dash < 0) {
      const Number n = to_number(part, part);
      ranges.push_back({n, n});
      continue;
    }
    const QString left = text::trimmed(part.left(dash));
    const QString right = text::trimmed(part.mid(dash + 1));
    if (left.isEmpty() || right.isEmpty())
      throw UserVisibleError(QStringLiteral("بازه صفحه معتبر نیست: ") + part);
    Range r{to_number(left, part), to_number(right, part)};
    if (r.start > r.end)
      throw UserVisibleError(QStringLiteral("شروع بازه نباید از پایان آن بزرگ\u200cتر باشد: ") + part);
    ranges.push_back(std::move(r));
  }

  // The first out-of-range page of a range is its start when the start is outside 1..page_count,
  // otherwise page_count + 1 when the range runs past the end.
  const Number one = Number::of(1);
  const Number last = Number::of(page_count);
  for (const Range& r : ranges) {
    QString invalid;
    if (r.start < one || r.start > last) invalid = r.start.digits;
    else if (r.end > last) invalid = QString::number(qint64(page_count) + 1);
    if (!invalid.isNull())
      throw UserVisibleError(QStringLiteral("شماره صفحه خارج از محدوده است: %1 (تعداد صفحات PDF: %2)")
                                 .arg(invalid)
                                 .arg(page_count));
  }

  // Every range now lies within 1..page_count. next_unseen[i] leads (with path halving) to the
  // smallest index >= i not yet taken, so overlapping ranges cost only what they add and the whole
  // pass stays near-linear in page_count plus the number of pieces.
  std::vector<int> next_unseen(page_count + 1);
  std::iota(next_unseen.begin(), next_unseen.end(), 0);
  auto find = [&](int i) {
    while (next_unseen[i] != i) {
      next_unseen[i] = next_unseen[next_unseen[i]];
      i = next_unseen[i];
    }
    return i;
  };
  std::vector<int> result;
  for (const Range& r : ranges) {
    const int end = r.end.to_int() - 1;
    for (int i = find(r.start.to_int() - 1); i <= end; i = find(i)) {
      result.push_back(i);
      next_unseen[i] = i + 1;
    }
  }
  return result;
}
