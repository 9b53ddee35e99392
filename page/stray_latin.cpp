#include "page/stray_latin.h"

#include "common/text.h"
#include "page/layer_judge.h"

#include <QStringList>

#include <algorithm>
#include <functional>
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

std::vector<RecognizedWord> latin_suspects(const std::vector<RecognizedWord>& arabic_reading) {
  std::vector<RecognizedWord> suspects;
  for (const RecognizedWord& w : arabic_reading) {
    const bool digit = std::any_of(w.text.begin(), w.text.end(), [](QChar c) {
      return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9) ||
             (c.unicode() >= 0x0660 && c.unicode() <= 0x0669);
    });
    if (digit || has_latin_letter(w.text)) suspects.push_back(w);
  }
  return suspects;
}

bool holds_latin_digit_run(const std::vector<RecognizedWord>& suspects) {
  return std::any_of(suspects.begin(), suspects.end(), [](const RecognizedWord& w) {
    int digits = 0;
    for (QChar c : w.text)
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && ++digits >= MIN_LATIN_DIGIT_RUN) return true;
    return false;
  });
}

bool holds_real_latin(const std::vector<RecognizedWord>& reading, const std::vector<RecognizedWord>& suspects) {
  return std::any_of(reading.begin(), reading.end(), [&](const RecognizedWord& w) {
    if (!has_latin_letter(w.text) || has_arabic_letter(w.text) || is_stray_latin(w)) return false;
    if (is_sure_latin(w)) return true;
    int letters = 0;
    for (QChar c : w.text) letters += c.isLetter() ? 1 : 0;
    if (letters < 2 || w.confidence < PROBABLE_LATIN_CONFIDENCE) return false;
    return std::any_of(suspects.begin(), suspects.end(), [&](const RecognizedWord& s) {
      const double pad = s.box.height() / 2;
      return s.box.adjusted(-pad, -pad, pad, pad).contains(w.box.center());
    });
  });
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

namespace {

// The engine's text without the words of `words` that `goes` picks, which lose them too; with
// `replacements`, each such word gives way to the words of `replacements` inside its box, written as
// `spell` gives them.
QString replace_words(const QString& text, std::vector<RecognizedWord>& words,
                      const std::function<bool(const RecognizedWord&, bool arabic_line)>& goes,
                      const std::vector<RecognizedWord>* replacements, const std::function<QString(const QString&)>& spell) {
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
    if (!goes(w, arabic_line[line_of(w)])) {
      kept.push_back(w);
      continue;
    }
    any = true;
    Dropped d{bare(w.text), QString()};
    if (replacements != nullptr) {
      QStringList texts;
      for (RecognizedWord r : words_inside(w.box, *replacements)) {
        texts << spell(r.text);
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

}  // namespace

QString drop_stray_latin(const QString& text, std::vector<RecognizedWord>& words,
                         const std::vector<RecognizedWord>* arabic_reading) {
  return replace_words(
      text, words, [](const RecognizedWord& w, bool arabic_line) { return arabic_line && is_stray_latin(w); },
      arabic_reading, [](const QString& word) { return word; });
}

bool has_latin_line(const std::vector<RecognizedWord>& words) {
  std::map<LineKey, bool> arabic, latin;
  for (const RecognizedWord& w : words) {
    if (has_arabic_letter(w.text)) arabic[line_of(w)] = true;
    else if (has_latin_letter(w.text)) latin[line_of(w)] = true;
  }
  for (const auto& [key, yes] : latin)
    if (yes && !arabic.count(key)) return true;
  return false;
}

bool is_latin_page(const std::vector<RecognizedWord>& words) {
  // Arabic-script digits do not count: a bullet or a stray mark comes out as «۰» on English pages.
  const auto arabic_script_letter = [](const RecognizedWord& w) {
    return std::any_of(w.text.begin(), w.text.end(), [](QChar c) {
      const char16_t u = c.unicode();
      const bool digit = (u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9);
      return !digit && has_arabic_letter(QString(c));
    });
  };
  return has_latin_line(words) && std::none_of(words.begin(), words.end(), arabic_script_letter);
}

QString splice_latin_words(const QString& text, std::vector<RecognizedWord>& words,
                           const std::vector<RecognizedWord>& full_reading) {
  std::vector<RecognizedWord> latin;
  for (const RecognizedWord& w : full_reading)
    if (has_latin_letter(w.text) && !has_arabic_letter(w.text) && !is_stray_latin(w)) latin.push_back(w);
  if (latin.empty()) return text;
  // A word of the first reading gives way when a real Latin word covers a good part of it.
  const auto covered = [&](const RecognizedWord& w, bool) {
    const double area = w.box.width() * w.box.height();
    return std::any_of(latin.begin(), latin.end(), [&](const RecognizedWord& l) {
      const QRectF common = w.box.intersected(l.box);
      const double smaller = std::min(area, l.box.width() * l.box.height());
      return smaller > 0 && common.width() * common.height() >= 0.3 * smaller;
    });
  };
  // As the engine writes a left-to-right run inside a right-to-left line.
  const auto spell = [](const QString& word) { return QChar(0x200E) + bare(word) + QChar(0x200F); };
  return replace_words(text, words, covered, &latin, spell);
}
