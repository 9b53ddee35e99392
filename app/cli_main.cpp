// toranik-cli: the jobs of the window, from the command line, one PDF after the other.
#include "cli/cli_batch.h"
#include "cli/cli_options.h"
#include "cli/cli_report.h"
#include "common/version.h"
#include "job/page_pool.h"
#include "page/lexicon.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <exception>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
std::atomic<CancelEvent*> g_stop{nullptr};
std::atomic<int> g_interrupts{0};

// Windows calls the console handler on a thread of its own: it sets the job's stop flag the first
// time and ends the process the second. The engines run in process groups of their own, so the
// Ctrl+C does not reach them and the page under way still gets its text.
BOOL WINAPI on_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (g_interrupts.fetch_add(1) == 0) {
    if (CancelEvent* stop = g_stop.load()) stop->set();
    std::fputs("\nStopping after the page under way; press Ctrl+C again to end at once.\n", stderr);
    return TRUE;
  }
  std::_Exit(130);
}

void install_interrupt_handler(CancelEvent& stop) {
  g_stop.store(&stop);
  ::SetConsoleCtrlHandler(on_interrupt, TRUE);
}
#else
// The signal handler may only touch lock-free atomics and call async-signal-safe functions: it sets
// the job's stop flag the first time and ends the process the second. The engines end with it (they
// are started to die with the program).
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<CancelEvent*>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::atomic<CancelEvent*> g_stop{nullptr};
std::atomic<int> g_interrupts{0};

// The program's own process. Between fork and exec an engine's process still runs this handler, and
// when the toolkit starts it the vfork way it shares our memory too: a Ctrl+C that reaches it then
// must not count as one of ours.
std::atomic<pid_t> g_program{0};

extern "C" void on_interrupt(int) {
  if (::getpid() != g_program.load()) return;
  if (g_interrupts.fetch_add(1) == 0) {
    if (CancelEvent* stop = g_stop.load()) stop->set();
    static const char note[] =
        "\nStopping after the page under way (it gets 10 s more at most); press Ctrl+C again to end at once.\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, note, sizeof note - 1);
    return;
  }
  ::_exit(130);
}

void install_interrupt_handler(CancelEvent& stop) {
  g_program.store(::getpid());
  g_stop.store(&stop);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}
#endif

// The PDF library reports every damaged file on the toolkit's debug channel ("Error: Couldn't find
// trailer dictionary"); the job's own failure already says what is wrong, once.
void drop_debug_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  std::fputs(qFormatLogMessage(type, context, message).toUtf8().constData(), stderr);
  std::fputc('\n', stderr);
}

bool stderr_is_terminal() {
#ifdef Q_OS_WIN
  return ::_isatty(::_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

int refuse(const QString& message) {
  put(stderr, QStringLiteral("toranik-cli: %1\nTry 'toranik-cli --help' for more information.\n").arg(message));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(drop_debug_messages);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("toranik-cli"));
  QCoreApplication::setApplicationVersion(APP_VERSION);

  const CliCommand command = parse_cli(QCoreApplication::arguments());
  switch (command.kind) {
    case CliCommand::Kind::help:
    case CliCommand::Kind::version:
      put(stdout, command.text.endsWith(QLatin1Char('\n')) ? command.text : command.text + QLatin1Char('\n'));
      return 0;
    case CliCommand::Kind::error:
      return refuse(command.text);
    case CliCommand::Kind::run:
      break;
  }

  CliOptions options = command.options;
  // "-": the PDF comes on standard input; it is kept as "stdin.pdf" for the job, which reads its
  // file by path (once per page worker), and goes with the program.
  QTemporaryDir scratch;
  if (options.inputs.contains(QStringLiteral("-")) || options.to_stdout) {
    if (!scratch.isValid()) return refuse(QStringLiteral("No temporary folder: ") + scratch.errorString());
  }
  if (const qsizetype at = options.inputs.indexOf(QStringLiteral("-")); at >= 0) {
    const QString kept = scratch.filePath(QStringLiteral("stdin.pdf"));
#ifdef Q_OS_WIN
    // The PDF's bytes as they come: Windows opens standard input in text mode, which drops the CR of
    // every CR LF and ends the input at the first Ctrl+Z byte (a binary PDF arrived damaged).
    ::_setmode(::_fileno(stdin), _O_BINARY);
#endif
    QFile in;
    QFile file(kept);
    if (!in.open(stdin, QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly))
      return refuse(QStringLiteral("Standard input could not be kept in %1.").arg(kept));
    while (!in.atEnd()) {
      const QByteArray chunk = in.read(1 << 20);
      if (chunk.isEmpty() && in.error() != QFileDevice::NoError) return refuse(QStringLiteral("Standard input could not be read."));
      if (file.write(chunk) != chunk.size()) return refuse(QStringLiteral("Standard input could not be kept in %1.").arg(kept));
    }
    file.close();
    options.inputs[at] = kept;
  }
  // --stdout: the job's folder is a scratch one, and only its text is kept, on standard output.
  if (options.to_stdout) options.settings.output_dir = scratch.filePath(QStringLiteral("out"));

  QStringList files;
  try {
    files = collect_pdfs(options.inputs, options.recursive);
  } catch (const std::exception& e) {
    return refuse(QString::fromUtf8(e.what()));
  }
  if (const std::optional<QString> wrong = check_batch(options, files)) return refuse(*wrong);

  // The Persian lexicon takes 0.15 s or more to load, and the first text page of a book often needs
  // it: it loads from now on, before the page workers compete for the processors.
  if (options.settings.try_embedded_text) Lexicon::persian_ready();

  CancelEvent stop;
  install_interrupt_handler(stop);
  const std::unique_ptr<BatchReporter> reporter =
      make_reporter(options.output, stderr_is_terminal(), stderr, stdout);
  const BatchSummary summary = run_batch(options, files, *reporter, stop);
  // No handler may reach the stop flag once it is gone.
  g_stop.store(nullptr);
  if (options.to_stdout) {
#ifdef Q_OS_WIN
    // The combined file's bytes unchanged: in text mode every LF would gain a CR on the way out.
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
#endif
    for (const QString& combined : summary.combined_files) {
      QFile file(combined);
      if (!file.open(QIODevice::ReadOnly)) return 2;
      const QByteArray text = file.readAll();
      if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())) return 2;
    }
    std::fflush(stdout);
  }
  if (abandoned_page_workers() > 0 || Lexicon::persian_still_loading()) {
    // A page worker that was given up on is still inside the PDF library, which cannot be stopped,
    // or the lexicon still loads for a batch that never needed it: the static destructors must not
    // run under either, nor need the program wait for them. Every file is written whole already.
    scratch.remove();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(summary.exit_status());
  }
  return summary.exit_status();
}
