// The combined output file of a job: every finished page in one TXT, Markdown, JSON or DOCX file.
#pragma once

#include "job/settings.h"

#include <QString>

#include <optional>
#include <vector>

// Writes "{base}.{format}" into `job_dir`, where {base} is sanitize_filename(output_basename) and
// {format} is output_format in lower case, and returns its path (join_path of the two). Returns
// nullopt and writes nothing when `records` is empty. An unsupported format throws UserVisibleError
// before anything is written; the writers' own failures pass through unchanged. `created_at` is the
// job's start as "yyyy-MM-dd HH:mm:ss" and goes only into the JSON file.
std::optional<QString> save_combined_output(const QString& job_dir, const OcrSettings& settings,
                                            const std::vector<PageRecord>& records,
                                            const QString& created_at);
