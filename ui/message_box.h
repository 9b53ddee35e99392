// The window's message boxes: right to left, their texts shown by display_text.
#pragma once

#include <QMessageBox>
#include <QString>

// A box that the caller runs (exec) or shows; it belongs to `parent`. Non-empty `details` (a
// diagnostic text) wait behind the box's «جزئیات» button.
QMessageBox* make_error_box(QWidget* parent, const QString& title, const QString& text, const QString& details = {});

// Told when the desktop did not open the job folder: names the folder in a field that the user can
// select from, and offers to copy the path exactly as it is.
QMessageBox* make_folder_box(QWidget* parent, const QString& dir);

// Asks whether to continue the unfinished job in `dir` («ادامهٔ کار ناتمام؟»): the buttons
// "resume_button" (the default), "new_job_button" and Cancel (Escape).
QMessageBox* make_resume_box(QWidget* parent, const QString& dir);
