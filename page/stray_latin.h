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

#include <cstddef>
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

// A page in a language list of Arabic-script and Latin-script languages ("fas+eng") is read first with
// the Arabic-script languages alone: on a page without Latin text that reading is the text, and the
// better one (on printed vowelled books 12-25 % character error against 21-36 % with "fas+eng",
// which makes up Latin junk there), at half the engine's time. Those models write the Latin words they
// cannot read as digits («Tesseract» comes out as «۲65567361», «Python» as «۲», «Qt» as «01»). A page
// where that reading wrote a run of European digits is read whole with the whole language list; on one
// with other digits, those words are read again with their neighbours and the whole list, all in one
// run, and only a real Latin word there costs the whole reading. Its junk words then give way to the
// first reading's words in their boxes or, on a page with MIN_STRAY_LATIN_TO_READ_AGAIN junk words or
// more and no line of Latin words alone, the first reading stands with the real Latin words put in.
constexpr int MIN_STRAY_LATIN_TO_READ_AGAIN = 3;
// A Latin word of the second look that is neither junk nor surely real still counts when it has two
// letters or more, at least this confidence, and stands where the first reading wrote digits.
constexpr double PROBABLE_LATIN_CONFIDENCE = 70.0;

// The words of a reading with Arabic-script languages alone that may stand for Latin text: those
// holding a digit (European, Persian or Arabic-Indic) or a Latin letter, in order.
std::vector<RecognizedWord> latin_suspects(const std::vector<RecognizedWord>& arabic_reading);

// Whether a suspect holds a run of MIN_LATIN_DIGIT_RUN European digits: what those models make of
// a Latin word of some length («Windows» comes out as «۷۷۱۳۵0۷5»), or a number in Latin digits; the
// marks and specks of a vowelled page give one or two.
constexpr int MIN_LATIN_DIGIT_RUN = 3;
bool holds_latin_digit_run(const std::vector<RecognizedWord>& suspects);

// Whether `reading`, the suspects read again with the whole language list, holds a real Latin word:
// one that is not the engine's junk (is_stray_latin) and is surely real (is_sure_latin), or is
// probably real (PROBABLE_LATIN_CONFIDENCE) where one of `suspects` stands.
bool holds_real_latin(const std::vector<RecognizedWord>& reading, const std::vector<RecognizedWord>& suspects);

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

// Whether the reading has a line of Latin words without an Arabic-script word (an English paragraph).
bool has_latin_line(const std::vector<RecognizedWord>& words);

// Whether the reading has Latin words and not one Arabic-script letter (a page of an English chapter).
bool is_latin_page(const std::vector<RecognizedWord>& words);

// The reading with the Arabic-script languages alone (`text`, `words`) with the real Latin words of
// `full_reading` (the same image read with the whole language list; every Latin word that is not the
// engine's junk) in place of the words it wrote where they stand; `words` changes along. For pages
// whose Latin words stand inside Arabic-script lines: the Latin words of a line without Arabic-script
// words would come in the first reading's order, right to left.
QString splice_latin_words(const QString& text, std::vector<RecognizedWord>& words,
                           const std::vector<RecognizedWord>& full_reading);
