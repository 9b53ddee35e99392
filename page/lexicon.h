// A Persian word list (Hunspell's fa_IR dictionary), for the two places where the job must tell
// words from pieces of words: which of two texts of a page reads better, and which spaces of a
// justified text layer are no word breaks.
#pragma once

#include <QString>
#include <QStringList>

#include <future>
#include <memory>
#include <mutex>

class Hunspell;

class Lexicon {
 public:
  // The dictionary "fa_IR.aff"/"fa_IR.dic" from the folder "dictionaries" beside the program, else
  // from the system's Hunspell folder; loaded once (a few hundredths of a second for a plain word
  // list, 0.15 to 0.3 s through Hunspell), on a thread of its own, from the
  // first call of persian() or persian_ready(), and waited for here. Null when neither has it: the
  // callers then go without.
  static const Lexicon* persian();
  // Starts loading the Persian lexicon when it has not started yet, and tells without waiting
  // whether persian() would answer at once.
  static bool persian_ready();
  // Whether the loading has been started and has not ended yet (this does not start it).
  static bool persian_still_loading();

  // Whether the dictionary knows the word (letters only; no surrounding punctuation). A word with
  // U+200C is known when it is known as written, without the non-joiner, or as a known stem
  // followed by known parts or common suffixes («کتاب‌ها», «کتابخانه‌ی»).
  bool knows(const QString& word) const;

  // The words of a text: runs between white space with punctuation and digits trimmed from their
  // ends; runs without a letter are not words.
  static QStringList words(const QString& text);

  // The share of the text's words that the dictionary knows, between 0 and 1; 0 for no words.
  double known_share(const QString& text) const;

  ~Lexicon();
  Lexicon(const Lexicon&) = delete;
  Lexicon& operator=(const Lexicon&) = delete;

  // How the words are looked up. `quickest`: a plain word list (an affix file that sets nothing but
  // UTF-8, a word list without flags in Arabic-script letters and U+200C, as fa_IR is) is read into a
  // table of its own, which answers as Hunspell would for every word of those letters (and for words
  // with a Latin letter, which no entry holds); Hunspell is loaded only for a word the table cannot
  // answer. Hunspell took 0.15 to 0.3 s to load the 330 000 words, the table takes a tenth of that.
  // Any other dictionary goes to Hunspell whole. `hunspell`: Hunspell answers every word.
  enum class Lookup { quickest, hunspell };
  // Loads the dictionary whose files are `stem`.aff and `stem`.dic; null when they cannot be read.
  static std::unique_ptr<Lexicon> load(const QString& stem, Lookup lookup = Lookup::quickest);

  // Whether Hunspell itself has been loaded (a plain word list that never met a word its table
  // could not answer has not).
  bool asked_hunspell() const;

 private:
  struct WordList;
  Lexicon(std::unique_ptr<Hunspell> hunspell, std::unique_ptr<WordList> list, QString stem);
  // The loading of persian(), started by the first call.
  static const std::shared_future<const Lexicon*>& persian_loading();
  // knows() and its lookups for a caller that holds mutex_, so that a word (up to a handful of
  // lookups) or a whole text is one lock and not one per lookup.
  bool knows_locked(const QString& word) const;
  bool spell_locked(const QString& word) const;

  // Hunspell, loaded from `stem_` when the table cannot answer (under mutex_).
  Hunspell& hunspell_locked() const;

  mutable std::unique_ptr<Hunspell> hunspell_;
  std::unique_ptr<WordList> list_;
  QString stem_;
  // Hunspell keeps scratch state in the object: one page worker at a time.
  mutable std::mutex mutex_;
};

// Rejoins words that a justified Persian text layer splits («ش رح» for «شرح»). Justification by
// kashida puts an unmapped stretch glyph between two joined letters; the PDF library sees a gap
// there as wide as a word space (measured on LibreOffice's output: the gaps of both kinds spread
// over the same 160..250 font units) and breaks the word. A space is taken out where the letter
// before it joins to the next one (so a stretch could stand there) and the lexicon knows the joined
// word but not both pieces. Lines are handled one by one; nothing else changes.
QString rejoin_split_words(const QString& text, const Lexicon& lexicon);

// Whether rejoin_split_words may find anything: a stretch splits most words of a justified line,
// and some of the pieces are lone letters, which ordinary Persian text has hardly any of but «و».
// Without one the lexicon need not be loaded.
bool may_hold_split_words(const QString& text);
