// Rendering and preparing a letter-size page at 300 and 600 DPI: median time and peak memory per step.
//
//   build/bench/bench_render            both resolutions, each in a fresh process for clean peaks
//   build/bench/bench_render 600 FILE   one resolution, one PDF (what the first form runs)
#include "page/render.h"

#include "bench/measure.h"
#include "common/records.h"
#include "pdf/pdf_document.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <functional>
#include <string>
#include <vector>

namespace {

using measure::median;
using measure::status_kib;

// Resets VmHWM to the current RSS (Linux 4.0 and later), so each step's peak is its own.
void reset_peak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

void write_letter_page(const QString& path) {
  QPdfWriter writer(path);
  writer.setResolution(72);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(QPageSize(QSizeF(612, 792), QPageSize::Point));
  QPainter p(&writer);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  p.setFont(font);
  p.drawText(QRectF(54, 40, 504, 30), Qt::AlignCenter, QStringLiteral("گزارش سالانه — Annual report 1402"));
  for (int i = 0; i < 48; ++i) {
    const QString line =
        i % 2 ? QStringLiteral("%1. این یک سطر نمونه از متن فارسی است که برای سنجش سرعت نوشته شده است.").arg(i)
              : QStringLiteral("%1. The quick brown fox jumps over the lazy dog; 0123456789 (sample text).").arg(i);
    p.drawText(QRectF(54, 80 + i * 14, 504, 14), i % 2 ? Qt::AlignRight : Qt::AlignLeft, line);
  }
  p.fillRect(QRectF(54, 770, 504, 1), Qt::black);
}

struct Step {
  const char* name;
  std::function<QImage()> run;
};

int run_one(int dpi, const QString& pdf) {
  // glibc raises its mmap threshold after the first large free and then keeps freed images in the
  // heap, which would hide every later step's peak; a fixed threshold returns them at once.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const int repeats = dpi >= 600 ? 5 : 9;
  auto doc = PdfDocument::open(pdf);
  auto page = doc->load_page(0);
  OcrSettings none{};
  auto only = [&](bool g, bool a, bool s, bool t) {
    OcrSettings o = none;
    o.grayscale = g;
    o.autocontrast = a;
    o.sharpen = s;
    o.threshold = t;
    return o;
  };
  QImage rgb = render_page_to_image(*page, dpi);
  const QImage grey = preprocess_image(rgb, only(true, false, false, false));
  rgb = QImage();
  // A rendered page already spans 0..255, which leaves the stretch nothing to do; a faded scan does not.
  QImage faded = grey.copy();
  for (int y = 0; y < faded.height(); ++y) {
    uchar* row = faded.scanLine(y);
    for (int x = 0; x < faded.width(); ++x) row[x] = uchar(30 + row[x] * 200 / 255);
  }
  const long baseline = status_kib("VmRSS") - long(grey.sizeInBytes() / 1024);

  // Every step but the rendering starts from an image made once, which stays resident meanwhile.
  QImage input;
  const std::vector<Step> steps = {
      {"render (RGB888)", [&] { return render_page_to_image(*page, dpi); }},
      {"render + form's preparation", [&] { return preprocess_image(render_page_to_image(*page, dpi), only(true, true, false, false)); }},
      {"greyscale (from RGB)", [&] { return preprocess_image(input, only(true, false, false, false)); }},
      {"contrast stretch (faded grey)", [&] { return preprocess_image(faded, only(false, true, false, false)); }},
      {"sharpen (grey)", [&] { return preprocess_image(grey, only(false, false, true, false)); }},
      {"threshold (grey)", [&] { return preprocess_image(grey, only(false, false, false, true)); }},
      {"form's preparation (grey+stretch)", [&] { return preprocess_image(input, only(true, true, false, false)); }},
      {"all four flags", [&] { return preprocess_image(input, only(true, true, true, true)); }},
  };
  std::printf("%d DPI: %dx%d px, RGB %.1f MB, grey %.1f MB; %d runs per step\n", dpi, grey.width(), grey.height(),
              grey.width() * 3.0 * grey.height() / 1e6, grey.width() * 1.0 * grey.height() / 1e6, repeats);
  std::printf("  %-36s %10s %14s\n", "step", "median ms", "peak MB");
  for (const Step& step : steps) {
    const bool needs_rgb = std::string(step.name).find("RGB)") != std::string::npos ||
                           std::string(step.name).find("form's preparation (") != std::string::npos ||
                           std::string(step.name).find("all four") != std::string::npos;
    if (needs_rgb) input = render_page_to_image(*page, dpi);
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < repeats; ++i) {
      const long before = status_kib("VmRSS");
      reset_peak();
      QElapsedTimer timer;
      timer.start();
      QImage out = step.run();
      times.push_back(double(timer.nsecsElapsed()) / 1e6);
      peak = std::max(peak, status_kib("VmHWM") - before);
      if (out.isNull()) return 1;
    }
    input = QImage();
    std::printf("  %-36s %10.1f %14.1f\n", step.name, median(times), double(peak) / 1024.0 * 1.048576);
  }
  std::printf("  (peak MB: the highest resident memory above what was resident before the step; the\n"
              "   steps on an existing image exclude that image. Baseline RSS %.1f MB.)\n\n",
              double(baseline) / 1024.0 * 1.048576);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return run_one(std::atoi(argv[1]), QString::fromLocal8Bit(argv[2]));

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  const QString pdf = dir.filePath("letter.pdf");
  write_letter_page(pdf);
  for (int dpi : {300, 600}) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::number(dpi), pdf});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
      std::fprintf(stderr, "the %d DPI run failed\n", dpi);
      return 1;
    }
  }
  return 0;
}
