// The words of a Persian line put in the order the printed line is read in, from the engine's boxes.
#include "page/line_order.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// One word of the engine's table as it reads a line: its text and where it stands across the line
// (left edge and width, in pixels); `raise` moves it up from the line by that many pixels.
struct Cell {
  QString text;
  double left = 0;
  double width = 60;
  double raise = 0;
};

const QString LRM = QStringLiteral("\u200E");
const QString RLM = QStringLiteral("\u200F");

// The table of `lines` (each in the engine's order) and the text the engine writes for them: the
// words of a line joined by single spaces, Latin words between the marks the engine puts around
// them.
std::vector<RecognizedWord> table_of(const std::vector<std::vector<Cell>>& lines) {
  std::vector<RecognizedWord> words;
  for (size_t l = 0; l < lines.size(); ++l)
    for (size_t k = 0; k < lines[l].size(); ++k) {
      RecognizedWord w;
      w.text = lines[l][k].text;
      w.box = QRectF(lines[l][k].left, 100 + 60 * double(l) - lines[l][k].raise, lines[l][k].width, 40);
      w.block = 1;
      w.paragraph = 1;
      w.line = int(l) + 1;
      w.word = int(k) + 1;
      w.confidence = 90;
      words.push_back(w);
    }
  return words;
}

QString text_of(const std::vector<std::vector<Cell>>& lines) {
  QStringList out;
  for (const std::vector<Cell>& line : lines) {
    QStringList words;
    for (const Cell& c : line) words << c.text;
    out << words.join(QLatin1Char(' '));
  }
  return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

TEST(LineOrder, AMixedLineIsReadAsItIsPrinted) {
  struct Case {
    const char* name;
    std::vector<std::vector<Cell>> lines;  // the engine's table, each line in its order
    QString expected;                      // the text that comes out
  };
  const Case cases[] = {
      {"a Persian line already from right to left stays",
       {{{QStringLiteral("امروز"), 900}, {QStringLiteral("هوا"), 800}, {QStringLiteral("خوب"), 700}, {QStringLiteral("است."), 600}}},
       QStringLiteral("امروز هوا خوب است.\n")},
      {"a Latin word and the number after it are one run from left to right",
       {{{QStringLiteral("برنامه"), 900}, {QStringLiteral("روی"), 800}, {QStringLiteral("11"), 720, 40},
         {QStringLiteral("Windows"), 560, 140}, {QStringLiteral("و"), 500, 30}}},
       QStringLiteral("برنامه روی Windows 11 و\n")},
      {"a version's pieces stay after its name",
       {{{QStringLiteral("و"), 900, 30}, {QStringLiteral("04"), 820, 40}, {QStringLiteral("22"), 760, 40},
         {QStringLiteral("Ubuntu"), 600, 140}, {QStringLiteral("آزمایش"), 480, 100}}},
       QStringLiteral("و Ubuntu 22 04 آزمایش\n")},
      {"two Latin words keep the order they are printed in",
       {{{QStringLiteral("کتابخانه‌ی"), 900}, {QStringLiteral("Qt"), 700, 50}, {QStringLiteral("Lal"), 620, 60},
         {QStringLiteral("می‌شوند."), 560}}},
       QStringLiteral("کتابخانه‌ی Lal Qt می‌شوند.\n")},
      {"numbers alone between Persian words go from right to left",
       {{{QStringLiteral("روز"), 900}, {QStringLiteral("۱۲"), 820, 40}, {QStringLiteral("۳۱"), 760, 40},
         {QStringLiteral("است"), 680}}},
       QStringLiteral("روز ۱۲ ۳۱ است\n")},
      {"Persian stretches the engine swapped go back from right to left",
       {{{QStringLiteral("گفت"), 600}, {QStringLiteral("که"), 500}, {QStringLiteral("او"), 900}, {QStringLiteral("به"), 800},
         {QStringLiteral("ما"), 700}}},
       QStringLiteral("او به ما گفت که\n")},
      {"words whose boxes run into each other keep their order",
       {{{QStringLiteral("گفت"), 600, 120}, {QStringLiteral("او"), 660, 120}, {QStringLiteral("که"), 400}}},
       QStringLiteral("گفت او که\n")},
      {"a mark above the line keeps its place",
       {{{QStringLiteral("ِ"), 300, 20, 50}, {QStringLiteral("کتاب"), 900}, {QStringLiteral("خوب"), 800}}},
       QStringLiteral("ِ کتاب خوب\n")},
      {"a number's pieces between minus signs after Persian letters are typed the other way round",
       {{{QStringLiteral("دفتر"), 900}, {QStringLiteral("88776655-021"), 700, 150}, {QStringLiteral("است"), 600}}},
       QStringLiteral("دفتر 021-88776655 است\n")},
      {"after a Latin word they stay",
       {{{QStringLiteral("نسخه"), 900}, {QStringLiteral("Qt"), 600, 50}, {QStringLiteral("5-6"), 670, 40}}},
       QStringLiteral("نسخه Qt 5-6\n")},
      {"an English line is left as the engine wrote it",
       {{{QStringLiteral("world"), 600}, {QStringLiteral("hello"), 400}}},
       QStringLiteral("world hello\n")},
  };
  for (const Case& c : cases) {
    std::vector<RecognizedWord> words = table_of(c.lines);
    EXPECT_EQ(order_words_by_boxes(text_of(c.lines), words), c.expected) << c.name;
    // The table follows the text, word for word.
    QStringList table;
    for (const RecognizedWord& w : words) table << w.text;
    EXPECT_EQ(table.join(QLatin1Char(' ')) + QLatin1Char('\n'), c.expected) << c.name;
  }
}

TEST(LineOrder, OnlyWholeWordsOfTheLinesTheTableSpellsMove) {
  const std::vector<std::vector<Cell>> lines = {
      {{QStringLiteral("امروز"), 900}, {QStringLiteral("هوا"), 800}},
      {{QStringLiteral("روی"), 900}, {QStringLiteral("11"), 820, 40}, {QStringLiteral("Windows") + RLM, 660, 140}},
      {{QStringLiteral("فایل"), 900}, {QStringLiteral("setup.exe"), 700, 150}, {QStringLiteral("را"), 860, 30}},
  };
  std::vector<RecognizedWord> words = table_of(lines);
  // The engine's own text: marks around the Latin run, a double space, a blank line; the third line
  // does not spell the table's words (a word the junk clean-up took from the text only).
  const QString text = QStringLiteral("امروز  هوا\n\nروی 11 ") + LRM + QStringLiteral("Windows") + RLM +
                       QStringLiteral("\nفایل ") + LRM + QStringLiteral("setup.exe") + RLM + QStringLiteral("\n");
  const QString expected = QStringLiteral("امروز  هوا\n\nروی ") + LRM + QStringLiteral("Windows") + RLM +
                           QStringLiteral(" 11\nفایل ") + LRM + QStringLiteral("setup.exe") + RLM + QStringLiteral("\n");
  EXPECT_EQ(order_words_by_boxes(text, words), expected);
  QStringList table;
  for (const RecognizedWord& w : words) table << w.text;
  EXPECT_EQ(table, (QStringList{QStringLiteral("امروز"), QStringLiteral("هوا"), QStringLiteral("روی"), QStringLiteral("Windows") + RLM,
                                QStringLiteral("11"), QStringLiteral("فایل"), QStringLiteral("setup.exe"), QStringLiteral("را")}));

  // Without a table (an engine that gives no boxes) nothing changes.
  std::vector<RecognizedWord> none;
  EXPECT_EQ(order_words_by_boxes(text, none), text);
}

}  // namespace
