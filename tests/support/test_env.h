// Paths and helpers shared by the test programs.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

// Readable values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace testenv {

// A path the build names, as this system spells it: cross-built for Windows, the build's paths are
// the host's ("/work/..."), which Windows sees on the current drive (under Wine, Z: is the host's /).
QString native_path(const QString& build_path);

inline QString source_dir() { return native_path(QStringLiteral(TORANIK_SOURCE_DIR)); }
inline QString fixtures_dir() { return native_path(QStringLiteral(TORANIK_SOURCE_DIR "/tests/fixtures")); }
// A file of the fixtures folder by its name.
inline QString fixture(const QString& name) { return fixtures_dir() + QLatin1Char('/') + name; }
inline QString program() { return native_path(QStringLiteral(TORANIK_PROGRAM)); }
inline QString cli_program() { return native_path(QStringLiteral(TORANIK_CLI_PROGRAM)); }

// The installed Tesseract and its language data: the system's on Linux, the program folder's local
// copy (build-windows/dist/Toranik/tesseract) on Windows.
QString real_engine();
QString real_tessdata_dir();

// One run of toranik-cli to its end: its exit status (-1 when it crashed) and what it printed.
struct Finished {
  int status = -1;
  QString out;
  QString err;
};
Finished run_cli(const QStringList& args, int timeout_ms = 120000);
// A program's console output as text; on Windows, where the console streams are in text mode, its
// CR LF line ends read as LF.
QString console_text(const QByteArray& bytes);

// The Qt platform of tests without a screen: "offscreen", or on Windows, whose Qt has none, the
// desktop's own ("windows"; under Wine that needs a display, e.g. Xvfb's).
#ifdef Q_OS_WIN
inline constexpr char kTestPlatform[] = "windows";
#else
inline constexpr char kTestPlatform[] = "offscreen";
#endif
// Sets QT_QPA_PLATFORM to kTestPlatform unless a platform is set.
inline void default_test_platform() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", kTestPlatform);
}

// Makes the GUI application that fonts and QPdfWriter need (kTestPlatform unless a platform is set), once.
void ensure_gui_application();

// One page of a PDF written by write_pdf: its size in points and whether it has a black square of
// 20 x 20 pt (ink for the engine) at 5 pt from its lower left corner.
struct PdfPageSpec {
  int width_points = 612;
  int height_points = 792;
  bool ink = true;
};

// Writes a small well-formed PDF of `pages` to `path` (no fonts, no text layer) and returns the path.
QString write_pdf(const QString& path, const std::vector<PdfPageSpec>& pages);

// A process that runs and is not a zombie (a container's first process may never reap orphans). On
// Windows, under Wine, the host's process of that pid, given 2 s to end (see test_env.cpp).
bool alive(qint64 pid);

// Bytes of a file, or "<missing>" when it cannot be read.
QByteArray read_file(const QString& path);
// The names in a folder, hidden ones included, sorted; {"<missing>"} when it is no folder.
QStringList entries(const QString& folder);

}  // namespace testenv
