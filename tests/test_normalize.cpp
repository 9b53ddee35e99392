#include "page/normalize.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString lines(std::initializer_list<QString> ls) { return QStringList(ls).join(u'\n'); }

std::string shown(const QString& s) {
  std::string out;
  for (QChar c : s) {
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F) out += char(c.unicode());
    else out += "<" + QString::number(c.unicode(), 16).toStdString() + ">";
  }
  return out;
}

struct Case {
  const char* name;
  QString input;
  bool normalize_chars;
  bool remove_page_numbers;
  QString expected;
};

}  // namespace

TEST(NormalizeText, CasesOfTheCleanUp) {
  const QString para_in = lines({"First paragraph", "", "- 12 -", "", "Second  \t paragraph", "_7_", "12a", "12 13"});
  const QString letters_in = QStringLiteral("كتاب علي خانۀ ك\u0640\u0640تاب");
  const QChar nbsp(0x00A0);
  const Case cases[] = {
      {"both switches on", para_in, true, true,
       lines({"First paragraph", "", "Second paragraph", "12a", "12 13"})},
      {"page numbers kept", para_in, true, false,
       lines({"First paragraph", "", "- 12 -", "", "Second paragraph", "_7_", "12a", "12 13"})},
      {"line ends", QStringLiteral("\r\n\r\n  Title\r\rBody line\fNext page\r\n\r\n\r\n\r\nEnd  \n\n"), false, false,
       lines({"Title", "", "Body line", "Next page", "", "End"})},
      {"CR CR LF is a line, an empty line, a line", QStringLiteral("A\r\r\nB"), false, false, lines({"A", "", "B"})},
      {"letter forms on", letters_in, true, false, QStringLiteral("کتاب علی خانه کتاب")},
      {"letter forms off", letters_in, false, false, letters_in},
      {"direction marks", QStringLiteral("\u200fسلام\u200e می\u200cخواهم"), false, false,
       QStringLiteral("سلام می\u200cخواهم")},
      {"page-number lines",
       lines({"۱۲", "١٣", "-_-7_-", "- -12", "1-2", "---", "— 3 —", "(4)", "صفحه ۵"}), false, true,
       lines({"- -12", "1-2", "---", "— 3 —", "(4)", "صفحه ۵"})},
      {"inner white space", QString("a") + nbsp + nbsp + "b\t\tc", false, false, QString("a") + nbsp + nbsp + "b c"},
      {"only spaces, tabs and LFs", QStringLiteral("  \t\n\n \t \n\t"), true, true, QString()},
      {"only a page number", QStringLiteral("12"), false, true, QString()},
      {"empty", QString(), true, true, QString()},
      // Other white space of ours is trimmed at a line's ends, and a run of empty lines of any length
      // leaves one.
      {"our white space at line ends", QStringLiteral("\u3000\u00a0x\u2028\u0085\n\u000b\n\n\n\ny"), false, false,
       lines({"x", "", "y"})},
      // Only U+200E and U+200F go; every other invisible character stays, inside and at the ends.
      {"other invisibles stay", QStringLiteral("\u200bx\u202b\u061c\u200d"), true, true,
       QStringLiteral("\u200bx\u202b\u061c\u200d")},
      // Unpaired surrogates pass through, in and out of pairs.
      {"unpaired surrogates", QString(QChar(0xD800)) + "a" + QChar(0xDC00) + QChar(0xD83D) + QChar(0xDE00) + QChar(0xDBFF),
       true, true, QString(QChar(0xD800)) + "a" + QChar(0xDC00) + QChar(0xD83D) + QChar(0xDE00) + QChar(0xDBFF)},
      // A page number after a direction mark is still a page-number line: the marks go first.
      {"mark before a page number", QStringLiteral("a\n\u200f12\u200e\nb"), false, true, lines({"a", "b"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString got = normalize_text(c.input, c.normalize_chars, c.remove_page_numbers);
    EXPECT_EQ(got, c.expected) << shown(got) << " vs " << shown(c.expected);
  }
}

// Which whole lines are page-number lines, with the removal on.
TEST(NormalizeText, PageNumberLines) {
  const struct {
    QString line;
    bool page_number;
  } cases[] = {
      {"12", true},
      {"۱۲", true},
      {"٠", true},
      {"1۲٣", true},  // the three digit ranges mix freely
      {"- 12 -", true},
      {"_7_", true},
      {"__ 7", true},
      {"-_-7_-", true},
      {"7 -", true},
      {QStringLiteral("-\u300012\u00a0_"), true},  // white space of ours between the parts
      {QStringLiteral("\u202f-\u20097\u205f"), true},
      {"12a", false},
      {"12 13", false},
      {"1-2", false},
      {"- -12", false},
      {"12- -", false},
      {"---", false},
      {"— 3 —", false},
      {"(4)", false},
      {"صفحه ۵", false},
      {QStringLiteral("\u200b12"), false},  // not white space
      {QStringLiteral("12\u200c"), false},
      {QStringLiteral("１２"), false},  // fullwidth digits are not page digits
      {QStringLiteral("\u0663\u06f4"), true},
      {QStringLiteral("\u0966"), false},  // Devanagari zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.line));
    const QString got = normalize_text("above\n" + c.line + "\nbelow", false, true);
    EXPECT_EQ(got, c.page_number ? QStringLiteral("above\nbelow") : "above\n" + c.line + "\nbelow");
  }
}

// A large text of many short and empty lines comes through whole; a clean-up that is not linear in
// the text's length would make this test crawl.
TEST(NormalizeText, LargeTextsComeThroughWhole) {
  QString big;
  const int blocks = 200000;
  for (int i = 0; i < blocks; ++i) big += QStringLiteral("word  \t word\r\n\r\n\r\n\r\n- 7 -\n");
  const QString got = normalize_text(big, true, true);
  EXPECT_EQ(got.count(QStringLiteral("word word")), blocks);
  EXPECT_FALSE(got.contains(QStringLiteral("\n\n\n")));
  EXPECT_FALSE(got.contains(u'7'));

  const QString one_line(3000000, u' ');
  EXPECT_EQ(normalize_text(one_line + "x" + one_line, false, false), QStringLiteral("x"));
}
