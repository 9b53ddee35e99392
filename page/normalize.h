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

// The Persian form of a letter that Arabic-script text also writes otherwise: Arabic yeh U+064A
// becomes Persian yeh U+06CC, Arabic kaf U+0643 keheh U+06A9, heh with yeh above U+06C0 heh U+0647;
// the tatweel U+0640 gives 0 (it is dropped); every other character is returned as it is. The
// clean-up writes these forms and the lexicon looks words up in them.
char16_t persian_letter_form(char16_t c);
