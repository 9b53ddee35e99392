#include "common/text.h"

#include <QtGlobal>

#include <limits>

#ifdef Q_OS_WIN
namespace {

// Qt keeps a just-in-time stack for its regular expressions per thread, in a thread_local whose
// destructor the MinGW threads library runs when a std::thread ends; there it read freed memory
// (0xFFFFFFFFFFFFFFFF in pcre2_jit_stack_free) and toranik-cli.exe crashed as a batch's file thread
// ended. Interpreted matching keeps no such stack. Set before the program's first expression is
// compiled (Qt reads it once); a QT_ENABLE_REGEXP_JIT of the user's own stays.
const bool kRegexpJitOff = [] {
  if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT")) qputenv("QT_ENABLE_REGEXP_JIT", "0");
  return true;
}();

}  // namespace
#endif

namespace text {

QString trimmed(const QString& s) {
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && is_white_space(s[begin])) ++begin;
  while (end > begin && is_white_space(s[end - 1])) --end;
  if (begin == 0 && end == s.size()) return s;
  return s.mid(begin, end - begin);
}

bool is_blank(const QString& s) {
  for (QChar c : s)
    if (!is_white_space(c)) return false;
  return true;
}

qsizetype code_point_count(const QString& s) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
    ++n;
  }
  return n;
}

qsizetype non_white_space_count(const QString& s) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      ++i;
      ++n;
    } else if (!is_white_space(s[i])) {
      ++n;
    }
  }
  return n;
}

QString left_code_points(const QString& s, qsizetype n) {
  qsizetype i = 0;
  // For "a", a surrogate pair and "b", n = 2 stops at unit 3, after the whole pair; n of zero or
  // less gives an empty string.
  for (qsizetype taken = 0; i < s.size() && taken < n; ++taken) {
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
    ++i;
  }
  return i == s.size() ? s : s.left(i);
}

QString ascii_digits(QString s) {
  for (QChar& c : s) {
    const char16_t u = c.unicode();
    if (u >= 0x06F0 && u <= 0x06F9) c = QChar(char16_t(u'0' + (u - 0x06F0)));
    else if (u >= 0x0660 && u <= 0x0669) c = QChar(char16_t(u'0' + (u - 0x0660)));
  }
  return s;
}

std::optional<WholeNumber> parse_whole_number(const QString& written) {
  const QString s = ascii_digits(written);
  WholeNumber n;
  qsizetype i = 0;
  if (!s.isEmpty() && (s[0] == u'+' || s[0] == u'-')) {
    n.negative = s[0] == u'-';
    i = 1;
  }
  const qsizetype first_digit = i;
  for (; i < s.size(); ++i)
    if (s[i] < u'0' || s[i] > u'9') break;
  if (i == first_digit || i != s.size()) return std::nullopt;
  // Leading zeros are skipped but the last digit stays: "-007" gives "7" and "000" gives "0".
  qsizetype start = first_digit;
  while (start + 1 < s.size() && s[start] == u'0') ++start;
  n.digits = s.mid(start);
  // Zero loses its sign, so that "-0" and "0" give equal records.
  if (n.digits == u"0") n.negative = false;
  return n;
}

std::optional<int> WholeNumber::value() const {
  // Ten digits may still pass the int range; QString::toInt says so.
  if (digits.size() > 10) return std::nullopt;
  bool ok = false;
  // Ten digits fit in 64 bits, so the sign can be applied before the range test: "-2147483648" is
  // accepted, "2147483648" is not.
  const qlonglong v = digits.toLongLong(&ok);
  const qlonglong signed_v = negative ? -v : v;
  if (!ok || signed_v > std::numeric_limits<int>::max() || signed_v < std::numeric_limits<int>::min()) return std::nullopt;
  return int(signed_v);
}

}  // namespace text
