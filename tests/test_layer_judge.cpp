// The judgement of a page's own text layer: tables of layers, and the layers of the fixtures.
#include "page/layer_judge.h"
#include "pdf/pdf_document.h"
#include "support/test_env.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks judge_text_layer by handing it text and comparing the verdict it returns with the one the
// row expects. The text comes from three sources: strings built in the test, the raw layer of a
// fixture PDF, and pages drawn with Qt and read back through PdfDocument. raw_layer and drawn_pdf
// serve the last two, while repeated makes a string long enough for shares of bad characters or
// words to count. Verdicts are compared as the names name_of gives them, so a failed row prints
// words instead of enum numbers.
const char* name_of(LayerVerdict v) {
  switch (v) {
    case LayerVerdict::readable: return "readable";
    case LayerVerdict::doubtful: return "doubtful";
    case LayerVerdict::unreadable: return "unreadable";
  }
  return "?";
}

// Joins n copies with single spaces, so a pattern's share of bad characters stays the same at any
// length, provided white space is not counted. With n at 0 the result is empty.
QString repeated(const QString& s, int n) {
  QStringList parts;
  for (int i = 0; i < n; ++i) parts << s;
  return parts.join(QLatin1Char(' '));
}

// The page index counts from zero. The text is returned as a QString of its own, and the document
// closes when the helper returns.
QString raw_layer(const QString& fixture, int page = 0) {
  auto doc = PdfDocument::open(testenv::fixtures_dir() + QLatin1Char('/') + fixture);
  return doc->load_page(page)->raw_text();
}

// A one-page PDF of `lines` drawn by Qt's writer in `family`.
QString drawn_pdf(const QString& path, const QString& family, const QStringList& lines) {
  // Qt's fonts need a QGuiApplication, so it has to exist before the QFont and the painter below.
  testenv::ensure_gui_application();
  QPdfWriter writer(path);
  // At 72 dots per inch one painter unit is one point, so the rectangles and the step between
  // lines are in points.
  writer.setResolution(72);
  writer.setPageSize(QPageSize(QPageSize::Letter));
  // Declared after the writer, so it is destroyed first on return. That ends the painting and
  // completes the file before the caller opens the returned path.
  QPainter painter(&writer);
  QFont font(family);
  font.setPixelSize(14);
  painter.setFont(font);
  int y = 100;
  for (const QString& line : lines) {
    // No wrap flag is given, so each string stays on one line. The rectangle is 30 high and y
    // grows by 30, which puts three lines at 100, 130 and 160 without overlap.
    painter.drawText(QRect(72, y, 468, 30), Qt::AlignRight | Qt::AlignVCenter, line);
    y += 30;
  }
  return path;
}

// What a LaTeX manual's pages hold (as XeTeX's layers give them): a table of symbols, mostly not
// letters; Greek letters standing alone; code.
const QString kRelations = QStringLiteral(
    "جدول ۳.۴: نمادهای رابطه‌ای\n≤ ≥ ≡ ≺ ≻ ≃ ⊂ ⊃ ≈ ⊆ ⊇ ≅ ∈ ∋ ∝ ⊢ ⊣ ⊥ ∣ ∥ ≐ ⋈ ≪ ≫\n"
    "← → ↑ ↓ ↔ ⇐ ⇒ ⇑ ⇓ ⇔ ↦ ⟵ ⟶ ⟷ ⟸ ⟹ ⟺ ↩ ↪ ↼ ⇀ ⇌\n∑ ∏ ∐ ∫ ∮ ⋂ ⋃ ⨁ ⨂ ⟨ ⟩ ⌊ ⌋ ⌈ ⌉ ‖ ∞ ∅ ∇ ∂ ℵ ℏ");
// DrawnPagesOfOtherKinds cuts this string at 60 and 120. Both positions hold a space, after \eta
// and after \pi, so no name is split; a change to the text moves the cuts.
const QString kGreek = QStringLiteral(
    "α \\alpha β \\beta γ \\gamma δ \\delta ε \\epsilon ζ \\zeta η \\eta θ \\theta ι \\iota κ \\kappa "
    "λ \\lambda μ \\mu ν \\nu ξ \\xi π \\pi ρ \\rho σ \\sigma τ \\tau υ \\upsilon φ \\phi χ \\chi "
    "ψ \\psi ω \\omega Γ Δ Θ Λ Ξ Π Σ Υ Φ Ψ Ω");
// Latin commands, digits and brackets, with one Persian caption as the sixth and last line. The
// backslashes are doubled for C++ only; the layer holds single ones.
const QString kCode = QStringLiteral(
    "\\begin{tikzpicture}[scale=1.5]\n  \\draw[->] (0,0) -- (2,1) node[right] {$x^2$};\n"
    "  \\draw[dashed] (0,0) circle (1cm);\n  \\fill (1,0) circle (2pt);\n\\end{tikzpicture}\n"
    "شکل ۲: یک نمودار ساده");

}  // namespace

