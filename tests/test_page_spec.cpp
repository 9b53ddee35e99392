/*
 * Runs parse_page_spec on page selection texts and compares what comes back with what each row of
 * a table expects. A call may return a list of zero-based page indexes, throw UserVisibleError
 * with an exact message, or throw PageSpecNumberError, and check() accepts only the kind of
 * outcome its row names. Two further tests look at the text of a number failure and at long
 * overlapping ranges.
 */
#include "common/errors.h"
#include "job/page_spec.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

namespace {

// Carries no text, so a row expecting it checks only the exception's type;
// NumberFailureNamesThePiece checks the wording.
struct NumberFailure {};  // the outcome "PageSpecNumberError"
using Outcome = std::variant<std::vector<int>, QString, NumberFailure>;  // pages, user message, number failure

struct Case {
  std::optional<QString> spec;  // nullopt: a null QString
  int page_count;
  Outcome outcome;
};

// `part` is the piece as the message quotes it: outer white space gone and digits turned to ASCII,
// but inner spaces kept, so "۵ - ۳" is quoted as "5 - 3".
QString range_msg(const QString& part) { return QStringLiteral("بازه صفحه معتبر نیست: ") + part; }
QString order_msg(const QString& part) {
  return QStringLiteral("شروع بازه نباید از پایان آن بزرگ\u200cتر باشد: ") + part;
}
// `page` is text because the number may fit no integer type. Leading zeros are dropped from it,
// and for a range that starts inside the document it is the first page past the end: "8-12" of 10
// pages names 11.
QString out_msg(const QString& page, int count) {
  return QStringLiteral("شماره صفحه خارج از محدوده است: ") + page + QStringLiteral(" (تعداد صفحات PDF: ") +
         QString::number(count) + u')';
}

// Mismatches are non-fatal, so the remaining rows still run. An exception of any other type is not
// caught here and ends the whole test.
void check(const Case& c) {
  const QString spec = c.spec ? *c.spec : QString();
  SCOPED_TRACE("spec «" + (c.spec ? spec.toStdString() : std::string("<null>")) + "» pages " +
               std::to_string(c.page_count));
  try {
    const std::vector<int> got = parse_page_spec(spec, c.page_count);
    // get_if gives null when the row expects a failure, which makes a returned list an error in
    // itself.
    if (const auto* want = std::get_if<std::vector<int>>(&c.outcome)) EXPECT_EQ(got, *want);
    else ADD_FAILURE() << "returned a list instead of failing";
  } catch (const UserVisibleError& e) {
    if (const auto* want = std::get_if<QString>(&c.outcome)) EXPECT_EQ(e.message(), *want);
    else ADD_FAILURE() << "UserVisibleError: " << e.what();
  } catch (const PageSpecNumberError& e) {
    EXPECT_TRUE(std::holds_alternative<NumberFailure>(c.outcome)) << "number failure: " << e.what();
  }
}

}  // namespace

// Pages keep the order of first mention and repeats are dropped: "2,2,1" gives {1, 0}. Range order
// is judged over the whole text before page bounds, so "0,5-3" reports 5-3 although 0 comes first.
// A part splits at its first hyphen: "3--5" is 3 to -5, a reversed range. Blank text selects every
// page, but separators alone select none.
TEST(PageSpec, CasesOfTheSelectionText) {
  using V = std::vector<int>;
  const NumberFailure nf;
  const Case cases[] = {
      {std::nullopt, 5, V{0, 1, 2, 3, 4}},
      {QString(""), 5, V{0, 1, 2, 3, 4}},
      {QString(" \t\u00a0\u3000 "), 5, V{0, 1, 2, 3, 4}},
      {QString(" all "), 4, V{0, 1, 2, 3}},
      {QString(" ALL "), 4, V{0, 1, 2, 3}},
      {QString(" All "), 4, V{0, 1, 2, 3}},
      {QString("همه"), 3, V{0, 1, 2}},
      {QString("all"), 0, V{}},
      {QString("۱-۳،۵"), 10, V{0, 1, 2, 4}},
      {QString("٣-٥"), 10, V{2, 3, 4}},
      {QString(" 2 - 4 "), 10, V{1, 2, 3}},
      {QString("2,2,1"), 10, V{1, 0}},
      {QString("1-5,3-7"), 10, V{0, 1, 2, 3, 4, 5, 6}},
      {QString("5-7,1-2"), 10, V{4, 5, 6, 0, 1}},
      {QString("1;3"), 10, V{0, 2}},
      {QString("4, ,6"), 10, V{3, 5}},
      {QString(",,;،"), 10, V{}},
      {QString("3-3"), 10, V{2}},
      {QString("+2"), 10, V{1}},
      {QString("007"), 10, V{6}},
      {QString("3-1"), 10, order_msg("3-1")},
      {QString("۵-۳"), 10, order_msg("5-3")},
      {QString("۵ - ۳"), 10, order_msg("5 - 3")},
      {QString("3--5"), 10, order_msg("3--5")},
      {QString("5-"), 10, range_msg("5-")},
      {QString("-3"), 10, range_msg("-3")},
      {QString("-"), 10, range_msg("-")},
      {QString("0"), 10, out_msg("0", 10)},
      {QString("8-12"), 10, out_msg("11", 10)},
      {QString("1-1000000000"), 10, out_msg("11", 10)},
      {QString("12,0"), 10, out_msg("12", 10)},
      {QString("1-3,0,99"), 10, out_msg("0", 10)},
      {QString("0,5-3"), 10, order_msg("5-3")},
      {QString("1"), 0, out_msg("1", 0)},
      {QString("3-4-5"), 10, nf},
      {QString("abc"), 10, nf},
      {QString("1 2"), 10, nf},
      {QString("all, 3"), 10, nf},
      {QString("3--"), 10, nf},
      {QString("1–3"), 10, nf},
      {QString("1؛3"), 10, nf},
      // The number form is strict: no underscores, no other scripts' digits, no sign after a space.
      {QString("1_0"), 10, nf},
      {QString("１"), 10, nf},
      {QString("+ 2"), 10, nf},
      {QString("3-+"), 10, nf},
      // Our white space is trimmed, characters outside it are not.
      {QString("\u0085\u20005\u205f"), 10, V{4}},
      {QString("\u200b5"), 10, nf},
      {QString("5\u200c"), 10, nf},
      {QString("1\u00a0-\u30003"), 10, V{0, 1, 2}},
  };
  for (const Case& c : cases) check(c);
}

