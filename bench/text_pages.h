// Generated Persian pages (with Latin words and digits) in a chosen font and type size, clean or
// with scan-like noise, as one-page Letter PDFs; their true text; the error of a recognised text
// against it; and a small pool that runs several engines at once. Shared by the text-size study, the
// text-size benchmark and the fidelity benchmark.
#pragma once

#include "common/records.h"
#include "engine/tesseract_process.h"
#include "job/form_defaults.h"
#include "page/page_work.h"
#include "page/render.h"
#include "pdf/pdf_document.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace textpages {

// Sentences of the kind our users scan: Persian prose with the odd Latin word, Persian and ASCII
// digits, dates and codes.
inline const QStringList& sentences() {
  static const QStringList s = {
      QStringLiteral("کتاب‌ها در کتابخانه‌ی مرکزی دانشگاه نگهداری می‌شوند و هر دانشجو می‌تواند تا ۵ جلد امانت بگیرد."),
      QStringLiteral("نسخه‌ی تازه‌ی برنامه روی Windows 11 و Ubuntu 22.04 آزمایش شد و خطای مهمی دیده نشد."),
      QStringLiteral("گزارش سال ۱۴۰۲ نشان می‌دهد که فروش شرکت نسبت به سال پیش ۱۸ درصد بیشتر شده است."),
      QStringLiteral("برای نصب، فایل setup.exe را اجرا کنید و مسیر پیش‌فرض را تغییر ندهید."),
      QStringLiteral("جلسه‌ی بعدی کمیته روز سه‌شنبه ساعت 10:30 در سالن اجتماعات برگزار خواهد شد."),
      QStringLiteral("این مقاله درباره‌ی روش‌های تازه‌ی OCR برای خط فارسی و دشواری‌های آن نوشته شده است."),
      QStringLiteral("شماره‌ی تماس دفتر مرکزی 021-88776655 است و نشانی پست الکترونیکی info@example.ir است."),
      QStringLiteral("در فصل سوم، نویسنده تاریخ شهرهای کهن ایران را از دوره‌ی هخامنشی تا امروز بررسی می‌کند."),
      QStringLiteral("قیمت هر نسخه‌ی چاپی ۲۵۰ هزار تومان و نسخه‌ی الکترونیکی با قالب PDF رایگان است."),
      QStringLiteral("دانش‌آموزان باید تکلیف‌های خود را تا پایان هفته به معلم تحویل دهند."),
      QStringLiteral("بیمارستان شهر در سال گذشته بیش از 12000 بیمار را پذیرش کرده و خدمات داده است."),
      QStringLiteral("پژوهشگران با کمک نرم‌افزار Tesseract متن صدها صفحه‌ی قدیمی را بازخوانی کردند."),
      QStringLiteral("هوای تهران در روزهای پایانی پاییز سرد و گاهی بارانی است و مردم چتر همراه دارند."),
      QStringLiteral("کد رهگیری سفارش شما ۴۸۲۹۱۷ است؛ لطفا آن را تا رسیدن بسته نگه دارید."),
      QStringLiteral("در این کارگاه، شرکت‌کنندگان با زبان برنامه‌نویسی Python و کتابخانه‌ی Qt آشنا می‌شوند."),
      QStringLiteral("مترجم کتاب کوشیده است که زبان ساده و روان متن اصلی را در فارسی نگه دارد."),
      QStringLiteral("جمعیت استان بر پایه‌ی سرشماری 1395 نزدیک به سه میلیون و دویست هزار نفر بوده است."),
      QStringLiteral("برای دیدن فهرست کامل منابع به پیوست ب در صفحه‌ی ۲۱۴ همین کتاب نگاه کنید."),
      QStringLiteral("کارخانه‌ی تازه در شمال شهر ساخته شد و تا پایان سال ۳۰۰ نفر در آن کار خواهند کرد."),
      QStringLiteral("داستان با سفر مرد جوانی از روستا به شهر آغاز می‌شود و با بازگشت او پایان می‌یابد."),
      QStringLiteral("ماده‌ی ۷ آیین‌نامه می‌گوید که هر عضو تنها یک رأی دارد و رأی‌گیری پنهانی است."),
      QStringLiteral("نمودار شماره‌ی 4 رشد ماهانه‌ی کاربران سامانه را از فروردین تا اسفند نشان می‌دهد."),
      QStringLiteral("کشاورزان منطقه امسال گندم و جو بیشتری کاشته‌اند، زیرا باران پاییزی خوب بود."),
      QStringLiteral("همه‌ی حقوق این اثر برای ناشر محفوظ است و هر گونه نسخه‌برداری بی‌اجازه ممنوع است."),
  };
  return s;
}

