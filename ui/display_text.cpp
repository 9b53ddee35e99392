#include "ui/display_text.h"

#include "common/text.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

char32_t code_point_at(const QString& s, qsizetype i) {
  if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(s[i], s[i + 1]);
  return s[i].unicode();
}

qsizetype width_at(const QString& s, qsizetype i) { return code_point_at(s, i) > 0xFFFF ? 2 : 1; }

bool is_rtl_letter(char32_t c) {
  const QChar::Direction d = QChar::direction(c);
  return d == QChar::DirR || d == QChar::DirAL;
}

// A Latin letter or a digit of any script opens a run that a right-to-left line would reorder.
bool opens_ltr_run(char32_t c) { return QChar::direction(c) == QChar::DirL || QChar::isDigit(c); }

bool is_ascii_letter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool is_separator(QChar c) { return c == u'/' || c == u'\\'; }

bool has_separator(const QString& s) { return s.contains(u'/') || s.contains(u'\\'); }

// Whether an absolute path starts at `i`, after white space or at the line's start: "/", "\\\\",
// "C:\\", "~/".
bool absolute_path_starts_at(const QString& line, qsizetype i) {
  const qsizetype n = line.size();
  if (i > 0 && !text::is_white_space(line[i - 1])) return false;
  const QChar c = line[i];
  const QChar next = i + 1 < n ? line[i + 1] : QChar();
  if (c == u'/' && !next.isNull() && !text::is_white_space(next)) return true;
  if (c == u'\\' && next == u'\\') return true;
  if (c == u'~' && is_separator(next)) return true;
  return is_ascii_letter(c) && next == u':' && i + 2 < n && is_separator(line[i + 2]);
}

// What follows ": " up to the line's end is, in the job's messages, the value that the sentence
// names: a path, a count, a language list, or the user's text as typed («3-», which read as a
// right-to-left run would show as «-3»).
bool value_starts_at(const QString& line, qsizetype i) { return i >= 2 && line[i - 1] == u' ' && line[i - 2] == u':'; }

// A value or a quoted text shown whole in its own direction: a path by display_path, anything
// without a right-to-left letter as one left-to-right run.
QString isolated_value(const QString& value) {
  if (has_separator(value)) return display_path(value);
  return QChar(LRI) + value + QChar(PDI);
}

// `line` holds a right-to-left letter, so it is never empty.
QString display_rtl_line(const QString& line) {
  QString out;
  out.reserve(line.size() + 16);
  out += QChar(RLM);
  const qsizetype n = line.size();
  qsizetype i = 0;
  while (i < n) {
    if (line[i] == u'«') {
      // A quoted name or text (a folder, the user's page selection) is one unit: «/tmp/ro/out» keeps
      // its separators in order and the sentence around it stays right to left.
      const qsizetype close = line.indexOf(u'»', i + 1);
      const QString quoted = close < 0 ? QString() : line.mid(i + 1, close - i - 1);
      if (!quoted.isEmpty() && (!is_right_to_left(quoted) || has_separator(quoted))) {
        out += u'«';
        out += isolated_value(quoted);
        out += u'»';
        i = close + 1;
        continue;
      }
    }
    qsizetype end = n;
    while (end > i && text::is_white_space(line[end - 1])) --end;
    const QString rest = line.mid(i, end - i);
    const bool value = value_starts_at(line, i) && !rest.contains(u'«');
    if (absolute_path_starts_at(line, i) || (value && is_right_to_left(rest) && has_separator(rest))) {
      out += display_path(rest);
      out += line.mid(end);
      break;
    }
    if (value && !rest.isEmpty() && !is_right_to_left(rest)) {
      // A sentence's own full stop stays outside, at the sentence's end.
      const qsizetype kept = rest.size() > 1 && rest.endsWith(u'.') ? rest.size() - 1 : rest.size();
      out += isolated_value(rest.left(kept));
      out += line.mid(i + kept);
      break;
    }
    const char32_t c = code_point_at(line, i);
    if (!opens_ltr_run(c)) {
      out += line.mid(i, width_at(line, i));
      i += width_at(line, i);
      continue;
    }
    // The run goes on within one word up to its last Latin letter or digit: "1-5,8,10" and
    // "fas.traineddata" stay whole, while the colon of "صفحه 2:" and the words around it keep their
    // places in the right-to-left line ("2: OCR" as one left-to-right run would put OCR first).
    // Words of that kind with only spaces between them are one phrase: "tesseract 5.3.0" would
    // otherwise read "5.3.0 tesseract".
    const auto word_end = [&](qsizetype from) {
      qsizetype last = from + width_at(line, from);
      for (qsizetype k = last; k < n;) {
        const char32_t d = code_point_at(line, k);
        if (is_rtl_letter(d) || text::is_white_space(d)) break;
        k += width_at(line, k);
        if (opens_ltr_run(d)) last = k;
      }
      return last;
    };
    qsizetype last_end = word_end(i);
    for (;;) {
      qsizetype next = last_end;
      while (next < n && line[next] == u' ') ++next;
      if (next == last_end || next >= n || !opens_ltr_run(code_point_at(line, next))) break;
      last_end = word_end(next);
    }
    out += QChar(LRI);
    out += line.mid(i, last_end - i);
    out += QChar(PDI);
    i = last_end;
  }
  return out;
}

}  // namespace

bool is_right_to_left(const QString& text) {
  for (qsizetype i = 0; i < text.size(); i += width_at(text, i))
    if (is_rtl_letter(code_point_at(text, i))) return true;
  return false;
}

QString display_text(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  // The text is right to left when any of its lines is: each line is scanned once.
  std::vector<bool> line_rtl;
  line_rtl.reserve(lines.size());
  for (const QString& line : lines) line_rtl.push_back(is_right_to_left(line));
  const bool rtl = std::find(line_rtl.begin(), line_rtl.end(), true) != line_rtl.end();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString& line = lines[i];
    if (line.isEmpty()) continue;
    if (line_rtl[i]) {
      line = display_rtl_line(line);
    } else if (rtl) {
      // A line of a Persian text without a Persian letter (a path, a diagnostic's English chain)
      // keeps its own order but the text's right-to-left side.
      line = QString(QChar(RLM)) + QChar(LRI) + line + QChar(PDI);
    } else {
      line = QChar(LRI) + line + QChar(PDI);
    }
  }
  return lines.join(QLatin1Char('\n'));
}

QString display_path(const QString& path) {
  QString out{QChar(LRI)};
  qsizetype part_start = 0;
  // Only the right-to-left words of a part are isolated, from its first right-to-left letter to its
  // last: what stands before or after them («.pdf», «_ocr_1») stays in the path's left-to-right
  // order, so "گزارش نهایی.pdf" reads with its extension at the end as in a Latin name.
  auto flush = [&](qsizetype end) {
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = part_start; i < end; i += width_at(path, i)) {
      if (!is_rtl_letter(code_point_at(path, i))) continue;
      if (first < 0) first = i;
      last = i + width_at(path, i);
    }
    if (first < 0) {
      out += path.mid(part_start, end - part_start);
      return;
    }
    out += path.mid(part_start, first - part_start);
    out += QChar(RLI) + path.mid(first, last - first) + QChar(PDI);
    out += path.mid(last, end - last);
  };
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (path[i] == u'/' || path[i] == u'\\') {
      flush(i);
      out += path[i];
      part_start = i + 1;
    }
  }
  flush(path.size());
  out += QChar(PDI);
  return out;
}

QString strip_display_marks(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= LRI && u <= PDI) || u == LRM || u == RLM) continue;
    out += c;
  }
  return out;
}
