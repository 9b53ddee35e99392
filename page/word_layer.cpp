#include "page/word_layer.h"

#include "common/text.h"

#include <QSizeF>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace {

using LineKey = std::tuple<int, int, int>;

LineKey line_of(const RecognizedWord& w) { return {w.block, w.paragraph, w.line}; }

// How far ahead a match is looked for when the text and the engine's words part ways (a dropped
// page-number line, a word the clean-up merged or split).
constexpr size_t kLookAhead = 12;

struct Token {
  QString text;
  int line = 0;        // line of the cleaned text
  int engine = -1;     // index of the engine word it lies over, or -1
};

bool has_rtl(const QString& s) {
  for (const QChar c : s)
    if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL) return true;
  return false;
}

std::vector<Token> tokens_of(const QString& text) {
  std::vector<Token> tokens;
  int line = 0;
  for (const QString& row : text.split(QLatin1Char('\n'))) {
    QString word;
    for (const QChar c : row) {
      if (text::is_white_space(c.unicode())) {
        if (!word.isEmpty()) tokens.push_back(Token{word, line, -1});
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.isEmpty()) tokens.push_back(Token{word, line, -1});
    ++line;
  }
  return tokens;
}

// Matches tokens to engine words in order: equal cleaned forms first; where they part, the nearest
// match ahead on either side resynchronises, and a token facing a word with no match nearby is taken
// to be that word, changed.
void match(std::vector<Token>& tokens, const std::vector<QString>& cleaned) {
  size_t i = 0, j = 0;
  while (i < tokens.size() && j < cleaned.size()) {
    if (tokens[i].text == cleaned[j]) {
      tokens[i++].engine = int(j++);
      continue;
    }
    size_t skip_words = kLookAhead + 1, skip_tokens = kLookAhead + 1;
    for (size_t d = 1; d <= kLookAhead && j + d < cleaned.size(); ++d)
      if (tokens[i].text == cleaned[j + d]) { skip_words = d; break; }
    for (size_t d = 1; d <= kLookAhead && i + d < tokens.size(); ++d)
      if (tokens[i + d].text == cleaned[j]) { skip_tokens = d; break; }
    if (skip_words <= kLookAhead && skip_words <= skip_tokens) {
      j += skip_words;  // engine words the clean-up dropped
    } else if (skip_tokens <= kLookAhead) {
      i += skip_tokens;  // tokens with no word of their own
    } else if (cleaned[j].isEmpty()) {
      ++j;
    } else {
      tokens[i++].engine = int(j++);
    }
  }
}

// The tokens of one line of the layer that have no engine word share the box of a neighbour: the
// neighbour's box is cut among them by their lengths, in reading order (right to left for a
// right-to-left neighbour).
void share_boxes(std::vector<PlacedWord>& words, std::vector<bool>& boxed) {
  for (size_t i = 0; i < words.size();) {
    if (boxed[i]) { ++i; continue; }
    size_t end = i;
    while (end < words.size() && !boxed[end]) ++end;
    // The group [i, end) goes with the boxed word before it, else the one after it.
    const bool before = i > 0;
    if (!before && end == words.size()) return;  // nothing boxed on this line
    const size_t host = before ? i - 1 : end;
    const size_t first = before ? host : i;
    const size_t last = before ? end : end + 1;  // one past
    double total = 0;
    for (size_t k = first; k < last; ++k) total += double(std::max<qsizetype>(1, words[k].text.size()));
    const QRectF box = words[host].box;
    const bool rtl = has_rtl(words[host].text);
    double done = 0;
    for (size_t k = first; k < last; ++k) {
      const double share = double(std::max<qsizetype>(1, words[k].text.size())) / total * box.width();
      const double left = rtl ? box.right() - done - share : box.left() + done;
      words[k].box = QRectF(left, box.top(), share, box.height());
      boxed[k] = true;
      done += share;
    }
    i = last;
  }
}

// Lines one under another down the page, each across its width, for a text without engine words.
PageLayer laid_down(int page_index, const std::vector<Token>& tokens, const QSizeF& size) {
  PageLayer layer;
  layer.page_index = page_index;
  if (tokens.empty() || size.isEmpty()) return layer;
  const int lines = tokens.back().line + 1;
  const double margin = std::min(size.width(), size.height()) * 0.08;
  const double height = std::min(14.0, (size.height() - 2 * margin) / std::max(1, lines));
  for (size_t i = 0; i < tokens.size();) {
    size_t end = i;
    while (end < tokens.size() && tokens[end].line == tokens[i].line) ++end;
    PlacedLine line;
    const double top = margin + height * tokens[i].line;
    line.box = QRectF(margin, top, size.width() - 2 * margin, height * 0.8);
    const double each = line.box.width() / double(end - i);
    const bool rtl = has_rtl(tokens[i].text);
    for (size_t k = i; k < end; ++k) {
      const double offset = each * double(k - i);
      const double left = rtl ? line.box.right() - offset - each : line.box.left() + offset;
      line.words.push_back(PlacedWord{tokens[k].text, QRectF(left + each * 0.1, top, each * 0.8, line.box.height())});
    }
    layer.lines.push_back(std::move(line));
    i = end;
  }
  return layer;
}

}  // namespace

