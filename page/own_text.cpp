#include "page/own_text.h"

#include "common/text.h"
#include "page/lexicon.h"
#include "pdf/layer_text.h"
#include "pdf/pdf_document.h"

OwnText read_own_text(const PdfPage& page, const QString& language) {
  const QString raw = page.raw_text();
  OwnText own;
  own.judgement = judge_text_layer(raw, language);
  QString text = fold_presentation_forms(raw);
  if (may_hold_split_words(text)) {
    if (const Lexicon* words = Lexicon::persian()) text = rejoin_split_words(text, *words);
  }
  own.text = text::trimmed(text);
  return own;
}

TextChoice choose_better_text(const QString& layer_text, const QString& ocr_text, const Lexicon* lexicon) {
  TextChoice choice;
  if (lexicon == nullptr) {
    choice.use_ocr = true;
    return choice;
  }
  choice.layer_known = lexicon->known_share(layer_text);
  choice.ocr_known = lexicon->known_share(ocr_text);
  choice.use_ocr = choice.ocr_known > choice.layer_known;
  return choice;
}
