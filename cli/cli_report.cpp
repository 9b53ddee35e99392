/*
 * Writes the events of a batch to a C stream in one of four forms: a redrawn terminal line, timed
 * log lines, failures only, or JSON objects. make_reporter picks the form, and the batch then
 * drives the reporter through the BatchReporter calls. file_started has to come first for each
 * file, because it stores the name that the later calls put on their output. The terminal and JSON
 * forms also keep a PageClock, fed by pages() and reset at each start. Nothing here locks, so
 * calls must not overlap, and the streams are borrowed and never closed.
 */
#include "cli/cli_report.h"

#include "common/records.h"
#include "common/text.h"
#include "common/time_text.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTime>

#include <nlohmann/json.hpp>

#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

// The text goes out as UTF-8 whatever the locale. The flush matters for the redrawn terminal line,
// which has no line end and could otherwise sit in the buffer unseen.
void put(std::FILE* out, const QString& text) {
  std::fputs(text.toUtf8().constData(), out);
  std::fflush(out);
}

namespace {

QString file_label(const QString& file) { return QFileInfo(file).fileName(); }

// One wording serves the terminal, the log and the "message" of the JSON event. A stopped job
// reads "stopped, 3 of 10 pages saved", a finished one "done, 10 pages"; the failed pages and the
// optional files are named only when there are some.
QString outcome_text(const OcrResult& r) {
  QString text = r.canceled ? QStringLiteral("stopped, %1 of %2 pages saved").arg(r.pages_done).arg(r.pages_total)
                            : QStringLiteral("done, %1 pages").arg(r.pages_done);
  if (r.pages_failed > 0) text += QStringLiteral(" (%1 failed, kept as placeholders)").arg(r.pages_failed);
  text += QStringLiteral("; job folder: ") + r.job_dir;
  if (r.combined_file) text += QStringLiteral("; combined file: ") + *r.combined_file;
  if (r.searchable_pdf) text += QStringLiteral("; searchable PDF: ") + *r.searchable_pdf;
  return text;
}

QString skipped_text(const QString& job_dir) { return QStringLiteral("skipped, done before in ") + job_dir; }

// The first three counts are shown even at zero, the other two only when they are not: "3 done, 0
// stopped, 1 failed, 2 not started".
QString summary_text(const BatchSummary& s) {
  QString text = QStringLiteral("%1 done, %2 stopped, %3 failed").arg(s.done).arg(s.stopped).arg(s.failed);
  if (s.skipped > 0) text += QStringLiteral(", %1 skipped (done before)").arg(s.skipped);
  if (s.not_started > 0) text += QStringLiteral(", %1 not started").arg(s.not_started);
  return text;
}

// Follows the pages of the file under way, for the rate and the time left.
struct PageClock {
  // Both counts are zero until the first pages() call of a file. Readers take a total of zero to
  // mean that the pages are not known yet.
  int done = 0;
  int total = 0;
  QElapsedTimer since_first_page;

  // Has to run at the start of each file, or the new file would show the counts and times of the
  // one before.
  void reset() {
    done = total = 0;
    at_last_page = 0;
    since_first_page.invalidate();
  }
  double at_last_page = 0;  // seconds from the first page's start to the end of the latest one

  // Expects a first call with zero pages done, which starts the timer, and then one call as each
  // page ends. If that first call comes and one page ends four seconds later, seconds() gives 4.0
  // until the next page ends.
  void update(int pages_done, int pages_total) {
    // A file whose first report already has pages done never starts the timer. Its time stays 0
    // and progress_line then leaves out the rate.
    if (pages_done == 0) since_first_page.start();
    done = pages_done;
    total = pages_total;
    // The rate is taken when a page ends, so that it stays put while the next page is under way.
    at_last_page = since_first_page.isValid() ? double(since_first_page.elapsed()) / 1000.0 : 0.0;
  }
  double seconds() const { return at_last_page; }
};

// Asked anew for each redraw, so a resized window counts from the next one. It falls back to 80
// columns when the stream is no terminal, when the terminal reports zero columns, and on systems
// other than Unix.
int terminal_width(std::FILE* out) {
#ifdef Q_OS_UNIX
  winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#else
  (void)out;
#endif
  return 80;
}

// Keeps one line per file on the screen: redraw() writes over it without a line end, and
// finish_line() replaces it with the outcome and moves on.
class TerminalReporter final : public BatchReporter {
 public:
  explicit TerminalReporter(std::FILE* out) : out_(out) {}

  void file_started(const QString& file, int index, int count) override {
    file_ = file;
    index_ = index;
    count_ = count;
    // Must come before redraw(), so that the new file's line says "starting" and not the page
    // count of the last file.
    clock_.reset();
    redraw();
  }
  // Messages are dropped here: printed between two redraws, they would break up the line.
  void log(const QString&) override {}
  void progress(int, const QString&) override { redraw(); }
  void pages(int done, int total) override {
    clock_.update(done, total);
    redraw();
  }
  void file_done(const OcrResult& result) override { finish_line(outcome_text(result)); }
  void file_skipped(const QString& job_dir) override { finish_line(skipped_text(job_dir)); }
  void file_failed(const FileFailure& failure) override { finish_line(QStringLiteral("failed: ") + failure.message); }
  void finished(const BatchSummary& summary) override { put(out_, summary_text(summary) + QLatin1Char('\n')); }