struct GeneratedPage {
  QString font;
  int points = 12;
  bool noisy = false;
  // Chooses the first sentence and the noise, so that pages of one size still differ.
  int seed = 0;
  // A heading at twice the size under a rule, the text in two columns, and a picture: what the
  // measure of the line height must see through.
  bool mixed = false;
};

inline QString describe(const GeneratedPage& s) {
  return QStringLiteral("%1 %2pt %3").arg(s.font).arg(s.points).arg(s.noisy ? QStringLiteral("noisy") : QStringLiteral("clean"));
}

constexpr double kPageWidth = 612, kPageHeight = 792, kMargin = 72;
// Lines per page: enough for the engine to lose some, few enough to keep a study of many pages short.
constexpr int kLinesPerPage = 14;

// `count` lines from the sentences from `first` on, wrapped at word boundaries to `width` points in
// `font` at `points`.
inline QStringList wrap_lines(const QString& family, int points, double width, int count, int first) {
  QFont font(family);
  font.setPixelSize(points);  // at 72 units per inch, a pixel is a point
  const QFontMetricsF metrics(font);
  QStringList lines;
  QString line;
  const QStringList& all = sentences();
  for (int i = 0; lines.size() < count; ++i) {
    const QStringList words = all[(first + i) % all.size()].split(QLatin1Char(' '));
    for (const QString& word : words) {
      const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
        lines.push_back(line);
        line = word;
        if (lines.size() == count) break;
      } else {
        line = candidate;
      }
    }
  }
  return lines;
}

// Draws `lines` right to left at 150 % line spacing into `box` (page points); returns the bottom.
inline double draw_lines(QPainter& painter, const QString& family, int points, const QRectF& box,
                         const QStringList& lines, Qt::Alignment align = Qt::AlignRight) {
  QFont font(family);
  font.setPixelSize(points);
  painter.setFont(font);
  painter.setPen(Qt::black);
  QTextOption option(align | Qt::AlignAbsolute | Qt::AlignVCenter);
  option.setTextDirection(Qt::RightToLeft);
  option.setWrapMode(QTextOption::NoWrap);
  const double step = points * 1.5;
  for (int i = 0; i < lines.size(); ++i)
    painter.drawText(QRectF(box.left(), box.top() + i * step, box.width(), step), lines[i], option);
  return box.top() + double(lines.size()) * step;
}

// Draws the page in page points and returns its true text, in reading order.
inline QString draw_page(QPainter& painter, const GeneratedPage& page) {
  const double width = kPageWidth - 2 * kMargin;
  if (!page.mixed) {
    const QStringList lines = wrap_lines(page.font, page.points, width, kLinesPerPage, page.seed);
    draw_lines(painter, page.font, page.points, QRectF(kMargin, kMargin, width, kPageHeight), lines);
    return lines.join(QLatin1Char('\n'));
  }
  const QString heading = sentences()[(page.seed + 7) % sentences().size()].section(QLatin1Char(' '), 0, 3);
  double y = draw_lines(painter, page.font, 2 * page.points, QRectF(kMargin, kMargin, width, 0), {heading},
                        Qt::AlignHCenter);
  painter.fillRect(QRectF(kMargin, y + 4, width, 1.5), Qt::black);
  y += 16;
  // A gutter wide enough that the engine sees two columns even on a noisy scan.
  const double gutter = 36, column = (width - gutter) / 2;
  const int per_column = kLinesPerPage / 2 + 2;
  const QStringList right = wrap_lines(page.font, page.points, column, per_column, page.seed);
  const QStringList left = wrap_lines(page.font, page.points, column, per_column, page.seed + 11);
  draw_lines(painter, page.font, page.points, QRectF(kMargin + column + gutter, y, column, 0), right);
  const double bottom = draw_lines(painter, page.font, page.points, QRectF(kMargin, y, column, 0), left);
  // A photograph: shaded, with shapes in it, below the columns.
  const QRectF picture(kMargin + width * 0.2, bottom + 24, width * 0.6, 160);
  QLinearGradient shade(picture.topLeft(), picture.bottomRight());
  shade.setColorAt(0, QColor(40, 40, 40));
  shade.setColorAt(1, QColor(190, 190, 190));
  painter.fillRect(picture, shade);
  painter.setBrush(QColor(230, 230, 230));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(picture.center(), 40, 30);
  painter.setBrush(Qt::NoBrush);
  return heading + QLatin1Char('\n') + right.join(QLatin1Char('\n')) + QLatin1Char('\n') + left.join(QLatin1Char('\n'));
}

