// A recognised page's text layer: the cleaned text's words over the engine's boxes, brought back to
// the page as shown.
#include "page/normalize.h"
#include "page/word_layer.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

RecognizedWord word(const QString& text, double left, int line, double top = 100) {
  RecognizedWord w;
  w.text = text;
  w.box = QRectF(left, top + line * 60, 80, 40);
  w.block = 1;
  w.paragraph = 1;
  w.line = line;
  w.confidence = 90;
  return w;
}

QString clean(const QString& w) { return normalize_text(w, true, false); }

// The layer's text, line by line, words joined by one space.
QStringList text_of(const PageLayer& layer) {
  QStringList lines;
  for (const PlacedLine& line : layer.lines) {
    QStringList words;
    for (const PlacedWord& w : line.words) words.push_back(w.text);
    lines.push_back(words.join(QLatin1Char(' ')));
  }
  return lines;
}

TEST(WordLayer, TheCleanedWordsLandOnTheEnginesBoxes) {
  const QTransform identity;
  struct Case {
    const char* name;
    QString text;
    std::vector<RecognizedWord> words;
    QStringList lines;
  };
  const std::vector<RecognizedWord> two_lines = {word(QStringLiteral("امروز"), 500, 1), word(QStringLiteral("هوا"), 400, 1),
                                                 word(QStringLiteral("خوب"), 500, 2), word(QStringLiteral("است"), 400, 2)};
  const Case cases[] = {
      {"as recognised", QStringLiteral("امروز هوا\nخوب است"), two_lines, {QStringLiteral("امروز هوا"), QStringLiteral("خوب است")}},
      {"letters unified by the clean-up", QStringLiteral("کتاب ی"), {word(QStringLiteral("كتاب"), 500, 1), word(QStringLiteral("ي"), 400, 1)},
       {QStringLiteral("کتاب ی")}},
      {"a page-number line dropped",
       QStringLiteral("امروز هوا"),
       {word(QStringLiteral("امروز"), 500, 1), word(QStringLiteral("هوا"), 400, 1), word(QStringLiteral("۱۲"), 450, 2)},
       {QStringLiteral("امروز هوا")}},
      {"a word of the text without an engine word", QStringLiteral("امروز هوا خوب"),
       {word(QStringLiteral("امروز"), 500, 1), word(QStringLiteral("هواخوب"), 400, 1)}, {QStringLiteral("امروز هوا خوب")}},
  };
  for (const Case& c : cases) {
    const PageLayer layer = build_page_layer(3, c.text, c.words, identity, QSizeF(612, 792), clean);
    EXPECT_EQ(layer.page_index, 3) << c.name;
    EXPECT_EQ(text_of(layer), c.lines) << c.name;
    for (const PlacedLine& line : layer.lines)
      for (const PlacedWord& w : line.words) {
        EXPECT_FALSE(w.box.isEmpty()) << c.name << ": " << w.text.toStdString();
        EXPECT_TRUE(line.box.contains(w.box.center())) << c.name << ": " << w.text.toStdString();
      }
  }
  // The first case word by word: each on its engine word's box, at its line's height.
  const PageLayer layer = build_page_layer(0, cases[0].text, cases[0].words, identity, QSizeF(612, 792), clean);
  ASSERT_EQ(layer.lines.size(), 2u);
  EXPECT_EQ(layer.lines[0].words[0].box, QRectF(500, 160, 80, 40));
  EXPECT_EQ(layer.lines[1].words[1].box, QRectF(400, 220, 80, 40));
  // The word the engine read as one is cut in two, right to left.
  const PageLayer split = build_page_layer(0, cases[3].text, cases[3].words, identity, QSizeF(612, 792), clean);
  ASSERT_EQ(split.lines.at(0).words.size(), 3u);
  EXPECT_GT(split.lines[0].words[1].box.left(), split.lines[0].words[2].box.left());
  EXPECT_NEAR(split.lines[0].words[1].box.width() + split.lines[0].words[2].box.width(), 80, 1e-6);
}

// Pixels of the engine's image become points of the page: back through the text-size scale, then
// from the rendering's resolution.
TEST(WordLayer, EngineBoxesComeBackToPointsOfThePage) {
  const QTransform to_view = engine_to_page_view(QTransform::fromScale(0.5, 0.5), 300);
  EXPECT_EQ(to_view.mapRect(QRectF(0, 0, 150, 300)), QRectF(0, 0, 72, 144));
  const PageLayer layer = build_page_layer(0, QStringLiteral("متن"), {word(QStringLiteral("متن"), 1000, 1, 0)}, to_view,
                                           QSizeF(612, 792), clean);
  ASSERT_EQ(layer.lines.size(), 1u);
  EXPECT_EQ(layer.lines[0].words[0].box, QRectF(480, 28.8, 38.4, 19.2));
}

// An engine that gives no boxes: the text still goes down the page, one line under another.
TEST(WordLayer, TextWithoutEngineWordsIsLaidDownThePage) {
  const PageLayer layer = build_page_layer(1, QStringLiteral("سطر اول\nسطر دوم"), {}, QTransform(), QSizeF(612, 792), clean);
  ASSERT_EQ(text_of(layer), (QStringList{QStringLiteral("سطر اول"), QStringLiteral("سطر دوم")}));
  EXPECT_LT(layer.lines[0].box.bottom(), layer.lines[1].box.top());
  // Right to left: the first word stands right of the second.
  EXPECT_GT(layer.lines[0].words[0].box.left(), layer.lines[0].words[1].box.left());
  EXPECT_TRUE(build_page_layer(0, QString(), {}, QTransform(), QSizeF(612, 792), clean).lines.empty());
}

}  // namespace
