// The main window: the settings form of one OCR job, job control, progress and log.
#pragma once

#include "common/records.h"
#include "job/ocr_job.h"
#include "ui/worker_queue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class AlignedComboBox;
class FreeTextSpinBox;
class PathEdit;
class ReadableProgressBar;
class QCheckBox;
class QGridLayout;
class VisualGrid;
class LogView;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QWidget;

// Built on a top-level widget that the caller owns and shows. Every control is a child of that widget;
// the bound values of the form are the controls below, each with its field's name as object name.
class ToranikApp : public QObject {
  Q_OBJECT
 public:
  explicit ToranikApp(QWidget* root);
  ~ToranikApp() override;

  // True while the thread of the latest job has not yet delivered its final message. The program
  // checks it when the event loop has ended: a live job thread must not meet the static destructors.
  bool job_running() const;

  // A PDF given from outside the dialog, dropped onto the window or named on the command line: it
  // fills the form as the PDF dialog does, but keeps a base name that the user typed.
  void use_pdf(const QString& path);

  enum class ResumeChoice { resume, new_job, cancel };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The window's contacts with the desktop. Tests replace them, so that no modal box or dialog
  // blocks and no file manager opens. `text` is the text as the job or the form wrote it; the box
  // shows it by display_text; non-empty `details` (a diagnostic text) wait behind its «جزئیات» button.
  virtual void show_error(const QString& title, const QString& text, const QString& details);
  // An empty result means the user cancelled. `start_dir` is where the dialog opens ("" when the
  // form names no folder that exists).
  virtual QString choose_open_file(const QString& title, const QString& filters, const QString& start_dir);
  virtual QString choose_folder(const QString& title, const QString& start_dir);
  // The desktop's opener of folders, run with the folder as its one argument; its failure to start
  // and any exit status but 0 count as not opened. "" where the platform opens folders itself
  // (QDesktopServices, whose answer is taken as it is).
  virtual QString folder_opener() const;
  virtual void show_folder_not_opened(const QString& dir);
  // Asked at Start when the form's PDF and settings match an unfinished job folder under the output
  // folder: continue it, start a new job, or neither.
  virtual ResumeChoice ask_resume(const QString& job_dir);

 private:
  // The job thread's side of the window. The thread holds its own references, so that a window
  // destroyed during a job leaves it nothing dangling.
  struct WorkerState {
    std::atomic<bool> finished{false};
  };

  void _configure_style();
  void _build_ui();
  QLabel* _label(const VisualGrid& grid, const QString& text, int row, int column);
  QPushButton* _path_row(const VisualGrid& grid, int row, const QString& label_text, QLineEdit* entry,
                         void (ToranikApp::*command)());
  void _name_field(QLabel* label, QWidget* field);
  void _fit_settings_width();

  void _browse_pdf();
  void _browse_output_dir();
  void _browse_tesseract();
  QString _dialog_folder(std::initializer_list<const QLineEdit*> fields) const;
  void _follow_pdf_path(const QString& text);
  bool _take_drop(QEvent* event);

  OcrSettings _collect_settings() const;
  void _start();
  // The job folder that Start offers to continue: an unfinished job of the same PDF and settings.
  static std::optional<QString> _unfinished_job_dir(const OcrSettings& settings);
  static void _worker_main(OcrSettings settings, QString resume_job_dir, std::shared_ptr<WorkerQueue> queue,
                           std::shared_ptr<const CancelEvent> cancel_event, bool searchable_pdf, bool keep_going);
  void _cancel();
  void _open_output();
  void _poll_queue();
  void _append_log(const QString& message);
  void _finish_success(const OcrResult& result);
  void _finish_error(const QString& error_text, const QString& details);
  void _pages_progress(int pages_done, int pages_total);
  void _show_pages_progress();
  void _stop_job_clock();
  void _set_status(const QString& text);
  void _set_running(bool running);
  void _open_folder(const QString& dir);
  void _pdf_changed();

  QWidget* root;
  std::shared_ptr<WorkerQueue> queue;
  std::shared_ptr<CancelEvent> cancel_event;
  std::shared_ptr<WorkerState> worker;
  std::optional<OcrResult> last_result;

  // What the progress line shows besides the percent: pages done of the job's total, the time since
  // Start, and the time from the first page to the latest finished one, for the estimate.
  QElapsedTimer job_clock;
  bool job_clock_running = false;
  int shown_pages_done = -1;
  int shown_pages_total = 0;
  qint64 pages_started_ms = 0;
  qint64 last_page_ms = 0;

  // True once the user has typed a base name of their own; a PDF given by typing, pasting, dropping
  // or the command line then leaves it alone (the dialog still replaces it).
  bool basename_typed = false;

  // The path of the combined file when the job's own log has named it: the window then does not name
  // it a second time.
  QString combined_file_logged;

  // Bound values, in the order in which they are created.
  PathEdit* pdf_path = nullptr;
  PathEdit* output_dir = nullptr;
  QLineEdit* output_basename = nullptr;
  AlignedComboBox* output_format = nullptr;
  PathEdit* tesseract_cmd = nullptr;
  QLineEdit* page_spec = nullptr;
  QLineEdit* language = nullptr;
  FreeTextSpinBox* dpi = nullptr;
  AlignedComboBox* psm_label = nullptr;
  AlignedComboBox* oem = nullptr;
  QCheckBox* try_embedded_text = nullptr;
  QCheckBox* grayscale = nullptr;
  QCheckBox* autocontrast = nullptr;
  QCheckBox* threshold = nullptr;
  QCheckBox* sharpen = nullptr;
  QCheckBox* normalize_persian_chars = nullptr;
  QCheckBox* remove_page_number_lines = nullptr;
  QCheckBox* save_page_texts = nullptr;
  QCheckBox* save_page_images = nullptr;
  QCheckBox* create_job_folder = nullptr;
  // Not a setting of the job (not in its JSON): a knob of the window's run, off at every start.
  QCheckBox* searchable_pdf = nullptr;
  QCheckBox* keep_going = nullptr;  // a way of running the job, not one of its settings
  AlignedComboBox* encoding = nullptr;
  QLabel* status_text = nullptr;
  ReadableProgressBar* progress_value = nullptr;

  // The form's three groups, disabled while a job runs. The OCR and processing groups stand beside
  // the log, in an area that scrolls when the window is too low for them; the splitter between the
  // two keeps where the user dragged it for the window's lifetime.
  std::vector<QWidget*> form_groups;
  QScrollArea* settings_scroll = nullptr;
  QSplitter* splitter = nullptr;

  QPushButton* start_button = nullptr;
  QPushButton* cancel_button = nullptr;
  QPushButton* open_output_button = nullptr;
  LogView* log_text = nullptr;
};
