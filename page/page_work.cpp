#include "page/page_work.h"

#include "common/errors.h"
#include "common/records.h"
#include "common/row_ranges.h"
#include "common/text.h"
#include "engine/tesseract_process.h"
#include "output/safe_write.h"
#include "page/lexicon.h"
#include "page/lighting.h"
#include "page/line_order.h"
#include "page/normalize.h"
#include "page/own_text.h"
#include "page/word_layer.h"
#include "page/render.h"
#include "page/stray_latin.h"
#include "page/text_size.h"
#include "pdf/pdf_document.h"

#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace {

// Pages whose trimmed text layer holds at least this many code points that are not white space keep
// that text; shorter layers (a page number, a stray header) are dropped whole and the page is OCRed.
constexpr qsizetype kOwnTextMinimum = 20;

QString unreadable_line(int page_number) {
  return QStringLiteral("صفحه %1: متن خود PDF خوانا نبود؛ صفحه OCR می\u200cشود.").arg(page_number);
}

// The page's own text when it is long enough and judged readable, else empty. A layer judged not to
// be text is dropped as if the page had none; a doubtful one goes to `doubtful`, to be weighed
// against the recognised text.
// With `rejoin_pending` set, the text (kept or doubtful) still waits for the lexicon (see
// read_own_text).
QString own_text(const PdfPage& page, const PageJob& job, PageOutcome& outcome, QString& doubtful,
                 bool& rejoin_pending, const std::string& where) {
  const OcrSettings& settings = *job.settings;
  const OwnText own = job_step(where + ": reading its text layer", [&] {
    return read_own_text(page, settings.language, !job.may_leave_rejoin);
  });
  if (text::non_white_space_count(own.text) < kOwnTextMinimum) return QString();
  switch (own.judgement.verdict) {
    case LayerVerdict::readable:
      rejoin_pending = own.rejoin_pending;
      return own.text;
    case LayerVerdict::doubtful:
      rejoin_pending = own.rejoin_pending;
      doubtful = own.text;
      return QString();
    case LayerVerdict::unreadable:
      outcome.log_lines.push_back(unreadable_line(outcome.page_number));
      return QString();
  }
  return QString();
}

QString blank_line(int page_number) { return QStringLiteral("صفحه %1: صفحه خالی است.").arg(page_number); }

// The page drawn at `dpi`, or, when that image would pass the limits of a page image (a poster, a
// banner two hundred inches long), at the highest resolution within them: some text is better than
// none, and the log says so.
QImage render_fitting(const PdfPage& page, int dpi, const OcrSettings& settings, PageOutcome& outcome, int& drawn_dpi,
                      const std::atomic<bool>* abandon) {
  drawn_dpi = dpi;
  try {
    return render_page_for_preparation(page, dpi, settings, abandon);
  } catch (const PageImageTooLargeError&) {
    const int fits = page.largest_dpi_within_limits();
    if (fits < 1) throw;
    outcome.log_lines.push_back(
        QStringLiteral("صفحه %1: این صفحه در %2 DPI بزرگ\u200cتر از آن است که رسم شود؛ با %3 DPI رسم شد.")
            .arg(outcome.page_number)
            .arg(dpi)
            .arg(fits));
    drawn_dpi = fits;
    return render_page_for_preparation(page, fits, settings, abandon);
  }

}

// The mean confidence of the engine's words.
double mean_confidence(const std::vector<RecognizedWord>& words) {
  double sum = 0;
  int n = 0;
  for (const RecognizedWord& w : words)
    if (!text::trimmed(w.text).isEmpty()) {
      sum += w.confidence;
      ++n;
    }
  return n > 0 ? sum / n : 0;
}

// The commonest grey level of a sparse sample of `image`: its paper.
int paper_grey(const QImage& image) {
  const QImage grey = grey_image(image);
  std::array<long, 256> counts{};
  for (int y = 0; y < grey.height(); y += 7) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); x += 7) ++counts[row[x]];
  }
  return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// The boxes of `suspects` with their neighbours on the line (about two letters' heights on each side)
