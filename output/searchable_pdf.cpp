#include "output/searchable_pdf.h"

#include "common/paths.h"
#include "output/combined.h"
#include "output/job_folder.h"
#include "output/safe_write.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

// qpdf's own smart pointer is not used here; say so before its headers warn about it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

// The glyph-less font: 572 bytes of TrueType with one box glyph (GID 1) 1024 units wide on a
// 2048-unit em, so 500/1000 of the font size, which is /DW. Tesseract's pdf.ttf, the same bytes.
const unsigned char kGlyphLessFont[] = {
#include "output/glyphless_font.inc"
};
constexpr int kGlyphWidth = 500;  // /DW, and the glyph's own advance
constexpr double kGlyphAdvance = kGlyphWidth / 1000.0;
const char16_t kFirstPrivateCode = 0xE000;
const char16_t kLastPrivateCode = 0xF8FF;

// Gaps between the words of a line, in font sizes: below the least, Poppler joins words or splits
// the line; above the most, pdf.js splits the line and swaps its pieces.
constexpr double kLeastGap = 0.2;
constexpr double kMostGap = 0.5;
constexpr double kWidestGap = 0.35;  // what a gap is brought to when it is outside that range
constexpr double kLoneMarkWidth = 0.15;  // a word of marks alone, and the gaps on either side
constexpr double kLoneMarkGap = 0.15;
// A glyph PDFium must see a gap after: drawn at this scale of its width, then this gap (in font
// sizes). PDFium takes a gap for a space from an eighth of the font size times the scale of the
// string before it (here 0.04), pdf.js from a tenth of the font size whatever the scale.
constexpr double kSplitScale = 0.3;
constexpr double kSplitGap = 0.07;
// Glyphs Poppler must read in the reverse of the stream's order (show_reversed), in font sizes:
// the width of each but the last, how far each next one begins to the left of the one before, and
// how far before the last one's end the glyphs after them begin.
constexpr double kReversedWidth = 0.03;
constexpr double kReversedDrift = 0.03;
constexpr double kReversedRest = 0.02;
// The widest a glyph may be drawn that such glyphs begin inside.
constexpr double kReversedMostWidth = 0.35;
// The most of the distance to the baseline of the line above that a line's font size fills.
constexpr double kMostLineFill = 0.85;

QString not_written(const QString& why) {
  return QStringLiteral("PDF قابل جستجو ساخته نشد: %1 فایل\u200cهای متنی ذخیره شده\u200cاند.").arg(why);
}

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool has_area() const { return x1 > x0 && y1 > y0; }
};

bool read_box(QPDFObjectHandle object, Box& box) {
  if (!object.isRectangle()) return false;
  const QPDFObjectHandle::Rectangle r = object.getArrayAsRectangle();
  box = Box{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
  return true;
}

// The area a viewer shows and the job rendered: the crop box cut to the media box, or the media box
// where there is no crop box or it has no area inside the media box.
Box visible_box(QPDFPageObjectHelper& page) {
  Box media{0, 0, 612, 792};
  read_box(page.getAttribute("/MediaBox", false), media);
  Box crop;
  if (!read_box(page.getAttribute("/CropBox", false), crop)) return media;
  const Box cut{std::max(crop.x0, media.x0), std::max(crop.y0, media.y0), std::min(crop.x1, media.x1),
                std::min(crop.y1, media.y1)};
  return cut.has_area() ? cut : media;
}

// The page's /Rotate as viewers read it: a multiple of 90 in [0, 360); any other value counts as 0.
int page_rotation(QPDFPageObjectHelper& page) {
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  if (!rotate.isInteger()) return 0;
  long long degrees = rotate.getIntValue() % 360;
  if (degrees < 0) degrees += 360;
  return degrees % 90 == 0 ? int(degrees) : 0;
}

QByteArray number(double v) {
  QByteArray s = QByteArray::number(std::round(v * 100.0) / 100.0, 'f', 2);
  while (s.endsWith('0')) s.chop(1);
  if (s.endsWith('.')) s.chop(1);
  if (s == "-0") s = "0";
  return s;
}

QByteArray hex4(char16_t code) { return QByteArray::number(code | 0x10000, 16).right(4).toUpper(); }

QByteArray utf16_hex(const QString& text) {
  QByteArray out;
  for (const QChar c : text) out += hex4(c.unicode());
  return out;
}

// The codes of the shared font: a character of the Basic Multilingual Plane outside the private use
// area is its own code; every other glyph text (a folded U+200C, a character beyond U+FFFF, a
// private-use character of the text itself) gets the next private-use code.
class FontCodes {
 public:
  char16_t code_of(const QString& glyph, bool wide_mark = false) {
    if (wide_mark) return extra_code(QString(glyph).append(kWideMark));
    if (glyph.size() == 1) {
      const char16_t c = glyph[0].unicode();
      if ((c < kFirstPrivateCode || c > kLastPrivateCode) && !QChar::isSurrogate(c)) {
        used_.insert(c);
        return c;
      }
    }
    return extra_code(glyph);
  }

  const std::set<char16_t>& used() const { return used_; }

  // Single-character entries only: some readers (Ghostscript) misread range entries.
  QByteArray to_unicode() const;

 private:
  // A glyph text with this at its end is a combining mark drawn with the font's width (U+FFFF is
  // no character, so no text has it).
  static constexpr char16_t kWideMark = 0xFFFF;

  char16_t extra_code(const QString& glyph) {
    const auto found = extra_.find(glyph);
    if (found != extra_.end()) return found->second;
    // Past the private use area every further glyph text shares its last code: searchable still,
    // with that one glyph's text wrong. A file would need 6400 distinct folded letters to get there.
    const char16_t code = next_ <= kLastPrivateCode ? next_++ : kLastPrivateCode;
    extra_.emplace(glyph, code);
    return code;
  }

  std::set<char16_t> used_;
  std::map<QString, char16_t> extra_;
  char16_t next_ = kFirstPrivateCode;
};

QByteArray FontCodes::to_unicode() const {
  std::vector<std::pair<char16_t, QByteArray>> entries;
  for (const char16_t c : used_) entries.emplace_back(c, hex4(c));
  std::set<char16_t> taken;
  for (const auto& [text, code] : extra_)
    if (taken.insert(code).second) {
      QString shown = text;
      if (shown.endsWith(QChar(kWideMark))) shown.chop(1);
      entries.emplace_back(code, utf16_hex(shown));
    }
  std::sort(entries.begin(), entries.end());
  QByteArray out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t n = std::min<size_t>(100, entries.size() - i);
    out += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) out += '<' + hex4(entries[k].first) + "> <" + entries[k].second + ">\n";
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

enum class Kind { rtl, ltr, neutral, joiner };

Kind kind_of(char32_t c) {
  if (c == 0x200C) return Kind::joiner;
  switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
      return Kind::rtl;
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirAN:
      return Kind::ltr;
    default:
      return Kind::neutral;
  }
}

// Separators that stay inside a run of digits: «۱۴۰۲/۰۱/۱۵», «3.5», «۱٬۰۰۰».
bool joins_numbers(char32_t c) {
  const QChar::Direction d = QChar::direction(c);
  return d == QChar::DirCS || d == QChar::DirES || d == QChar::DirET;
}

struct Glyph {
  QString text;
  Kind kind = Kind::neutral;
  char32_t first = 0;
  int level = 1;  // its level by the bidi algorithm, where the whole line is ordered by it
};

// The word's characters in typed order, one glyph each.
std::vector<Glyph> glyphs_of(const QString& word) {
  std::vector<Glyph> glyphs;
  for (const char32_t c : word.toUcs4()) glyphs.push_back(Glyph{QString::fromUcs4(&c, 1), kind_of(c), c});
  return glyphs;
}

