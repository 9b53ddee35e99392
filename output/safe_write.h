// The writing of files and folders, and how their failures are told to the user. Every file is written
// whole through a temporary file in its own folder that is then renamed over
// the old one, so a crash or a closed window leaves either the old file or the new one, never half.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>
#include <stdexcept>

class QSaveFile;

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

// The nearest of `path` (absolute) and its parents that exists; `first_missing`, when given, is
// set to the one below it on the way (`path` itself when that exists).
QString nearest_existing(const QString& path, QString* first_missing = nullptr);

// Makes the one folder `path` (its parent must exist): 0 when it was made, else the system's error
// number, EEXIST when anything of that name is there already. One mkdir, so of two jobs racing for
// one name exactly one gets it.
int make_one_folder(const QString& path);

// Throws FileSystemError for a folder that was not made, in the words every folder failure uses.
[[noreturn]] void fail_folder(const QString& path, int os_error);

// Makes `path` with its missing parents; an existing folder is used as it is. Failures throw
// FileSystemError (a file of that name in the way, no right to write, a full disk...).
void make_folder(const QString& path);

// Makes sure a file named like `name` can be written into `folder` now: writes one byte to a new
// temporary file "{name}.XXXXXX" there and removes it again. So a folder without write rights, a
// full disk or a name the file system refuses is found before any page is worked on. Failures throw
// FileSystemError.
void probe_writable(const QString& folder, const QString& name);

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

// A file written whole in pieces, for output too large to build in memory first: the pieces go to a
// temporary file beside `path`, and commit() renames it over the old file. Every write is checked
// like write_bytes'; a writer destroyed without commit() (a failure on the way) drops its temporary
// file and leaves an old file of that name as it was.
class SafeFileWriter {
 public:
  explicit SafeFileWriter(const QString& path);
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;
  ~SafeFileWriter();
  void write(const char* data, qsizetype size);
  // Puts the files of `writers` on the disk, several at once, and waits for them: the system then
  // commits them together, where one after another each waited for a commit of its own (a third of a
  // text job of 150 pages). Each one's failure is kept, and its commit() reports it. No write may
  // follow.
  static void sync_together(const std::vector<SafeFileWriter*>& writers);
  void commit();

 private:
  [[noreturn]] void fail();
  QString path_;
  std::unique_ptr<QSaveFile> file_;
  int sync_error_ = 0;  // the failure of sync_together's sync, reported by commit()
};

// `image` as the bytes of a PNG file, in its own pixel format; failures throw std::runtime_error.
QByteArray encode_png(const QImage& image);

// Writes `image` as PNG in its own pixel format (RGB888 stays 8-bit RGB, Grayscale8 stays 8-bit
// grey), encoded in memory first and then written like write_bytes. An image the encoder refuses
// throws std::runtime_error.
void save_png(const QString& path, const QImage& image);
