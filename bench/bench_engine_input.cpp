// How the page image should reach the engine: the cost of encoding it on our side and the engine's
// whole run for each candidate form, on a dense 300 DPI page, measured side by side.
//   build/bench/bench_engine_input [repeats]

#include "bench/measure.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Draws a Letter-size page (8.5 x 11 in at 300 DPI) with 40 text lines: y runs from 200 to 3125 in
// steps of 75.
QImage dense_page(bool noisy) {
  QImage page(2550, 3300, QImage::Format_Grayscale8);
  page.fill(255);
  // 300 dots per inch / 0.0254 m per inch = 11811 dots per metre, the unit QImage stores.
  page.setDotsPerMeterX(11811);
  page.setDotsPerMeterY(11811);
  QPainter painter(&page);
  QFont font(QStringLiteral("Noto Naskh Arabic"));
  font.setPixelSize(50);  // 12 pt at 300 DPI
  painter.setFont(font);
  const QString line = QStringLiteral(
      "این یک صفحه آزمایشی است که برای سنجش سرعت تحویل تصویر به موتور نویسه‌خوانی ساخته می‌شود ۱۲۳");
  for (int y = 200; y < 3150; y += 75) painter.drawText(QRect(150, y, 2250, 75), Qt::AlignRight, line);
  // Painting has to end before the loop below writes to the pixels directly through scanLine.
  painter.end();
  if (noisy) {
    auto* rng = QRandomGenerator::global();
    // Adds -20 to +20 to each pixel. The sum is clamped because uchar would wrap: white 255 + 13 =
    // 268 stays 255 instead of turning into 12.
    for (int y = 0; y < page.height(); ++y) {
      uchar* row = page.scanLine(y);
      for (int x = 0; x < page.width(); ++x) row[x] = uchar(std::clamp(int(row[x]) + int(rng->bounded(41)) - 20, 0, 255));
    }
  }
  return page;
}

QByteArray encode(const QImage& image, const char* format, int compression) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // A negative value leaves the format's own default in force.
  if (compression >= 0) writer.setCompression(compression);
  writer.write(image);
  return bytes;
}

// Times one engine run from process start to exit, so start-up and the transfer of the image
// through the pipe count as well as recognition.
double engine_seconds(const QByteArray& bytes) {
  QElapsedTimer timer;
  timer.start();
  QProcess p;
  p.start(QStringLiteral("tesseract"), {QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("-l"),
                                        QStringLiteral("fas"), QStringLiteral("--dpi"), QStringLiteral("300")});
  p.waitForStarted();
  p.write(bytes);
  // The end of the input tells the engine that the image is complete; without it both sides would
  // wait for ever, as the wait below has no time limit.
  p.closeWriteChannel();
  p.waitForFinished(-1);
  return double(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Set in our own environment, which each engine process inherits, so a run uses one OpenMP
  // thread.
  qputenv("OMP_THREAD_LIMIT", "1");
  QGuiApplication app(argc, argv);
  // atoi gives 0 for text that is no number, and max raises that to one run, so the medians have
  // at least one value.
  const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  struct Form {
    const char* name;
    const char* format;
    int compression;
  } forms[] = {{"PNG (default compression)", "png", -1}, {"PNG (compression 0)", "png", 0}, {"PGM (uncompressed)", "pgm", -1}};

  for (bool noisy : {false, true}) {
    // Drawn once per round, so the three forms encode identical pixels, noise included.
    const QImage page = dense_page(noisy);
    std::printf("%s page, 2550 x 3300 grey, 300 DPI\n", noisy ? "Noisy" : "Clean");
    std::printf("  %-28s %12s %12s %14s\n", "form", "bytes", "encode s", "engine run s");
    // Encode each form, then run the engine on the forms in turn, so that a slow moment of the
    // machine falls on all of them alike.
    std::vector<QByteArray> bytes;
    std::vector<std::vector<double>> enc(std::size(forms)), eng(std::size(forms));
    for (size_t f = 0; f < std::size(forms); ++f) {
      for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        QByteArray b = encode(page, forms[f].format, forms[f].compression);
        enc[f].push_back(double(t.nsecsElapsed()) / 1e9);
        // Only the first encoding is kept for the engine; the repeats serve the timing. One push
        // per form keeps bytes[f] in step with forms[f].
        if (i == 0) bytes.push_back(b);
      }
    }
    for (int i = 0; i < repeats; ++i)
      for (size_t f = 0; f < std::size(forms); ++f) eng[f].push_back(engine_seconds(bytes[f]));
    for (size_t f = 0; f < std::size(forms); ++f)
      std::printf("  %-28s %12lld %12.3f %14.3f\n", forms[f].name, static_cast<long long>(bytes[f].size()),
                  measure::median(enc[f]), measure::median(eng[f]));
  }
  return 0;
}
