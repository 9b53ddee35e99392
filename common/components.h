// The components the program needs at run time, and the test that each is there.
#pragma once

#include <QByteArray>
#include <QString>

// A component the program needs at run time, acquired by import_or_error.
struct Component {
  QString module_name;
  QString version;  // what the component says of itself, for diagnostics
};

// Component names understood by import_or_error.
inline const QString COMPONENT_PDF = QStringLiteral("pdf");
inline const QString COMPONENT_ENGINE = QStringLiteral("tesseract");
inline const QString COMPONENT_IMAGE = QStringLiteral("image");
inline const QString COMPONENT_DOCX = QStringLiteral("docx");

// Install names: the Debian packages that bring each component.
inline const QString INSTALL_PDF = QStringLiteral("libpoppler-qt6-3");
inline const QString INSTALL_ENGINE = QStringLiteral("tesseract-ocr");
inline const QString INSTALL_IMAGE = QStringLiteral("libqt6gui6");
inline const QString INSTALL_DOCX = QStringLiteral("libzip4");

// Acquires a component by a real test of what the program links or loads. A component that is not
// there fails with UserVisibleError naming `install_name` and how to install it; any other failure of
// a present but broken component passes through unchanged.
Component import_or_error(const QString& module_name, const QString& install_name);

// The smallest well-formed PDF: one empty square page of `side_points` points, with a
// cross-reference table so that a reader needs no repair (and prints nothing).
QByteArray smallest_pdf(int side_points);
