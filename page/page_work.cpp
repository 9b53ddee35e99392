#include "page/page_work.h"

#include "common/errors.h"
#include "common/records.h"
#include "common/text.h"
#include "engine/tesseract_process.h"
#include "output/safe_write.h"
#include "page/lexicon.h"
#include "page/line_order.h"
#include "page/normalize.h"
#include "page/own_text.h"
#include "page/word_layer.h"
#include "page/render.h"
#include "page/stray_latin.h"
#include "page/text_size.h"
#include "pdf/pdf_document.h"

#include <QElapsedTimer>

#include <array>
#include <memory>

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
QImage render_fitting(const PdfPage& page, int dpi, PageOutcome& outcome, int& drawn_dpi,
                      const std::atomic<bool>* abandon) {
  drawn_dpi = dpi;
  try {
    return render_page_to_image(page, dpi, abandon);
  } catch (const PageImageTooLargeError&) {
    const int fits = page.largest_dpi_within_limits();
    if (fits < 1) throw;
    outcome.log_lines.push_back(
        QStringLiteral("صفحه %1: این صفحه در %2 DPI بزرگ\u200cتر از آن است که رسم شود؛ با %3 DPI رسم شد.")
            .arg(outcome.page_number)
            .arg(dpi)
            .arg(fits));
    drawn_dpi = fits;
    return render_page_to_image(page, fits, abandon);
  }

}

// The boxes of `junk` (words of `image`) read again, each alone as a line, in `language`; the words
// found, in pixels of `image`.
std::vector<RecognizedWord> read_boxes_again(const QImage& image, const std::vector<RecognizedWord>& junk,
                                             const QString& language, const PageJob& job, double limit) {
  const QString options = QStringLiteral("--oem %1 --psm 7").arg(job.settings->oem);
  std::vector<RecognizedWord> found;
  for (const RecognizedWord& w : junk) {
    // Room around the box for the marks above and below the letters.
    const int pad = std::max(4, int(w.box.height() / 4));
    const QRect area = w.box.toAlignedRect().adjusted(-pad, -pad, pad, pad) & image.rect();
    if (area.width() < 2 || area.height() < 2) continue;
    EngineAnswer answer =
        PendingRecognition(language, options, job.settings->dpi, job.engine).finish(image.copy(area), nullptr, limit);
    for (RecognizedWord& r : answer.words) {
      r.box.translate(area.topLeft());
      found.push_back(std::move(r));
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
  const std::unique_ptr<PendingRecognition> recognition = job_step(where + ": starting the engine", [&] {
    return std::make_unique<PendingRecognition>(settings.language, job.engine_options, settings.dpi, job.engine);
  });
  int drawn_dpi = settings.dpi;
  const QSizeF page_view_size = page->size_points();
  QImage prepared = job_step(where + ": rendering and preparing the image", [&] {
    const QImage drawn = render_fitting(*page, settings.dpi, outcome, drawn_dpi, job.engine.abandon);
    page.reset();
    if (document_lock.owns_lock()) document_lock.unlock();
    return preprocess_image(drawn, settings);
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
  const EnginePage fitted =
      job_step(where + ": turning and fitting the page", [&] { return prepare_for_engine(prepared, job.engine); });
  if (fitted.turn.quarter_turn != 0)
    outcome.log_lines.push_back(
        QStringLiteral("صفحه %1: صفحه %2 درجه چرخانده شد.").arg(outcome.page_number).arg(fitted.turn.quarter_turn));
  prepared = QImage();  // one image of the page while the engine works: the one it reads
  if (settings.save_page_images)
    outcome.png = job_step(where + ": encoding the page image", [&] { return encode_png(fitted.image); });
  const double limit = job.time_limit_seconds > 0 ? job.time_limit_seconds : recognition_time_limit(fitted.image);
  outcome.render_dpi = drawn_dpi;
  outcome.page_view_size = page_view_size;
  outcome.render_to_engine = fitted.from_prepared;  // preparation keeps the rendering's pixels in place
  // Latin junk the engine made up inside Arabic-script lines goes before anything else sees the text;
  // a page whose Latin words were all junk is read again without the Latin-script languages.
  const QString arabic_only = arabic_script_languages(settings.language);
  EngineAnswer answer;
  RecognitionTiming timing;
  QString text;
  try {
    answer = job_step(where + ": recognition", [&] { return recognition->finish(fitted.image, &timing, limit); });
    const StrayLatinTally tally = count_stray_latin(answer.words);
    if (tally.stray >= MIN_STRAY_LATIN_TO_READ_AGAIN && !arabic_only.isEmpty()) {
      EngineAnswer again = job_step(where + ": recognition without the Latin-script languages", [&] {
        return PendingRecognition(arabic_only, job.engine_options, settings.dpi, job.engine)
            .finish(fitted.image, nullptr, limit);
      });
      if (tally.sure_latin == 0) {
        answer = std::move(again);
        text = drop_stray_latin(answer.text, answer.words);
      } else {
        text = drop_stray_latin(answer.text, answer.words, &again.words);
      }
    } else if (tally.stray > 0 && !arabic_only.isEmpty()) {
      const std::vector<RecognizedWord> again = job_step(where + ": reading the junk words again", [&] {
        return read_boxes_again(fitted.image, stray_latin_words(answer.words), arabic_only, job, limit);
      });
      text = drop_stray_latin(answer.text, answer.words, &again);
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
  EnginePage page;
  page.turn = choose_page_turn(prepared, engine);
  const QImage turned = turn_page_image(prepared, page.turn);
  EngineImage fitted = fit_text_for_engine(turned);
  page.measured = fitted.measured;
  page.scale = fitted.scale;
  page.image = std::move(fitted.image);
  // The scale as the pixels came out (each side rounded on its own).
  const double sx = turned.width() > 0 ? double(page.image.width()) / double(turned.width()) : 1.0;
  const double sy = turned.height() > 0 ? double(page.image.height()) / double(turned.height()) : 1.0;
  page.from_prepared = page_turn_transform(prepared.size(), page.turn) * QTransform::fromScale(sx, sy);
  return page;
}

bool is_blank_page(const QImage& prepared) {
  const QImage grey = prepared.format() == QImage::Format_Grayscale8
                          ? prepared
                          : prepared.convertToFormat(QImage::Format_Grayscale8);
  if (grey.isNull() || grey.width() == 0 || grey.height() == 0) return true;
  std::array<qint64, 256> histogram{};
  const int width = grey.width();  // QImage::width is a call, not inlined
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < width; ++x) ++histogram[row[x]];
  }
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
