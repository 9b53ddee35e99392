// Whether a page's own text layer is text a reader can use, before the job trusts it.
//
// A layer can hold enough characters and still be no text: a font without a usable ToUnicode map
// gives letters of scripts the document never had, control characters or U+FFFD; a lossy map drops
// letters, which in a layer of presentation forms leaves words ending in an initial or medial form
// («ﻣﺮاﺟ» for «مراجع»). The decision is one small function that names its reason.
#pragma once

#include <QChar>
#include <QString>

enum class LayerVerdict {
  readable,    // trusted as the page's text
  doubtful,    // damaged in places: the page is recognised too and the better text is kept
  unreadable,  // not text: the page is recognised as if it had no layer
};

struct LayerJudgement {
  LayerVerdict verdict = LayerVerdict::readable;
  // Why, in a sentence with the figures that decided it (for the benchmark and for test failures).
  QString reason;

  // The signals, each a share between 0 and 1.
  // Letters outside the scripts of the job's languages, of all letters.
  double foreign_letters = 0;
  // U+FFFD, private-use, control and unassigned characters, of the characters other than white space.
  double junk = 0;
  // Letters, marks and digits, of the characters other than white space and dot leaders.
  double word_characters = 1;
  // Words whose last letter is an initial or medial presentation form, of the words that hold a
  // presentation form.
  double cut_words = 0;
};

// Judges `raw_layer`, a page's text as the PDF layer gives it before presentation forms are folded
// (PdfPage::raw_text), for the Tesseract language list `language` ("fas+eng"). Pure: no state.
LayerJudgement judge_text_layer(const QString& raw_layer, const QString& language);

// The script a Tesseract language code writes in ("fas": Arabic, "eng": Latin, ...);
// QChar::Script_Unknown for a code this program does not know.
QChar::Script language_script(const QString& code);