// and room for the marks above and below the letters; boxes that overlap are one area.
std::vector<QRect> suspect_areas(const std::vector<RecognizedWord>& suspects, const QRect& bounds) {
  std::vector<QRect> areas;
  for (const RecognizedWord& w : suspects) {
    const int h = std::max(1, int(w.box.height()));
    const QRect area = w.box.toAlignedRect().adjusted(-2 * h, -std::max(4, h / 4), 2 * h, std::max(4, h / 4)) & bounds;
    if (area.width() >= 2 && area.height() >= 2) areas.push_back(area);
  }
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < areas.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < areas.size() && !merged; ++j)
        if (areas[i].intersects(areas[j])) {
          areas[i] = areas[i].united(areas[j]);
          areas.erase(areas.begin() + std::ptrdiff_t(j));
          merged = true;
        }
  }
  std::sort(areas.begin(), areas.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
  return areas;
}

// The `areas` of `image` read again in one run of the engine, in `language`: each area on a strip
// of its own, one under the other with paper between, as a block of text. The words found, in
// pixels of `image`.
std::vector<RecognizedWord> read_areas_again(const QImage& image, const std::vector<QRect>& areas, const QString& language,
                                             const PageJob& job, double limit) {
  if (areas.empty()) return {};
  int width = 0, height = 0, gap = 20;
  for (const QRect& a : areas) {
    width = std::max(width, a.width());
    gap = std::max(gap, a.height() / 2);
  }
  const int margin = gap;
  std::vector<int> tops;
  height = margin;
  for (const QRect& a : areas) {
    tops.push_back(height);
    height += a.height() + gap;
  }
  height += margin - gap;
  QImage strips(width + 2 * margin, height, image.format());
  const int paper = paper_grey(image);
  strips.fill(QColor(paper, paper, paper));
  strips.setDotsPerMeterX(image.dotsPerMeterX());
  strips.setDotsPerMeterY(image.dotsPerMeterY());
  {
    QPainter painter(&strips);
    for (std::size_t i = 0; i < areas.size(); ++i) painter.drawImage(QPoint(margin, tops[i]), image, areas[i]);
  }
  const QString options = QStringLiteral("--oem %1 --psm 6").arg(job.settings->oem);
  EngineAnswer answer = PendingRecognition(language, options, job.settings->dpi, job.engine).finish(strips, nullptr, limit);
  std::vector<RecognizedWord> found;
  for (RecognizedWord& r : answer.words) {
    const double y = r.box.center().y();
    for (std::size_t i = 0; i < areas.size(); ++i)
      if (y >= tops[i] - gap / 2.0 && y < tops[i] + areas[i].height() + gap / 2.0) {
        r.box.translate(areas[i].left() - margin, areas[i].top() - tops[i]);
        found.push_back(std::move(r));
        break;
      }
  }
  return found;
}

