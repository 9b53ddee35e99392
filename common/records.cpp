/*
 * Lists a job's settings as name and value pairs, so that code can go through them without knowing
 * the struct.
 */
#include "common/records.h"

// The list is kept by hand, so a field added to the struct stays out of the result until it is
// added here. Each value keeps its own type in the variant: dpi is held as int and grayscale as
// bool, not as text.
std::vector<std::pair<QString, OcrSettings::Value>> OcrSettings::fields() const {
  return {
      {QStringLiteral("pdf_path"), pdf_path},
      {QStringLiteral("output_dir"), output_dir},
      {QStringLiteral("output_basename"), output_basename},
      {QStringLiteral("output_format"), output_format},
      {QStringLiteral("tesseract_cmd"), tesseract_cmd},
      {QStringLiteral("page_spec"), page_spec},
      {QStringLiteral("language"), language},
      {QStringLiteral("dpi"), dpi},
      {QStringLiteral("psm"), psm},
      {QStringLiteral("oem"), oem},
      {QStringLiteral("try_embedded_text"), try_embedded_text},
      {QStringLiteral("grayscale"), grayscale},
      {QStringLiteral("autocontrast"), autocontrast},
      {QStringLiteral("threshold"), threshold},
      {QStringLiteral("sharpen"), sharpen},
      {QStringLiteral("normalize_persian_chars"), normalize_persian_chars},
      {QStringLiteral("remove_page_number_lines"), remove_page_number_lines},
      {QStringLiteral("save_page_texts"), save_page_texts},
      {QStringLiteral("save_page_images"), save_page_images},
      {QStringLiteral("create_job_folder"), create_job_folder},
      {QStringLiteral("encoding"), encoding},
  };
}
