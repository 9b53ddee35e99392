#include "pdf/layer_text.h"

#include <algorithm>
#include <vector>

QString fold_presentation_forms(const QString& text) {
  if (std::none_of(text.begin(), text.end(), [](QChar c) { return is_presentation_form(c.unicode()); })) return text;
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (const QChar c : text) {
    if (!is_presentation_form(c.unicode()) || c.decompositionTag() == QChar::NoDecomposition) {
      out.append(c);
      continue;
    }
    // One level is the whole story here: these forms decompose straight to letters and marks, and
    // going further (canonical decomposition) would take «آ» apart into alef and madda.
    QString letters = c.decomposition();
    if (letters.size() > 1 && letters.front() == QLatin1Char(' ')) letters.remove(0, 1);
    out.append(letters);
  }
  return out;
}

QString strip_embedding_controls(const QString& text) {
  QString out;
  out.reserve(text.size());
  // For each open embedding, the spaces taken from the start of a left-to-right one.
  std::vector<qsizetype> held;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E) {
      qsizetype spaces = 0;
      if (c == 0x202A)
        while (i + 1 < text.size() && text[i + 1] == QLatin1Char(' ')) ++i, ++spaces;
      held.push_back(spaces);
    } else if (c == 0x202C) {
      if (!held.empty()) {
        out.append(QString(held.back(), QLatin1Char(' ')));
        held.pop_back();
      }
    } else {
      out.append(text[i]);
    }
  }
  for (qsizetype spaces : held) out.append(QString(spaces, QLatin1Char(' ')));
  return out;
}
