// The names and layout of a job folder, and the cleaning of the user's output name.
#pragma once

#include <QString>

// Sub-folders of a job folder.
inline const QString PAGES_DIR = QStringLiteral("pages");
inline const QString RENDERED_PAGES_DIR = QStringLiteral("rendered_pages");

// A safe file-name stem of 1 to 120 code points: trimmed, the characters Windows forbids in names and
// every C0 control replaced by "_", runs of white space merged into one space. Never fails.
QString sanitize_filename(const QString& value);

// "{base}_ocr_{timestamp}", the timestamp as "yyyyMMdd_HHmmss".
QString job_folder_name(const QString& base, const QString& timestamp);

// The length of one name as the file system counts it against name_limit: bytes of the name in the
// file-name encoding on Unix, UTF-16 units on Windows.
qsizetype name_length(const QString& name);

// The longest name the file system of `folder` (or of its nearest existing parent) takes for one
// entry: pathconf's _PC_NAME_MAX where the system answers, else 255.
qsizetype name_limit(const QString& folder);

// `stem` cut at a code-point boundary, only as far as needed, so that stem + suffix fits `limit`
// (name_length). At least one code point stays, even when the suffix alone is too long.
QString fit_stem(const QString& stem, const QString& suffix, qsizetype limit);

// QSaveFile writes a file as "{name}.XXXXXX" beside it first where the file system has no unnamed
// temporary files, so a name must leave room for this many more units.
constexpr qsizetype TEMPORARY_NAME_EXTRA = 7;

// Makes a job folder the job alone owns, inside the existing folder `parent`: the first of
// "{base}_ocr_{timestamp}", "{base}_ocr_{timestamp}_2", "_3", ... that does not exist yet, created
// by one mkdir that fails when the name is taken, so two jobs of the same second never share one.
// {base} is shortened (fit_stem) where the name would pass the file system's limit. Returns the
// folder's path (join_path); failures throw FileSystemError.
QString make_job_folder(const QString& parent, const QString& base, const QString& timestamp);

// "page_0001.txt": the 1-based page number with at least four digits; `extension` without the dot.
QString page_file_name(int page_number, const QString& extension);

// `dir` and `name` joined and written with the platform's separator; the path is not made absolute.
QString join_path(const QString& dir, const QString& name);