// Renders, prepares and recognises the page; the image travels in `outcome.png` when it is to be
// saved, before the recognition can fail. Once drawn, the page is closed and the document let go
// (`document_lock`), so that another page of a shared document can be drawn while the engine reads.
QString recognise(const PageJob& job, std::unique_ptr<PdfPage>& page, std::unique_lock<std::mutex>& document_lock,
                  PageOutcome& outcome, const std::string& where) {
  const OcrSettings& settings = *job.settings;
  // A page that paints nothing at all would be drawn as bare paper, which is blank whatever the
  // preparation; it is not drawn (at 300 DPI that took a quarter of a second) unless its image is to
  // be saved, or it is too large to draw, which the drawing itself says.
  if (!settings.save_page_images && page->largest_dpi_within_limits() >= settings.dpi && page->paints_nothing()) {
    outcome.log_lines.push_back(blank_line(outcome.page_number));
    return QString();
  }
  QElapsedTimer clock;
  clock.start();
  // The engine starts first and loads its language data while the page is drawn; it reads the image
  // only once it has been prepared.
  const QString arabic_only = arabic_script_languages(settings.language);
  // After a Latin page the next is likely one too: it is read with every language at once, and with
  // the Arabic-script ones only when it turns out to hold Arabic script after all.
  const bool latin_first =
      !arabic_only.isEmpty() && job.latin_pages && job.latin_pages->load(std::memory_order_relaxed);
  const QString first_language = arabic_only.isEmpty() || latin_first ? settings.language : arabic_only;
  const std::unique_ptr<PendingRecognition> recognition = job_step(where + ": starting the engine", [&] {
    return std::make_unique<PendingRecognition>(first_language, job.engine_options, settings.dpi, job.engine);
  });
  int drawn_dpi = settings.dpi;
  const QSizeF page_view_size = page->size_points();
  QImage prepared = job_step(where + ": rendering and preparing the image", [&] {
    const QImage drawn = render_fitting(*page, settings.dpi, settings, outcome, drawn_dpi, job.engine.abandon);
    page.reset();
    if (document_lock.owns_lock()) document_lock.unlock();
    return prepare_page_image(drawn, settings);
  });
  const double drawn_seconds = double(clock.nsecsElapsed()) / 1e9;
  if (is_blank_page(prepared)) {
    if (settings.save_page_images)
      outcome.png = job_step(where + ": encoding the page image", [&] { return encode_png(prepared); });
    outcome.log_lines.push_back(blank_line(outcome.page_number));
    return QString();  // the waiting engine is ended with `recognition`
  }
  // A page that lies on its side, upside down or tilted is turned upright and level first; then text
  // far from the size the engine reads best, which loses whole lines, is scaled. The engine keeps the
  // --dpi it was started with: once the pixels are fixed, declaring the scaled resolution reads no
  // better (bench_text_size), and a restart would cost the head start.
  // A recognised page logs its turn; the tilt and the scale are no news a user can act on.
  EnginePage fitted =
      job_step(where + ": turning and fitting the page", [&] { return prepare_for_engine(prepared, job.engine); });
  // A turn the profiles chose alone is checked against the engine's reading below, which needs the
  // prepared image once more when it is wrong; otherwise one image of the page while the engine
  // works: the one it reads.
  if (!fitted.turn.by_profiles_alone) prepared = QImage();
  if (settings.save_page_images)
    outcome.png = job_step(where + ": encoding the page image", [&] { return encode_png(fitted.image); });
  double limit = job.time_limit_seconds > 0 ? job.time_limit_seconds : recognition_time_limit(fitted.image);
  outcome.render_dpi = drawn_dpi;
  outcome.page_view_size = page_view_size;
  // A page in Arabic-script and Latin-script languages is read with the Arabic-script ones first, and
  // with all of them only when the lines where that reading wrote digits turn out to hold Latin words;
  // the Latin junk the engine then makes up inside Arabic-script lines goes before anything else sees
  // the text (page/stray_latin.h).
  EngineAnswer answer;
  RecognitionTiming timing;
  QString text;
  try {
    answer = job_step(where + ": recognition", [&] { return recognition->finish(fitted.image, &timing, limit); });
    // Upright text reads at a mean confidence of 60 to 82 on the benchmarks' pages, the same text
    // turned the wrong way at about 27: a turn that reads below MIN_TURNED_READING_CONFIDENCE gives way
    // to the other one when that reads better.
    if (fitted.turn.by_profiles_alone && mean_confidence(answer.words) < MIN_TURNED_READING_CONFIDENCE) {
      EnginePage other = job_step(where + ": turning the page the other way", [&] {
        return prepare_for_engine(prepared, other_way_round(fitted.turn));
      });
      const double other_limit = job.time_limit_seconds > 0 ? job.time_limit_seconds : recognition_time_limit(other.image);
      EngineAnswer again = job_step(where + ": recognition the other way round", [&] {
        return PendingRecognition(first_language, job.engine_options, settings.dpi, job.engine).finish(other.image, nullptr, other_limit);
      });
      if (mean_confidence(again.words) > mean_confidence(answer.words)) {
        fitted = std::move(other);
        answer = std::move(again);
        limit = other_limit;
        if (settings.save_page_images)
          outcome.png = job_step(where + ": encoding the page image", [&] { return encode_png(fitted.image); });
      }
    }
    prepared = QImage();
    outcome.render_to_engine = fitted.from_prepared;  // preparation keeps the rendering's pixels in place
    if (fitted.turn.quarter_turn != 0)
      outcome.log_lines.push_back(
          QStringLiteral("صفحه %1: صفحه %2 درجه چرخانده شد.").arg(outcome.page_number).arg(fitted.turn.quarter_turn));
    // The reading with every language, when it has been made.
    std::optional<EngineAnswer> every_language;
    if (latin_first && !is_latin_page(answer.words)) {
      every_language = std::move(answer);
      answer = job_step(where + ": recognition with the Arabic-script languages", [&] {
        return PendingRecognition(arabic_only, job.engine_options, settings.dpi, job.engine).finish(fitted.image, nullptr, limit);
      });
    }
    if (latin_first && !every_language) {
      // A Latin page: the text of the reading with every language, as when it is read second.
      text = answer.text;
    } else if (!arabic_only.isEmpty()) {
      const std::vector<RecognizedWord> suspects = latin_suspects(answer.words);
      // The suspects are read again with every language, with their neighbours, unless one of them is
      // a run of European digits: a Latin word or a number in Latin digits, either way worth reading
      // the page with every language at once.
      const bool latin =
          !suspects.empty() &&
          (holds_latin_digit_run(suspects) ||
           holds_real_latin(job_step(where + ": looking for Latin words",
                                     [&] {
                                       return read_areas_again(fitted.image, suspect_areas(suspects, fitted.image.rect()),
                                                               settings.language, job, limit);
                                     }),
                            suspects));
      if (latin) {
        EngineAnswer arabic = std::move(answer);
        answer = every_language ? std::move(*every_language) : job_step(where + ": recognition with every language", [&] {
          return PendingRecognition(settings.language, job.engine_options, settings.dpi, job.engine).finish(fitted.image, nullptr, limit);
        });
        const StrayLatinTally tally = count_stray_latin(answer.words);
        if (tally.stray >= MIN_STRAY_LATIN_TO_READ_AGAIN && !has_latin_line(answer.words)) {
          // A page the Latin-script languages fill with junk reads better in the first reading, its
          // Latin words taken from this one.
          const EngineAnswer full = std::move(answer);
          answer = std::move(arabic);
          text = splice_latin_words(answer.text, answer.words, full.words);
        } else {
          text = drop_stray_latin(answer.text, answer.words, &arabic.words);
        }
      } else {
        text = answer.text;
      }
    } else {
      text = drop_stray_latin(answer.text, answer.words);
    }
  } catch (const JobStepError& e) {
    try {
      std::rethrow_if_nested(e);
    } catch (const EngineTimeoutError&) {
      throw UserVisibleError(
          QStringLiteral("صفحه %1: موتور OCR (Tesseract) پس از %2 ثانیه هنوز پاسخی نداده بود و متوقف شد.\n"
                         "اگر صفحه بسیار بزرگ یا شلوغ است، آن را با DPI کمتر یا به\u200cتنهایی دوباره امتحان کنید.")
              .arg(outcome.page_number)
              .arg(qRound(limit)));
    } catch (const EngineAbandonedError&) {
      // The job gave the page up; nothing here is for the user.
    } catch (const EngineError& engine) {
      // The engine's message says what happened and what to do, and ends with the engine's own words.
      throw UserVisibleError(QStringLiteral("صفحه %1: ").arg(outcome.page_number) + QString::fromUtf8(engine.what()));
    } catch (...) {
    }
    throw;
  }
  if (job.latin_pages && !arabic_only.isEmpty()) job.latin_pages->store(is_latin_page(answer.words), std::memory_order_relaxed);
  outcome.log_lines.push_back(QStringLiteral("صفحه %1: OCR انجام شد.").arg(outcome.page_number));
  if (job.verbose) {
    outcome.log_lines.push_back(
        QStringLiteral("صفحه %1: %2 | رندر و آماده\u200cسازی %3 ثانیه، تحویل تصویر %4 ثانیه، موتور %5 ثانیه، کل %6 ثانیه")
            .arg(outcome.page_number)
            .arg(recognition->command_line().join(QLatin1Char(' ')))
            .arg(drawn_seconds, 0, 'f', 2)
            .arg(timing.handover_seconds, 0, 'f', 2)
            .arg(timing.engine_seconds, 0, 'f', 2)
            .arg(double(clock.nsecsElapsed()) / 1e9, 0, 'f', 2));
  }
  // Once the junk is gone: what it left of a line's order, and the order of the Latin words and
  // numbers inside Persian lines, are put right from the boxes.
  text = order_words_by_boxes(text, answer.words);
  outcome.words = std::move(answer.words);
  return text;
}

}  // namespace