// What a worn office scan does to a page: a tilted sheet, grey paper, ink that is not black, a
// little blur from the optics, sensor grain and dust.
inline QImage scan_noise(const QImage& clean, int seed) {
  QRandomGenerator rng(quint32(seed) * 7919u + 17u);
  QImage grey = clean.convertToFormat(QImage::Format_Grayscale8);
  const double angle = (rng.bounded(2) == 0 ? -1 : 1) * (0.3 + rng.bounded(0.5));
  QImage tilted(grey.size(), QImage::Format_Grayscale8);
  tilted.fill(255);
  {
    QPainter p(&tilted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(grey.width() / 2.0, grey.height() / 2.0);
    p.rotate(angle);
    p.translate(-grey.width() / 2.0, -grey.height() / 2.0);
    p.drawImage(0, 0, grey);
  }
  const int w = tilted.width(), h = tilted.height();
  QImage out(tilted.size(), QImage::Format_Grayscale8);
  const int paper = 215 + int(rng.bounded(25)), ink = 35 + int(rng.bounded(40));
  for (int y = 0; y < h; ++y) {
    const uchar* up = tilted.constScanLine(std::max(0, y - 1));
    const uchar* mid = tilted.constScanLine(y);
    const uchar* down = tilted.constScanLine(std::min(h - 1, y + 1));
    uchar* row = out.scanLine(y);
    for (int x = 0; x < w; ++x) {
      const int l = std::max(0, x - 1), r = std::min(w - 1, x + 1);
      const int blurred = (4 * mid[x] + mid[l] + mid[r] + up[x] + down[x]) / 8;
      const double v = ink + (paper - ink) * blurred / 255.0;
      // Grain: the sum of three uniform draws is near enough to a normal one.
      const double grain = (rng.generateDouble() + rng.generateDouble() + rng.generateDouble() - 1.5) * 30.0;
      row[x] = uchar(std::clamp(int(v + grain), 0, 255));
    }
  }
  const int dust = w * h / 4000;
  for (int i = 0; i < dust; ++i) {
    const int x = int(rng.bounded(w - 3)), y = int(rng.bounded(h - 3));
    const int size = 1 + int(rng.bounded(3));
    for (int dy = 0; dy < size; ++dy)
      for (int dx = 0; dx < size; ++dx) out.scanLine(y + dy)[x + dx] = uchar(ink + rng.bounded(40));
  }
  out.setDotsPerMeterX(clean.dotsPerMeterX());
  out.setDotsPerMeterY(clean.dotsPerMeterY());
  return out;
}

// Writes the page as a one-page Letter PDF and returns its true text (lines joined by LF). A clean
// page keeps its text as vector text (a born-digital file without a usable text layer, from the
// job's point of view the same as a perfect scan); a noisy one is a 300 DPI greyscale scan.
inline QString write_page_pdf(const GeneratedPage& page, const QString& path) {
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point));
  QPainter painter(&writer);
  QString truth;
  if (!page.noisy) {
    truth = draw_page(painter, page);
  } else {
    const double scale = 300.0 / 72.0;
    QImage clean(int(kPageWidth * scale), int(kPageHeight * scale), QImage::Format_Grayscale8);
    clean.fill(255);
    clean.setDotsPerMeterX(11811);
    clean.setDotsPerMeterY(11811);
    {
      QPainter p(&clean);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      p.scale(scale, scale);
      truth = draw_page(p, page);
    }
    painter.drawImage(QRectF(0, 0, kPageWidth, kPageHeight), scan_noise(clean, page.seed));
  }
  painter.end();
  return truth;
}

