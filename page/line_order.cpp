#include "page/line_order.h"

#include "common/text.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace {

using LineKey = std::tuple<int, int, int>;

LineKey line_of(const RecognizedWord& w) { return {w.block, w.paragraph, w.line}; }

// A word as the text and the table both spell it: the text puts a left-to-right mark before a Latin
// run inside a right-to-left line, and the table's words carry marks of their own.
QString bare(const QString& word) {
  QString out = word;
  out.remove(QChar(0x200E));
  out.remove(QChar(0x200F));
  return out;
}

// Splits at white space, keeping the separators, so that a line can be put back as it was.
QStringList pieces(const QString& line) {
  QStringList out;
  QString current;
  bool in_space = false;
  for (QChar c : line) {
    const bool space = text::is_white_space(c.unicode());
    if (!current.isEmpty() && space != in_space) {
      out.push_back(current);
      current.clear();
    }
    current.append(c);
    in_space = space;
  }
  if (!current.isEmpty()) out.push_back(current);
  return out;
}

// A word's direction for the bidi algorithm, taking the word as one character: right-to-left when
// it holds a right-to-left letter, else left-to-right when it holds a Latin letter, else a number
// when it holds a digit, else neutral (punctuation alone).
enum class Direction { rtl, ltr, number, neutral };

Direction direction_of(const QString& word) {
  bool ltr = false, number = false;
  for (const char32_t c : word.toUcs4()) {
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
        return Direction::rtl;
      case QChar::DirL:
        ltr = true;
        break;
      case QChar::DirEN:
      case QChar::DirAN:
        number = true;
        break;
      default:
        break;
    }
  }
  return ltr ? Direction::ltr : number ? Direction::number : Direction::neutral;
}

// The words of `sequence` (indices into `directions`) reordered as the bidi algorithm reorders a
// right-to-left paragraph, taking each word as one character and the spaces between them as
// neutrals. The same reordering turns a line's typed order into the order it is shown in and, as
// viewers read a printed line, the shown order back into the typed one.
std::vector<size_t> bidi_reordered(const std::vector<size_t>& sequence, const std::vector<Direction>& directions) {
  const size_t n = sequence.size();
  std::vector<Direction> d(n);
  for (size_t k = 0; k < n; ++k) d[k] = directions[sequence[k]];
  // A number after a Latin word, with nothing right-to-left between, goes with it (W7); any other
  // number stands alone and counts as right-to-left for the neutrals beside it (N1).
  std::vector<bool> ltr(n, false);
  Direction strong = Direction::rtl;
  for (size_t k = 0; k < n; ++k) {
    if (d[k] == Direction::rtl || d[k] == Direction::ltr) strong = d[k];
    ltr[k] = d[k] == Direction::ltr || (d[k] == Direction::number && strong == Direction::ltr);
  }
  // Neutrals between two left-to-right words join them.
  std::vector<bool> in_run = ltr;
  for (size_t k = 0; k < n;) {
    if (d[k] != Direction::neutral) { ++k; continue; }
    size_t end = k;
    while (end < n && d[end] == Direction::neutral) ++end;
    if (k > 0 && end < n && ltr[k - 1] && ltr[end]) std::fill(in_run.begin() + std::ptrdiff_t(k), in_run.begin() + std::ptrdiff_t(end), true);
    k = end;
  }
  // Runs: a stretch of left-to-right words keeps its order; every other word is a run of its own.
  // The runs go in reverse.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t k = 0; k < n;) {
    size_t end = k + 1;
    if (in_run[k])
      while (end < n && in_run[end]) ++end;
    runs.emplace_back(k, end);
    k = end;
  }
  std::vector<size_t> out;
  out.reserve(n);
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    for (size_t k = run->first; k < run->second; ++k) out.push_back(sequence[k]);
  return out;
}

// Whether `a` stands wholly to the left of `b` on the line `band` (from the top of the line's
// middle word to its bottom, a quarter of a line either way): the box of a word barely reaches into
// its neighbour's (the engine's boxes of neighbours touch), and both stand on the line.
bool clearly_left_of(const QRectF& a, const QRectF& b, double band_top, double band_bottom) {
  const auto on_line = [&](const QRectF& r) { return r.center().y() >= band_top && r.center().y() <= band_bottom; };
  if (!on_line(a) || !on_line(b)) return false;
  const double slack = 0.15 * std::min(a.width(), b.width());
  return a.right() <= b.left() + slack;
}

double middle(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The new order of a line's words (indices into `boxes`, which are in the engine's order), or the
// engine's own when the boxes do not call for another.
std::vector<size_t> reading_order(const std::vector<QString>& texts, const std::vector<QRectF>& boxes) {
  const size_t n = texts.size();
  std::vector<size_t> engine(n);
  for (size_t k = 0; k < n; ++k) engine[k] = k;
  std::vector<Direction> directions(n);
  for (size_t k = 0; k < n; ++k) directions[k] = direction_of(texts[k]);
  if (n < 2 || std::none_of(directions.begin(), directions.end(), [](Direction d) { return d == Direction::rtl; }))
    return engine;
  std::vector<double> tops, bottoms, heights;
  for (const QRectF& b : boxes) {
    tops.push_back(b.top());
    bottoms.push_back(b.bottom());
    heights.push_back(b.height());
  }
  const double height = middle(heights);
  const double band_top = middle(tops) - height / 4;
  const double band_bottom = middle(bottoms) + height / 4;
  // The line as the engine's order shows it, from left to right; then every two neighbours that
  // the boxes clearly show the other way round swap, until none do. A swap only ever puts two words
  // in the order of their centres, so this ends.
  std::vector<size_t> shown = bidi_reordered(engine, directions);
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t k = 0; k + 1 < n; ++k)
      if (clearly_left_of(boxes[shown[k + 1]], boxes[shown[k]], band_top, band_bottom)) {
        std::swap(shown[k], shown[k + 1]);
        swapped = true;
      }
  }
  return bidi_reordered(shown, directions);
}