// Every U+200C folded into the glyph stored after it (at the end, into the one before it). Readers
// that turn a right-to-left line back reverse each glyph's text with it, so the fold goes by the
// stored order: «می‌روند» is stored «دنور» + «‌ی» + «م», and read back whole.
std::vector<Glyph> folded(const std::vector<Glyph>& glyphs) {
  std::vector<Glyph> out;
  QString pending;
  for (const Glyph& g : glyphs) {
    if (g.kind == Kind::joiner) {
      pending += g.text;
      continue;
    }
    out.push_back(Glyph{pending + g.text, g.kind, g.first});
    pending.clear();
  }
  if (!pending.isEmpty()) {
    if (out.empty()) out.push_back(Glyph{pending, Kind::joiner, 0x200C});
    else out.back().text += pending;
  }
  return out;
}

std::vector<Glyph> stored_glyphs(const QString& word) {
  const std::vector<Glyph> glyphs = glyphs_of(word);
  const bool rtl = std::any_of(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.kind == Kind::rtl; });
  if (!rtl) return folded(glyphs);
  // Runs: a stretch of left-to-right glyphs (with number separators between two of them) is one run
  // and keeps its order; every other glyph is a run of its own. The runs go in reverse.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < glyphs.size();) {
    size_t end = i + 1;
    if (glyphs[i].kind == Kind::ltr) {
      while (end < glyphs.size()) {
        if (glyphs[end].kind == Kind::ltr) {
          ++end;
        } else if (joins_numbers(glyphs[end].first) && end + 1 < glyphs.size() && glyphs[end + 1].kind == Kind::ltr) {
          end += 2;
        } else {
          break;
        }
      }
    }
    runs.emplace_back(i, end);
    i = end;
  }
  std::vector<Glyph> out;
  out.reserve(glyphs.size());
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    for (size_t k = run->first; k < run->second; ++k) out.push_back(glyphs[k]);
  return folded(out);
}

// ---- The whole line in the order the Unicode bidi algorithm shows it ----
// Readers that rebuild a right-to-left line from a content stream (pdf.js, MuPDF) run the bidi
// algorithm over the glyphs of the whole line as stored, so a line stored exactly as the algorithm
// shows the text, glyph by glyph (a full stop after a Latin word on its left, the digits of a
// number around their separators), reads back as the text. The explicit embeddings never occur in
// a page's cleaned text and are not handled.

enum class Bidi { L, R, AL, EN, ES, ET, AN, CS, NSM, BN, WS, ON };

Bidi bidi_type(char32_t c) {
  switch (QChar::direction(c)) {
    case QChar::DirL: return Bidi::L;
    case QChar::DirR: return Bidi::R;
    case QChar::DirAL: return Bidi::AL;
    case QChar::DirEN: return Bidi::EN;
    case QChar::DirES: return Bidi::ES;
    case QChar::DirET: return Bidi::ET;
    case QChar::DirAN: return Bidi::AN;
    case QChar::DirCS: return Bidi::CS;
    case QChar::DirNSM: return Bidi::NSM;
    case QChar::DirBN: return Bidi::BN;
    case QChar::DirWS:
    case QChar::DirS:
    case QChar::DirB: return Bidi::WS;
    default: return Bidi::ON;
  }
}

bool is_strong_or_number(Bidi t) { return t == Bidi::L || t == Bidi::R || t == Bidi::EN || t == Bidi::AN; }

// Embedding levels of `chars` in a paragraph of level `base` (1 right to left, 0 left to right), by
// the weak, neutral and implicit rules (W1-W7, N1-N2, I1-I2).
std::vector<int> bidi_levels(const std::vector<char32_t>& chars, int base) {
  const size_t n = chars.size();
  std::vector<Bidi> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = bidi_type(chars[i]);
  const Bidi sor = base == 1 ? Bidi::R : Bidi::L;
  // W1: a mark (and a boundary neutral such as U+200C, which stays with its letters) takes the type
  // of what precedes it.
  for (size_t i = 0; i < n; ++i)
    if (t[i] == Bidi::NSM || t[i] == Bidi::BN) t[i] = i == 0 ? sor : t[i - 1];
  // W2: European digits after Arabic letters become Arabic numbers, which a plus or minus sign does
  // not join: «021-88776655» in a Persian line is stored as it is printed, «88776655-021», and
  // pdf.js, which applies the rule, reads the typed number back. Poppler and PDFium keep a number
  // with its signs in the order it stands in and read the printed one; on scans with Latin words
  // and digits the rule wins pdf.js six lines where they lose five and four, and takes pdf.js to
  // the lines exact it is meant to reach.
  Bidi last_strong = sor;
  for (Bidi& b : t) {
    if (b == Bidi::L || b == Bidi::R || b == Bidi::AL) last_strong = b;
    else if (b == Bidi::EN && last_strong == Bidi::AL) b = Bidi::AN;
  }
  // W3.
  for (Bidi& b : t)
    if (b == Bidi::AL) b = Bidi::R;
  // W4.
  for (size_t i = 1; i + 1 < n; ++i) {
    if (t[i] == Bidi::ES && t[i - 1] == Bidi::EN && t[i + 1] == Bidi::EN) t[i] = Bidi::EN;
    else if (t[i] == Bidi::CS && (t[i - 1] == Bidi::EN || t[i - 1] == Bidi::AN) && t[i + 1] == t[i - 1]) t[i] = t[i - 1];
  }
  // W5: terminators next to European digits.
  for (size_t i = 0; i < n; ++i) {
    if (t[i] != Bidi::ET) continue;
    size_t end = i;
    while (end < n && t[end] == Bidi::ET) ++end;
    const bool next_to_en = (i > 0 && t[i - 1] == Bidi::EN) || (end < n && t[end] == Bidi::EN);
    if (next_to_en) std::fill(t.begin() + std::ptrdiff_t(i), t.begin() + std::ptrdiff_t(end), Bidi::EN);
    i = end - 1;
  }
  // W6.
  for (Bidi& b : t)
    if (b == Bidi::ES || b == Bidi::ET || b == Bidi::CS || b == Bidi::WS) b = Bidi::ON;
  // W7.
  Bidi strong = sor;
  for (size_t i = 0; i < n; ++i) {
    if (t[i] == Bidi::EN && strong == Bidi::L) t[i] = Bidi::L;
    else if (t[i] == Bidi::L || t[i] == Bidi::R) strong = t[i];
  }
  // N1, N2: numbers count as right-to-left for the neutrals around them.
  const auto side = [](Bidi b) { return b == Bidi::L ? Bidi::L : Bidi::R; };
  for (size_t i = 0; i < n; ++i) {
    if (t[i] != Bidi::ON) continue;
    size_t end = i;
    while (end < n && t[end] == Bidi::ON) ++end;
    const Bidi before = i == 0 ? sor : side(t[i - 1]);
    const Bidi after = end == n ? sor : side(t[end]);
    std::fill(t.begin() + std::ptrdiff_t(i), t.begin() + std::ptrdiff_t(end), before == after ? before : sor);
    i = end - 1;
  }
  // I1 (an even paragraph: right-to-left letters one up, numbers two) or I2 (an odd one: Latin
  // letters and numbers one up).
  std::vector<int> levels(n, base);
  for (size_t i = 0; i < n; ++i) {
    if (base == 1 && is_strong_or_number(t[i]) && t[i] != Bidi::R) levels[i] = 2;
    if (base == 0 && t[i] == Bidi::R) levels[i] = 1;
    if (base == 0 && (t[i] == Bidi::EN || t[i] == Bidi::AN)) levels[i] = 2;
  }
  return levels;
}

