#include "engine/tesseract_process.h"

#include "common/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <array>
#include <memory>
#include <mutex>

#ifdef Q_OS_UNIX
#include <time.h>
#endif

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>

#include <cstdlib>
#include <vector>
#endif

namespace {

#ifdef Q_OS_WIN

// Whether the ANSI code page spells `text` exactly: Tesseract reads its paths through it.
bool ansi_spells(const std::wstring& text) {
  BOOL lossy = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &lossy);
  return n > 0 && !lossy;
}

// The same folder under a name the engine can read: its short (8.3) form when its long one holds
// letters the ANSI code page lacks (Persian letters on a Western system). Where the volume keeps no
// short names, the long one is all there is.
std::wstring engine_readable_path(const std::wstring& path) {
  if (ansi_spells(path)) return path;
  const DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::vector<wchar_t> buffer(size);
  const DWORD written = ::GetShortPathNameW(path.c_str(), buffer.data(), size);
  if (written == 0 || written >= size) return path;
  return std::wstring(buffer.data(), written);
}

#endif

std::mutex g_engine_mutex;
QString g_executable = QStringLiteral("tesseract");

struct RunResult {
  QByteArray out;
  QByteArray err;
};

// Pixels go to the engine in slices of this size, so the pipe never holds a second copy of the page.
constexpr qsizetype kStdinChunk = 1 << 20;

// The engine's own words, on a line of their own after ours, so that a user who asks for help can
// quote them.
QString stderr_summary(const QByteArray& err) {
  const QString text = text::trimmed(QString::fromUtf8(err));
  return text.isEmpty() ? QString() : QStringLiteral("\nپیام موتور: ") + text.right(2000);
}

QString engine_name(const QString& exe) { return QStringLiteral("موتور OCR (Tesseract در «%1»)").arg(QDir::toNativeSeparators(exe)); }

double thread_cpu_seconds() {
#ifdef Q_OS_UNIX
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
#else
  return 0;
#endif
}

#ifdef Q_OS_WIN
// The program's engines belong to one job object that ends them when it closes. Windows closes it
// when the program ends in any way (ended from the task manager too): no engine outlives the program.
// The handle is the program's alone (not inherited) and stays open until the program ends.
void end_with_program(qint64 pid) {
  static const HANDLE job = [] {
    const HANDLE j = ::CreateJobObjectW(nullptr, nullptr);
    if (j) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      ::SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return j;
  }();
  if (!job || pid <= 0) return;
  const HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid));
  if (!process) return;
  ::AssignProcessToJobObject(job, process);
  ::CloseHandle(process);
}
#endif

// Starts the engine with `args`. It inherits the environment of this moment, so it sees the current
// TESSDATA_PREFIX.
std::unique_ptr<QProcess> start_engine(const QString& exe, const QStringList& args, const EngineRunControl& control = {}) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(exe);
  process->setArguments(args);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (control.single_threaded && !environment.contains(QStringLiteral("OMP_THREAD_LIMIT")))
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
#ifdef Q_OS_WIN
  // The engine's image library reads page images through a temporary file whose folder it asks for
  // in the ANSI code page: a profile folder with Persian letters would make every page fail.
  for (const QString& name : {QStringLiteral("TMP"), QStringLiteral("TEMP")}) {
    if (environment.contains(name))
      environment.insert(name, QString::fromStdWString(engine_readable_path(environment.value(name).toStdWString())));
  }
#endif
  process->setProcessEnvironment(environment);
#ifdef Q_OS_LINUX
  // If the program ends while the engine runs (the window was closed mid-job), the engine goes too.
  // The signal follows the thread that started the engine, so that thread must outlive it: every
  // engine is waited for on the thread that started it.
  // Ctrl+C in a terminal reaches every process of the foreground group: the engine leaves it to the
  // program, which stops after the page under way (that page needs its engine) or ends, and with it
  // the engine.
  process->setChildProcessModifier([] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::signal(SIGINT, SIG_IGN);
  });
#endif
#ifdef Q_OS_WIN
  // A process group of its own: a Ctrl+C in the console is the program's to handle (it stops after
  // the page under way, which needs its engine).
  process->setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NEW_PROCESS_GROUP; });
