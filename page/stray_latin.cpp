#include "page/stray_latin.h"

#include "common/text.h"
#include "page/layer_judge.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

bool has_latin_letter(const QString& word) {
  for (QChar c : word)
    if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))) return true;
  return false;
}

bool has_arabic_letter(const QString& word) {
  for (QChar c : word) {
    const char16_t u = c.unicode();
    if ((u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) || (u >= 0xFB50 && u <= 0xFDFF) ||
        (u >= 0xFE70 && u <= 0xFEFC))
      return true;
  }
  return false;
}

bool has_direction_mark(const QString& word) {
  for (QChar c : word)
    if (c.unicode() == 0x200E || c.unicode() == 0x200F) return true;
  return false;
}

// A word as the text and the table both spell it: the text puts a left-to-right mark before a Latin
// run inside a right-to-left line, where the table's word has none.
QString bare(const QString& word) {
  QString out = word;
  out.remove(QChar(0x200E));
  out.remove(QChar(0x200F));
  return out;
}

using LineKey = std::tuple<int, int, int>;

LineKey line_of(const RecognizedWord& w) { return {w.block, w.paragraph, w.line}; }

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

// A dot or an at sign between letters: a file name, an address, a version («setup.exe»).
bool has_inner_dot(const QString& word) {
  for (qsizetype i = 1; i + 1 < word.size(); ++i)
    if ((word[i] == QLatin1Char('.') || word[i] == QLatin1Char('@')) && word[i - 1].isLetter() && word[i + 1].isLetter())
      return true;
  return false;
}

}  // namespace

bool is_sure_latin(const RecognizedWord& w) {
  if (!has_latin_letter(w.text) || has_arabic_letter(w.text)) return false;
  int letters = 0, capitals = 0;
  bool capital_first = false;
  for (QChar c : w.text)
    if (c.isLetter()) {
      if (letters == 0) capital_first = c.isUpper();
      ++letters;
      if (c.isUpper()) ++capitals;
    }
  if (w.confidence >= SURE_LATIN_CONFIDENCE && (letters >= 4 || (letters >= 2 && capitals == letters))) return true;
  if (w.confidence >= SURE_NAME_CONFIDENCE && letters >= 2 && capital_first) return true;
  return w.confidence >= MIN_LATIN_WORD_CONFIDENCE && has_inner_dot(w.text);
}

namespace {

}  // namespace

bool is_stray_latin(const RecognizedWord& word) {
  if (!has_latin_letter(word.text) || has_arabic_letter(word.text)) return false;
  if (word.confidence < MIN_LATIN_WORD_CONFIDENCE) return true;
  return has_direction_mark(word.text) && !is_sure_latin(word);
}

QString arabic_script_languages(const QString& language) {
  const QStringList codes = language.split(QLatin1Char('+'), Qt::SkipEmptyParts);
  QStringList kept;
  for (const QString& code : codes)
    if (language_script(code) == QChar::Script_Arabic) kept << code;
  if (kept.size() == codes.size()) return QString();
  return kept.join(QLatin1Char('+'));
}

std::vector<RecognizedWord> stray_latin_words(const std::vector<RecognizedWord>& words) {
  std::map<LineKey, bool> arabic_line;
  for (const RecognizedWord& w : words)
    if (has_arabic_letter(w.text)) arabic_line[line_of(w)] = true;
  std::vector<RecognizedWord> stray;
  for (const RecognizedWord& w : words)
    if (arabic_line[line_of(w)] && is_stray_latin(w)) stray.push_back(w);
  return stray;
}

StrayLatinTally count_stray_latin(const std::vector<RecognizedWord>& words) {
  StrayLatinTally count;
  count.stray = int(stray_latin_words(words).size());
  for (const RecognizedWord& w : words)
    if (is_sure_latin(w)) ++count.sure_latin;
  return count;
}

