// The combined output file of a job: every finished page in one TXT, Markdown, JSON or DOCX file.
#pragma once

#include "common/records.h"

#include <QString>

#include <optional>
#include <vector>

// The combined file's path: "{base}.{format}" in `job_dir`, where {base} is
// sanitize_filename(output_basename), shortened where needed so that the name and the temporary name
// it is written under fit the file system's limit for one name, and {format} is output_format in
// lower case. A `partial` file, that of a job that did not finish, is "{base}.partial.{format}", so
// that nobody takes it for the whole document.
QString combined_file_path(const QString& job_dir, const OcrSettings& settings, bool partial = false);

// Writes the combined file into `job_dir` and returns its path (combined_file_path). Returns nullopt and writes nothing when `records` is empty. An unsupported format throws UserVisibleError
// before anything is written; the writers' own failures pass through unchanged. `created_at` is the
// job's start as "yyyy-MM-dd HH:mm:ss" and goes only into the JSON file.
std::optional<QString> save_combined_output(const QString& job_dir, const OcrSettings& settings,
                                            const std::vector<PageRecord>& records,
                                            const QString& created_at, bool partial = false);