#endif
  process->start(QIODevice::ReadWrite);
  if (!process->waitForStarted(-1)) {
    throw EngineError(QStringLiteral("%1 اجرا نشد (%2). مسیر Tesseract را بررسی کنید.")
                          .arg(engine_name(exe), process->errorString())
                          .toStdString());
  }
#ifdef Q_OS_WIN
  // If the program ends while the engine runs (the window was closed mid-job), the engine goes too.
  end_with_program(process->processId());
#endif
  return process;
}

// The limits of one engine run while we wait on it: a deadline (none when the limit is 0) and the
// job's flag for giving up on the page. Waits go in short slices so that either is seen soon.
class RunWatch {
 public:
  enum class Stop { none, timed_out, abandoned };

  RunWatch(double limit_seconds, const std::atomic<bool>* abandon)
      : deadline_(limit_seconds > 0 ? QDeadlineTimer(qint64(limit_seconds * 1000.0)) : QDeadlineTimer::Forever),
        abandon_(abandon) {}

  // Calls `wait(ms)` until it returns true. False when the run must stop instead (see stop()).
  template <typename Wait>
  bool until(Wait&& wait) {
    for (;;) {
      if (abandon_ != nullptr && abandon_->load(std::memory_order_acquire)) {
        stop_ = Stop::abandoned;
        return false;
      }
      if (deadline_.hasExpired()) {
        stop_ = Stop::timed_out;
        return false;
      }
      const qint64 left = deadline_.isForever() ? kSliceMs : std::min<qint64>(kSliceMs, deadline_.remainingTime());
      if (wait(int(std::max<qint64>(left, 1)))) return true;
    }
  }
  Stop stop() const { return stop_; }

 private:
  static constexpr qint64 kSliceMs = 100;
  QDeadlineTimer deadline_;
  const std::atomic<bool>* abandon_;
  Stop stop_ = Stop::none;
};

// Ends an engine that the job gave up on, and says why.
[[noreturn]] void end_engine(QProcess& process, const QString& exe, RunWatch::Stop why, double limit_seconds) {
  process.kill();
  process.waitForFinished(-1);
  if (why == RunWatch::Stop::abandoned)
    throw EngineAbandonedError(QStringLiteral("%1 متوقف شد؛ پاسخ آن دیگر لازم نبود.").arg(engine_name(exe)).toStdString());
  throw EngineTimeoutError(QStringLiteral("%1 در %2 ثانیه پاسخی نداد و متوقف شد.")
                               .arg(engine_name(exe))
                               .arg(qRound(limit_seconds))
                               .toStdString());
}

// Hands the engine its standard input through `feed`, which says whether the engine took all of it,
// and waits for its end: without a time limit by default, as a page of a large scan can take minutes.
template <typename Feed>
RunResult finish_engine(QProcess& process, const QString& exe, Feed&& feed, RecognitionTiming* timing = nullptr,
                        double limit_seconds = 0, const std::atomic<bool>* abandon = nullptr) {
  RunWatch watch(limit_seconds, abandon);
  QElapsedTimer clock;
  clock.start();
  const double cpu_before = thread_cpu_seconds();
  const bool fed = feed(process, watch);
  if (watch.stop() != RunWatch::Stop::none) end_engine(process, exe, watch.stop(), limit_seconds);
  process.closeWriteChannel();
  const qint64 handed_over = clock.nsecsElapsed();
  if (timing != nullptr) timing->handover_cpu_seconds = thread_cpu_seconds() - cpu_before;
  if (!watch.until([&](int ms) { return process.waitForFinished(ms) || process.state() == QProcess::NotRunning; }))
    end_engine(process, exe, watch.stop(), limit_seconds);
  if (timing != nullptr) {
    timing->handover_seconds = double(handed_over) / 1e9;
    timing->engine_seconds = double(clock.nsecsElapsed() - handed_over) / 1e9;
  }
  RunResult result{process.readAllStandardOutput(), process.readAllStandardError()};
#ifdef Q_OS_WIN
  // The engine writes its output in text mode there: each line ends in CR LF, which would hide the
  // word table's header and leave CRs in the page's text.
  result.out.replace("\r\n", "\n");
  result.err.replace("\r\n", "\n");
#endif
  if (process.exitStatus() != QProcess::NormalExit) {
    throw EngineCrashError(QStringLiteral("%1 از کار افتاد. صفحه را با DPI کمتر یا به\u200cتنهایی دوباره امتحان "
                                          "کنید؛ اگر باز هم از کار افتاد، Tesseract را دوباره نصب کنید.%2")
                               .arg(engine_name(exe), stderr_summary(result.err))
                               .toStdString());
  }
  if (process.exitCode() != 0) {
    throw EngineError(QStringLiteral("%1 با کد خطای %2 پایان یافت. اگر پیام موتور از نبودن داده\u200cی زبانی "
                                     "(traineddata) می\u200cگوید، آن زبان را برای Tesseract نصب کنید یا فایل آن را در "
                                     "پوشه tessdata بگذارید.%3")
                          .arg(engine_name(exe))
                          .arg(process.exitCode())
                          .arg(stderr_summary(result.err))
                          .toStdString());
  }
  if (!fed) {
    // Ended well, yet without reading its input: whatever it printed is not this page's text.
    throw EngineError(QStringLiteral("%1 پیش از خواندن تصویر صفحه پایان یافت. صفحه را دوباره امتحان کنید یا "
                                     "Tesseract را دوباره نصب کنید.%2")
                          .arg(engine_name(exe), stderr_summary(result.err))
                          .toStdString());
  }
  return result;
}

