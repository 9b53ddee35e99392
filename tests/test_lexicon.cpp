// The Persian lexicon, the rejoining of justified layers' words and the choice between a doubtful
// layer and the recognised text.
#include "page/lexicon.h"
#include "page/own_text.h"
#include "pdf/pdf_document.h"
#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The shared lexicon for tests that cannot do without it. With no dictionary it throws, so the
// test fails with this message and does not dereference null.
const Lexicon& lexicon() {
  const Lexicon* l = Lexicon::persian();
  if (l == nullptr) throw std::runtime_error("no Persian dictionary (myspell-fa)");
  return *l;
}

}  // namespace

// The unknown words are mostly what a broken layer leaves: a word without its last letter or a
// lone letter. If those counted as known, a split word would look whole. The empty string is no
// word either.
TEST(Lexicon, KnowsWordsAsTypedWithTheirNonJoinersAndSuffixes) {
  struct Case {
    QString word;
    bool known;
  } cases[] = {
      {QStringLiteral("کتاب"), true},
      {QStringLiteral("است"), true},
      {QStringLiteral("برای"), true},
      {QStringLiteral("براي"), true},  // Arabic yeh, as many layers have it
      {QStringLiteral("كتاب"), true},  // Arabic kaf
      {QStringLiteral("کتـــاب"), true},
      {QStringLiteral("می\u200cشود"), true},
      {QStringLiteral("کتاب\u200cها"), true},
      {QStringLiteral("کتابخانه\u200cی"), true},
      {QStringLiteral("کاربران"), true},
      {QStringLiteral("مراجع"), true},
      {QStringLiteral("مراج"), false},
      {QStringLiteral("ش"), false},
      {QStringLiteral("برنام"), false},
      {QStringLiteral("ژژژ"), false},
      {QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word.toStdString());
    EXPECT_EQ(lexicon().knows(c.word), c.known);
  }
  // Quotes, brackets, dashes and numbers separate words and are not words themselves, while a
  // single Latin letter is one.
  EXPECT_EQ(Lexicon::words(QStringLiteral("«کتاب»، ۱۲۳ را (دیدم). -- x")),
            (QStringList{QStringLiteral("کتاب"), QStringLiteral("را"), QStringLiteral("دیدم"), QStringLiteral("x")}));
  // Two of the four words are known, کتاب and است, which makes 2 / 4 = 0.5.
  EXPECT_DOUBLE_EQ(lexicon().known_share(QStringLiteral("کتاب مراج است ش")), 0.5);
  // With no words at all the share is 0, not a division by zero.
  EXPECT_DOUBLE_EQ(lexicon().known_share(QStringLiteral("۱۲۳ ...")), 0.0);
}