QTransform engine_to_page_view(const QTransform& render_to_engine, int render_dpi) {
  const double points_per_pixel = render_dpi > 0 ? 72.0 / double(render_dpi) : 1.0;
  return render_to_engine.inverted() * QTransform::fromScale(points_per_pixel, points_per_pixel);
}

PageLayer build_page_layer(int page_index, const QString& cleaned_text, const std::vector<RecognizedWord>& words,
                           const QTransform& engine_to_view, const QSizeF& page_view_size,
                           const std::function<QString(const QString&)>& clean_word) {
  std::vector<Token> tokens = tokens_of(cleaned_text);
  if (words.empty()) return laid_down(page_index, tokens, page_view_size);

  std::vector<QString> cleaned;
  cleaned.reserve(words.size());
  for (const RecognizedWord& w : words) cleaned.push_back(clean_word(w.text));
  match(tokens, cleaned);

  // Each engine line's box on the page: its font size and baseline in the layer. Across the line's
  // width, from the bottom of its middle word to that word's height: on a tilted or uneven line
  // the box of all its words would reach into the lines above and below it, and readers that
  // group glyphs into lines by height (PDFium, Poppler) would then run two lines together.
  std::map<LineKey, std::vector<QRectF>> line_words;
  for (const RecognizedWord& w : words) line_words[line_of(w)].push_back(engine_to_view.mapRect(w.box));
  std::map<LineKey, QRectF> line_boxes;
  for (auto& [key, boxes] : line_words) {
    double left = boxes.front().left(), right = boxes.front().right();
    std::vector<double> bottoms, heights;
    for (const QRectF& b : boxes) {
      left = std::min(left, b.left());
      right = std::max(right, b.right());
      bottoms.push_back(b.bottom());
      heights.push_back(b.height());
    }
    const auto middle = [](std::vector<double>& v) {
      std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    const double bottom = middle(bottoms);
    const double height = middle(heights);
    line_boxes[key] = QRectF(left, bottom - height, right - left, height);
  }

  PageLayer layer;
  layer.page_index = page_index;
  // A layer line is a run of tokens of one text line over one engine line; a token with no engine
  // word stays with the run it stands in.
  for (size_t i = 0; i < tokens.size();) {
    size_t end = i;
    std::optional<LineKey> key;
    while (end < tokens.size() && tokens[end].line == tokens[i].line) {
      if (tokens[end].engine >= 0) {
        const LineKey k = line_of(words[size_t(tokens[end].engine)]);
        if (key && *key != k) break;
        key = k;
      }
      ++end;
    }
    if (!key) {
      // A run of tokens with no engine word at all: it joins the last line made, if any.
      if (!layer.lines.empty()) {
        PlacedLine& last = layer.lines.back();
        std::vector<bool> boxed(last.words.size(), true);
        for (size_t k = i; k < end; ++k) {
          last.words.push_back(PlacedWord{tokens[k].text, QRectF()});
          boxed.push_back(false);
        }
        share_boxes(last.words, boxed);
      }
      i = end;
      continue;
    }
    PlacedLine line;
    line.box = line_boxes[*key];
    std::vector<bool> boxed;
    for (size_t k = i; k < end; ++k) {
      const int e = tokens[k].engine;
      QRectF box;
      if (e >= 0) {
        const QRectF mapped = engine_to_view.mapRect(words[size_t(e)].box);
        // The line's height, so that every word of the line sits on one baseline at one size.
        box = QRectF(mapped.left(), line.box.top(), mapped.width(), line.box.height());
      }
      line.words.push_back(PlacedWord{tokens[k].text, box});
      boxed.push_back(e >= 0);
    }
    share_boxes(line.words, boxed);
    layer.lines.push_back(std::move(line));
    i = end;
  }
  // In the text's order, which is top to bottom within each of the engine's blocks: sorting by
  // height alone would interleave the lines of two columns.
  return layer;
}
