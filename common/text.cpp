#include "common/text.h"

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

}  // namespace text
