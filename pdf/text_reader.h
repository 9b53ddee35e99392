// A page's text layer read through the PDF library's own core, the way its Qt binding reads it, but
// on one copy of the file's cross-reference table for every page of the document; and whether a
// page paints anything at all.
//
// The binding's Page::text() works on a fresh copy of that table for each call, so that every page
// parses again every object it needs (its fonts and their ToUnicode maps, the compressed object
// streams that hold them): on a 147-page XeTeX manual that is three times the work of the page
// texts themselves. This reader keeps one table, and the objects it has parsed, for the life of its
// document; like any document of the library it belongs to one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class TextReader {
 public:
  // Whether the library's core is part of this build.
  static bool available();
  // Null when the library's core is not part of this build or it cannot read the file.
  static std::unique_ptr<TextReader> open_file(const QString& path);
  // Reads `bytes`, which it keeps alive for as long as it lives.
  static std::unique_ptr<TextReader> open_bytes(std::shared_ptr<const QByteArray> bytes);

  // The text of the page at 0-based `index`, exactly as Poppler::Page::text(QRectF()) gives it (the
  // physical layout over the whole crop box); nullopt when the page cannot be read here.
  std::optional<QString> page_text(int index);

  // True when drawing the page (its contents and its annotations) would paint nothing at all, so
  // that its image is the bare paper: not one stroke, fill, glyph (even an invisible or a space one)
  // or image. False when anything paints, or when the page cannot be read here.
  bool page_paints_nothing(int index);

  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

 private:
  struct Core;
  explicit TextReader(std::unique_ptr<Core> core);
  std::unique_ptr<Core> core_;
};
