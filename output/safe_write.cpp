#include "output/safe_write.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Qt reports the system's reason only as text; errno right after the failing call still holds its
// number, which is what tells a full disk from a missing right. Elsewhere there is no errno to read.
int last_os_error() {
#ifdef Q_OS_UNIX
  return errno;
#else
  return 0;
#endif
}

void clear_os_error() { errno = 0; }

QString file_not_saved(const QString& path) { return QStringLiteral("فایل «%1» ذخیره نشد").arg(QDir::toNativeSeparators(path)); }
QString folder_not_made(const QString& path) { return QStringLiteral("پوشه «%1» ساخته نشد").arg(QDir::toNativeSeparators(path)); }

QString os_reason_of(int os_error) {
  return os_error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(os_error));
}

}  // namespace

QString nearest_existing(const QString& path, QString* first_missing) {
  QString existing = path;
  if (first_missing != nullptr) *first_missing = existing;
  while (!QFileInfo::exists(existing)) {
    if (first_missing != nullptr) *first_missing = existing;
    const QString up = QFileInfo(existing).path();
    if (up == existing) break;
    existing = up;
  }
  return existing;
}

int make_one_folder(const QString& path) {
#ifdef Q_OS_UNIX
  return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0 ? 0 : errno;
#else
  if (QDir().mkdir(path)) return 0;
  return QFileInfo::exists(path) ? EEXIST : EIO;
#endif
}

[[noreturn]] void fail_folder(const QString& path, int os_error) {
  throw FileSystemError(file_system_message(folder_not_made(path), os_error, os_reason_of(os_error)), os_error);
}

void fail_write(const QString& path, int os_error, const QString& reason) {
  throw FileSystemError(file_system_message(file_not_saved(path), os_error, reason), os_error);
}

FileSystemError::FileSystemError(const QString& message, int os_error)
    : std::runtime_error(message.toStdString()), os_error_(os_error) {}

QString file_system_message(const QString& what, int os_error, const QString& os_reason) {
  QString cause;
  QString advice;
  switch (os_error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      cause = QStringLiteral("دیسک پر است");
      advice = QStringLiteral("جایی روی دیسک خالی کنید یا پوشه خروجی دیگری برگزینید و دوباره اجرا کنید.");
      break;
    case EACCES:
    case EPERM:
      cause = QStringLiteral("اجازه نوشتن در این پوشه را ندارید");
      advice = QStringLiteral("پوشه خروجی دیگری برگزینید یا اجازه نوشتن در این پوشه را بگیرید.");
      break;
    case EROFS:
      cause = QStringLiteral("این دیسک فقط\u200cخواندنی است");
      advice = QStringLiteral("پوشه خروجی دیگری روی دیسکی برگزینید که بتوان در آن نوشت.");
      break;
    case ENAMETOOLONG:
      cause = QStringLiteral("نام آن برای سیستم فایل بیش از اندازه بلند است");
      advice = QStringLiteral("نام خروجی یا پوشه خروجی کوتاه\u200cتری برگزینید.");
      break;
    case EEXIST:
    case ENOTDIR:
      cause = QStringLiteral("فایلی با همین نام سر راه است");
      advice = QStringLiteral("آن فایل را جابه\u200cجا کنید یا پوشه خروجی دیگری برگزینید.");
      break;
    case ENOENT:
      cause = QStringLiteral("پوشه‌ای در این مسیر وجود ندارد");
      advice = QStringLiteral("مطمئن شوید که پوشه خروجی در دسترس است و دوباره اجرا کنید.");
      break;
    case EIO:
      cause = QStringLiteral("دیسک خطای خواندن یا نوشتن داد");
      advice = QStringLiteral("دیسک را بررسی کنید یا پوشه خروجی دیگری برگزینید و دوباره اجرا کنید.");
      break;
    default:
      advice = QStringLiteral("مطمئن شوید که پوشه خروجی در دسترس است و دوباره اجرا کنید.");
  }
  // The message is read in Persian: a reason named above replaces the system's English words, which
  // are kept only for a failure that has no Persian name.
  QString message = what + QStringLiteral(": ");
  if (!cause.isEmpty()) message += cause;
  else if (!os_reason.isEmpty()) message += os_reason;
  else message += QStringLiteral("خطای ناشناخته");
  return message + QStringLiteral(". ") + advice;
}

void make_folder(const QString& path) {
  if (QFileInfo(path).isDir()) return;
  if (QDir().mkpath(path)) return;
  // Find what failed: the first part of the path that is missing or not a folder.
  QString first_missing;
  const QString existing = nearest_existing(QFileInfo(path).absoluteFilePath(), &first_missing);
  int os_error = 0;
  if (QFileInfo::exists(existing) && !QFileInfo(existing).isDir()) {
    os_error = existing == QFileInfo(path).absoluteFilePath() ? EEXIST : ENOTDIR;
  } else {
    os_error = make_one_folder(first_missing);
    if (os_error == 0) {
      // Made now after all (a passing fault, or a race with another program); try the rest once more.
      clear_os_error();
      if (QDir().mkpath(path)) return;
      os_error = last_os_error();
    }
  }
  fail_folder(path, os_error);
}

