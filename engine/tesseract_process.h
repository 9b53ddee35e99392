// Access to the Tesseract OCR engine, a separate program. This is the only code that starts it.
#pragma once

#include "common/words.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

class QProcess;

// The engine could not be started, ended with an error, or gave no usable answer.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The recognition took longer than its time limit; the engine has been ended.
class EngineTimeoutError : public EngineError {
 public:
  using EngineError::EngineError;
};

// The engine ended by a signal (it crashed, or was killed from outside).
class EngineCrashError : public EngineError {
 public:
  using EngineError::EngineError;
};

// The job gave up on a page (Stop, or a failure of an earlier page); its engine has been ended.
class EngineAbandonedError : public EngineError {
 public:
  using EngineError::EngineError;
};

// How one recognition runs, beside its language and options.
struct EngineRunControl {
  // The engine runs on one thread (OMP_THREAD_LIMIT=1), unless the user's environment already sets
  // that variable: Tesseract's own threads cost several times the processor time for little or no
  // gain, and engines that each spread over every core slow each other down.
  bool single_threaded = false;
  // Set by the job to give up on the page; the engine is ended within a fraction of a second.
  const std::atomic<bool>* abandon = nullptr;
};

// The time limit of one recognition: generous, since a large dense page on a slow or busy machine
// can take minutes, and growing with the page's pixels. 120 s plus 20 s per million pixels: an A4
// page at 300 DPI (8.7 million) gets 294 s, at 600 DPI 816 s; the engine needs about 5 s and 20 s.
double recognition_time_limit(const QImage& image);

// The resolution the engine is told for an image (--dpi): its dots per meter in whole dots per
// inch, or 0 when it declares none.
int image_dpi(const QImage& image);

// Where the time of one recognition went: starting the engine and handing it the image, then the
// engine's own work until it ended. Benchmarks read it; the job does not need it.
// The engine loads its language data before it reads its input, so the hand-over's wall time holds
// the engine's start-up; the processor time this thread spent writing is the hand-over's own cost.
struct RecognitionTiming {
  double handover_seconds = 0;
  double handover_cpu_seconds = 0;
  double engine_seconds = 0;
};

// What one recognition gives: the page's text exactly as the engine wrote it, and where each word
// stands on the image, both from the same run of the engine.
struct EngineAnswer {
  QString text;
  std::vector<RecognizedWord> words;  // in the engine's reading order
};

// The engine's standard output of a recognition asked for its word table (TSV) and its text at once:
// the table comes first (a header line, then one row per page, block, paragraph, line and word), the
// text follows it unchanged. Output without the table's header is all text, with no words.
EngineAnswer parse_engine_answer(const QByteArray& output);

// The process-wide configured engine: its executable and the TESSDATA_PREFIX that every run sees.
// Only one job runs at a time, so only one thread changes it at a time; the lock only keeps readers
// on other threads from seeing a half-written path.
class OcrEngine {
 public:
  static QString executable();
  static void set_executable(const QString& executable);
  static void set_tessdata_prefix(const QString& folder);

  // The engine's own first version line, e.g. "tesseract 5.3.0".
  static QString version();
  // The installed language codes, in the engine's order.
  static QStringList list_languages();
  // The text of an RGB888 or Grayscale8 image. The image goes to the engine on its standard input,
  // uncompressed, with its resolution passed as --dpi; `options` is split at spaces into arguments.
  // No time limit.
  static QString recognize(const QImage& image, const QString& language, const QString& options,
                           RecognitionTiming* timing = nullptr);
};

// One recognition whose engine is started before its image is ready: Tesseract loads its language
// data before it reads its input, so it does that while the page is still being drawn and prepared.
// The engine is the one configured at construction; one image, one answer.
class PendingRecognition {
 public:
  PendingRecognition(const QString& language, const QString& options, int dpi,
                     const EngineRunControl& control = {});
  PendingRecognition(const PendingRecognition&) = delete;
  PendingRecognition& operator=(const PendingRecognition&) = delete;
  // An engine that never got its image is stopped.
  ~PendingRecognition();

  // Hands over the image (as OcrEngine::recognize does) and returns the engine's text and words. With a
  // `time_limit_seconds` above 0, an engine still at work after that long is ended and
  // EngineTimeoutError thrown; an abandoned page ends its engine with EngineAbandonedError.
  EngineAnswer finish(const QImage& image, RecognitionTiming* timing = nullptr, double time_limit_seconds = 0);

  // The engine's executable and its arguments, as started.
  QStringList command_line() const { return QStringList{executable_} + args_; }

 private:
  QString executable_;
  QStringList args_;
  EngineRunControl control_;
  std::unique_ptr<QProcess> process_;
};

// The engine's guess at how a page lies (Tesseract's orientation detection, "-l osd --psm 0"): the
// turn, in degrees clockwise (0, 90, 180 or 270), that brings the page upright, and the engine's
// confidence in it (above 2 or so the guess is good; it is 0 when the engine printed none).
struct OrientationGuess {
  int turn_degrees = 0;
  double confidence = 0;
};

// Asks the configured engine about `image` (as recognition takes it). Fails with EngineError when the
// engine cannot tell (too few letters on the page, no "osd" language data) or ends with an error; with
// EngineTimeoutError after `time_limit_seconds` (when above 0) and EngineAbandonedError when the
// control's flag is set.
OrientationGuess detect_orientation(const QImage& image, const EngineRunControl& control = {},
                                    double time_limit_seconds = 0);

// An engine query (no input) started now and finished on demand, so that two can run at once. A
// query whose answer is no longer wanted is ended with it.
class EngineQuery {
 public:
  explicit EngineQuery(const QStringList& args);
  EngineQuery(const EngineQuery&) = delete;
  EngineQuery& operator=(const EngineQuery&) = delete;
  ~EngineQuery();

  // The answer read as the engine's version line (see OcrEngine::version), or as its languages.
  // With `limit_seconds` above 0 an engine that has not answered by then is ended with
  // EngineTimeoutError; once `stop` is set it is ended with EngineAbandonedError.
  QString finish_version(double limit_seconds = 0, const std::atomic<bool>* stop = nullptr);
  QStringList finish_languages(double limit_seconds = 0, const std::atomic<bool>* stop = nullptr);

 private:
  QString exe_;
  std::unique_ptr<QProcess> process_;
  std::exception_ptr failure_;
};
