// Page rendering and the preparation of the page image before recognition.
#pragma once

#include "common/records.h"
#include "pdf/pdf_document.h"

#include <QImage>

#include <atomic>

// The page drawn at `dpi` (scale dpi / 72.0) as Format_RGB888 with dotsPerMeterX/Y set to `dpi`;
// the engine access reads the resolution from there. Failures are PdfPage::render_rgb's, among them
// PageImageTooLargeError before anything is allocated, and RenderAbandonedError once `abandon` is set.
QImage render_page_to_image(const PdfPage& page, int dpi, const std::atomic<bool>* abandon = nullptr);

// The page drawn as preprocess_image(render_page_to_image(...), settings) takes it: in grey straight
// away when the preparation begins with greyscale (PdfPage::render_grey), so that
// preprocess_image(render_page_for_preparation(...), settings) is the same image without the RGB
// one; else render_page_to_image's.
QImage render_page_for_preparation(const PdfPage& page, int dpi, const OcrSettings& settings,
                                   const std::atomic<bool>* abandon = nullptr);

// Applies, in this order and each only when its flag is on: greyscale, contrast stretch, sharpening,
// black and white (at 180, converting to greyscale first when that has not happened). The result is
// Format_RGB888 exactly when `grayscale` and `threshold` are both off, else Format_Grayscale8, and it
// keeps the input's dots per meter. `image` is never changed; with all four flags off it is returned
// itself (same cacheKey()).
QImage preprocess_image(const QImage& image, const OcrSettings& settings);

// The image in 8-bit grey by the preparation's own luma (see preprocess_image); a grey image is
// returned itself. Every step that looks at a page's grey levels reads them through this.
QImage grey_image(const QImage& image);
