// A page's own text as the job uses it: the PDF layer's text with its words rejoined, the judgement
// of whether it is text at all, and the choice between it and the recognised text of a page whose
// layer is doubtful.
#pragma once

#include "page/layer_judge.h"
#include "pdf/pdf_document.h"

#include <QString>

class Lexicon;
class PdfPage;

struct OwnText {
  // Presentation forms folded, words of justified lines rejoined (when there is a lexicon), trimmed;
  // with `rejoin_pending`, folded only: finish_own_text() does the rest.
  QString text;
  bool rejoin_pending = false;
  // Of the layer before folding.
  LayerJudgement judgement;
};

// `language` is the job's Tesseract language list. The Persian lexicon is loaded only when the layer
// may hold split words (loading it costs 0.15 s or more, a hundred text pages' worth); without one
// the words stay as they are. With `wait_for_lexicon` false, a layer that needs the lexicon before
// it has loaded comes back with `rejoin_pending` (and the lexicon loading), so that the caller may
// go on with other pages meanwhile. Rejoining only takes spaces out: the count of characters that
// are not white space is already the final one.
OwnText read_own_text(const PdfPage& page, const QString& language, bool wait_for_lexicon = true);

// The text of an OwnText with `rejoin_pending`, rejoined (waiting for the lexicon) and trimmed: what
// read_own_text would have given.
QString finish_own_text(const QString& folded);

struct TextChoice {
  bool use_ocr = false;
  // The measure: the share of each text's words that the Persian lexicon knows.
  double layer_known = 0;
  double ocr_known = 0;
  // The layer's words are mostly of another script (program code, an English page): the Persian
  // lexicon cannot weigh them, and the layer stays.
  bool layer_not_persian = false;
};

// A doubtful layer is weighed by the lexicon only when at least this share of its words (those that
// hold a letter) are in Arabic script.
constexpr double MIN_PERSIAN_WORDS_TO_WEIGH = 0.5;

// For a page whose layer is doubtful: the recognised text wins when the lexicon knows a larger
// share of its words than of the layer's. A lost letter or a scrambled glyph makes a word unknown,
// a misread one too, so the share counts exactly the damage both texts can have; on a tie the layer
// stays, as the one that is exact where it is right. Without a lexicon the recognised text wins: the
// judge has already seen damage in the layer. A layer of mostly Latin words (LaTeX code beside a
// figure, whose lines the engine reads as «% , #») is not the lexicon's to judge and is kept: the
// judge found it only doubtful, and the engine reads such a page no better.
TextChoice choose_better_text(const QString& layer_text, const QString& ocr_text, const Lexicon* lexicon);
