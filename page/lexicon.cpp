#include "page/lexicon.h"

#include "common/paths.h"
#include "common/text.h"
#include "page/normalize.h"

#include <QDir>
#include <QFileInfo>

#include <hunspell/hunspell.hxx>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace {

constexpr char16_t kZwnj = 0x200C;

// Parts that follow a stem after U+200C and that the dictionary does not list on their own.
bool is_suffix(const QString& part) {
  static const QStringList suffixes = {
      QStringLiteral("ها"), QStringLiteral("های"), QStringLiteral("هایی"), QStringLiteral("ی"),
      QStringLiteral("ای"), QStringLiteral("ایی"), QStringLiteral("تر"), QStringLiteral("ترین"),
      QStringLiteral("ام"), QStringLiteral("ات"), QStringLiteral("اش"), QStringLiteral("مان"),
      QStringLiteral("تان"), QStringLiteral("شان"), QStringLiteral("اند"), QStringLiteral("ایم"),
      QStringLiteral("اید"), QStringLiteral("ست")};
  return suffixes.contains(part);
}

// The letter forms the dictionary is written in, the clean-up's: Persian yeh and keheh, no tatweel.
QString dictionary_form(const QString& word) {
  QString w;
  w.reserve(word.size());
  for (const QChar c : word)
    if (const char16_t letter = persian_letter_form(c.unicode()); letter != 0) w.append(QChar(letter));
  return w;
}

bool is_word_edge(QChar c) { return c.isLetter() || c.isMark(); }

QString trim_to_letters(const QString& token) {
  qsizetype b = 0, e = token.size();
  while (b < e && !is_word_edge(token[b])) ++b;
  while (e > b && !is_word_edge(token[e - 1])) --e;
  return token.mid(b, e - b);
}

bool is_arabic_letter(QChar c) { return c.isLetter() && c.script() == QChar::Script_Arabic; }

}  // namespace

Lexicon::Lexicon(std::unique_ptr<Hunspell> hunspell) : hunspell_(std::move(hunspell)) {}

Lexicon::~Lexicon() = default;

std::unique_ptr<Lexicon> Lexicon::load(const QString& stem) {
  const QString aff = stem + QStringLiteral(".aff");
  const QString dic = stem + QStringLiteral(".dic");
  if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile()) return nullptr;
  auto hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
  // Common words that Debian's fa_IR list (2007) lacks.
  for (const char* word : {"برای", "یک", "ها", "سه", "های"}) hunspell->add(word);
  return std::unique_ptr<Lexicon>(new Lexicon(std::move(hunspell)));
}

// The Persian lexicon loads on a thread of its own, from the first time anything asks for it. The
// program keeps it to the end and never destroys it: taking its 330 000 words apart cost a text job
// a tenth of its time at exit. Should the program end while it still loads, the thread is waited for.
namespace {

std::atomic<bool> persian_loading_started{false};

}  // namespace

const std::shared_future<const Lexicon*>& Lexicon::persian_loading() {
  static const std::shared_future<const Lexicon*> loading = [] {
    persian_loading_started.store(true);
    // The folders are found here, on the caller's thread, while the application object exists.
    const QStringList folders = {QDir(application_dir()).filePath(QStringLiteral("dictionaries")),
                                 QStringLiteral("/usr/share/hunspell")};
    return std::async(std::launch::async, [folders]() -> const Lexicon* {
             for (const QString& folder : folders) {
               if (std::unique_ptr<Lexicon> l = Lexicon::load(QDir(folder).filePath(QStringLiteral("fa_IR"))))
                 return l.release();
             }
             return nullptr;
           })
        .share();
  }();
  return loading;
}

const Lexicon* Lexicon::persian() { return persian_loading().get(); }