// The page image as the job's default settings prepare it.
inline QImage prepared_page(const QString& pdf, int dpi) {
  static const OcrSettings s = form_default_settings();
  const std::unique_ptr<PdfDocument> doc = PdfDocument::open(pdf);
  const std::unique_ptr<PdfPage> page = doc->load_page(0);
  return prepare_page_image(render_page_to_image(*page, dpi), s);
}

// Text as it is compared: letter forms and digits folded the way a reader would not notice,
// direction marks and U+200C dropped (a half space read as a space or as nothing is not what this
// measures), white-space runs as one space.
inline std::vector<char32_t> folded(const QString& text) {
  std::vector<char32_t> out;
  for (char32_t c : text.normalized(QString::NormalizationForm_C).toUcs4()) {
    if (c == 0x064A || c == 0x0649) c = 0x06CC;
    if (c == 0x0643) c = 0x06A9;
    if (c >= 0x06F0 && c <= 0x06F9) c = U'0' + (c - 0x06F0);
    if (c >= 0x0660 && c <= 0x0669) c = U'0' + (c - 0x0660);
    if (c == 0x200C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
      continue;
    const bool space = QChar::isSpace(c);
    if (space) {
      if (!out.empty() && out.back() != U' ') out.push_back(U' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  if (!out.empty() && out.front() == U' ') out.erase(out.begin());
  return out;
}

template <typename T>
inline std::size_t levenshtein(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

struct Errors {
  double cer = 0;
  double wer = 0;
  // Share of the true words not found anywhere in the text, in any order: on a page of two columns
  // the engine may read across the gutter, which CER and WER count as errors and this does not.
  double missed = 0;
};

inline Errors errors(const QString& truth, const QString& recognised) {
  const std::vector<char32_t> t = folded(truth), r = folded(recognised);
  auto words = [](const std::vector<char32_t>& chars) {
    std::vector<std::u32string> w(1);
    for (char32_t c : chars) {
      if (c == U' ') w.emplace_back();
      else w.back().push_back(c);
    }
    if (w.back().empty()) w.pop_back();
    return w;
  };
  const auto tw = words(t), rw = words(r);
  std::map<std::u32string, int> found;
  for (const auto& w : rw) ++found[w];
  std::size_t missed = 0;
  for (const auto& w : tw)
    if (found[w]-- <= 0) ++missed;
  const double n = double(std::max<std::size_t>(1, tw.size()));
  return {double(levenshtein(t, r)) / double(std::max<std::size_t>(1, t.size())), double(levenshtein(tw, rw)) / n,
          double(missed) / n};
}

// Runs `tasks` on at most `workers` threads at once (each task starts its own engine).
inline void run_parallel(std::size_t count, int workers, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i)
    threads.emplace_back([&] {
      for (std::size_t k = next++; k < count; k = next++) task(k);
    });
  for (std::thread& t : threads) t.join();
}

// The engine's text for an image, with the job's own hand-over; the seconds from hand-over to end.
inline QString recognise(const QImage& image, const QString& language, const QString& options, double* seconds) {
  RecognitionTiming timing;
  const QString text = OcrEngine::recognize(image, language, options, &timing);
  if (seconds != nullptr) *seconds = timing.handover_seconds + timing.engine_seconds;
  return text;
}

// An image with its declared resolution replaced, pixels shared.
inline QImage declared_as(const QImage& image, double dpi) {
  QImage copy = image;
  copy.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
  copy.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
  return copy;
}

inline double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / double(v.size());
}

// The q-quantile (0..1) by the nearest rank.
inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

}  // namespace textpages