// Whether pdf.js, which turns a piece of text back by the bidi algorithm, takes `text` for a
// right-to-left paragraph: when at least 30 % of its characters are right-to-left letters or Arabic
// digits (and it is longer than four). The layer stores a line as the algorithm shows it in that same
// paragraph direction, so that pdf.js reads the text back; an English line with a Persian word in it
// is a left-to-right paragraph.
bool read_as_rtl_paragraph(const std::vector<char32_t>& text) {
  qsizetype rtl = 0;
  for (const char32_t c : text) {
    const QChar::Direction d = QChar::direction(c);
    if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN) ++rtl;
  }
  if (rtl == 0) return false;
  return !(double(rtl) / double(text.size()) < 0.3 && text.size() > 4);
}

// The line's glyphs from left to right, one group per word: the words joined by single spaces,
// ordered by the bidi algorithm (L2) and cut at those spaces again. Folded as the layer stores them:
// U+200C into the glyph stored after it, as for a single word. Empty when the groups do not come
// out one per word.
std::vector<std::vector<Glyph>> shown_line(const std::vector<QString>& words) {
  std::vector<char32_t> chars;
  std::vector<bool> space;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) chars.push_back(U' '), space.push_back(true);
    for (const char32_t c : words[i].toUcs4()) chars.push_back(c), space.push_back(false);
  }
  const std::vector<int> levels = bidi_levels(chars, read_as_rtl_paragraph(chars) ? 1 : 0);
  std::vector<size_t> order(chars.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int level = 2; level >= 1; --level)
    for (size_t i = 0; i < order.size();) {
      if (levels[order[i]] < level) { ++i; continue; }
      size_t end = i;
      while (end < order.size() && levels[order[end]] >= level) ++end;
      std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(end));
      i = end;
    }
  std::vector<std::vector<Glyph>> groups;
  bool open = false;
  QString pending;  // U+200C and marks waiting for the glyph stored after them
  for (const size_t i : order) {
    if (space[i]) {
      if (open && !pending.isEmpty()) {
        if (groups.back().empty()) groups.back().push_back(Glyph{pending, Kind::joiner, 0x200C});
        else groups.back().back().text += pending;
      }
      pending.clear();
      open = false;
      continue;
    }
    const char32_t c = chars[i];
    const QString text = QString::fromUcs4(&c, 1);
    if (!open) groups.emplace_back(), open = true;
    std::vector<Glyph>& group = groups.back();
    if (c == 0x200C) {
      pending += text;
    } else {
      group.push_back(Glyph{pending + text, kind_of(c), c, levels[i]});
      pending.clear();
    }
  }
  if (open && !pending.isEmpty()) {
    if (groups.back().empty()) groups.back().push_back(Glyph{pending, Kind::joiner, 0x200C});
    else groups.back().back().text += pending;
  }
  if (groups.size() != words.size()) return {};
  return groups;
}

struct Span {
  double left = 0, right = 0;
};

// A word's direction class for the bidi algorithm, by what it holds: right-to-left letters, else
// Latin letters, else digits, else neutral (punctuation alone).
enum class WordClass { rtl, ltr, number, neutral };

WordClass class_of(const QString& word) {
  bool ltr = false, number = false;
  for (const char32_t c : word.toUcs4()) {
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
        return WordClass::rtl;
      case QChar::DirL:
        ltr = true;
        break;
      case QChar::DirEN:
      case QChar::DirAN:
        number = true;
        break;
      default:
        break;
    }
  }
  return ltr ? WordClass::ltr : number ? WordClass::number : WordClass::neutral;
}

// The line's words (in reading order) in the order the Unicode bidi algorithm shows them, from left
// to right, taking each word as one character of its class and the spaces between them as neutrals.
// A line with a right-to-left word is a right-to-left paragraph; any other keeps its order.
std::vector<size_t> visual_order(const PlacedLine& line) {
  const size_t n = line.words.size();
  std::vector<WordClass> classes(n);
  for (size_t i = 0; i < n; ++i) classes[i] = class_of(line.words[i].text);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  if (std::none_of(classes.begin(), classes.end(), [](WordClass c) { return c == WordClass::rtl; })) return order;
  // Numbers after a Latin word (with nothing strong between) count as Latin (W7); numbers elsewhere
  // stay numbers, which act as right-to-left for the neutrals around them (N1).
  std::vector<int> levels(n, 1);
  WordClass last_strong = WordClass::rtl;
  std::vector<bool> strong_ltr(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (classes[i] == WordClass::rtl || classes[i] == WordClass::ltr) last_strong = classes[i];
    if (classes[i] == WordClass::ltr || (classes[i] == WordClass::number && last_strong == WordClass::ltr)) strong_ltr[i] = true;
  }
  for (size_t i = 0; i < n; ++i) {
    if (strong_ltr[i] || classes[i] == WordClass::number) {
      levels[i] = 2;
    } else if (classes[i] == WordClass::neutral) {
      // A neutral between two left-to-right words takes their direction; any other the line's.
      size_t before = i, after = i;
      while (before > 0 && classes[before - 1] == WordClass::neutral) --before;
      while (after + 1 < n && classes[after + 1] == WordClass::neutral) ++after;
      if (before > 0 && after + 1 < n && strong_ltr[before - 1] && strong_ltr[after + 1]) levels[i] = 2;
    }
  }
  // Reverse every run at level 2, then the whole line (L2), which puts it left to right.
  for (size_t i = 0; i < n;) {
    if (levels[i] < 2) { ++i; continue; }
    size_t end = i;
    while (end < n && levels[end] >= 2) ++end;
    std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(end));
    i = end;
  }
  std::reverse(order.begin(), order.end());
  return order;
}

// The words' spans along the line, changed as little as needed so that no two overlap and every gap
// between neighbours lies between kLeastGap and kMostGap font sizes. `spans` go from left to right.
void spaced_spans(std::vector<Span>& spans, double font_size) {
  for (size_t k = 1; k < spans.size(); ++k) {
    Span& a = spans[k - 1];
    Span& b = spans[k];
    const double gap = b.left - a.right;
    if (gap >= kLeastGap * font_size && gap <= kMostGap * font_size) continue;
    // The gap is brought to kWidestGap around a cut between the two words: halfway between them,
    // but never so far into either word that it keeps less than half its width (the engine's boxes
    // of short words often lie half inside their neighbour's).
    const double half_gap = kWidestGap * font_size / 2.0;
    const double lowest = a.left + (a.right - a.left) / 2.0 + half_gap;
    const double highest = b.right - (b.right - b.left) / 2.0 - half_gap;
    double cut = (a.right + b.left) / 2.0;
    if (lowest <= highest) cut = std::clamp(cut, lowest, highest);
    else cut = ((a.left + a.right) / 2.0 + (b.left + b.right) / 2.0) / 2.0;
    a.right = std::max(cut - half_gap, a.left + 0.05 * font_size);
    b.left = std::min(cut + half_gap, b.right - 0.05 * font_size);
  }
  // Words whose boxes the cuts could not keep apart (a short word's box inside its neighbour's):
  // laid out again side by side, in their order, over the room they take together, each by its
  // share of it, with kWidestGap between them. pdf.js splits a line where its pen goes back, and
  // then swaps the pieces.
  const double least_width = 0.1 * font_size;
  for (size_t i = 0; i + 1 < spans.size();) {
    size_t j = i;
    while (j + 1 < spans.size() && spans[j + 1].left < spans[j].right + kLeastGap * font_size - 1e-6) ++j;
    if (j == i) {
      ++i;
      continue;
    }
    const size_t n = j - i + 1;
    const double gap = kWidestGap * font_size;
    const double left = spans[i].left;
    double right = left, total = 0;
    std::vector<double> widths;
    for (size_t k = i; k <= j; ++k) {
      right = std::max(right, spans[k].right);
      widths.push_back(std::max(least_width, spans[k].right - spans[k].left));
      total += widths.back();
    }
    const double room = std::max(right - left - gap * double(n - 1), least_width * double(n));
    double x = left;
    for (size_t k = i; k <= j; ++k) {
      spans[k].left = x;
      spans[k].right = x + room * widths[k - i] / total;
      x = spans[k].right + gap;
    }
    i = j;  // the last of them may now reach into the word after it
  }
}