// Whether the last letter of `word` that has a direction of its own is an Arabic-script one (true)
// or another (false); nothing when it has none.
std::optional<bool> last_strong_is_arabic(const QString& word) {
  const QList<uint> chars = word.toUcs4();
  for (auto c = chars.rbegin(); c != chars.rend(); ++c) {
    const QChar::Direction d = QChar::direction(char32_t(*c));
    if (d == QChar::DirAL) return true;
    if (d == QChar::DirL || d == QChar::DirR) return false;
  }
  return std::nullopt;
}

// A number of pieces joined by plus or minus signs («021-88776655»), standing after Arabic-script
// letters, shows its pieces from right to left (the bidi algorithm makes its digits Arabic numbers,
// which such signs do not join): printed, it reads «88776655-021» from left to right, and that is
// how the engine writes it. The typed number, its pieces in the other order; empty when `word` is
// not such a number.
QString typed_number(const QString& word) {
  std::vector<QString> pieces(1);
  std::vector<QChar> signs;
  for (const QChar c : word) {
    const QChar::Direction d = c.direction();
    if (d == QChar::DirEN || d == QChar::DirAN) {
      pieces.back() += c;
    } else if (d == QChar::DirES && !pieces.back().isEmpty()) {
      signs.push_back(c);
      pieces.emplace_back();
    } else {
      return QString();
    }
  }
  if (pieces.size() < 2 || pieces.back().isEmpty()) return QString();
  QString typed;
  for (size_t k = pieces.size(); k-- > 0;) {
    typed += pieces[k];
    if (k > 0) typed += signs[k - 1];
  }
  return typed;
}

}  // namespace

QString order_words_by_boxes(const QString& text, std::vector<RecognizedWord>& words) {
  // The engine's lines in order, each with the places in `words` of the words it spells.
  std::vector<LineKey> order;
  std::map<LineKey, std::vector<size_t>> line_words;
  for (size_t i = 0; i < words.size(); ++i) {
    if (bare(words[i].text).isEmpty()) continue;
    const LineKey key = line_of(words[i]);
    if (!line_words.count(key)) order.push_back(key);
    line_words[key].push_back(i);
  }
  QStringList lines = text.split(QLatin1Char('\n'));
  bool changed = false;
  size_t next = 0;
  constexpr size_t kLookAhead = 3;
  for (QString& line : lines) {
    QStringList parts = pieces(line);
    std::vector<qsizetype> slots;  // the parts that are words the table spells
    std::vector<QString> spelled;
    for (qsizetype p = 0; p < parts.size(); ++p) {
      if (text::is_white_space(parts[p].front().unicode())) continue;
      const QString b = bare(parts[p]);
      if (b.isEmpty()) continue;  // a direction mark alone stays where it is
      slots.push_back(p);
      spelled.push_back(b);
    }
    if (spelled.empty()) continue;
    // The engine line this text line is: the next one, or one a few further on that spells it
    // word for word (lines the clean-up of junk words emptied have no text line).
    std::optional<size_t> found;
    for (size_t j = next; j < std::min(order.size(), next + kLookAhead) && !found; ++j) {
      const std::vector<size_t>& own = line_words[order[j]];
      if (own.size() != spelled.size()) continue;
      bool same = true;
      for (size_t k = 0; k < own.size() && same; ++k) same = bare(words[own[k]].text) == spelled[k];
      if (same) found = j;
    }
    if (!found) continue;
    next = *found + 1;
    const std::vector<size_t>& own = line_words[order[*found]];
    std::vector<QRectF> boxes;
    for (const size_t i : own) boxes.push_back(words[i].box);
    const std::vector<size_t> new_order = reading_order(spelled, boxes);
    bool same = true;
    for (size_t k = 0; k < new_order.size() && same; ++k) same = new_order[k] == k;
    if (!same) {
      const QStringList old_parts = parts;
      std::vector<RecognizedWord> old_words;
      for (const size_t i : own) old_words.push_back(words[i]);
      for (size_t k = 0; k < new_order.size(); ++k) {
        parts[slots[k]] = old_parts[slots[new_order[k]]];
        words[own[k]] = old_words[new_order[k]];
      }
    }
    // Numbers whose pieces the engine wrote as they stand on the page.
    bool after_arabic = false;
    for (size_t k = 0; k < slots.size(); ++k) {
      QString& part = parts[slots[k]];
      if (after_arabic && part == words[own[k]].text) {
        const QString typed = typed_number(part);
        if (!typed.isEmpty()) {
          part = typed;
          words[own[k]].text = typed;
          same = false;
        }
      }
      if (const std::optional<bool> arabic = last_strong_is_arabic(part)) after_arabic = *arabic;
    }
    if (same) continue;
    line = parts.join(QString());
    changed = true;
  }
  return changed ? lines.join(QLatin1Char('\n')) : text;
}
