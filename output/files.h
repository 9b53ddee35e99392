// Names and layout of a job folder, the cleaning of the user's output name, and the writing of files.
// Every file is written whole through a temporary file in its own folder that is then renamed over
// the old one, so a crash or a closed window leaves either the old file or the new one, never half.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <stdexcept>

// A file that could not be written, or a folder that could not be made or written into. The message
// is Persian, names the path, gives the system's reason and says what the user can do; os_error() is
// the system's error number (errno) where the platform gives one, else 0. Not a UserVisibleError:
// the window shows its message alone, with the chain of steps behind the box's details.
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(const QString& message, int os_error);
  int os_error() const noexcept { return os_error_; }

 private:
  int os_error_;
};

// What a failed write is reported as, by the system's error number: a full disk (ENOSPC, EDQUOT),
// no right to write (EACCES, EPERM), a read-only file system (EROFS), a name too long (ENAMETOOLONG),
// a file in the way (EEXIST, ENOTDIR), a missing folder (ENOENT), a disk error (EIO), each in Persian
// words; anything else with the system's `os_reason` alone. `what` is the first
// words, such as «فایل «{path}» ذخیره نشد».
QString file_system_message(const QString& what, int os_error, const QString& os_reason);

// Throws FileSystemError for a file at `path` that was not saved: every writer, the DOCX one too,
// reports it in the same words.
[[noreturn]] void fail_write(const QString& path, int os_error, const QString& reason);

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

// QSaveFile and libzip write a file as "{name}.XXXXXX" beside it first, so a name must leave room for
// this many more units.
constexpr qsizetype TEMPORARY_NAME_EXTRA = 7;

// Makes `path` with its missing parents; an existing folder is used as it is. Failures throw
// FileSystemError (a file of that name in the way, no right to write, a full disk...).
void make_folder(const QString& path);

// Makes a job folder the job alone owns, inside the existing folder `parent`: the first of
// "{base}_ocr_{timestamp}", "{base}_ocr_{timestamp}_2", "_3", ... that does not exist yet, created
// by one mkdir that fails when the name is taken, so two jobs of the same second never share one.
// {base} is shortened (fit_stem) where the name would pass the file system's limit. Returns the
// folder's path (join_path); failures throw FileSystemError.
QString make_job_folder(const QString& parent, const QString& base, const QString& timestamp);

// Makes sure a file named like `name` can be written into `folder` now: writes one byte to a new
// temporary file "{name}.XXXXXX" there and removes it again. So a folder without write rights, a
// full disk or a name the file system refuses is found before any page is worked on. Failures throw
// FileSystemError.
void probe_writable(const QString& folder, const QString& name);

// "page_0001.txt": the 1-based page number with at least four digits; `extension` without the dot.
QString page_file_name(int page_number, const QString& extension);

// `dir` and `name` joined and written with the platform's separator; the path is not made absolute.
QString join_path(const QString& dir, const QString& name);

// Throws std::invalid_argument for an encoding other than "utf-8-sig" and "utf-8".
void check_text_encoding(const QString& encoding);

// The bytes of a text file holding `utf8` in `encoding`: "utf-8-sig" puts the byte-order mark
// EF BB BF first (also before an empty text), "utf-8" writes the bytes alone. Any other encoding
// name throws like check_text_encoding.
QByteArray text_file_bytes(const QByteArray& utf8, const QString& encoding);

// Writes `text` whole in `encoding` (see text_file_bytes). LF stays the single byte 0A on every
// platform and nothing is added at the end. The folder must exist; failures are write_bytes'.
void write_text(const QString& path, const QString& text, const QString& encoding);

// Writes `bytes` whole, replacing the file atomically. Every write is checked: on any failure (a full
// disk among them) the temporary file is dropped, an old file of that name stays as it was, and
// FileSystemError says why.
void write_bytes(const QString& path, const QByteArray& bytes);

// `image` as the bytes of a PNG file, in its own pixel format; failures throw std::runtime_error.
QByteArray encode_png(const QImage& image);

// Writes `image` as PNG in its own pixel format (RGB888 stays 8-bit RGB, Grayscale8 stays 8-bit
// grey), encoded in memory first and then written like write_bytes. An image the encoder refuses
// throws std::runtime_error.
void save_png(const QString& path, const QImage& image);
