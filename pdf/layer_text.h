// Transforms of the text that the PDF library reads from a page's own text layer.
#pragma once

#include <QString>

// Removes the library's embedding controls U+202A..U+202E from a page text. Inside a right-to-left
// line the library writes a left-to-right run (digits, Latin words) between U+202A and U+202C and
// moves the space that follows the run, in reading order, to the run's start: «صفحه ‪ ۱‬است» for
// «صفحه ۱ است». Such leading spaces go back after the run.
QString strip_embedding_controls(const QString& text);

// Replaces every Arabic presentation form (U+FB50..U+FDFF, U+FE70..U+FEFC) by the letters it stands
// for, its compatibility decomposition: «ﻛﺘﺎﺏ» becomes «كتاب», the ligature «ﻻ» becomes «لا» in
// logical order. Many PDF makers (XeTeX, macOS, some Windows tools) map their shaped glyphs to these
// forms, which no search typed on a keyboard finds. The spacing forms of the harakat (U+FE70 «ﹰ»,
// U+FC5E ...) decompose to a space and the mark; the space is left out, because here the mark sits
// on the letter before it and a space would cut the word in two. Everything else stays as it is.
QString fold_presentation_forms(const QString& text);

// Whether `c` is one of the Arabic presentation forms fold_presentation_forms replaces.
constexpr bool is_presentation_form(char32_t c) {
  return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}
