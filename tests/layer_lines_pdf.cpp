// Writes a searchable layer of given lines over a blank page, for scripts/check_searchable.sh to read
// back in the PDF engines; not a test of its own.
//   layer_lines_pdf OUT.pdf LINES.txt
// One layer line per line of LINES.txt (UTF-8), 14 points high, 24 apart; a line's words are laid
// in reading order, each box as wide as its letters: from the right when its first letter is a
// right-to-left one, else from the left.
#include "output/searchable_pdf.h"

#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QFile in(args.value(1));
  if (args.size() != 2 || !in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "usage: layer_lines_pdf OUT.pdf LINES.txt\n");
    return 2;
  }
  QTemporaryDir work;
  const QString blank = work.filePath(QStringLiteral("blank.pdf"));
  {
    QPdfWriter writer(blank);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);  // one empty page
  }
  PageLayer layer;
  constexpr double kHeight = 14, kStep = 24, kLetter = 6.5, kGap = 5, kLeft = 40, kRight = 555;
  double top = 50;
  for (const QString& text : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The line's direction is its first letter's.
    bool rtl = false;
    for (const QChar c : text) {
      if (c.direction() == QChar::DirL) break;
      if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL) {
        rtl = true;
        break;
      }
    }
    PlacedLine line;
    double x = rtl ? kRight : kLeft;
    for (const QString& w : words) {
      const double width = kLetter * double(w.size());
      const QRectF box(rtl ? x - width : x, top, width, kHeight);
      line.words.push_back(PlacedWord{w, box});
      line.box = line.box.isNull() ? box : line.box.united(box);
      x += rtl ? -(width + kGap) : width + kGap;
    }
    layer.lines.push_back(line);
    top += kStep;
  }
  try {
    write_searchable_pdf(blank, args.value(0), std::vector<PageLayer>{layer});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "layer_lines_pdf: %s\n", e.what());
    return 1;
  }
  return 0;
}