// Whether every glyph of a word is a combining mark (a lone mark the engine read as a word).
bool only_marks(const std::vector<QString>& glyphs) {
  return !glyphs.empty() && std::all_of(glyphs.begin(), glyphs.end(), [](const QString& g) {
    return !g.isEmpty() && std::all_of(g.begin(), g.end(), [](QChar c) {
      return c.category() == QChar::Mark_NonSpacing || c.unicode() == 0x200C;
    });
  });
}

// The spans of words of combining marks alone (a mark the engine read as a word of its own): a
// narrow span with narrow gaps on either side. pdf.js gives a mark no width and no place of its
// own and measures from the word on its left to the one on its right: there it must see one
// space's gap (at most 0.6 of the font size), not two words far apart, or it splits the line.
void marked_spans(std::vector<Span>& spans, const std::vector<std::vector<QString>>& glyphs, double font_size) {
  for (size_t k = 0; k < spans.size() && k < glyphs.size(); ++k) {
    if (!only_marks(glyphs[k])) continue;
    const double middle = (spans[k].left + spans[k].right) / 2.0;
    spans[k].left = middle - kLoneMarkWidth * font_size / 2.0;
    spans[k].right = middle + kLoneMarkWidth * font_size / 2.0;
    if (k > 0) spans[k - 1].right = std::max(spans[k - 1].left + 0.05 * font_size, spans[k].left - kLoneMarkGap * font_size);
    if (k + 1 < spans.size()) spans[k + 1].left = std::min(spans[k + 1].right - 0.05 * font_size, spans[k].right + kLoneMarkGap * font_size);
  }
}

// Digits and the separators beside them (European and Arabic digits, and the separators and
// terminators of numbers: «.», «,», «:», «/», «-», «+», «%»).
bool number_like(char32_t c) {
  switch (QChar::direction(c)) {
    case QChar::DirEN:
    case QChar::DirAN:
    case QChar::DirCS:
    case QChar::DirES:
    case QChar::DirET:
      return true;
    default:
      return false;
  }
}

// Marks the places in a word's stored glyphs where PDFium must see two pieces: PDFium takes every
// stretch of digits and number separators as one piece read from left to right, and reverses the
// order of the pieces of a right-to-left line; the bidi algorithm keeps together only a number's
// own digits and separators (at level 2) and reads a separator beside them that stands apart
// (at level 1) in the line's direction. So between two such glyphs that are not both at level 2
// (the full stop after a number at a line's end, the colon before one at its start, the signs
// between the pieces of «021-88776655» as printed, «.:»), the layer tells PDFium of a gap it takes
// for a space and pdf.js does not (kSplitGap).
std::vector<QString> with_number_breaks(const std::vector<Glyph>& group) {
  std::vector<QString> out;
  for (size_t i = 0; i < group.size(); ++i) {
    if (i > 0 && number_like(group[i - 1].first) && number_like(group[i].first) &&
        !(group[i - 1].level >= 2 && group[i].level >= 2))
      out.push_back(QString());
    out.push_back(group[i].text);
  }
  return out;
}

// The glyphs of a line's words from left to right as the layer stores them, one group per word.
// A line with right-to-left letters goes glyph by glyph in the order the bidi algorithm shows it;
// any other line, and the rare line whose words the algorithm does not keep apart, word by word.
// Breaks for PDFium (with_number_breaks) are empty entries.
std::vector<std::vector<QString>> line_glyphs(const PlacedLine& line) {
  std::vector<QString> words;
  for (const PlacedWord& w : line.words) words.push_back(w.text);
  std::vector<std::vector<QString>> out;
  const bool rtl = std::any_of(words.begin(), words.end(), [](const QString& w) { return class_of(w) == WordClass::rtl; });
  if (rtl)
    for (const std::vector<Glyph>& group : shown_line(words)) out.push_back(with_number_breaks(group));
  if (out.empty())
    for (const size_t i : visual_order(line)) out.push_back(layer_glyph_order(words[i]));
  return out;
}

// ---- How PDFium reads a line back ----
// PDFium cuts a line's characters, in the order its strings stand on the page from left to right,
// into runs: right-to-left letters; Latin letters; "weak" characters (digits, number separators,
// marks, U+200C), which never change the direction it reads in; and the rest (spaces, brackets,
// quotes). It takes the line as right-to-left when it has at least as many runs of right-to-left
// letters as of Latin letters, and then goes through the runs from the last to the first. A run of
// right-to-left letters, and a run of the rest while the last run of letters it went through was
// right-to-left (at the start: while the line is), is read backwards, each character replaced by
// its mirror image; any other run forwards. So it reverses the pieces of «setup.exe» and of
// «Windows 11» in a Persian line, and turns «(» into «)»: on such a line the layer tells PDFium the
// text through a marked-content sequence's /ActualText (line_marks), which PDFium reads in
// place of the glyphs and in this same way.

enum class PdfiumRun { left, weak, right, rest };

PdfiumRun pdfium_run(char16_t c) {
  switch (QChar::direction(char32_t(c))) {
    case QChar::DirL:
      return PdfiumRun::left;
    case QChar::DirAN:
    case QChar::DirEN:
    case QChar::DirNSM:
    case QChar::DirCS:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirBN:
      return PdfiumRun::weak;
    case QChar::DirR:
    case QChar::DirAL:
      return PdfiumRun::right;
    default:
      return PdfiumRun::rest;
  }
}

// A run as PDFium reads it backwards: reversed, each character its mirror image.
QString mirrored(QString run) {
  std::reverse(run.begin(), run.end());
  for (QChar& c : run) c = QChar(char16_t(QChar::mirroredChar(c.unicode())));
  return run;
}

// `text` cut into PDFium's runs, and whether the line is right-to-left for PDFium.
struct PdfiumRuns {
  std::vector<QString> runs;
  std::vector<PdfiumRun> kinds;
  bool rtl = false;
};

PdfiumRuns pdfium_runs(const QString& text) {
  PdfiumRuns out;
  for (const QChar c : text) {
    const PdfiumRun kind = pdfium_run(c.unicode());
    if (out.kinds.empty() || out.kinds.back() != kind) out.runs.emplace_back(), out.kinds.push_back(kind);
    out.runs.back() += c;
  }
  const auto count = [&](PdfiumRun k) { return std::count(out.kinds.begin(), out.kinds.end(), k); };
  out.rtl = count(PdfiumRun::right) > 0 && count(PdfiumRun::right) >= count(PdfiumRun::left);
  return out;
}

// For runs of these kinds in the order PDFium goes through them, whether it reads each backwards.
std::vector<bool> read_backwards(const std::vector<PdfiumRun>& kinds, bool rtl) {
  std::vector<bool> out;
  bool reading_rtl = rtl;
  for (const PdfiumRun kind : kinds) {
    if (kind == PdfiumRun::right) reading_rtl = true;
    else if (kind == PdfiumRun::left) reading_rtl = false;
    out.push_back(kind == PdfiumRun::right || (kind == PdfiumRun::rest && reading_rtl));
  }
  return out;
}

