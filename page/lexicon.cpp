#include "page/lexicon.h"

#include "common/paths.h"
#include "common/text.h"
#include "page/normalize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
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

// A plain word list (see Lexicon::Lookup): the dictionary file's bytes and an open-addressing table
// of its lines.
struct Lexicon::WordList {
  enum class Answer { known, unknown, ask_hunspell };

  QByteArray bytes;                   // the word list, one word a line, the added words after it
  std::vector<std::uint64_t> slots;   // offset << 8 | length, 0 for an empty slot
  std::uint64_t mask = 0;

  static std::uint64_t hash(const char* p, qsizetype n) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (qsizetype i = 0; i < n; ++i) h = (h ^ std::uint8_t(p[i])) * 1099511628211ull;
    return h ^ (h >> 29);
  }

  bool contains(const char* p, qsizetype n) const {
    for (std::uint64_t i = hash(p, n) & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots[i];
      if (slot == 0) return false;
      const qsizetype length = qsizetype(slot & 0xFF);
      if (length == n && std::memcmp(bytes.constData() + (slot >> 8), p, std::size_t(n)) == 0) return true;
    }
  }

  void insert(qsizetype offset, qsizetype n) {
    const char* p = bytes.constData() + offset;
    for (std::uint64_t i = hash(p, n) & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots[i];
      if (slot == 0) {
        slots[i] = std::uint64_t(offset) << 8 | std::uint64_t(n);
        return;
      }
      if (qsizetype(slot & 0xFF) == n && std::memcmp(bytes.constData() + (slot >> 8), p, std::size_t(n)) == 0) return;
    }
  }

  // Whether a line holds only letters of the Arabic block (two bytes each in UTF-8, lead bytes D8 to
  // DB) and U+200C (E2 80 8C): no flags, no fields, no letter with a case.
  static bool plain_line(const char* p, qsizetype n) {
    for (qsizetype i = 0; i < n;) {
      const auto b = std::uint8_t(p[i]);
      if (b >= 0xD8 && b <= 0xDB && i + 1 < n && (std::uint8_t(p[i + 1]) & 0xC0) == 0x80) {
        i += 2;
      } else if (b == 0xE2 && i + 2 < n && std::uint8_t(p[i + 1]) == 0x80 && std::uint8_t(p[i + 2]) == 0x8C) {
        i += 3;
      } else {
        return false;
      }
    }
    return true;
  }

  // The table of `stem`.dic when `stem`.aff sets nothing but the encoding and every line of the word
  // list is plain; null otherwise (Hunspell then reads the dictionary itself).
  static std::unique_ptr<WordList> read(const QString& stem, const std::vector<QByteArray>& added) {
    QFile aff(stem + QStringLiteral(".aff"));
    if (!aff.open(QIODevice::ReadOnly) || aff.size() > 4096) return nullptr;
    bool encoding_set = false;
    for (const QByteArray& line : aff.readAll().split('\n')) {
      const QByteArray t = line.trimmed();
      if (t.isEmpty()) continue;
      if (t != "SET UTF-8" || encoding_set) return nullptr;
      encoding_set = true;
    }
    if (!encoding_set) return nullptr;
    QFile dic(stem + QStringLiteral(".dic"));
    if (!dic.open(QIODevice::ReadOnly)) return nullptr;
    auto list = std::make_unique<WordList>();
    list->bytes = dic.readAll();
    // The first line is the word count, which Hunspell wants above 0.
    const qsizetype first_end = list->bytes.indexOf('\n');
    if (first_end <= 0) return nullptr;
    const QByteArray count = list->bytes.left(first_end);
    if (!std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }) || count.toLongLong() <= 0)
      return nullptr;
    for (const QByteArray& word : added) list->bytes.append('\n').append(word);
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    // The count is only a hint, and no more lines than the file could hold are made room for.
    lines.reserve(std::size_t(std::min<qint64>(count.toLongLong(), list->bytes.size() / 2)) + added.size());
    const char* data = list->bytes.constData();
    const qsizetype size = list->bytes.size();
    for (qsizetype start = first_end + 1; start < size;) {
      const char* end = static_cast<const char*>(std::memchr(data + start, '\n', std::size_t(size - start)));
      const qsizetype stop = end != nullptr ? end - data : size;
      const qsizetype n = stop - start;
      if (n > 0xFF || !plain_line(data + start, n)) return nullptr;
      if (n > 0) lines.emplace_back(start, n);
      start = stop + 1;
    }
    std::uint64_t capacity = 16;
    while (capacity < 2 * lines.size()) capacity *= 2;
    list->slots.assign(capacity, 0);
    list->mask = capacity - 1;
    for (const auto& [offset, n] : lines) list->insert(offset, n);
    return list;
  }

  // Hunspell's answer for `word` where the table knows it, else ask_hunspell. With this affix file
  // Hunspell strips a word's trailing full stops, tries it with and without one, reads a word of
  // digits and separators as a number, splits it at hyphens, changes the case of its letters; and
  // looks each form up. So:
  // - a word with a Latin letter keeps that letter in every form it tries, and no entry holds one;
  // - a word of table letters is known when it is listed (an empty one is, as Hunspell has it);
  // - a word of table letters and marks without case, hyphens or spaces (full stops, colons,
  //   brackets, ASCII digits, guillemets, general punctuation) is no number (it has a letter), and
  //   is known only when its trailing full stops gone it is a listed word of table letters;
  // - one of 300 bytes or more is not known.
  Answer answer(const QString& word) const {
    bool letters = false, marks = false;
    for (const QChar c : word) {
      const char16_t u = c.unicode();
      if ((u >= 0x0600 && u <= 0x06FF) || u == 0x200C) {
        letters = true;
      } else if ((u | 0x20) >= u'a' && (u | 0x20) <= u'z') {
        return Answer::unknown;
      } else if ((u > 0x20 && u < 0x7F && u != u'-') || u == 0x00AB || u == 0x00BB || (u >= 0x2000 && u <= 0x206F)) {
        marks = true;
      } else {
        return Answer::ask_hunspell;
      }
    }
    if (word.isEmpty()) return Answer::known;
    if (marks && !letters) return Answer::ask_hunspell;
    qsizetype end = word.size();
    if (marks) {
      while (end > 0 && word[end - 1] == u'.') --end;
      for (qsizetype i = 0; i < end; ++i) {
        const char16_t u = word[i].unicode();
        if (!((u >= 0x0600 && u <= 0x06FF) || u == 0x200C)) return Answer::unknown;
      }
    }
    const QByteArray utf8 = word.toUtf8();
    if (utf8.size() >= 300) return Answer::unknown;
    return contains(utf8.constData(), end == word.size() ? utf8.size() : QStringView(word).left(end).toUtf8().size())
               ? Answer::known
               : Answer::unknown;
  }
};

