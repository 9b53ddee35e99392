#include "page/layer_judge.h"

#include "common/text.h"
#include "pdf/layer_text.h"

#include <QChar>
#include <QList>
#include <QStringList>

#include <map>

namespace {

// Thresholds, measured on the layers of Persian PDFs. A clean layer, Persian or Latin, has no junk
// and no foreign letters at all and no cut word; a few foreign letters come with quoted names, and
// a word may end in a medial form where a PDF maker split a word at a line end.
constexpr double kUnreadableJunk = 0.25;
constexpr double kDoubtfulJunk = 0.02;
constexpr double kUnreadableForeign = 0.5;
constexpr double kDoubtfulForeign = 0.15;
// A table of figures is mostly digits, and digits count; a ToUnicode map that is gone gives mostly
// punctuation.
constexpr double kUnreadableWordCharacters = 1.0 / 3.0;
constexpr double kDoubtfulCutWords = 0.1;
constexpr int kDoubtfulCutWordsAtLeast = 2;

// The script of each language code that Tesseract ships and that a user may put in the list, with
// the script's name for messages. "osd" (orientation and script detection) reads no letters of its own.
struct Script {
  QChar::Script script;
  const char* name;
};

const std::map<QString, Script>& language_scripts() {
  static const std::map<QString, Script> table = [] {
    std::map<QString, Script> t;
    const auto add = [&](QChar::Script script, const char* name, std::initializer_list<const char*> codes) {
      for (const char* code : codes) t.emplace(QString::fromLatin1(code), Script{script, name});
    };
    add(QChar::Script_Arabic, "Arabic", {"fas", "ara", "urd", "pus", "snd", "uig", "kur_ara", "Arabic", "Persian"});
    add(QChar::Script_Latin, "Latin",
        {"eng", "deu", "fra", "spa", "ita", "por", "nld", "tur", "aze", "uzb", "pol", "ces", "slk", "slv",
         "hrv", "ron", "hun", "swe", "nor", "dan", "fin", "est", "lav", "lit", "cat", "glg", "eus", "gle",
         "isl", "ind", "msa", "vie", "afr", "sqi", "lat", "kmr", "tgl", "swa", "enm", "frm", "frk",
         "ita_old", "spa_old", "deu_latf", "Latin"});
    add(QChar::Script_Cyrillic, "Cyrillic",
        {"rus", "ukr", "bel", "bul", "srp", "mkd", "kaz", "kir", "tgk", "mon", "uzb_cyrl", "Cyrillic"});
    add(QChar::Script_Greek, "Greek", {"ell", "grc", "Greek"});
    add(QChar::Script_Armenian, "Armenian", {"hye", "Armenian"});
    add(QChar::Script_Hebrew, "Hebrew", {"heb", "yid", "Hebrew"});
    add(QChar::Script_Georgian, "Georgian", {"kat", "kat_old", "Georgian"});
    return t;
  }();
  return table;
}

// The scripts of the list with their names; false when a code is not in the table.
bool scripts_of(const QString& language, std::map<QChar::Script, const char*>& scripts) {
  for (const QString& code : language.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
    if (code == QLatin1String("osd")) continue;
    const auto it = language_scripts().find(code);
    if (it == language_scripts().end()) return false;
    scripts.emplace(it->second.script, it->second.name);
  }
  return true;
}

// The scripts' names for the foreign-letter messages: "Arabic, Latin".
QString scripts_named(const std::map<QChar::Script, const char*>& scripts) {
  QStringList names;
  for (const auto& entry : scripts) names << QString::fromLatin1(entry.second);
  return names.join(QStringLiteral(", "));
}

bool is_junk(char32_t c) {
  if (c == 0xFFFD) return true;
  switch (QChar::category(c)) {
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
      return true;
    case QChar::Other_Control:
      return !text::is_white_space(c);
    default:
      return false;
  }
}

// Table-of-contents leaders and rules are neither words nor junk.
bool is_leader(char32_t c) { return c == u'.' || c == u'-' || c == u'_' || c == 0x2026 || c == 0x00B7; }

// Letters, digits and marks; and the symbols of mathematics and technical text beyond ASCII (arrows,
// relations, operators, brackets such as ⟨ ⟩), which a table of symbols holds more of than letters.
// A lost ToUnicode map gives ASCII punctuation or private-use codes, never these.
bool is_word_character(char32_t c) {
  if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) return true;
  if (c < 0x80) return false;
  switch (QChar::category(c)) {
    case QChar::Symbol_Math:
    case QChar::Symbol_Other:
    case QChar::Symbol_Currency:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
      return true;
    default:
      return false;
  }
}