// What PDFium reads from a line whose characters stand on the page in the order of `shown`.
QString pdfium_reading(const QString& shown) {
  PdfiumRuns r = pdfium_runs(shown);
  if (r.rtl) {
    std::reverse(r.runs.begin(), r.runs.end());
    std::reverse(r.kinds.begin(), r.kinds.end());
  }
  const std::vector<bool> backwards = read_backwards(r.kinds, r.rtl);
  QString out;
  for (size_t n = 0; n < r.runs.size(); ++n) out += backwards[n] ? mirrored(r.runs[n]) : r.runs[n];
  return out;
}

// The text PDFium must be given in place of a line's glyphs to read back `text`: its runs in the
// order PDFium will go through them (the reverse of the text's where the line is right-to-left, so
// that it goes through them in the text's order), each one it reads backwards reversed and
// mirrored beforehand.
QString pdfium_actual_text(const QString& text) {
  const PdfiumRuns r = pdfium_runs(text);
  const std::vector<bool> backwards = read_backwards(r.kinds, r.rtl);
  std::vector<QString> parts;
  for (size_t n = 0; n < r.runs.size(); ++n) parts.push_back(backwards[n] ? mirrored(r.runs[n]) : r.runs[n]);
  if (r.rtl) std::reverse(parts.begin(), parts.end());
  QString out;
  for (const QString& p : parts) out += p;
  return out;
}

// The characters of a line's stored glyphs from left to right, with a space between words and at
// each break for PDFium (with_number_breaks).
QString stored_text(const std::vector<std::vector<QString>>& glyphs) {
  QString out;
  for (size_t k = 0; k < glyphs.size(); ++k) {
    if (k > 0) out += u' ';
    for (const QString& g : glyphs[k]) out += g.isEmpty() ? QStringLiteral(" ") : g;
  }
  return out;
}

bool rtl_letter(QChar c) { return kind_of(char32_t(c.unicode())) == Kind::rtl; }

// Latin letters, and what Poppler counts as a digit: digits and the separators and signs of numbers
// («.», «,», «:», «/», «-», «+», «%», the Arabic comma).
bool poppler_ltr_or_number(QChar c) { return c.direction() == QChar::DirL || number_like(char32_t(c.unicode())); }

// What Poppler reads from a run of text it takes as one stretch of characters from left to right
// (`shown`, its characters in that order), where the page reads left to right or not: from the
// line's start, stretches of characters that are not Latin letters or digits read backwards,
// taking turns with stretches of characters that are not right-to-left letters read forwards
// (on a page that reads right to left; on one that reads left to right the other way round).
QString poppler_reading(const QString& shown, bool page_ltr) {
  QString out;
  const qsizetype n = shown.size();
  if (page_ltr) {
    for (qsizetype i = 0; i < n;) {
      qsizetype j = i;
      while (j < n && !rtl_letter(shown[j])) ++j;
      out += shown.mid(i, j - i);
      i = j;
      while (j < n && !poppler_ltr_or_number(shown[j])) ++j;
      for (qsizetype k = j - 1; k >= i; --k) out += shown[k];
      i = j;
    }
    return out;
  }
  for (qsizetype i = n - 1; i >= 0;) {
    qsizetype j = i;
    while (j >= 0 && !poppler_ltr_or_number(shown[j])) --j;
    for (qsizetype k = i; k > j; --k) out += shown[k];
    i = j;
    while (j >= 0 && !rtl_letter(shown[j])) --j;
    out += shown.mid(j + 1, i - j);
    i = j;
  }
  return out;
}

// `text` without its spaces and U+200C: what is compared where a reader's spaces do not count.
QString letters_of(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if (!c.isSpace() && c.unicode() != 0x200C) out += c;
  return out;
}

// The text Poppler must be given, on a page that reads left to right or not, to read back `text`
// letter for letter (poppler_reading), or nothing where no text will do (punctuation between a
// stretch of Latin letters or digits and right-to-left letters goes to the wrong side of it).
QString text_for_poppler(const QString& text, bool page_ltr) {
  // Stretches as Poppler gives them out: read backwards (no Latin letter or digit in them) and
  // read forwards (no right-to-left letter), taking turns, the first of the page's direction.
  std::vector<std::pair<QString, bool>> stretches;  // text, read backwards
  bool backwards = !page_ltr;
  for (qsizetype i = 0; i < text.size();) {
    qsizetype j = i;
    if (backwards) while (j < text.size() && !poppler_ltr_or_number(text[j])) ++j;
    else while (j < text.size() && !rtl_letter(text[j])) ++j;
    stretches.emplace_back(text.mid(i, j - i), backwards);
    backwards = !backwards;
    i = j;
  }
  if (!page_ltr) std::reverse(stretches.begin(), stretches.end());
  QString out;
  for (auto& [stretch, back] : stretches) {
    if (back) std::reverse(stretch.begin(), stretch.end());
    out += stretch;
  }
  return letters_of(poppler_reading(out, page_ltr)) == letters_of(text) ? out : QString();
}

// The /ActualText a line is marked with, for the readers that would read its glyphs wrong. PDFium
// honours it on any marked-content sequence, the innermost one where they are nested; Poppler on a
// /Span alone; MuPDF gives out the innermost one's text where it does not match the glyphs and
// drops an outer one that encloses no glyph once the inner one has ended; pdf.js ignores it (and
// ends a piece of text at each marked-content operator: here where the line ends anyway). So:
//   nothing, where PDFium reads the glyphs as the line's text (spaces aside where they are more
//   than one) and Poppler reads their letters right or the line has no Latin letter or digit;
//   else a /Span with the text for PDFium (pdfium_actual_text), where Poppler reads that text's
//   letters right too (a stretch of Latin letters and digits that is one piece for PDFium, no
//   mirrored characters);
//   else, where Poppler can be given a text of its own (text_for_poppler) and reads the glyphs
//   wrong, a /Span with it around a sequence with the text for PDFium;
//   else, where PDFium reads the glyphs wrong, a sequence of another tag with the text for PDFium.
// Lines with characters beyond U+FFFF are left as they are.
struct LineMarks {
  QString span;    // the /Span's text, or nothing
  QString pdfium;  // the text of the sequence inside it (or alone) for PDFium, or nothing
  QString laid_out() const { return pdfium.isEmpty() ? span : pdfium; }  // what PDFium reads
};

QString line_text(const PlacedLine& line) {
  QString text;
  for (const PlacedWord& w : line.words) text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + w.text;
  return text;
}

LineMarks line_marks(const PlacedLine& line, const std::vector<std::vector<QString>>& glyphs, bool page_ltr) {
  const QString text = line_text(line);
  if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); })) return {};
  const QString shown = stored_text(glyphs);
  const bool pdfium_right = pdfium_reading(shown).simplified() == text.simplified();
  const bool latin_or_digits = std::any_of(text.begin(), text.end(), [](QChar c) {
    return c.direction() == QChar::DirL || c.direction() == QChar::DirEN || c.direction() == QChar::DirAN;
  });
  const bool poppler_right = !latin_or_digits || letters_of(poppler_reading(shown, page_ltr)) == letters_of(text);
  if (pdfium_right && poppler_right) return {};
  const QString for_pdfium = pdfium_actual_text(text);
  if (letters_of(poppler_reading(for_pdfium, page_ltr)) == letters_of(text)) return {for_pdfium, {}};
  const QString for_poppler = poppler_right ? QString() : text_for_poppler(text, page_ltr);
  if (!for_poppler.isEmpty()) return {for_poppler, for_pdfium};
  if (!pdfium_right) return {{}, for_pdfium};
  return {};
}

// A combining mark alone: a glyph of no width (pdf.js gives every glyph whose text holds one no
// width, whatever the font says, and its pen would fall behind the file's).
bool zero_width(char16_t code) { return QChar::category(char32_t(code)) == QChar::Mark_NonSpacing; }