// Half the cases guard against joining too much. In "نوشته ش ده اس ت و" the ش goes to ده, not to
// the known word before it, and the last و stays alone as a word. In "دار د" nothing joins,
// because ر has no link to the next letter that a kashida could stretch.
TEST(Lexicon, RejoinsTheWordsOfJustifiedLinesAndNothingElse) {
  struct Case {
    const char* name;
    QString in, expected;
  } cases[] = {
      {"pieces that are no words", QStringLiteral("مراح ل نص ب برنام ه"), QStringLiteral("مراحل نصب برنامه")},
      {"a lone letter before a word joins the likelier side", QStringLiteral("نوشته ش ده اس ت و"),
       QStringLiteral("نوشته شده است و")},
      {"single letters", QStringLiteral("گام ب ه گام ش رح"), QStringLiteral("گام به گام شرح")},
      {"the library's padding of wide gaps", QStringLiteral("ب   رای"), QStringLiteral("برای")},
      {"with a non-joiner inside", QStringLiteral("می\u200cش ود"), QStringLiteral("می\u200cشود")},
      {"two known words stay two", QStringLiteral("می شود"), QStringLiteral("می شود")},
      {"after a letter that does not join no stretch can stand", QStringLiteral("دار د"), QStringLiteral("دار د")},
      {"lines are handled apart", QStringLiteral("نص\nب"), QStringLiteral("نص\nب")},
      {"Latin and digits stay", QStringLiteral("Tesseract  5.3 ، ۱۲ ب"), QStringLiteral("Tesseract  5.3 ، ۱۲ ب")},
      {"a clean line", QStringLiteral("کتاب‌ها در کتابخانه‌ی مرکزی نگهداری می‌شود."),
       QStringLiteral("کتاب‌ها در کتابخانه‌ی مرکزی نگهداری می‌شود.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact equality covers the spacing too: the three spaces inside برای vanish, but the two
    // after "Tesseract" have to stay.
    EXPECT_EQ(rejoin_split_words(c.in, lexicon()), c.expected);
  }
}

// may_hold_split_words() is the cheap test that decides whether a page needs the dictionary, so a
// false alarm costs a load and a miss leaves words in pieces.
TEST(Lexicon, OnlyLayersWithLoneLettersNeedTheLexicon) {
  // Ordinary layers are read without loading the dictionary; a justified one is rejoined.
  struct Case {
    const char* pdf;
    bool split;
  } cases[] = {
      {"justified.pdf", true},     {"persian_text.pdf", false}, {"mixed.pdf", false},
      {"text20.pdf", false},       {"forms_layer.pdf", false},  {"poor_layer.pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdf);
    const auto doc = PdfDocument::open(testenv::fixtures_dir() + QLatin1Char('/') + QString::fromLatin1(c.pdf));
    bool split = false;
    // A document counts as split as soon as one page does; the || then skips loading the pages
    // after it.
    for (int i = 0; i < doc->page_count(); ++i) split = split || may_hold_split_words(doc->load_page(i)->text());
    EXPECT_EQ(split, c.split);
  }
  // A lone و is an ordinary word and must not raise the alarm, while the lone ش below must.
  EXPECT_FALSE(may_hold_split_words(QStringLiteral("من و تو به خانه رفتیم.")));
  EXPECT_TRUE(may_hold_split_words(QStringLiteral("نوشته ش ده است")));
}

// A page read before the lexicon has loaded comes back to be rejoined later, and is then the text
// of a page read with the lexicon there; a page that needs no lexicon does not wait for one.
TEST(Lexicon, ALayerReadBeforeTheLexiconLoadsEndsTheSame) {
  // The justified file goes first because its early read is the one that can be left pending, and
  // only while the lexicon has not loaded.
  for (const char* pdf : {"justified.pdf", "persian_text.pdf"}) {
    SCOPED_TRACE(pdf);
    const auto doc = PdfDocument::open(testenv::fixtures_dir() + QLatin1Char('/') + QString::fromLatin1(pdf));
    const auto page = doc->load_page(0);
    // In a test program of its own (as ctest runs each test) the lexicon has not loaded yet here.
    const bool loaded_before = Lexicon::persian_ready();
    // The last argument, false, asks not to wait for the lexicon; the later call leaves it out and
    // must come back with nothing pending.
    const OwnText early = read_own_text(*page, QStringLiteral("fas+eng"), false);
    const bool needs_lexicon = may_hold_split_words(page->text());
    // Pending needs both: a page with lone letters and a lexicon that was not there. When the
    // tests share one process the lexicon may be loaded already, and then nothing may be pending.
    EXPECT_EQ(early.rejoin_pending, needs_lexicon && !loaded_before);
    // Finishing gets the text alone, not the page, so it can run after the page has been read.
    const QString finished = early.rejoin_pending ? finish_own_text(early.text) : early.text;
    const OwnText waited = read_own_text(*page, QStringLiteral("fas+eng"));
    EXPECT_FALSE(waited.rejoin_pending);
    EXPECT_EQ(finished, waited.text);
    // The verdict on the layer may not depend on whether the lexicon was there at the time.
    EXPECT_EQ(early.judgement.verdict, waited.judgement.verdict);
  }
  EXPECT_TRUE(Lexicon::persian_ready());
}

// Replacing the layer needs a clear win for the recognised text: a tie, a blank recognition or a
// layer of code all keep the layer.
TEST(Lexicon, TheTextWithMoreKnownWordsWins) {
  const QString layer = QStringLiteral("اﯾ ﮐﺘ ب درﺑ ره زﺑ ن");
  const QString read = QStringLiteral("این کتاب درباره زبان");
  struct Case {
    const char* name;
    QString layer, ocr;
    bool use_ocr;
  } cases[] = {
      {"the engine read the words the layer lost", layer, read, true},
      {"the engine misread, the layer is better", read, QStringLiteral("ابن کناب دریاره"), false},
      {"a tie keeps the layer", read, read, false},
      {"a blank recognition keeps the layer", layer, QString(), false},
      {"a layer of code is not the Persian lexicon's to weigh",
       QStringLiteral("\\begin{figure}[h]\n\\centering\n\\includegraphics[width=5cm]{tree}\n\\caption{درخت}\n\\end{figure}"),
       QStringLiteral("% , # درخت است"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextChoice choice = choose_better_text(c.layer, c.ocr, &lexicon());
    EXPECT_EQ(choice.use_ocr, c.use_ocr) << choice.layer_known << " " << choice.ocr_known;
  }
  // Without a lexicon there is nothing to weigh by, and the recognised text is taken, even here
  // where the good text is passed as the layer and the damaged one as the recognition.
  EXPECT_TRUE(choose_better_text(read, layer, nullptr).use_ocr);
}

// The table read from a plain word list answers every word as Hunspell does: each listed word, and
// its variants (pieces of it, joined to another, with suffixes, non-joiners, tatweel, hyphens, dots,
// digits, Latin letters, punctuation, another script's letters) through every lookup of knows().
TEST(Lexicon, AWordListTableAnswersAsHunspellDoes) {
  const QString stem = QStringLiteral("/usr/share/hunspell/fa_IR");
  // Two instances of the same dictionary, because asked_hunspell() is checked on each of them at
  // the end.
  const auto quick = Lexicon::load(stem, Lexicon::Lookup::quickest);
  const auto hunspell = Lexicon::load(stem, Lexicon::Lookup::hunspell);
  // Here a missing dictionary skips the test, where lexicon() would fail it.
  if (!quick || !hunspell) GTEST_SKIP() << "no Persian dictionary (myspell-fa)";
  QFile dic(stem + QStringLiteral(".dic"));
  ASSERT_TRUE(dic.open(QIODevice::ReadOnly));
  QStringList words = QString::fromUtf8(dic.readAll()).split(QLatin1Char('\n'));
  // The first line of a .dic file is the number of entries, not a word.
  words.removeFirst();
  ASSERT_GT(words.size(), 300000);
  // Each piece is put after a word, before it, between two words and after half a word. The empty
  // piece gives the bare word, two words run together and the half alone.
  const QStringList pieces = {QString(), QStringLiteral("ها"), QStringLiteral("\u200cها"), QStringLiteral("\u200cهای"),
                              QStringLiteral("ان"), QStringLiteral("\u200c"), QStringLiteral("ـ"), QStringLiteral("-"),
                              QStringLiteral("."), QStringLiteral("7"), QStringLiteral("۷"), QStringLiteral("x"),
                              QStringLiteral("X"), QStringLiteral("é"), QStringLiteral("(") , QStringLiteral("»"),
                              QStringLiteral("ي"), QStringLiteral("ك"), QStringLiteral("\u200d"), QStringLiteral("ω"),
                              QStringLiteral("-آب"), QStringLiteral("'"), QStringLiteral(" "), QStringLiteral(":"),
                              QStringLiteral(".."), QStringLiteral("«"), QStringLiteral("…"), QStringLiteral("\u200f"),
                              QStringLiteral("\u2013"), QStringLiteral("1,2"), QStringLiteral("\u00a0"), QStringLiteral("،")};
  long compared = 0;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& w = words[i];
    std::vector<QString> tried = {w};
    // Every listed word is tried as it is, but only each 11th with its variants, 134 more strings
    // apiece: 32 pieces in four places and six single ones. That keeps the run to a few million
    // lookups.
    if (i % 11 == 0) {
      // The multiplier spreads the partners over the list, so a word is not simply joined to its
      // neighbour: word 11 goes with word 87109. The product passes 32 bits near the end of the
      // list, and qsizetype holds it on 64-bit systems.
      const QString& other = words[(i * 7919) % words.size()];
      for (const QString& p : pieces) tried.insert(tried.end(), {w + p, p + w, w + p + other, w.left(w.size() / 2) + p});
      // A line end at the end of the file leaves an empty last word, and chopped() must not be
      // asked for more characters than there are, hence the min.
      tried.push_back(w.chopped(std::min<qsizetype>(1, w.size())));
      tried.push_back(QStringLiteral("می\u200c") + w);
      tried.push_back(QStringLiteral("نمی\u200c") + other + QStringLiteral("\u200c") + w);
      tried.push_back(w.toUpper() + QStringLiteral("AB") + w);
      tried.push_back(QStringLiteral(".") + w + QStringLiteral("."));
      tried.push_back(w + QStringLiteral(".") + other + QStringLiteral(".."));
    }
    for (const QString& t : tried) {
      // ASSERT ends the test at the first difference; with EXPECT one wrong rule could print a
      // great many failures.
      ASSERT_EQ(quick->knows(t), hunspell->knows(t)) << t.toStdString();
      ++compared;
    }
  }
  // Guards against a loop that passes because it compared next to nothing.
  EXPECT_GT(compared, 1000000);
  // The shares are compared exactly: equal answers for the same words must give the same quotient.
  for (const QString& text : {QStringLiteral("«کتاب»، ۱۲۳ را (دیدم). -- x LaTeX-ای متن‌ها"), QStringLiteral("آب-آباد و 1,000"),
                              QStringLiteral("... : 12 ؟ است. به.در پی.دی.اف")})
    EXPECT_EQ(quick->known_share(text), hunspell->known_share(text));
  EXPECT_TRUE(quick->asked_hunspell());  // for the words with other letters
  EXPECT_TRUE(hunspell->asked_hunspell());
  // A new instance is needed, as `quick` has already turned to Hunspell above. These four lookups,
  // two known and two unknown, must be settled by the table alone, so the check on
  // asked_hunspell() has to come after them.
  const auto fresh = Lexicon::load(stem);
  EXPECT_TRUE(fresh->knows(QStringLiteral("کتاب‌ها")));
  EXPECT_FALSE(fresh->knows(QStringLiteral("LaTeX")));
  EXPECT_TRUE(fresh->knows(QStringLiteral("است.")));
  EXPECT_FALSE(fresh->knows(QStringLiteral("به.در")));
  EXPECT_FALSE(fresh->asked_hunspell());
}