// Numbers beyond any machine integer keep their exact value in comparisons and in the message.
TEST(PageSpec, NumbersOfAnyLengthKeepTheirValue) {
  using V = std::vector<int>;
  // 2^64 wrapped to 0 would make "2-18446744073709551616" look reversed, and comparing digits as
  // text would do the same to the range starting with twenty nines.
  const Case cases[] = {
      {QString("18446744073709551617"), 10, out_msg("18446744073709551617", 10)},
      {QString("000000000000000000000000018446744073709551617"), 10, out_msg("18446744073709551617", 10)},
      {QString("4294967297"), 10, out_msg("4294967297", 10)},  // 2^32 + 1 must not wrap to 1
      {QString("2-18446744073709551616"), 10, out_msg("11", 10)},
      {QString("18446744073709551617-18446744073709551616"), 10,
       order_msg("18446744073709551617-18446744073709551616")},
      {QString("99999999999999999999-100000000000000000000"), 10, out_msg("99999999999999999999", 10)},
      {QString("0000000000000000000000000000003"), 10, V{2}},
      {QString("2-+00000000000000000000000004"), 10, V{1, 2, 3}},
      {QString("3--00000000000000000000"), 10, order_msg("3--00000000000000000000")},
      {QString("0-0"), 10, out_msg("0", 10)},
      {QString("1-2147483648"), 2147483647, out_msg("2147483648", 2147483647)},
  };
  for (const Case& c : cases) check(c);
}

TEST(PageSpec, NumberFailureNamesThePiece) {
  try {
    parse_page_spec(QStringLiteral("1, 3-4-5, 7"), 10);
    FAIL() << "no failure";
  } catch (const PageSpecNumberError& e) {
    const QString what = QString::fromStdString(e.what());
    // The quotation marks matter: a bare 4-5 would also be found inside «3-4-5», the whole part
    // that the next check looks for.
    EXPECT_TRUE(what.contains(QStringLiteral("«4-5»"))) << e.what();
    EXPECT_TRUE(what.contains(QStringLiteral("«3-4-5»"))) << e.what();
    EXPECT_TRUE(what.contains(QStringLiteral("شماره صفحه نیست"))) << e.what();
  }
}

TEST(PageSpec, OverlappingLongRangesGiveEachPageOnce) {
  const int count = 200000;
  // The four ranges mention 599998 pages in all, which must shrink to 200000 entries.
  const std::vector<int> got = parse_page_spec(QStringLiteral("5-200000,1-200000,1-200000,3-4"), count);
  // Fatal on purpose, since the index accesses below need the full length.
  ASSERT_EQ(got.size(), std::size_t(count));
  EXPECT_EQ(got[0], 4);
  // The first range fills 199996 entries, indexes 0 to 199995, ending with page 200000; pages 1 to
  // 4 are new only in the second range and so come last.
  EXPECT_EQ(got[count - 5], count - 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[count - 4 + i], i);
}
