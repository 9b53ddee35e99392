// The clean-up every page's text passes through before it is written anywhere.
#pragma once

#include <QString>

// Uniform LF line ends, no U+200E/U+200F marks, optionally Persian letter forms for their Arabic look-
// alikes, one space for each run of spaces and tabs, trimmed lines, optionally no lines holding only a
// page number, at most one empty line in a row, and no white space at either end.
//
// Pure and total: it never fails, works in time linear in the text's length, and passes unpaired
// surrogates (and every character it has no rule for, U+200C among them) through unchanged.
QString normalize_text(const QString& text, bool normalize_chars, bool remove_page_numbers);
