// The order of the words of a right-to-left line, taken from where they stand on the page.
//
// The engine writes a Persian line's words in an order of its own making, and where Latin words or
// numbers stand in the line it often gets that order wrong: a line printed «... روی Windows 11 و
// Ubuntu 22.04 ...» comes back as «روی 11 Windows و 04 22 Ubuntu», and on printed Arabic-script
// books with ornaments and vowel signs whole right-to-left stretches come back swapped around the
// junk words it made up. Every viewer and every search reads such a line back in the order the
// printed line shows it (the Unicode bidi algorithm over the glyphs as they stand), so that is the
// order the page's text should have: right-to-left words from right to left, and a run of
// left-to-right words (Latin words, with the numbers and punctuation that follow them) kept together
// from left to right.
#pragma once

#include "common/words.h"

#include <QString>

#include <vector>

// `text` (the engine's text, one line per engine line) with the words of each right-to-left line
// put in the order the bidi algorithm reads the printed line in, as the engine's word boxes
// (`words`, in the text's order) place them. A line is changed only where the boxes leave no doubt:
// two words swap only when one stands wholly beside the other on the same line (a word that reaches
// into its neighbour, or stands above or below the line, keeps its place against it); a line the
// table does not spell word for word, and a line without right-to-left letters, stay as they are.
// Only whole words move: the white space between them, the direction marks the engine puts around
// a Latin run (they go with their word) and every other line stay byte for byte. One word changes
// inside: a number of pieces joined by plus or minus signs after Persian letters, which is printed
// (and written by the engine) with its pieces from right to left («88776655-021» for the typed
// «021-88776655»). The words of each changed line are put in the same order in `words`, and such
// a number changed there too, so that the text and the table still agree.
QString order_words_by_boxes(const QString& text, std::vector<RecognizedWord>& words);