 private:
  void redraw() {
    // The last column stays empty: a line that fills the terminal's width would wrap on some terminals.
    const QString line =
        progress_line(file_, index_, count_, clock_.done, clock_.total, clock_.seconds(), terminal_width(out_) - 1);
    // The carriage return goes back to the start of the line, and the escape sequence clears what
    // a longer earlier line left behind the new text.
    put(out_, QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
  }
  void finish_line(const QString& outcome) {
    // The name and the outcome go into one arg() call, so a "%4" within a file name is not taken
    // for a marker. The outcome is not cut to the width: this line ends here and is not drawn over
    // again, so it may wrap.
    put(out_, QStringLiteral("\r\x1b[K[%1/%2] %3: %4\n").arg(index_).arg(count_).arg(file_label(file_), outcome));
  }

  std::FILE* out_;
  QString file_;
  int index_ = 0;
  int count_ = 0;
  PageClock clock_;
};

// Only adds whole lines, which suits a file or a pipe. Progress and page counts are dropped, since
// each would add a line.
class LogReporter final : public BatchReporter {
 public:
  explicit LogReporter(std::FILE* out) : out_(out) {}

  void file_started(const QString& file, int index, int count) override {
    file_ = file;
    // `file_` is set first because line() puts its short name in front. The message itself gives
    // the whole path, which the later lines leave out.
    line(QStringLiteral("started (%1 of %2): %3").arg(index).arg(count).arg(file));
  }
  void log(const QString& message) override { line(message); }
  void progress(int, const QString&) override {}
  void pages(int, int) override {}
  void file_done(const OcrResult& result) override { line(outcome_text(result)); }
  void file_skipped(const QString& job_dir) override { line(skipped_text(job_dir)); }
  void file_failed(const FileFailure& failure) override { line(QStringLiteral("failed: ") + failure.message); }
  void finished(const BatchSummary& summary) override { put(out_, summary_text(summary) + QLatin1Char('\n')); }

 private:
  // As the window's log writes a line: "[HH:MM:SS] message", with the file's name before the message.
  void line(const QString& message) {
    put(out_, QStringLiteral("[%1] %2: %3\n")
                  .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), file_label(file_), message));
  }

  std::FILE* out_;
  QString file_;
};

// Prints the path as given and not just the file name, since no start line has said which file is
// meant. A batch without failures prints nothing at all.
class QuietReporter final : public BatchReporter {
 public:
  explicit QuietReporter(std::FILE* out) : out_(out) {}
  void file_started(const QString& file, int, int) override { file_ = file; }
  void log(const QString&) override {}
  void progress(int, const QString&) override {}
  void pages(int, int) override {}
  void file_done(const OcrResult&) override {}
  void file_skipped(const QString&) override {}
  void file_failed(const FileFailure& failure) override {
    put(out_, QStringLiteral("%1: failed: %2\n").arg(file_, failure.message));
  }
  void finished(const BatchSummary&) override {}

 private:
  std::FILE* out_;
  QString file_;
};

std::string utf8(const QString& s) { return s.toStdString(); }

// A missing value becomes null instead of a missing key, so a script finds the same keys in each
// result.
nlohmann::ordered_json optional_string(const std::optional<QString>& s) {
  return s ? nlohmann::ordered_json(utf8(*s)) : nlohmann::ordered_json(nullptr);
}

// One object per line. Every event of a file carries "file", "page" (the place in the file's page
// selection of the page under way, from 1: the finished pages plus one; null before the pages are
// known), "pages_done", "pages_total", "percent" (the latest progress) and "message".
class JsonReporter final : public BatchReporter {
 public:
  explicit JsonReporter(std::FILE* out) : out_(out) {}