void probe_writable(const QString& folder, const QString& name) {
  QTemporaryFile probe(QDir(folder).filePath(name + QStringLiteral(".XXXXXX")));
  const auto fail = [&](int os_error, const QString& reason) {
    const QString what = QStringLiteral("در پوشه «%1» نمی\u200cتوان فایل نوشت").arg(QDir::toNativeSeparators(folder));
    throw FileSystemError(file_system_message(what, os_error, reason), os_error);
  };
  clear_os_error();
  if (!probe.open()) fail(last_os_error(), probe.errorString());
  // The flush makes a full disk fail here and not at some later write.
  clear_os_error();
  if (probe.write("x", 1) != 1 || !probe.flush()) fail(last_os_error(), probe.errorString());
  // The QTemporaryFile removes itself on destruction.
}

void check_text_encoding(const QString& encoding) {
  if (encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf-8-sig")) return;
  throw std::invalid_argument(
      QStringLiteral("unsupported text encoding \"%1\" (expected \"utf-8-sig\" or \"utf-8\")")
          .arg(encoding)
          .toStdString());
}

QByteArray text_file_bytes(const QByteArray& utf8, const QString& encoding) {
  check_text_encoding(encoding);
  if (encoding == QLatin1String("utf-8-sig")) return QByteArray("\xEF\xBB\xBF", 3) + utf8;
  return utf8;
}

void write_text(const QString& path, const QString& text, const QString& encoding) {
  // Qt's UTF-8 encoder replaces an unpaired surrogate (with "?"), so the bytes are always valid UTF-8.
  write_bytes(path, text_file_bytes(text.toUtf8(), encoding));
}

SafeFileWriter::SafeFileWriter(const QString& path) : path_(path), file_(std::make_unique<QSaveFile>(path)) {
  // QSaveFile never writes the target in place unless told to, so the old file stays untouched until
  // commit() renames the finished temporary file over it; leaving without commit() drops that file.
  // Unbuffered: a buffered write that fails only in the final flush is ignored by commit(), which
  // then renames a short or empty file over the old one (seen on a full disk).
  clear_os_error();
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail_write(path_, last_os_error(), file_->errorString());
}

SafeFileWriter::~SafeFileWriter() {
  if (file_->isOpen()) file_->cancelWriting();
}

void SafeFileWriter::fail() {
  const int os_error = last_os_error();
  const QString reason = file_->errorString();
  file_->cancelWriting();
  fail_write(path_, os_error, reason);
}

void SafeFileWriter::write(const char* data, qsizetype size) {
  qsizetype done = 0;
  while (done < size) {
    // A full disk first takes what still fits and returns a short count without an error; the next
    // write then fails with the reason.
    clear_os_error();
    const qint64 written = file_->write(data + done, size - done);
    if (written <= 0) fail();
    done += qsizetype(written);
  }
}

void SafeFileWriter::sync_together(const std::vector<SafeFileWriter*>& writers) {
#ifdef Q_OS_UNIX
  std::vector<SafeFileWriter*> open;
  for (SafeFileWriter* w : writers)
    if (w != nullptr && w->file_->isOpen()) open.push_back(w);
  // Each thread takes the next file not yet taken; the calling thread too, which so syncs them all
  // should no other thread be had.
  std::atomic<std::size_t> next{0};
  const auto sync_next = [&] {
    for (std::size_t i = next++; i < open.size(); i = next++) {
      SafeFileWriter& w = *open[i];
      if (::fdatasync(int(w.file_->handle())) != 0) w.sync_error_ = errno == 0 ? EIO : errno;
    }
  };
  // A handful of threads is enough for the waits to overlap; the rest of the work is the disk's.
  constexpr std::size_t kSyncThreads = 8;
  const std::size_t threads = std::min(kSyncThreads, open.size());
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(sync_next);
    } catch (const std::system_error&) {
      break;
    }
  }
  sync_next();
  for (std::thread& h : helpers) h.join();
#else
  (void)writers;
#endif
}

void SafeFileWriter::commit() {
  if (sync_error_ != 0) {
    // The sync's own failure: a second sync after a failed one may well succeed with the data lost.
    const int os_error = sync_error_;
    file_->cancelWriting();
    fail_write(path_, os_error, os_reason_of(os_error));
  }
  clear_os_error();
  if (!file_->flush() || file_->error() != QFileDevice::NoError) fail();
  // commit() reports a failed rename (and a failed sync to disk).
  clear_os_error();
  if (!file_->commit()) fail_write(path_, last_os_error(), file_->errorString());
}

void write_bytes(const QString& path, const QByteArray& bytes) {
  SafeFileWriter file(path);
  file.write(bytes.constData(), bytes.size());
  file.commit();
}

QByteArray encode_png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image))
    throw std::runtime_error(QStringLiteral("cannot encode the page image as PNG: %1").arg(writer.errorString()).toStdString());
  return bytes;
}

void save_png(const QString& path, const QImage& image) {
  // Encoded in memory first: a PNG encoder writing straight to a file reports a full disk as
  // "Unknown error", and the checked writer then gives the system's own reason.
  write_bytes(path, encode_png(image));
}