namespace {

// Common words that Debian's fa_IR list (2007) lacks.
const std::vector<QByteArray>& added_words() {
  static const std::vector<QByteArray> words = {"برای", "یک", "ها", "سه", "های"};
  return words;
}

std::unique_ptr<Hunspell> open_hunspell(const QString& stem) {
  auto hunspell = std::make_unique<Hunspell>(QFile::encodeName(stem + QStringLiteral(".aff")).constData(),
                                             QFile::encodeName(stem + QStringLiteral(".dic")).constData());
  for (const QByteArray& word : added_words()) hunspell->add(word.toStdString());
  return hunspell;
}

}  // namespace

Lexicon::Lexicon(std::unique_ptr<Hunspell> hunspell, std::unique_ptr<WordList> list, QString stem)
    : hunspell_(std::move(hunspell)), list_(std::move(list)), stem_(std::move(stem)) {}

Lexicon::~Lexicon() = default;

std::unique_ptr<Lexicon> Lexicon::load(const QString& stem, Lookup lookup) {
  const QString aff = stem + QStringLiteral(".aff");
  const QString dic = stem + QStringLiteral(".dic");
  if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile()) return nullptr;
  if (lookup == Lookup::quickest)
    if (std::unique_ptr<WordList> list = WordList::read(stem, added_words()))
      return std::unique_ptr<Lexicon>(new Lexicon(nullptr, std::move(list), stem));
  return std::unique_ptr<Lexicon>(new Lexicon(open_hunspell(stem), nullptr, stem));
}

bool Lexicon::asked_hunspell() const {
  const std::lock_guard lock(mutex_);
  return hunspell_ != nullptr;
}

Hunspell& Lexicon::hunspell_locked() const {
  if (!hunspell_) hunspell_ = open_hunspell(stem_);
  return *hunspell_;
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

bool Lexicon::spell_locked(const QString& word) const {
  if (list_) {
    switch (list_->answer(word)) {
      case WordList::Answer::known:
        return true;
      case WordList::Answer::unknown:
        return false;
      case WordList::Answer::ask_hunspell:
        break;
    }
  }
  return hunspell_locked().spell(word.toStdString());
}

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