  void file_started(const QString& file, int index, int count) override {
    file_ = file;
    // Both resets must come before base(), or the start event would carry the last file's pages
    // and percent.
    clock_.reset();
    percent_.reset();
    auto event = base(QStringLiteral("start"), QString());
    event["index"] = index;
    event["count"] = count;
    write_event(event);
  }
  void log(const QString& message) override { write_event(base(QStringLiteral("log"), message)); }
  void progress(int percent, const QString& message) override {
    // Stored before base() reads it, so this event has the new figure. Later events of the file
    // repeat it until the next progress call.
    percent_ = percent;
    write_event(base(QStringLiteral("progress"), message));
  }
  // Writes no event of its own: the new counts show up in the next event that base() builds.
  void pages(int done, int total) override { clock_.update(done, total); }
  void file_done(const OcrResult& r) override {
    auto event = base(QStringLiteral("done"), outcome_text(r));
    event["result"] = {{"job_dir", utf8(r.job_dir)},
                       {"combined_file", optional_string(r.combined_file)},
                       {"searchable_pdf", optional_string(r.searchable_pdf)},
                       {"pages_done", r.pages_done},
                       {"pages_total", r.pages_total},
                       {"canceled", r.canceled},
                       {"pages_failed", r.pages_failed}};
    write_event(event);
  }
  void file_skipped(const QString& job_dir) override {
    auto event = base(QStringLiteral("skipped"), skipped_text(job_dir));
    event["job_dir"] = utf8(job_dir);
    write_event(event);
  }
  void file_failed(const FileFailure& failure) override {
    auto event = base(QStringLiteral("error"), failure.message);
    event["user_visible"] = failure.user_visible;
    event["kind"] = utf8(failure.kind);
    write_event(event);
  }
  void finished(const BatchSummary& s) override {
    // Built without base(), because the summary belongs to the whole batch and has no file, page
    // or message.
    nlohmann::ordered_json event = {{"event", "summary"},     {"done", s.done},
                                    {"stopped", s.stopped},   {"failed", s.failed},
                                    {"skipped", s.skipped}, {"not_started", s.not_started}, {"exit_status", s.exit_status()}};
    write_event(event);
  }

 private:
  // The common part of a file's events. The JSON type keeps the order in which keys are added, so
  // the fields come in the same order each time and what the callers add follows at the end.
  nlohmann::ordered_json base(const QString& kind, const QString& message) const {
    nlohmann::ordered_json event;
    event["event"] = utf8(kind);
    event["time"] = utf8(QDateTime::currentDateTime().toString(Qt::ISODate));
    event["file"] = utf8(file_);
    if (clock_.total > 0) {
      // With 0 of 10 pages done this gives 1, with 4 done 5. Once all 10 are done the limit holds
      // it at 10 where the sum would be 11.
      event["page"] = std::min(clock_.done + 1, clock_.total);
      event["pages_done"] = clock_.done;
      event["pages_total"] = clock_.total;
    } else {
      event["page"] = nullptr;
      event["pages_done"] = nullptr;
      event["pages_total"] = nullptr;
    }
    event["percent"] = percent_ ? nlohmann::ordered_json(*percent_) : nlohmann::ordered_json(nullptr);
    event["message"] = utf8(message);
    return event;
  }
  void write_event(const nlohmann::ordered_json& event) {
    // An indent of -1 puts the object on one line, and line breaks inside strings are escaped, so
    // one line stays one object. Persian letters are written as they are. The last argument has
    // bad UTF-8 replaced; by default the library would throw.
    std::fputs(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

  std::FILE* out_;
  QString file_;
  PageClock clock_;
  std::optional<int> percent_;
};

}  // namespace

QString progress_line(const QString& file, int index, int count, int pages_done, int pages_total,
                      double seconds_since_first_page, int width) {
  QString line = QStringLiteral("[%1/%2] %3  ").arg(index).arg(count).arg(file_label(file));
  // Without a known total there is no page to name and nothing to work out, so the line ends at
  // "starting".
  if (pages_total <= 0) {
    line += QStringLiteral("starting");
  } else {
    line += QStringLiteral("page %1 of %2").arg(std::min(pages_done + 1, pages_total)).arg(pages_total);
    // Both tests guard the divisions below: no page finished, or no time measured, would mean
    // dividing by zero.
    if (pages_done > 0 && seconds_since_first_page > 0) {
      // With 4 of 10 pages done in 20 seconds, a page takes 5 seconds, which gives "12 pages/min",
      // and the 6 pages left take 30 seconds, passed on as 30000. A rate below 10 keeps one
      // decimal, such as 7.5.
      const double per_page = seconds_since_first_page / pages_done;
      const double rate = 60.0 / per_page;
      line += QStringLiteral("  %1 pages/min  %2 left")
                  .arg(rate, 0, 'f', rate < 10 ? 1 : 0)
                  .arg(clock_text(std::llround(per_page * (pages_total - pages_done)) * 1000));
    }
  }
  // Cut by characters, never inside a surrogate pair (a file name may hold one).
  if (width > 0 && text::code_point_count(line) > width) line = text::left_code_points(line, width);
  return line;
}

// Only JSON goes to the `json` stream, the other forms go to `human`. `terminal` counts only in
// automatic mode, where it decides between the redrawn line and the log. The reporter keeps the
// stream it is given, which must stay open as long as the reporter is used.
std::unique_ptr<BatchReporter> make_reporter(OutputMode mode, bool terminal, std::FILE* human, std::FILE* json) {
  switch (mode) {
    case OutputMode::json:
      return std::make_unique<JsonReporter>(json);
    case OutputMode::quiet:
      return std::make_unique<QuietReporter>(human);
    case OutputMode::automatic:
      break;
  }
  if (terminal) return std::make_unique<TerminalReporter>(human);
  return std::make_unique<LogReporter>(human);
}