TEST(LayerJudge, Table) {
  const QString persian = QStringLiteral("کتاب‌ها در کتابخانه‌ی مرکزی نگهداری می‌شود و مردم هر روز به آنجا می‌روند.");
  // «ﻣﺮاﺟ» for «مراجع»: the final form's mapping was lost, the medial form before it is the word's end.
  const QString cut = QString::fromUtf8("\xEF\xBB\xA3\xEF\xBA\xAE\xD8\xA7\xEF\xBA\x9F");  // ﻣﺮاﺟ
  // The same bytes as cut with one more letter at the end, so the two strings differ only in how
  // the word finishes.
  const QString whole = QString::fromUtf8("\xEF\xBB\xA3\xEF\xBA\xAE\xD8\xA7\xEF\xBA\x9F\xEF\xBB\x8A");  // ﻣﺮاﺟﻊ
  // The three rows with a fifth, a quarter and three tenths pin the limit. Eight letters and two
  // replacement characters give 2/10, which is doubtful; six and two give 2/8, which is already
  // unreadable; seven and three give 3/10. The quarter holds only because joining spaces are left
  // out: with them ten copies would give 20/89, below the limit. For cut words, 4 of 12 make a
  // layer doubtful, while 1 of 31 does not.
  struct Case {
    const char* name;
    QString layer;
    QString language;
    LayerVerdict expected;
  } cases[] = {
      {"a Persian layer in plain letters", persian, QStringLiteral("fas+eng"), LayerVerdict::readable},
      {"the same with Persian alone", persian, QStringLiteral("fas"), LayerVerdict::readable},
      {"a Latin-only layer with eng", QStringLiteral("The quick brown fox jumps over the lazy dog, page 12."),
       QStringLiteral("eng"), LayerVerdict::readable},
      {"a short mixed page", QStringLiteral("فصل ۳: Tesseract 5.3 و Poppler"), QStringLiteral("fas+eng"),
       LayerVerdict::readable},
      {"a table of figures", QStringLiteral("۱۲۳۴ ۵۶۷۸ 1402 2023 300 45.5 12/7 98%"), QStringLiteral("fas+eng"),
       LayerVerdict::readable},
      {"a table of contents with dot leaders",
       QStringLiteral("فصل اول ............ ۱\nفصل دوم ............ ۷\nفصل سوم ............ ۱۲"),
       QStringLiteral("fas+eng"), LayerVerdict::readable},
      {"whole words of presentation forms", repeated(whole, 12), QStringLiteral("fas+eng"), LayerVerdict::readable},
      {"an unknown language code turns the script test off",
       QStringLiteral("Ζεύς καὶ Ἥρα ἐν Ὀλύμπῳ ἦσαν οἱ θεοί"), QStringLiteral("xyz"), LayerVerdict::readable},
      {"Greek, Cyrillic and Armenian letters for a Persian page",
       QStringLiteral("ժգςθгδыгфοծшнгжгωςծшλгδшյփгռծшյծէгяшскгφοθ ժմխρմյгκγւջгчյгθծгδыгжгմ"),
       QStringLiteral("fas+eng"), LayerVerdict::unreadable},
      {"a Persian page under a Latin language list", persian, QStringLiteral("eng"), LayerVerdict::unreadable},
      {"replacement characters", repeated(QStringLiteral("\uFFFD\uFFFD\uFFFDا"), 10), QStringLiteral("fas+eng"),
       LayerVerdict::unreadable},
      {"private-use glyph codes", repeated(QStringLiteral("\uE001\uE002\uE003"), 10), QStringLiteral("fas"),
       LayerVerdict::unreadable},
      {"control characters from glyph numbers", repeated(QStringLiteral("\x01\x02\x03\x05\x06"), 8),
       QStringLiteral("fas+eng"), LayerVerdict::unreadable},
      {"punctuation from glyph numbers", repeated(QStringLiteral("%&' !\"#$ () *+,/"), 4), QStringLiteral("fas+eng"),
       LayerVerdict::unreadable},
      // A quarter of the characters other than white space is where junk stops being a damaged place.
      {"a fifth of the characters replacement ones", repeated(QStringLiteral("کتابخانه\uFFFD\uFFFD"), 10),
       QStringLiteral("fas+eng"), LayerVerdict::doubtful},
      {"a quarter of the characters replacement ones", repeated(QStringLiteral("کتابها\uFFFD\uFFFD"), 10),
       QStringLiteral("fas+eng"), LayerVerdict::unreadable},
      {"three tenths of the characters replacement ones", repeated(QStringLiteral("کتابخان\uFFFD\uFFFD\uFFFD"), 10),
       QStringLiteral("fas+eng"), LayerVerdict::unreadable},
      {"a few replacement characters in good text", persian + QStringLiteral(" \uFFFD\uFFFD\uFFFD"),
       QStringLiteral("fas+eng"), LayerVerdict::doubtful},
      {"a quarter of the letters foreign",
       persian + QStringLiteral(" ժգςθгδыгфοծшнг"), QStringLiteral("fas+eng"), LayerVerdict::doubtful},
      {"words that end in a medial form", repeated(whole, 8) + QLatin1Char(' ') + repeated(cut, 4),
       QStringLiteral("fas+eng"), LayerVerdict::doubtful},
      {"a table of relation symbols", kRelations, QStringLiteral("fas+eng"), LayerVerdict::readable},
      {"Greek letters beside their LaTeX names", kGreek, QStringLiteral("fas+eng"), LayerVerdict::readable},
      {"LaTeX code", kCode, QStringLiteral("fas+eng"), LayerVerdict::readable},
      {"one cut word among many is a split at a line end", repeated(whole, 30) + QLatin1Char(' ') + cut,
       QStringLiteral("fas+eng"), LayerVerdict::readable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayerJudgement j = judge_text_layer(c.layer, c.language);
    // EXPECT_STREQ compares the characters, not the pointers, and the judge's own reason is
    // printed when a row fails.
    EXPECT_STREQ(name_of(j.verdict), name_of(c.expected)) << j.reason.toStdString();
    // A reason is required with every verdict, readable included.
    EXPECT_FALSE(j.reason.isEmpty());
  }
}

// Layers as the PDF layer gives them: LibreOffice's, Qt's presentation forms (as XeTeX makes
// them), and the same fonts with their ToUnicode maps removed, scrambled or stripped of the final
// letter forms.
TEST(LayerJudge, TheFixturesLayers) {
  // The page index is zero-based here too, so 2 is the third page of persian_text.pdf. The trace
  // shows only the file name, which leaves the two rows of that file alike in a failure message.
  struct Case {
    const char* fixture;
    int page;
    LayerVerdict expected;
  } cases[] = {
      {"persian_text.pdf", 0, LayerVerdict::readable},
      {"persian_text.pdf", 2, LayerVerdict::readable},
      {"mixed.pdf", 0, LayerVerdict::readable},
      {"text20.pdf", 0, LayerVerdict::readable},
      {"justified.pdf", 0, LayerVerdict::readable},
      {"forms_layer.pdf", 0, LayerVerdict::readable},
      {"poor_layer.pdf", 0, LayerVerdict::readable},
      {"scrambled_layer.pdf", 0, LayerVerdict::unreadable},
      {"unmapped_layer.pdf", 0, LayerVerdict::unreadable},
      {"lossy_layer.pdf", 0, LayerVerdict::doubtful},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The raw text is judged, not the result of text(), so the verdict rests on what the PDF's
    // fonts and maps yield.
    const LayerJudgement j = judge_text_layer(raw_layer(QString::fromLatin1(c.fixture), c.page), QStringLiteral("fas+eng"));
    EXPECT_STREQ(name_of(j.verdict), name_of(c.expected)) << j.reason.toStdString();
  }
}

// Pages drawn here: an English page judged for "eng", and a short mixed page for "fas+eng".
TEST(LayerJudge, DrawnPagesOfOtherKinds) {
  // Outlives the documents opened in the loop, which close at the end of each round, before the
  // folder and its PDFs are removed.
  QTemporaryDir dir;
  // There is no expected verdict in the row because each of these pages has to come out readable.
  struct Case {
    const char* name;
    QString family;
    QStringList lines;
    QString language;
  } cases[] = {
      {"Latin only", QStringLiteral("DejaVu Sans"),
       {QStringLiteral("Chapter 3: Installing the program"), QStringLiteral("Copy the folder to your disk and start it.")},
       QStringLiteral("eng")},
      {"a short mixed page", QStringLiteral("Noto Naskh Arabic"), {QStringLiteral("فصل ۳: نصب Tesseract 5.3")},
       QStringLiteral("fas+eng")},
      {"a table of symbols", QStringLiteral("DejaVu Sans"), kRelations.split(QLatin1Char('\n')), QStringLiteral("fas+eng")},
      {"Greek letters and their names", QStringLiteral("DejaVu Sans"), {kGreek.left(60), kGreek.mid(60, 60), kGreek.mid(120)},
       QStringLiteral("fas+eng")},
      {"LaTeX code", QStringLiteral("DejaVu Sans Mono"), kCode.split(QLatin1Char('\n')), QStringLiteral("fas+eng")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's name becomes the file name, so names must be distinct and free of characters that
    // a path cannot hold.
    const QString pdf = drawn_pdf(dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf")), c.family, c.lines);
    auto doc = PdfDocument::open(pdf);
    const QString raw = doc->load_page(0)->raw_text();
    const LayerJudgement j = judge_text_layer(raw, c.language);
    // The layer depends on the fonts that Qt finds on the machine, so the text read back is
    // printed beside the reason.
    EXPECT_STREQ(name_of(j.verdict), "readable") << j.reason.toStdString() << " " << raw.toStdString();
  }
}