bool Lexicon::persian_ready() {
  return persian_loading().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool Lexicon::persian_still_loading() { return persian_loading_started.load() && !persian_ready(); }

bool Lexicon::spell_locked(const QString& word) const { return hunspell_->spell(word.toStdString()); }

bool Lexicon::knows(const QString& word) const {
  const std::lock_guard lock(mutex_);
  return knows_locked(word);
}

bool Lexicon::knows_locked(const QString& word) const {
  const QString w = dictionary_form(word);
  if (w.isEmpty()) return false;
  if (spell_locked(w)) return true;
  // Plurals written without U+200C: «کاربران», «کتابها».
  for (const QString& plural : {QStringLiteral("ها"), QStringLiteral("های"), QStringLiteral("ان")})
    if (w.size() >= plural.size() + 2 && w.endsWith(plural) && spell_locked(w.chopped(plural.size()))) return true;
  if (!w.contains(QChar(kZwnj))) return false;
  if (spell_locked(QString(w).remove(QChar(kZwnj)))) return true;
  const QStringList parts = w.split(QChar(kZwnj), Qt::SkipEmptyParts);
  if (parts.size() < 2) return false;
  // «می‌» before a verb stem, a stem before its suffixes.
  const bool head = parts[0] == QStringLiteral("می") || parts[0] == QStringLiteral("نمی") || spell_locked(parts[0]);
  if (!head) return false;
  for (qsizetype i = 1; i < parts.size(); ++i)
    if (!is_suffix(parts[i]) && !spell_locked(parts[i])) return false;
  return true;
}

QStringList Lexicon::words(const QString& text) {
  QStringList out;
  QString token;
  const auto flush = [&] {
    const QString w = trim_to_letters(token);
    if (!w.isEmpty()) out.push_back(w);
    token.clear();
  };
  for (QChar c : text) {
    if (text::is_white_space(c))
      flush();
    else
      token.append(c);
  }
  flush();
  return out;
}

double Lexicon::known_share(const QString& text) const {
  const QStringList all = words(text);
  if (all.isEmpty()) return 0.0;
  qsizetype known = 0;
  const std::lock_guard lock(mutex_);
  for (const QString& w : all) known += knows_locked(w) ? 1 : 0;
  return double(known) / double(all.size());
}

namespace {

// Where LibreOffice puts a word's one stretch, best first: after seen and sad and their sisters, then
// before a final heh, hah, dal, alef, tah, lam, kaf or gaf, then anywhere between joined letters.
// Between two ways of rejoining a line that both give known words, the likelier stretch wins:
// «نوشته ش ده» is «نوشته شده», not «نوشتهش ده».
int stretch_priority(QChar before, const QString& after) {
  static const QString seen_sad = QStringLiteral("سشصض");
  static const QString finals = QStringLiteral("هةحخجچداطظلکگ");
  if (seen_sad.contains(before)) return 3;
  if (after.size() == 1 && finals.contains(after.front())) return 2;
  return 1;
}

bool could_be_stretched(const QString& before, const QString& after) {
  if (before.isEmpty() || after.isEmpty()) return false;
  const QChar last = before.back();
  const QChar first = after.front();
  return is_arabic_letter(last) && last.joiningType() == QChar::Joining_Dual && is_arabic_letter(first) &&
         (first.joiningType() == QChar::Joining_Dual || first.joiningType() == QChar::Joining_Right);
}

QString rejoin_line(const QString& line, const Lexicon& lexicon) {
  // Pieces between runs of spaces, and the run that follows each piece.
  QStringList pieces, gaps;
  qsizetype i = 0;
  while (i < line.size()) {
    qsizetype j = i;
    while (j < line.size() && line[j] != QLatin1Char(' ')) ++j;
    qsizetype k = j;
    while (k < line.size() && line[k] == QLatin1Char(' ')) ++k;
    pieces.push_back(line.mid(i, j - i));
    gaps.push_back(line.mid(j, k - j));
    i = k;
  }
  const qsizetype n = pieces.size();
  if (n < 2) return line;
  // Only pieces beside a gap where a stretch could stand are looked up; the others score the same
  // in every way of rejoining the line.
  std::vector<bool> stretchable(n, false);  // between piece m-1 and piece m
  bool any = false;
  for (qsizetype m = 1; m < n; ++m) {
    stretchable[m] = gaps[m - 1].size() > 0 && could_be_stretched(pieces[m - 1], pieces[m]);
    any = any || stretchable[m];
  }
  if (!any) return line;
  // The best split of the first m pieces into words, each one piece or two rejoined: a known word
  // scores 10, a rejoined one its stretch's priority on top.
  std::vector<int> best(n + 1, 0);
  std::vector<bool> joined(n + 1, false);
  const auto known = [&](const QString& w) { return lexicon.knows(trim_to_letters(w)) ? 10 : 0; };
  const auto beside_stretch = [&](qsizetype piece) {
    return stretchable[piece] || (piece + 1 < n && stretchable[piece + 1]);
  };
  for (qsizetype m = 1; m <= n; ++m) {
    best[m] = best[m - 1] + (beside_stretch(m - 1) ? known(pieces[m - 1]) : 0);
    if (m >= 2 && stretchable[m - 1]) {
      const int score = known(pieces[m - 2] + pieces[m - 1]);
      if (score > 0) {
        const int total = best[m - 2] + score + stretch_priority(pieces[m - 2].back(), trim_to_letters(pieces[m - 1]));
        if (total > best[m]) {
          best[m] = total;
          joined[m] = true;
        }
      }
    }
  }
  std::vector<bool> join_before(n, false);  // piece m is glued to piece m-1
  for (qsizetype m = n; m >= 1;) {
    if (joined[m]) {
      join_before[m - 1] = true;
      m -= 2;
    } else {
      m -= 1;
    }
  }
  QString out;
  for (qsizetype m = 0; m < n; ++m) {
    out += pieces[m];
    if (m + 1 < n && join_before[m + 1]) continue;
    out += gaps[m];
  }
  return out;
}

}  // namespace

QString rejoin_split_words(const QString& text, const Lexicon& lexicon) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) line = rejoin_line(line, lexicon);
  return lines.join(QLatin1Char('\n'));
}

bool may_hold_split_words(const QString& text) {
  for (const QString& word : Lexicon::words(text)) {
    if (word.size() != 1 || word[0] == u'و') continue;
    const QChar::Direction d = word[0].direction();
    if (d == QChar::DirAL || d == QChar::DirR) return true;
  }
  return false;
}
