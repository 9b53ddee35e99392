#include "page/normalize.h"

#include "common/text.h"

namespace {

constexpr char16_t LF = u'\n';

bool is_page_number_digit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= 0x06F0 && c <= 0x06F9) || (c >= 0x0660 && c <= 0x0669);
}
bool is_dash(char16_t c) { return c == u'-' || c == u'_'; }

// Whole-line match of  \s* [-_]* \s* D+ \s* [-_]* \s*  where \s is our own white space and D the three
// digit ranges. The three classes are disjoint, so taking each run greedily accepts exactly the lines
// the pattern does, with no backtracking.
bool is_page_number_line(QStringView line) {
  const qsizetype n = line.size();
  qsizetype i = 0;
  auto skip = [&](auto pred) {
    const qsizetype from = i;
    while (i < n && pred(line[i].unicode())) ++i;
    return i - from;
  };
  auto ws = [](char16_t c) { return text::is_white_space(char32_t(c)); };
  skip(ws);
  skip(is_dash);
  skip(ws);
  if (skip(is_page_number_digit) == 0) return false;
  skip(ws);
  skip(is_dash);
  skip(ws);
  return i == n;
}

// Steps of character level: line ends, direction marks, letter forms.
QString unify_characters(const QString& in, bool normalize_chars) {
  QString out;
  out.reserve(in.size());
  const qsizetype n = in.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i].unicode();
    switch (c) {
      case u'\r':
        out.append(QChar(LF));
        if (i + 1 < n && in[i + 1] == QChar(LF)) ++i;
        continue;
      case u'\f':
        out.append(QChar(LF));
        continue;
      case 0x200E:
      case 0x200F:
        continue;
      default:
        break;
    }
    const char16_t letter = normalize_chars ? persian_letter_form(c) : c;
    if (letter != 0) out.append(QChar(letter));
  }
  return out;
}

// One line: runs of spaces and tabs become one space, then white space is trimmed at both ends.
QString tidy_line(QStringView line) {
  QString out;
  out.reserve(line.size());
  bool in_run = false;
  for (QChar c : line) {
    if (c == u' ' || c == u'\t') {
      if (!in_run) out.append(u' ');
      in_run = true;
    } else {
      out.append(c);
      in_run = false;
    }
  }
  return text::trimmed(out);
}

}  // namespace

QString normalize_text(const QString& input, bool normalize_chars, bool remove_page_numbers) {
  const QString text = unify_characters(input, normalize_chars);

  QString joined;
  joined.reserve(text.size());
  bool first = true;
  for (qsizetype begin = 0; begin <= text.size();) {
    qsizetype end = text.indexOf(QChar(LF), begin);
    if (end < 0) end = text.size();
    const QString line = tidy_line(QStringView(text).mid(begin, end - begin));
    begin = end + 1;
    if (remove_page_numbers && is_page_number_line(line)) continue;
    if (!first) joined.append(QChar(LF));
    joined.append(line);
    first = false;
  }

  // Runs of three or more LF become two.
  QString collapsed;
  collapsed.reserve(joined.size());
  int run = 0;
  for (QChar c : joined) {
    run = c == QChar(LF) ? run + 1 : 0;
    if (run <= 2) collapsed.append(c);
  }
  return text::trimmed(collapsed);
}

char16_t persian_letter_form(char16_t c) {
  switch (c) {
    case 0x0640: return 0;
    case 0x064A: return 0x06CC;
    case 0x0643: return 0x06A9;
    case 0x06C0: return 0x0647;
    default: return c;
  }
}