// Draws `glyphs` in invisible text, one string, so that they fill [left, right] on the baseline.
// A word of marks alone is drawn with codes of the font's width: a glyph of no width is no glyph
// to PDFium and Poppler, which then leave the mark out.
void show_run(QByteArray& out, FontCodes& codes, const std::vector<QString>& glyphs, double left, double right,
              double baseline, double font_size) {
  if (glyphs.empty() || right <= left) return;
  const bool lone_marks = only_marks(glyphs);
  std::vector<char16_t> shown;
  for (const QString& g : glyphs) shown.push_back(codes.code_of(g, lone_marks));
  const auto wide = lone_marks ? qsizetype(shown.size())
                               : std::count_if(shown.begin(), shown.end(), [](char16_t c) { return !zero_width(c); });
  if (wide == 0) return;
  const double natural = double(wide) * kGlyphAdvance * font_size;
  out += "1 0 0 1 " + number(left) + ' ' + number(baseline) + " Tm " + number(100.0 * (right - left) / natural) + " Tz <";
  for (const char16_t c : shown) out += hex4(c);
  out += "> Tj\n";
}

// The wide glyphs of `glyphs`.
qsizetype wide_count(const std::vector<QString>& glyphs) {
  if (only_marks(glyphs)) return qsizetype(glyphs.size());
  return std::count_if(glyphs.begin(), glyphs.end(), [](const QString& g) {
    return !(g.size() == 1 && QChar::category(char32_t(g[0].unicode())) == QChar::Mark_NonSpacing);
  });
}

bool number_glyph(const QString& g) { return !g.isEmpty() && number_like(char32_t(g[0].unicode())); }

// Poppler reads a stretch of digits, number separators, spaces and Latin letters in the order it
// stands on the page, where the bidi algorithm (and pdf.js, which reads the stream through it)
// reverses the order of the pieces it keeps apart («.۷» stored «۷.», «.:» stored «:.»). Where each
// piece before the break is one glyph, and the first glyph after the last break too, these glyphs
// go in the stream as before but each next one begins a little to the left of the one before
// (kReversedDrift), the earlier ones drawn narrow (kReversedWidth): pdf.js takes a step back of less
// than a tenth of the font size for glyphs that touch, PDFium reads them in order too, and Poppler,
// which starts a word at every step back and orders a line's words by where they begin, reads
// them in reverse. The glyphs after them begin a little before the last one ends (kReversedRest),
// so that Poppler puts them after it. Returns false, drawing nothing, for any other word; and also
// where two of these glyphs are alike, since the engines drop a glyph drawn over its like.
bool show_reversed(QByteArray& out, FontCodes& codes, const std::vector<std::vector<QString>>& pieces, double left,
                   double right, double baseline, double font_size) {
  if (pieces.size() < 2) return false;
  const std::vector<QString>& first = pieces.front();
  if (first.size() >= 2 && number_glyph(first[first.size() - 2])) return false;
  const std::vector<QString> body(first.begin(), first.end() - 1);
  std::vector<QString> units{first.back()};
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (pieces[i].size() != 1) return false;
    units.push_back(pieces[i].front());
  }
  const std::vector<QString>& last = pieces.back();
  if (last.size() >= 2 && number_glyph(last[1])) return false;
  units.push_back(last.front());
  const std::vector<QString> rest(last.begin() + 1, last.end());
  for (size_t a = 0; a < units.size(); ++a)
    for (size_t b = a + 1; b < units.size(); ++b)
      if (units[a] == units[b]) return false;
  const double narrow = kReversedWidth * font_size;
  const double drift = kReversedDrift * font_size;
  const size_t m = units.size();
  const qsizetype regular = wide_count(body) + 1 + wide_count(rest);
  if (right - left < 0.1 * font_size * double(regular) + narrow) return false;
  const double unit = (right - left) / double(regular);
  const double x = left + unit * double(wide_count(body));
  if (!body.empty()) show_run(out, codes, body, left, x, baseline, font_size);
  for (size_t j = 0; j + 1 < m; ++j) {
    const double start = x - double(j) * drift;
    show_run(out, codes, {units[j]}, start, start + narrow, baseline, font_size);
  }
  const double last_start = x - double(m - 1) * drift;
  // Poppler leaves out of a line a word that begins half the font size or more before the end of
  // the one before it: the last of these glyphs is never drawn wider than kReversedMostWidth.
  const double last_width = std::min(unit, kReversedMostWidth * font_size);
  const double last_end = rest.empty() ? std::min(right, last_start + last_width) : last_start + last_width;
  show_run(out, codes, {units.back()}, last_start, last_end, baseline, font_size);
  if (!rest.empty()) show_run(out, codes, rest, last_end - kReversedRest * font_size, right, baseline, font_size);
  return true;
}

// Draws a word's glyphs over [left, right]: one string, or where `glyphs` holds breaks (empty
// entries, from with_number_breaks) one string per piece, the last glyph of each piece before a
// break a string of its own drawn narrow (kSplitScale) and followed by a gap of kSplitGap. PDFium
// measures a gap after a string in that string's own scale and takes this one for a space; pdf.js
// and Poppler measure it on the page and find the glyphs touching. Breaks between glyphs alone are
// drawn for Poppler instead (show_reversed).
void show(QByteArray& out, FontCodes& codes, const std::vector<QString>& glyphs, double left, double right,
          double baseline, double font_size) {
  std::vector<std::vector<QString>> pieces(1);
  for (const QString& g : glyphs) {
    if (g.isEmpty()) pieces.emplace_back();
    else pieces.back().push_back(g);
  }
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const auto& p) { return p.empty(); }), pieces.end());
  if (show_reversed(out, codes, pieces, left, right, baseline, font_size)) return;
  const double narrow = kSplitScale * kGlyphAdvance * font_size;
  const double gap = kSplitGap * font_size;
  qsizetype regular = 0;
  for (size_t i = 0; i < pieces.size(); ++i) regular += wide_count(pieces[i]) - (i + 1 < pieces.size() ? 1 : 0);
  const double fixed = double(pieces.size() - 1) * (narrow + gap);
  const double room = right - left - fixed;
  if (pieces.size() < 2 || room < 0.1 * font_size * double(std::max<qsizetype>(1, regular))) {
    std::vector<QString> all;
    for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
    show_run(out, codes, all, left, right, baseline, font_size);
    return;
  }
  double x = left;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i + 1 == pieces.size()) {
      show_run(out, codes, pieces[i], x, right, baseline, font_size);
      break;
    }
    const std::vector<QString> body(pieces[i].begin(), pieces[i].end() - 1);
    if (!body.empty()) {
      const double width = regular > 0 ? room * double(wide_count(body)) / double(regular) : 0;
      show_run(out, codes, body, x, x + width, baseline, font_size);
      x += width;
    }
    show_run(out, codes, {pieces[i].back()}, x, x + narrow, baseline, font_size);
    x += narrow + gap;
  }
}

const QByteArray kFontName = "TrkLayerFont";

// The font size of each line: its box's height, but never so tall that the line reaches the
// baseline of a line above it that it shares some width with. The engine's boxes of a worn or
// tilted line are often much taller than its letters, and readers that group glyphs into lines by
// their height (PDFium) then run such a line into the one above.
std::vector<double> font_sizes(const PageLayer& layer) {
  std::vector<double> sizes;
  for (const PlacedLine& line : layer.lines) {
    double size = std::max(1.0, line.box.height());
    for (const PlacedLine& other : layer.lines) {
      if (&other == &line || other.words.empty()) continue;
      const double above = line.box.bottom() - other.box.bottom();
      const bool shared = other.box.left() < line.box.right() && line.box.left() < other.box.right();
      if (shared && above > 0.25 * size) size = std::min(size, kMostLineFill * above);
    }
    sizes.push_back(std::max(1.0, size));
  }
  return sizes;
}