namespace {

// The words of `reading` that stand inside `box` (their centres), in the reading's order.
std::vector<RecognizedWord> words_inside(const QRectF& box, const std::vector<RecognizedWord>& reading) {
  std::vector<RecognizedWord> inside;
  for (const RecognizedWord& w : reading)
    if (box.contains(w.box.center())) inside.push_back(w);
  return inside;
}

}  // namespace

QString drop_stray_latin(const QString& text, std::vector<RecognizedWord>& words,
                         const std::vector<RecognizedWord>* arabic_reading) {
  // The engine's lines, in order, with the words each is to lose and what stands in their place.
  struct Dropped {
    QString word;         // as the text spells it, without direction marks
    QString replacement;  // empty: the word just goes
  };
  std::vector<LineKey> order;
  std::map<LineKey, std::vector<QString>> line_words;
  std::map<LineKey, std::vector<Dropped>> dropped;
  std::map<LineKey, bool> arabic_line;
  for (const RecognizedWord& w : words) {
    const LineKey key = line_of(w);
    if (!line_words.count(key)) order.push_back(key);
    line_words[key].push_back(bare(w.text));
    if (has_arabic_letter(w.text)) arabic_line[key] = true;
  }
  bool any = false;
  std::vector<RecognizedWord> kept;
  kept.reserve(words.size());
  for (const RecognizedWord& w : words) {
    if (!arabic_line[line_of(w)] || !is_stray_latin(w)) {
      kept.push_back(w);
      continue;
    }
    any = true;
    Dropped d{bare(w.text), QString()};
    if (arabic_reading != nullptr) {
      QStringList texts;
      for (RecognizedWord r : words_inside(w.box, *arabic_reading)) {
        texts << r.text;
        r.block = w.block;
        r.paragraph = w.paragraph;
        r.line = w.line;
        kept.push_back(r);
      }
      d.replacement = texts.join(QLatin1Char(' '));
    }
    dropped[line_of(w)].push_back(d);
  }
  if (!any) return text;
  words = std::move(kept);

  // The text's lines follow the engine's lines in order, though a line's words may stand in another
  // order than in its table; each text line is paired with the next engine lines' best match.
  QStringList lines = text.split(QLatin1Char('\n'));
  std::size_t next = 0;
  constexpr std::size_t kLookAhead = 3;
  for (QString& line : lines) {
    const QStringList parts = pieces(line);
    std::map<QString, int> tokens;
    for (const QString& p : parts)
      if (!text::is_white_space(p.front().unicode())) ++tokens[bare(p)];
    if (tokens.empty() || next >= order.size()) continue;
    std::size_t best = next;
    int best_overlap = -1;
    for (std::size_t j = next; j < std::min(order.size(), next + kLookAhead); ++j) {
      std::map<QString, int> left = tokens;
      int overlap = 0;
      for (const QString& w : line_words[order[j]])
        if (left[w]-- > 0) ++overlap;
      if (overlap > best_overlap) {
        best_overlap = overlap;
        best = j;
      }
    }
    if (best_overlap <= 0) continue;
    next = best + 1;
    const auto it = dropped.find(order[best]);
    if (it == dropped.end()) continue;
    std::vector<Dropped> to_drop = it->second;
    QStringList out;
    for (const QString& p : parts) {
      if (!text::is_white_space(p.front().unicode())) {
        const auto match = std::find_if(to_drop.begin(), to_drop.end(), [&](const Dropped& d) { return d.word == bare(p); });
        if (match != to_drop.end()) {
          const QString replacement = match->replacement;
          to_drop.erase(match);
          if (!replacement.isEmpty()) {
            out.push_back(replacement);
            continue;
          }
          // The word and the white space before it go; a line's first word takes the space after it.
          if (!out.isEmpty() && text::is_white_space(out.back().front().unicode())) out.pop_back();
          continue;
        }
      }
      if (out.isEmpty() && text::is_white_space(p.front().unicode()) && !text::is_white_space(line.front())) continue;
      out.push_back(p);
    }
    line = out.join(QString());
  }
  return lines.join(QLatin1Char('\n'));
}