// False when the engine stops taking input (it ended, or closed its standard input) or the watch
// ends the run; the caller then looks at the watch, or waits for the engine's end, whose status
// tells why.
bool write_all(QProcess& process, RunWatch& watch, const char* data, qsizetype size) {
  while (size > 0) {
    const qsizetype n = std::min(size, kStdinChunk);
    if (process.write(data, n) != n) return false;
    // Let the pipe drain (and the engine's output be collected) before the next slice.
    const bool drained = watch.until([&](int ms) {
      process.waitForBytesWritten(ms);
      return process.bytesToWrite() == 0 || process.state() == QProcess::NotRunning;
    });
    if (!drained || process.bytesToWrite() > 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

// Netpbm (P5 grey, P6 RGB) costs nothing to write and is the quickest format for the engine to read.
// It carries no resolution, which therefore travels as --dpi.
bool feed_pnm(QProcess& process, RunWatch& watch, const QImage& image) {
  const bool grey = image.format() == QImage::Format_Grayscale8;
  const QByteArray header = QByteArray(grey ? "P5\n" : "P6\n") + QByteArray::number(image.width()) + ' ' +
                            QByteArray::number(image.height()) + "\n255\n";
  if (!write_all(process, watch, header.constData(), header.size())) return false;
  const qsizetype row_bytes = qsizetype(image.width()) * (grey ? 1 : 3);
  if (row_bytes == image.bytesPerLine())
    return write_all(process, watch, reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  // Rows are padded to 4 bytes in memory; the format wants them packed. Gather rows into slices.
  QByteArray slice;
  slice.reserve(kStdinChunk + row_bytes);
  for (int y = 0; y < image.height(); ++y) {
    slice.append(reinterpret_cast<const char*>(image.constScanLine(y)), row_bytes);
    if (slice.size() >= kStdinChunk || y + 1 == image.height()) {
      if (!write_all(process, watch, slice.constData(), slice.size())) return false;
      slice.resize(0);
    }
  }
  return true;
}

}  // namespace

int image_dpi(const QImage& image) {
  const double dpi = image.dotsPerMeterX() * 0.0254;
  return dpi >= 1.0 ? int(dpi + 0.5) : 0;
}

QString OcrEngine::executable() {
  std::lock_guard lock(g_engine_mutex);
  return g_executable;
}

void OcrEngine::set_executable(const QString& executable) {
  std::lock_guard lock(g_engine_mutex);
  g_executable = executable;
}


void OcrEngine::set_tessdata_prefix(const QString& folder) {
#ifdef Q_OS_WIN
  // Through the wide-character environment, so that the engine's process block holds every letter;
  // toLocal8Bit() would turn the letters of a Persian folder into '?' on most systems.
  const std::wstring value = engine_readable_path(QDir::toNativeSeparators(folder).toStdWString());
  ::_wputenv_s(L"TESSDATA_PREFIX", value.c_str());
#else
  qputenv("TESSDATA_PREFIX", QDir::toNativeSeparators(folder).toLocal8Bit());
#endif
}

namespace {

// The engine's own first version line. Tesseract 5 prints its version on standard output, older
// ones on standard error.
QString parse_version(const RunResult& result) {
  for (const QByteArray* stream : {&result.out, &result.err}) {
    for (const QString& line : QString::fromUtf8(*stream).split(QLatin1Char('\n'))) {
      const QString first = text::trimmed(line);
      if (!first.isEmpty()) return first;
    }
  }
  throw EngineError(QStringLiteral("%1 نسخه\u200cای گزارش نکرد.").arg(engine_name(OcrEngine::executable())).toStdString());
}

// The first line is a header ("List of available languages in ..."); one code per line follows.
QStringList parse_languages(const RunResult& result) {
  QStringList lines = QString::fromUtf8(result.out).split(QLatin1Char('\n'));
  QStringList codes;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString code = text::trimmed(lines[i]);
    if (!code.isEmpty()) codes.push_back(code);
  }
  return codes;
}

}  // namespace

EngineQuery::EngineQuery(const QStringList& args) : exe_(OcrEngine::executable()) {
  try {
    process_ = start_engine(exe_, args);
  } catch (...) {
    failure_ = std::current_exception();
  }
}

EngineQuery::~EngineQuery() {
  if (process_ && process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(-1);
  }
}

namespace {

RunResult finish_query(QProcess* process, const QString& exe, const std::exception_ptr& failure, double limit_seconds,
                       const std::atomic<bool>* stop) {
  if (failure) std::rethrow_exception(failure);
  return finish_engine(*process, exe, [](QProcess&, RunWatch&) { return true; }, nullptr, limit_seconds, stop);
}

}  // namespace

QString EngineQuery::finish_version(double limit_seconds, const std::atomic<bool>* stop) {
  return parse_version(finish_query(process_.get(), exe_, failure_, limit_seconds, stop));
}

QStringList EngineQuery::finish_languages(double limit_seconds, const std::atomic<bool>* stop) {
  return parse_languages(finish_query(process_.get(), exe_, failure_, limit_seconds, stop));
}

QString OcrEngine::version() { return EngineQuery({QStringLiteral("--version")}).finish_version(); }

QStringList OcrEngine::list_languages() { return EngineQuery({QStringLiteral("--list-langs")}).finish_languages(); }

PendingRecognition::PendingRecognition(const QString& language, const QString& options, int dpi,
                                       const EngineRunControl& control)
    : executable_(OcrEngine::executable()), control_(control) {
  QStringList args{QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("-l"), language};
  if (dpi > 0) args << QStringLiteral("--dpi") << QString::number(dpi);
  args << options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // The word table and the text from the one recognition: the boxes cost the engine nothing more,
  // and the text is the very text it writes without the table.
  args << QStringLiteral("-c") << QStringLiteral("tessedit_create_tsv=1") << QStringLiteral("-c")
       << QStringLiteral("tessedit_create_txt=1");
  args_ = args;
  process_ = start_engine(executable_, args, control_);
}

PendingRecognition::~PendingRecognition() {
  // An engine that never got its image (the page failed to render) is stopped, not left waiting.
  if (process_ && process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(-1);
  }
}

EngineAnswer PendingRecognition::finish(const QImage& image, RecognitionTiming* timing, double time_limit_seconds) {
  if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888)
    throw EngineError("The page image must be 8-bit grey or 24-bit RGB");
  if (!process_) throw EngineError("This recognition has already been used");
  const std::unique_ptr<QProcess> process = std::move(process_);
  const RunResult result =
      finish_engine(*process, executable_, [&](QProcess& p, RunWatch& watch) { return feed_pnm(p, watch, image); },
                    timing, time_limit_seconds, control_.abandon);
  return parse_engine_answer(result.out);
}

QString OcrEngine::recognize(const QImage& image, const QString& language, const QString& options,
                             RecognitionTiming* timing) {
  return PendingRecognition(language, options, image_dpi(image)).finish(image, timing).text;
}

namespace {

constexpr char kTsvHeader[] =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext";
constexpr int kTsvColumns = 12;
constexpr int kWordLevel = 5;

// One row of the table, or false when the line is not one (the text has begun).
bool parse_tsv_row(QByteArrayView line, int& level, RecognizedWord& word) {
  std::array<QByteArrayView, kTsvColumns> cells;
  qsizetype start = 0;
  for (int i = 0; i < kTsvColumns; ++i) {
    const qsizetype tab = i + 1 < kTsvColumns ? line.indexOf('\t', start) : line.size();
    if (tab < 0) return false;
    cells[i] = line.sliced(start, tab - start);
    start = tab + 1;
  }
  if (cells[kTsvColumns - 1].contains('\t')) return false;
  std::array<int, 10> numbers{};
  for (int i = 0; i < 10; ++i) {
    bool ok = false;
    numbers[i] = cells[i].toInt(&ok);
    if (!ok) return false;
  }
  level = numbers[0];
  if (level < 1 || level > kWordLevel) return false;
  bool ok = false;
  word.confidence = cells[10].toDouble(&ok);
  if (!ok) return false;
  word.block = numbers[2];
  word.paragraph = numbers[3];
  word.line = numbers[4];
  word.word = numbers[5];
  word.box = QRectF(numbers[6], numbers[7], numbers[8], numbers[9]);
  word.text = QString::fromUtf8(cells[11]);
  return true;
}

}  // namespace

EngineAnswer parse_engine_answer(const QByteArray& output) {
  EngineAnswer answer;
  const QByteArrayView header(kTsvHeader);
  if (!output.startsWith(header) || (output.size() > header.size() && output[header.size()] != '\n')) {
    answer.text = QString::fromUtf8(output);
    return answer;
  }
  qsizetype pos = std::min(output.size(), header.size() + 1);
  while (pos < output.size()) {
    qsizetype end = output.indexOf('\n', pos);
    if (end < 0) end = output.size();
    int level = 0;
    RecognizedWord word;
    if (!parse_tsv_row(QByteArrayView(output).sliced(pos, end - pos), level, word)) break;
    if (level == kWordLevel && !text::is_blank(word.text)) answer.words.push_back(std::move(word));
    pos = end + 1;
  }
  if (pos < output.size()) answer.text = QString::fromUtf8(output.sliced(pos));
  return answer;
}

OrientationGuess detect_orientation(const QImage& image, const EngineRunControl& control, double time_limit_seconds) {
  if (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888)
    throw EngineError("The page image must be 8-bit grey or 24-bit RGB");
  const QString exe = OcrEngine::executable();
  QStringList args{QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("0"),
                   QStringLiteral("-l"), QStringLiteral("osd")};
  if (const int dpi = image_dpi(image); dpi > 0) args << QStringLiteral("--dpi") << QString::number(dpi);
  const std::unique_ptr<QProcess> process = start_engine(exe, args, control);
  const RunResult result =
      finish_engine(*process, exe, [&](QProcess& p, RunWatch& watch) { return feed_pnm(p, watch, image); }, nullptr,
                    time_limit_seconds, control.abandon);
  // "Rotate: 90" and "Orientation confidence: 16.32", one per line among others.
  OrientationGuess guess;
  bool turn_found = false;
  for (const QString& line : QString::fromUtf8(result.out).split(QLatin1Char('\n'))) {
    const QString value = text::trimmed(line.section(QLatin1Char(':'), 1));
    if (line.startsWith(QLatin1String("Rotate:"))) {
      bool ok = false;
      const int turn = value.toInt(&ok);
      if (ok && (turn == 0 || turn == 90 || turn == 180 || turn == 270)) {
        guess.turn_degrees = turn;
        turn_found = true;
      }
    } else if (line.startsWith(QLatin1String("Orientation confidence:"))) {
      guess.confidence = value.toDouble();
    }
  }
  if (!turn_found)
    throw EngineError(QStringLiteral("The OCR engine \"%1\" gave no orientation%2").arg(exe, stderr_summary(result.err)).toStdString());
  return guess;
}

double recognition_time_limit(const QImage& image) {
  return 120.0 + 20.0 * double(image.width()) * double(image.height()) / 1e6;
}
