#include "output/combined.h"

#include "common/errors.h"
#include "common/records.h"
#include "output/docx.h"
#include "output/job_folder.h"
#include "output/page_writer.h"
#include "output/safe_write.h"
#include "output/settings_json.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace {

using Json = nlohmann::ordered_json;

// TXT and Markdown: one block per page, a heading and the page's text unchanged, the blocks joined by
// an empty line; nothing before the first block or after the last.
class BlockTextWriter final : public PageWriter {
 public:
  using Heading = QString (*)(int page);

  BlockTextWriter(QString path, QString encoding, Heading heading)
      : path_(std::move(path)), encoding_(std::move(encoding)), heading_(heading) {}

  void add_page(const PageRecord& record) override {
    if (!first_) text_ += QLatin1String("\n\n");
    first_ = false;
    text_ += heading_(record.page);
    text_ += record.text;
  }

  void finish() override { write_text(path_, text_, encoding_); }

 private:
  QString path_;
  QString encoding_;
  Heading heading_;
  QString text_;
  bool first_ = true;
};

QString txt_heading(int page) { return QStringLiteral("===== صفحه %1 =====\n").arg(page); }
QString md_heading(int page) { return QStringLiteral("## صفحه %1\n\n").arg(page); }

// QString's UTF-8 encoder replaces unpaired surrogates, so every string handed to the JSON library is
// valid UTF-8 and dump() cannot throw on it.
std::string utf8(const QString& s) { return s.toStdString(); }

// One object: "source_pdf", "created_at", "settings" (the 21 fields in declaration order), "pages".
class JsonWriter final : public PageWriter {
 public:
  JsonWriter(QString path, const OcrSettings& settings, const QString& created_at)
      : path_(std::move(path)) {
    // JSON text never starts with a byte-order mark (RFC 8259), and parsers reading "utf-8" refuse
    // one, so "utf-8-sig" means plain UTF-8 here; the encoding is still checked like any other.
    check_text_encoding(settings.encoding);
    root_["source_pdf"] = utf8(settings.pdf_path);
    root_["created_at"] = utf8(created_at);
    root_["settings"] = settings_json(settings.fields());
    root_["pages"] = Json::array();
  }

  void add_page(const PageRecord& record) override {
    Json page = Json::object();
    page["page"] = record.page;
    page["source"] = utf8(record.source);
    page["text_file"] = record.text_file ? Json(utf8(*record.text_file)) : Json(nullptr);
    page["text"] = utf8(record.text);
    if (record.error) page["error"] = utf8(*record.error);
    root_["pages"].push_back(std::move(page));
  }

  void finish() override {
    // Indent 2, non-ASCII written as is; the library escapes exactly what JSON requires, with
    // lower-case \u00xx for the remaining C0 controls.
    const std::string json = root_.dump(2, ' ', false, Json::error_handler_t::replace);
    write_bytes(path_, QByteArray::fromStdString(json));
  }

 private:
  QString path_;
  Json root_ = Json::object();
};

std::unique_ptr<PageWriter> make_writer(const QString& format, const QString& path,
                                        const OcrSettings& settings, const QString& created_at) {
  if (format == QLatin1String("txt"))
    return std::make_unique<BlockTextWriter>(path, settings.encoding, txt_heading);
  if (format == QLatin1String("md"))
    return std::make_unique<BlockTextWriter>(path, settings.encoding, md_heading);
  if (format == QLatin1String("json")) return std::make_unique<JsonWriter>(path, settings, created_at);
  if (format == QLatin1String("docx")) return make_docx_writer(path);
  return nullptr;
}

}  // namespace

QString combined_file_path(const QString& job_dir, const OcrSettings& settings, bool partial) {
  const QString extension =
      (partial ? QStringLiteral(".partial.") : QStringLiteral(".")) + settings.output_format.toLower();
  const QString room = extension + QString(TEMPORARY_NAME_EXTRA, QLatin1Char('x'));
  return join_path(job_dir, fit_stem(sanitize_filename(settings.output_basename), room, name_limit(job_dir)) + extension);
}

std::optional<QString> save_combined_output(const QString& job_dir, const OcrSettings& settings,
                                            const std::vector<PageRecord>& records,
                                            const QString& created_at, bool partial) {
  if (records.empty()) return std::nullopt;

  const QString format = settings.output_format.toLower();
  const QString path = combined_file_path(job_dir, settings, partial);
  const std::unique_ptr<PageWriter> writer = make_writer(format, path, settings, created_at);
  if (!writer)
    throw UserVisibleError(QStringLiteral("نوع خروجی پشتیبانی نمی\u200cشود: %1").arg(settings.output_format));
  for (const PageRecord& record : records) writer->add_page(record);
  writer->finish();
  return path;
}
