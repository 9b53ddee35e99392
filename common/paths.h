// File-system helpers for paths that users type.
#pragma once

#include <QByteArray>
#include <QString>

namespace paths {

// "/" everywhere, and "\\" as well on Windows.
bool is_separator(QChar c);

// A leading "~" alone or before a separator becomes the current user's home folder; "~user" that
// user's home folder. Anything else (and an unknown user) stays as it is.
QString expand_tilde(const QString& path);

// Makes the path absolute against the current working folder and resolves its symbolic links. The
// path need not exist: the longest existing part is resolved and the rest is appended as written.
QString resolve(const QString& path);

// The last extension of a path's file name, dot included: the part from its last dot on, where a
// name whose only dot is its first character («.pdf») has none. Trailing separators are ignored.
QString last_extension(const QString& path);

// Whether the path names a PDF file: its last extension (last_extension) is ".pdf" in any letter
// case, so a file named only ".pdf" is none. The job, the window and the command line all ask this.
bool is_pdf_name(const QString& path);

// The path's file name without its last extension («scan.final.pdf» gives «scan.final»).
QString stem(const QString& path);

// True for an existing regular file, or a symbolic link to one; false for folders and the rest.
bool is_regular_file(const QString& path);

// The path's name for libraries that take file names as bytes and read them as UTF-8 on Windows
// (qpdf widens them there); elsewhere the system's own bytes. The ANSI code page that a plain
// conversion would use on Windows cannot spell a Persian folder.
QByteArray utf8_file_name(const QString& path);

}  // namespace paths

// The folder that holds the running program's executable, absolute, symbolic links resolved.
QString application_dir();