// The content of one page's layer form, in the form's space: points on the page as shown, from its
// top-left corner with y upwards (so everything on the page lies at y <= 0): the content does not
// depend on the page's size, and is laid out before the page's boxes are read.
QByteArray layer_content(const PageLayer& layer, FontCodes& codes, const QByteArray& font) {
  QByteArray out = "BT\n3 Tr\n";
  const std::vector<double> sizes = font_sizes(layer);
  // Poppler takes a page as reading left to right when it has at least as many Latin letters as
  // right-to-left ones.
  qsizetype balance = 0;
  for (const PlacedLine& line : layer.lines)
    for (const PlacedWord& w : line.words)
      for (const QChar c : w.text)
        balance += c.direction() == QChar::DirL ? 1 : rtl_letter(c) ? -1 : 0;
  const bool page_ltr = balance >= 0;
  for (size_t l = 0; l < layer.lines.size(); ++l) {
    const PlacedLine& line = layer.lines[l];
    if (line.words.empty()) continue;
    const double font_size = sizes[l];
    const double baseline = -line.box.bottom();
    out += '/' + font + ' ' + number(font_size) + " Tf\n";
    // The glyphs go in the order the bidi algorithm shows the line's text in, and the words take
    // the engine's boxes from left to right in that order: readers that turn the line back by the
    // same algorithm then give the page's text glyph for glyph, also where the engine's reading
    // order of a run of Latin words or numbers inside a Persian line is not the order they stand in
    // on the page.
    const std::vector<std::vector<QString>> glyphs = line_glyphs(line);
    std::vector<QRectF> boxes;
    for (const PlacedWord& w : line.words) boxes.push_back(w.box);
    std::stable_sort(boxes.begin(), boxes.end(), [](const QRectF& a, const QRectF& b) { return a.center().x() < b.center().x(); });
    std::vector<Span> spans;
    for (const QRectF& b : boxes) spans.push_back(Span{b.left(), b.right()});
    spaced_spans(spans, font_size);
    marked_spans(spans, glyphs, font_size);
    // Left to right, whatever the line's direction: readers that keep the stream's order take a line
    // whose pen never goes back as one piece and turn it as a whole (pdf.js, MuPDF), and readers
    // that order by position (Poppler, PDFium) get the same.
    // pdf.js reads a mark that begins a line's stream as the end of the line before it: a word of
    // marks alone at the line's left end goes into the stream after the word on its right (readers
    // that order by position, PDFium and Poppler, still find it at the left end).
    const LineMarks marks = line_marks(line, glyphs, page_ltr);
    if (!marks.span.isEmpty()) out += "/Span <</ActualText <FEFF" + utf16_hex(marks.span) + ">>> BDC\n";
    if (!marks.pdfium.isEmpty()) out += "/TrkLine <</ActualText <FEFF" + utf16_hex(marks.pdfium) + ">>> BDC\n";
    const bool mark_first = glyphs.size() > 1 && only_marks(glyphs[0]);
    for (size_t k = mark_first ? 1 : 0; k < glyphs.size(); ++k) {
      show(out, codes, glyphs[k], spans[k].left, spans[k].right, baseline, font_size);
      if (mark_first && k == 1) {
        show(out, codes, glyphs[0], spans[0].left, spans[0].right, baseline, font_size);
        show(out, codes, {QStringLiteral(" ")}, spans[0].right, spans[1].left, baseline, font_size);
      }
      if (k + 1 < glyphs.size())
        show(out, codes, {QStringLiteral(" ")}, spans[k].right, spans[k + 1].left, baseline, font_size);
    }
    if (!marks.laid_out().isEmpty()) {
      // The string PDFium lays the text out over: spaces from the line's left end (a little left of
      // it, so that PDFium takes it first) to its right end, at their own width (PDFium measures a
      // string's glyphs in its scale, and would take a space stretched over the line for one of the
      // line above), one for each character of the text. Last in the stream: MuPDF gives out the
      // text glyph by glyph over the glyphs it does not match, and here finds the line's first.
      const double left = spans.front().left - 0.01 * font_size;
      show_run(out, codes, std::vector<QString>(size_t(marks.laid_out().size()), QStringLiteral(" ")), left,
               spans.back().right, baseline, font_size);
      if (!marks.pdfium.isEmpty()) out += "EMC\n";
      if (!marks.span.isEmpty()) out += "EMC\n";
    }
  }
  out += "ET\n";
  return out;
}

QByteArray deflated(const QByteArray& data) {
  QByteArray packed = qCompress(data, 9);
  packed.remove(0, 4);  // Qt's own length prefix; the rest is the zlib stream FlateDecode reads
  return packed;
}

QPDFObjectHandle packed_stream(QPDF& pdf, const QByteArray& packed) {
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
  stream.replaceStreamData(packed.toStdString(), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  return stream;
}

QPDFObjectHandle flate_stream(QPDF& pdf, const QByteArray& data) { return packed_stream(pdf, deflated(data)); }

// The shared font, without its ToUnicode map (filled in when every page has its layer).
QPDFObjectHandle make_font(QPDF& pdf, const FontCodes& codes, QPDFObjectHandle& to_unicode) {
  QPDFObjectHandle file = flate_stream(pdf, QByteArray(reinterpret_cast<const char*>(kGlyphLessFont), sizeof kGlyphLessFont));
  file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(sizeof kGlyphLessFont));
  QByteArray gids;
  gids.reserve(2 * 65536);
  for (int i = 0; i < 65536; ++i) gids.append('\0').append('\1');
  QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000] /ItalicAngle 0 "
      "/Ascent 1000 /Descent -1 /CapHeight 1000 /StemV 80 >>"));
  descriptor.replaceKey("/FontFile2", file);
  QPDFObjectHandle cid = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>"));
  // The combining marks the layers use take no room.
  std::vector<QPDFObjectHandle> widths;
  for (const char16_t c : codes.used())
    if (zero_width(c))
      for (const int v : {int(c), int(c), 0}) widths.push_back(QPDFObjectHandle::newInteger(v));
  if (!widths.empty()) cid.replaceKey("/W", QPDFObjectHandle::newArray(widths));
  cid.replaceKey("/FontDescriptor", descriptor);
  cid.replaceKey("/CIDToGIDMap", flate_stream(pdf, gids));
  to_unicode = QPDFObjectHandle::newStream(&pdf);
  QPDFObjectHandle font = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H >>"));
  font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
  font.replaceKey("/ToUnicode", to_unicode);
  return font;
}

// The form's matrix: from the page as shown (points from its top-left corner, y upwards) to the
// page's own space, through its /Rotate (clockwise, as viewers turn the page).
QPDFObjectHandle view_to_page(const Box& box, int rotation, double view_height) {
  double m[6];
  switch (rotation) {
    case 90: m[0] = 0, m[1] = 1, m[2] = -1, m[3] = 0, m[4] = box.x1, m[5] = box.y0; break;
    case 180: m[0] = -1, m[1] = 0, m[2] = 0, m[3] = -1, m[4] = box.x1, m[5] = box.y1; break;
    case 270: m[0] = 0, m[1] = -1, m[2] = 1, m[3] = 0, m[4] = box.x0, m[5] = box.y1; break;
    default: m[0] = 1, m[1] = 0, m[2] = 0, m[3] = 1, m[4] = box.x0, m[5] = box.y0; break;
  }
  // The matrices above take points from the bottom-left corner; the content's y is from the top.
  m[4] += m[2] * view_height;
  m[5] += m[3] * view_height;
  std::vector<QPDFObjectHandle> items;
  for (const double v : m) items.push_back(QPDFObjectHandle::newReal(number(v).toStdString()));
  return QPDFObjectHandle::newArray(items);
}

