// Records that cross the boundary of one OCR job: its settings, its pages' results, its callbacks.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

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
  QString source;                        // "embedded-text" or "ocr"; "failed" for a page given up on
  std::optional<QString> text_file;      // path of the page's text file, or null
  QString text;                          // the cleaned text; a failed page's placeholder
  std::optional<QString> error = std::nullopt;  // why a failed page failed; null for every other page
};

// What a completed or stopped job returns.
struct OcrResult {
  QString job_dir;
  std::optional<QString> combined_file;
  int pages_done = 0;
  int pages_total = 0;
  bool canceled = false;
  // The searchable PDF, when the job was asked for one and wrote it.
  std::optional<QString> searchable_pdf;
  int pages_failed = 0;  // of pages_done, the pages given up on (only a job told to keep going has any)
};

// The two callbacks of a job, called on the job thread.
using LogFn = std::function<void(const QString& message)>;
using ProgressFn = std::function<void(int percent, const QString& message)>;
