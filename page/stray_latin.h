// Latin words that the engine made up inside Persian and Arabic lines.
//
// With a language list such as "fas+eng" Tesseract tries both models on every word, and on printed
// Arabic-script text (vowel signs, ornaments, unusual type) the Persian model itself spells out
// short Latin junk («GI», «dil», «op»): about 40 words on a page of a vowelled book. Measured on real
// book pages and on generated Persian pages with real Latin words (bench_real_scans), the two tell
// apart by what the engine says of them. The junk comes from the right-to-left model, which ends a
// Latin word with U+200F (three junk words in four), or has a low confidence; what stays of it is short
// and in small letters («ng», «sly», «of»). Real words get the mark too when that model read them
// («Windows», «PDF», «Qt» in a Persian line), but with a high confidence, and they are longer, in
// capitals, capitalised, or hold a dot («setup.exe»).
#pragma once

#include "common/words.h"

#include <QString>

#include <vector>

// A word of Latin letters (and no Arabic-script letter) in a line that holds Arabic-script words is
// the engine's junk when its confidence is below MIN_LATIN_WORD_CONFIDENCE, or when it carries a
// direction mark and is not surely a real word.
constexpr double MIN_LATIN_WORD_CONFIDENCE = 60.0;
constexpr double SURE_LATIN_CONFIDENCE = 85.0;
constexpr double SURE_NAME_CONFIDENCE = 90.0;

// Surely a real Latin word: a confidence of SURE_LATIN_CONFIDENCE and four letters or more or all in
// capitals («PDF»); SURE_NAME_CONFIDENCE and a capital first («Qt»); or a dot or at sign between
// letters («setup.exe») above the junk's confidence. On the real book pages no junk word is.
bool is_sure_latin(const RecognizedWord& word);

// The Latin words of a page's reading, in lines that hold Arabic-script words.
struct StrayLatinTally {
  int stray = 0;        // the engine's junk (is_stray_latin)
  int sure_latin = 0;   // surely real words (is_sure_latin), in any line
};

StrayLatinTally count_stray_latin(const std::vector<RecognizedWord>& words);

// The junk words themselves (is_stray_latin, in lines that hold Arabic-script words), in order.
std::vector<RecognizedWord> stray_latin_words(const std::vector<RecognizedWord>& words);

// A page read with Latin-script languages beside Arabic-script ones that gave at least this many junk
// words is read once more with the Arabic-script languages alone, which spell those words in Arabic
// script: on printed vowelled books the character error falls from 21-36 % to 12-25 %, where taking
// the junk out only leaves a gap. A page without a surely real Latin word keeps that second reading
// whole; on one with such words each junk word gives way to what the second reading found in its box.
// A page with fewer junk words has only their boxes read again, each alone (about 0.05 s a word).
constexpr int MIN_STRAY_LATIN_TO_READ_AGAIN = 3;

// The Arabic-script languages of a Tesseract language list ("fas+eng" gives "fas"), in their order;
// empty when it has none, or when it has nothing else.
QString arabic_script_languages(const QString& language);

// Whether `word`, in a line with Arabic-script words, is such junk.
bool is_stray_latin(const RecognizedWord& word);

// The engine's text without the stray Latin words of `words` (the engine's words of that text, in its
// reading order), which lose them too. With `arabic_reading` (the words of the same image read with the
// Arabic-script languages alone), each junk word is replaced by the words of that reading inside its
// box. Each text line gives up only the words of the engine's line that matches it best; everything
// else of the text stays as the engine wrote it. Lines without Arabic-script words (an English
// paragraph) are never touched.
QString drop_stray_latin(const QString& text, std::vector<RecognizedWord>& words,
                         const std::vector<RecognizedWord>* arabic_reading = nullptr);