// Adds the layer form to the page's own resources, under a name of its own, and draws it before
// the page's content. The resources are the page's own copy (shallow, so fonts and images stay the
// very same objects): other pages that shared them are not touched.
void add_layer(QPDF& pdf, QPDFPageObjectHelper& page, const QByteArray& packed_content, const QPDFObjectHandle& font) {
  const Box box = visible_box(page);
  const int rotation = page_rotation(page);
  const bool turned = rotation == 90 || rotation == 270;
  const double view_width = turned ? box.height() : box.width();
  const double view_height = turned ? box.width() : box.height();

  const QByteArray& font_name = kFontName;
  QPDFObjectHandle form = packed_stream(pdf, packed_content);
  QPDFObjectHandle dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, -view_height, view_width, 0)));
  dict.replaceKey("/Matrix", view_to_page(box, rotation, view_height));
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey('/' + font_name.toStdString(), font);
  QPDFObjectHandle form_resources = QPDFObjectHandle::newDictionary();
  form_resources.replaceKey("/Font", fonts);
  dict.replaceKey("/Resources", form_resources);

  QPDFObjectHandle own = page.getAttribute("/Resources", false);
  QPDFObjectHandle resources = own.isDictionary() ? own.shallowCopy() : QPDFObjectHandle::newDictionary();
  QPDFObjectHandle own_xobjects = resources.getKey("/XObject");
  QPDFObjectHandle xobjects = own_xobjects.isDictionary() ? own_xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
  std::string name = "/TrkLayer";
  for (int n = 2; xobjects.hasKey(name); ++n) name = "/TrkLayer" + std::to_string(n);
  xobjects.replaceKey(name, form);
  resources.replaceKey("/XObject", xobjects);
  page.getObjectHandle().replaceKey("/Resources", resources);
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q " + name + " Do Q\n"), true);
}

// Hands QPDFWriter's output to the checked file writer as it comes.
class SafeFilePipeline : public Pipeline {
 public:
  explicit SafeFilePipeline(SafeFileWriter& file) : Pipeline("searchable PDF", nullptr), file_(file) {}
  void write(unsigned char const* data, size_t len) override {
    file_.write(reinterpret_cast<const char*>(data), qsizetype(len));
  }
  void finish() override {}

 private:
  SafeFileWriter& file_;
};

}  // namespace

struct SearchableLayers::State {
  FontCodes codes;
  std::map<int, QByteArray> pages;  // page index -> deflated content of its layer form
};

SearchableLayers::SearchableLayers() : state_(std::make_unique<State>()) {}
SearchableLayers::SearchableLayers(SearchableLayers&&) noexcept = default;
SearchableLayers& SearchableLayers::operator=(SearchableLayers&&) noexcept = default;
SearchableLayers::~SearchableLayers() = default;

void SearchableLayers::add(const PageLayer& layer) {
  if (layer.lines.empty() || layer.page_index < 0) return;
  state_->pages[layer.page_index] = deflated(layer_content(layer, state_->codes, kFontName));
}

int SearchableLayers::pages() const { return int(state_->pages.size()); }

std::vector<QString> layer_glyph_order(const QString& word) {
  std::vector<QString> out;
  for (Glyph& g : stored_glyphs(word)) out.push_back(std::move(g.text));
  return out;
}

std::vector<std::vector<QString>> layer_line_glyphs(const std::vector<QString>& words) {
  PlacedLine line;
  for (const QString& w : words) line.words.push_back(PlacedWord{w, QRectF()});
  std::vector<std::vector<QString>> out = line_glyphs(line);
  for (std::vector<QString>& group : out) group.erase(std::remove(group.begin(), group.end(), QString()), group.end());
  return out;
}

QString searchable_pdf_path(const QString& job_dir, const QString& base, const QString& input_pdf) {
  const QString path = join_path(job_dir, base + QStringLiteral(".pdf"));
  const QFileInfo target(path);
  const QFileInfo input(input_pdf);
  const bool same = target.absoluteFilePath() == input.absoluteFilePath() ||
                    (target.exists() && input.exists() && target.canonicalFilePath() == input.canonicalFilePath());
  return same ? join_path(job_dir, base + QStringLiteral("_ocr.pdf")) : path;
}

std::optional<QString> save_searchable_pdf(const QString& job_dir, const OcrSettings& settings, int pages_done,
                                           const SearchableLayers& layers, const LogFn& log, bool partial) {
  if (pages_done == 0) return std::nullopt;
  const QString base = QFileInfo(combined_file_path(job_dir, settings)).completeBaseName();
  const QString path = searchable_pdf_path(job_dir, partial ? base + QStringLiteral(".partial") : base, settings.pdf_path);
  try {
    write_searchable_pdf(settings.pdf_path, path, layers);
  } catch (const SearchablePdfError& e) {
    log(e.message());
    return std::nullopt;
  }
  log(QStringLiteral("PDF قابل جستجو ذخیره شد: ") + path);
  return path;
}

void write_searchable_pdf(const QString& input_pdf, const QString& output_pdf, const std::vector<PageLayer>& layers) {
  SearchableLayers laid_out;
  for (const PageLayer& layer : layers) laid_out.add(layer);
  write_searchable_pdf(input_pdf, output_pdf, laid_out);
}

void write_searchable_pdf(const QString& input_pdf, const QString& output_pdf, const SearchableLayers& layers) {
  const QFileInfo in(input_pdf);
  const QFileInfo out(output_pdf);
  if (in.canonicalFilePath() == out.canonicalFilePath() || in.absoluteFilePath() == out.absoluteFilePath())
    throw SearchablePdfError(not_written(QStringLiteral("مسیر آن همان فایل ورودی است.")));
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  try {
    pdf.processFile(paths::utf8_file_name(input_pdf).constData());
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password)
      throw SearchablePdfError(not_written(QStringLiteral("فایل PDF ورودی رمزگذاری شده است.")));
    throw SearchablePdfError(not_written(QStringLiteral("فایل PDF ورودی آسیب دیده است یا خوانده نشد.")));
  } catch (const std::exception&) {
    throw SearchablePdfError(not_written(QStringLiteral("فایل PDF ورودی آسیب دیده است یا خوانده نشد.")));
  }
  if (pdf.isEncrypted())
    throw SearchablePdfError(not_written(QStringLiteral("فایل PDF ورودی رمزگذاری شده است.")));
  try {
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    QPDFObjectHandle to_unicode;
    const QPDFObjectHandle font = make_font(pdf, layers.state_->codes, to_unicode);
    for (const auto& [index, content] : layers.state_->pages)
      if (size_t(index) < pages.size()) add_layer(pdf, pages[size_t(index)], content, font);
    to_unicode.replaceStreamData(layers.state_->codes.to_unicode().toStdString(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    // What qpdf mended while reading the file's structure (a wrong object count in the trailer, as
    // pdfunite writes, an xref table it rebuilt) leaves the pages and their streams as they are.
    pdf.getWarnings();

    SafeFileWriter file(output_pdf);
    SafeFilePipeline pipeline(file);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    // The page's own streams go out exactly as they came in: never decoded, never compressed again.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
    // Damage found only while copying a page's streams (a stream whose length is wrong) would
    // leave a file whose pages are not the input's: none is written then.
    if (pdf.anyWarnings())
      throw SearchablePdfError(not_written(QStringLiteral("فایل PDF ورودی آسیب دیده است.")));
    file.commit();
  } catch (const QPDFExc&) {
    throw SearchablePdfError(not_written(QStringLiteral("فایل PDF ورودی آسیب دیده است یا خوانده نشد.")));
  }
}