QString percent(double share) { return QString::number(share * 100.0, 'f', 0) + QLatin1Char('%'); }

}  // namespace

QChar::Script language_script(const QString& code) {
  const auto it = language_scripts().find(code);
  return it == language_scripts().end() ? QChar::Script_Unknown : it->second.script;
}

LayerJudgement judge_text_layer(const QString& raw_layer, const QString& language) {
  std::map<QChar::Script, const char*> scripts;
  const bool scripts_known = scripts_of(language, scripts);

  qsizetype visible = 0, junk = 0, counted = 0, word_chars = 0, letters = 0, foreign = 0;
  qsizetype form_words = 0, cut_words = 0;
  // Letters of the current word, and how many of them are foreign: a letter standing alone (α, β in a
  // table of symbols, a variable) is a symbol, not a word of a wrong script.
  qsizetype word_letters = 0, word_foreign = 0;
  // The last letter of the current word (0: none yet) and whether the word holds a presentation form.
  char32_t last_letter = 0;
  bool word_has_form = false;
  const auto end_word = [&] {
    if (word_has_form) {
      ++form_words;
      const QChar::Decomposition tag = QChar::decompositionTag(last_letter);
      if (is_presentation_form(last_letter) && (tag == QChar::Initial || tag == QChar::Medial)) ++cut_words;
    }
    last_letter = 0;
    word_has_form = false;
    if (word_letters >= 2) foreign += word_foreign;
    word_letters = 0;
    word_foreign = 0;
  };

  for (const char32_t c : raw_layer.toUcs4()) {
    if (text::is_white_space(c)) {
      end_word();
      continue;
    }
    ++visible;
    if (is_junk(c)) ++junk;
    if (!is_leader(c)) {
      ++counted;
      if (is_word_character(c)) ++word_chars;
    }
    if (is_presentation_form(c)) word_has_form = true;
    // Tatweel stretches a word and says nothing of its last letter.
    if (QChar::isLetter(c) && c != 0x0640) {
      last_letter = c;
      ++letters;
      ++word_letters;
      // Common and inherited characters (digits, punctuation, marks) belong to every script.
      const QChar::Script script = QChar::script(c);
      if (scripts_known && script != QChar::Script_Common && script != QChar::Script_Inherited &&
          !scripts.count(script))
        ++word_foreign;
    }
  }
  end_word();

  LayerJudgement j;
  j.junk = visible > 0 ? double(junk) / double(visible) : 0.0;
  j.word_characters = counted > 0 ? double(word_chars) / double(counted) : 1.0;
  j.foreign_letters = letters > 0 ? double(foreign) / double(letters) : 0.0;
  j.cut_words = form_words > 0 ? double(cut_words) / double(form_words) : 0.0;

  const auto verdict = [&](LayerVerdict v, const QString& reason) {
    j.verdict = v;
    j.reason = reason;
    return j;
  };
  if (j.junk >= kUnreadableJunk)
    return verdict(LayerVerdict::unreadable,
                   QStringLiteral("%1 of the characters are U+FFFD, private-use, control or unassigned ones")
                       .arg(percent(j.junk)));
  if (j.word_characters < kUnreadableWordCharacters)
    return verdict(LayerVerdict::unreadable,
                   QStringLiteral("only %1 of the characters are letters or digits").arg(percent(j.word_characters)));
  if (j.foreign_letters >= kUnreadableForeign)
    return verdict(LayerVerdict::unreadable, QStringLiteral("%1 of the letters are outside the scripts of \"%2\" (%3)")
                                                 .arg(percent(j.foreign_letters), language, scripts_named(scripts)));
  if (j.junk >= kDoubtfulJunk)
    return verdict(LayerVerdict::doubtful,
                   QStringLiteral("%1 of the characters are U+FFFD, private-use, control or unassigned ones")
                       .arg(percent(j.junk)));
  if (j.foreign_letters >= kDoubtfulForeign)
    return verdict(LayerVerdict::doubtful, QStringLiteral("%1 of the letters are outside the scripts of \"%2\" (%3)")
                                               .arg(percent(j.foreign_letters), language, scripts_named(scripts)));
  if (j.cut_words >= kDoubtfulCutWords && cut_words >= kDoubtfulCutWordsAtLeast)
    return verdict(LayerVerdict::doubtful,
                   QStringLiteral("%1 of %2 words end in an initial or medial letter form: letters were lost")
                       .arg(cut_words)
                       .arg(form_words));
  return verdict(LayerVerdict::readable, QStringLiteral("letters of the expected scripts, no junk, no cut words"));
}
