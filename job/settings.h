// Records that cross the boundary of one OCR job, and the failure meant for the user.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

inline const QString DEFAULT_LANG = QStringLiteral("fas+eng");
inline constexpr int DEFAULT_DPI = 300;

// Everything one job needs. Every field is set by whoever builds the record; the declaration order is
// the order of the "settings" object of the JSON combined file, so keep fields() in step with it.
struct OcrSettings {
  QString pdf_path;
  QString output_dir;
  QString output_basename;
  QString output_format;
  QString tesseract_cmd;
  QString page_spec;
  QString language;
  int dpi;
  QString psm;
  QString oem;
  bool try_embedded_text;
  bool grayscale;
  bool autocontrast;
  bool threshold;
  bool sharpen;
  bool normalize_persian_chars;
  bool remove_page_number_lines;
  bool save_page_texts;
  bool save_page_images;
  bool create_job_folder;
  QString encoding;

  using Value = std::variant<QString, int, bool>;
  // The 21 fields as (name, value) pairs, in declaration order.
  std::vector<std::pair<QString, Value>> fields() const;
};

// The result of one finished page.
struct PageRecord {
  int page = 0;                          // 1-based page number in the PDF
  QString source;                        // "embedded-text" or "ocr"
  std::optional<QString> text_file;      // path of the page's text file, or null
  QString text;                          // the cleaned text
};

// What a completed or stopped job returns.
struct OcrResult {
  QString job_dir;
  std::optional<QString> combined_file;
  int pages_done = 0;
  int pages_total = 0;
  bool canceled = false;
};

// A failure whose message is complete and is shown to the user exactly as written.
class UserVisibleError : public std::runtime_error {
 public:
  explicit UserVisibleError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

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

// The two callbacks of a job, called on the job thread.
using LogFn = std::function<void(const QString& message)>;
using ProgressFn = std::function<void(int percent, const QString& message)>;