PageOutcome work_on_page(const PageJob& job, PdfDocument& document, int index) {
  const OcrSettings& settings = *job.settings;
  PageOutcome outcome;
  outcome.page_number = index + 1;
  const std::string where = "page " + std::to_string(outcome.page_number);
  try {
    QString raw;
    bool rejoin_pending = false;
    {
      // The page, and the images made from it, live only inside this block; the page goes before the
      // document's lock.
      std::unique_lock<std::mutex> document_lock =
          job.document_mutex != nullptr ? std::unique_lock<std::mutex>(*job.document_mutex) : std::unique_lock<std::mutex>();
      std::unique_ptr<PdfPage> page = job_step(where + ": loading the page", [&] { return document.load_page(index); });
      QString doubtful;
      if (settings.try_embedded_text) raw = own_text(*page, job, outcome, doubtful, rejoin_pending, where);
      bool from_layer = !raw.isEmpty();
      if (!from_layer) {
        const qsizetype lines_before_ocr = outcome.log_lines.size();
        // A doubtful layer is weighed against the recognised text with the lexicon, which loads
        // meanwhile.
        if (!doubtful.isEmpty()) Lexicon::persian_ready();
        raw = recognise(job, page, document_lock, outcome, where);
        if (!doubtful.isEmpty()) {
          if (rejoin_pending) {
            doubtful = finish_own_text(doubtful);
            rejoin_pending = false;
          }
          if (choose_better_text(doubtful, raw, Lexicon::persian()).use_ocr) {
            outcome.log_lines.insert(lines_before_ocr, unreadable_line(outcome.page_number));
          } else {
            raw = doubtful;
            from_layer = true;
            outcome.words.clear();  // the page keeps its own layer
          }
        }
      }
      if (from_layer) {
        outcome.source = QStringLiteral("embedded-text");
        outcome.log_lines.push_back(
            QStringLiteral("صفحه %1: متن قابل انتخاب از خود PDF خوانده شد.").arg(outcome.page_number));
      }
    }
    if (rejoin_pending && Lexicon::persian_ready()) {
      raw = finish_own_text(raw);
      rejoin_pending = false;
    }
    if (rejoin_pending) {
      outcome.text = raw;
      outcome.rejoin_pending = true;
      return outcome;
    }
    outcome.text = normalize_text(raw, settings.normalize_persian_chars, settings.remove_page_number_lines);
    if (outcome.source == QLatin1String("ocr")) {
      outcome.layer = job_step(where + ": placing its words", [&] {
        return build_page_layer(index, outcome.text, outcome.words,
                                engine_to_page_view(outcome.render_to_engine, outcome.render_dpi), outcome.page_view_size,
                                [&](const QString& word) { return normalize_text(word, settings.normalize_persian_chars, false); });
      });
    }
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  return outcome;
}

void finish_page_text(PageOutcome& outcome, const OcrSettings& settings) {
  if (!outcome.rejoin_pending) return;
  const std::string where = "page " + std::to_string(outcome.page_number);
  try {
    outcome.text = normalize_text(job_step(where + ": reading its text layer", [&] { return finish_own_text(outcome.text); }),
                                  settings.normalize_persian_chars, settings.remove_page_number_lines);
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  outcome.rejoin_pending = false;
}

EnginePage prepare_for_engine(const QImage& prepared, const EngineRunControl& engine) {
  // The page as it lies is measured and fitted meanwhile, on a thread of its own: most pages need no
  // turn, and then that is their fitting (on the manual's pages a third of a recognised page's own
  // work before the engine, once the engine is quick). A page that is turned waits for it and drops
  // it before it is turned, so that it holds no more images at once than before.
  // (Where no thread can be had, the fitting waits for get(), as before.)
  std::future<EngineImage> as_it_lies =
      std::async(std::launch::async | std::launch::deferred, [&prepared] { return fit_text_for_engine(prepared); });
  const PageTurn turn = choose_page_turn(prepared, engine);  // on a failure the future waits as it goes
  if (turn.is_identity()) return prepare_for_engine(prepared, turn, as_it_lies.get());
  if (as_it_lies.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) as_it_lies.get();  // dropped
  return prepare_for_engine(prepared, turn);
}

EnginePage prepare_for_engine(const QImage& prepared, const PageTurn& turn) {
  return prepare_for_engine(prepared, turn, std::nullopt);
}

EnginePage prepare_for_engine(const QImage& prepared, const PageTurn& turn, std::optional<EngineImage> fitted_as_it_lies) {
  EnginePage page;
  page.turn = turn;
  const QImage turned = turn_page_image(prepared, page.turn);
  EngineImage fitted;
  if (fitted_as_it_lies) {
    fitted = std::move(*fitted_as_it_lies);
  } else {
    TextLineHeight measured = measure_text_line_height(turned);
    // A straightened page is measured once more on its own pixels along its tilted lines, and shrunk
    // only when both measures are sure of the text's size: measured on the resampled copy alone, the
    // tilted copies of two vowelled benchmark pages spread 0.147 and 0.159 against their straight
    // pages' 0.242 and 0.246, as little as plain print, and were shrunk where the straight pages are
    // not (bench_prepared_copies).
    if (turn.skew_degrees != 0) {
      PageTurn quarter = turn;
      quarter.skew_degrees = 0;
      const TextLineHeight own = measure_text_line_height(turn_page_image(prepared, quarter), turn.skew_degrees);
      measured.spread = std::max(measured.spread, own.spread);
    }
    fitted = fit_text_for_engine(turned, measured);
  }
  page.measured = fitted.measured;
  page.scale = fitted.scale;
  page.image = std::move(fitted.image);
  // The scale as the pixels came out (each side rounded on its own).
  const double sx = turned.width() > 0 ? double(page.image.width()) / double(turned.width()) : 1.0;
  const double sy = turned.height() > 0 ? double(page.image.height()) / double(turned.height()) : 1.0;
  page.from_prepared = page_turn_transform(prepared.size(), page.turn) * QTransform::fromScale(sx, sy);
  return page;
}

QImage prepare_page_image(const QImage& drawn, const OcrSettings& settings) {
  return even_out_lighting(preprocess_image(drawn, settings));
}

bool is_blank_page(const QImage& prepared) {
  const QImage grey = prepared.format() == QImage::Format_Grayscale8
                          ? prepared
                          : prepared.convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull() || grey.width() == 0 || grey.height() == 0) return true;
  std::array<qint64, 256> histogram{};
  const int width = grey.width();  // QImage::width is a call, not inlined
  // Each range of rows counts on its own; the counts are added up after.
  std::vector<std::array<qint64, 256>> counts(std::size_t(row_range_count(grey.height())));
  for_row_ranges(grey.height(), [&](int range, int first, int end) {
    std::array<qint64, 256>& own = counts[std::size_t(range)];
    for (int y = first; y < end; ++y) {
      const uchar* row = grey.constScanLine(y);
      for (int x = 0; x < width; ++x) ++own[row[x]];
    }
  });
  for (const std::array<qint64, 256>& own : counts)
    for (int level = 0; level < 256; ++level) histogram[std::size_t(level)] += own[std::size_t(level)];
  // The paper is the commonest level; on a page without ink nearly every pixel has it.
  int paper = 0;
  for (int level = 1; level < 256; ++level)
    if (histogram[level] > histogram[paper]) paper = level;
  constexpr int kInkDistance = 24;
  constexpr qint64 kInkPixels = 16;
  qint64 ink = 0;
  for (int level = 0; level < 256; ++level)
    if (std::abs(level - paper) >= kInkDistance) ink += histogram[level];
  return ink < kInkPixels;
}
