#include "ui/toranik_app.h"

#include "common/errors.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/records.h"
#include "common/text.h"
#include "common/version.h"
#include "job/form_defaults.h"
#include "job/past_jobs.h"
#include "output/job_folder.h"
#include "ui/display_text.h"
#include "ui/form_widgets.h"
#include "ui/job_failure.h"
#include "ui/log_view.h"
#include "ui/message_box.h"
#include "ui/progress_text.h"
#include "ui/run_window.h"
#include "ui/visual_grid.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <span>
#include <thread>
#include <utility>

namespace {

const QString APP_TITLE = QStringLiteral("Toranik ") + APP_VERSION;
constexpr int POLL_INTERVAL_MS = 120;
// How the job's log names the combined file it wrote.
const QString COMBINED_SAVED = QStringLiteral("فایل نهایی ذخیره شد: ");

int chars_width(const QWidget* widget, int chars) {
  return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars;
}

QLineEdit* make_entry(const QString& name, const QString& initial, Qt::Alignment alignment,
                      bool left_to_right) {
  auto* entry = new QLineEdit;
  entry->setObjectName(name);
  entry->setText(initial);
  entry->setAlignment(alignment);
  // Language codes read left to right even inside a Persian form.
  if (left_to_right) entry->setLayoutDirection(Qt::LeftToRight);
  return entry;
}

PathEdit* make_path_entry(const QString& name, const QString& initial) {
  auto* entry = new PathEdit;
  entry->setObjectName(name);
  entry->setText(initial);
  return entry;
}

AlignedComboBox* make_list(const QString& name, const QStringList& items, const QString& initial,
                           Qt::Alignment alignment) {
  auto* list = new AlignedComboBox(alignment);
  list->setObjectName(name);
  list->addItems(items);
  list->setCurrentText(initial);
  return list;
}

QCheckBox* make_check(const QString& name, const QString& label, bool initial) {
  auto* check = new QCheckBox(label);
  check->setObjectName(name);
  check->setChecked(initial);
  return check;
}

// The one local PDF file of a drag, or "" when the drag carries anything else.
QString dropped_pdf(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  return local_pdf_path(data->urls().front());
}

// The folder that holds a path typed in the form, when it exists ("" otherwise); a field that names a
// folder gives that folder.
QString existing_folder_of(const QString& typed, bool is_folder) {
  const QString path = text::trimmed(typed);
  if (path.isEmpty()) return {};
  const QFileInfo info(paths::expand_tilde(path));
  const QString dir = is_folder ? info.absoluteFilePath() : info.absolutePath();
  return QFileInfo(dir).isDir() ? dir : QString();
}

// Distances come from the cells' own padding, so the grid adds no spacing of its own.
QGridLayout* bare_grid(QWidget* parent, int padding) {
  auto* grid = new QGridLayout(parent);
  grid->setContentsMargins(padding, padding, padding, padding);
  grid->setSpacing(0);
  return grid;
}

}  // namespace

ToranikApp::ToranikApp(QWidget* root_window) : QObject(root_window), root(root_window) {
  root->setWindowTitle(APP_TITLE);
  root->resize(920, 760);
  root->setMinimumSize(820, 640);

  queue = std::make_shared<WorkerQueue>();
  cancel_event = std::make_shared<CancelEvent>();

  // The bound values with their defaults; the working folder and the local engine copy are looked
  // up once, now.
  const OcrSettings d = form_default_settings();
  pdf_path = make_path_entry(QStringLiteral("pdf_path"), d.pdf_path);
  output_dir = make_path_entry(QStringLiteral("output_dir"), d.output_dir);
  output_basename = make_entry(QStringLiteral("output_basename"), d.output_basename, AT_RIGHT, false);
  output_format = make_list(QStringLiteral("output_format"), OUTPUT_FORMATS, d.output_format, Qt::AlignCenter);
  tesseract_cmd = make_path_entry(QStringLiteral("tesseract_cmd"), d.tesseract_cmd);
  page_spec = make_entry(QStringLiteral("page_spec"), d.page_spec, AT_RIGHT, false);
  language = make_entry(QStringLiteral("language"), d.language, AT_LEFT, true);
  dpi = new FreeTextSpinBox(MIN_DPI, MAX_DPI, DPI_STEP);
  dpi->setObjectName(QStringLiteral("dpi"));
  dpi->set_text(QString::number(d.dpi));
  dpi->setAlignment(Qt::AlignCenter);
  QStringList psm_labels;
  QString psm_default;
  for (const auto& [label, code] : PSM_OPTIONS) {
    psm_labels << label;
    if (code == d.psm) psm_default = label;
  }
  psm_label = make_list(QStringLiteral("psm_label"), psm_labels, psm_default, AT_RIGHT);
  oem = make_list(QStringLiteral("oem"), OEM_OPTIONS, d.oem, Qt::AlignCenter);
  try_embedded_text = make_check(QStringLiteral("try_embedded_text"), QStringLiteral("اول متن قابل انتخاب PDF را امتحان کن"),
                                 d.try_embedded_text);
  grayscale = make_check(QStringLiteral("grayscale"), QStringLiteral("خاکستری کردن تصویر"), d.grayscale);
  autocontrast = make_check(QStringLiteral("autocontrast"), QStringLiteral("بهبود کنتراست"), d.autocontrast);
  threshold = make_check(QStringLiteral("threshold"), QStringLiteral("سیاه و سفید کردن"), d.threshold);
  sharpen = make_check(QStringLiteral("sharpen"), QStringLiteral("شارپ کردن تصویر"), d.sharpen);
  normalize_persian_chars = make_check(QStringLiteral("normalize_persian_chars"),
                                       QStringLiteral("یکسان\u200cسازی ی/ک فارسی"), d.normalize_persian_chars);
  remove_page_number_lines = make_check(QStringLiteral("remove_page_number_lines"),
                                        QStringLiteral("حذف خط\u200cهای فقط شماره صفحه"), d.remove_page_number_lines);
  save_page_texts =
      make_check(QStringLiteral("save_page_texts"), QStringLiteral("ذخیره متن جداگانه هر صفحه"), d.save_page_texts);
  save_page_images =
      make_check(QStringLiteral("save_page_images"), QStringLiteral("ذخیره تصویر رندر شده صفحات"), d.save_page_images);
  create_job_folder =
      make_check(QStringLiteral("create_job_folder"), QStringLiteral("ساخت پوشه جدا برای هر اجرا"), d.create_job_folder);
  // Shown from the right although it opens with a Latin word.
  searchable_pdf = make_check(QStringLiteral("searchable_pdf"), display_text(QStringLiteral("PDF قابل جستجو")), false);
  // Not a setting of the job (the JSON file does not record it) but a way of running it; off, a page
  // that fails ends the job.
  keep_going = make_check(QStringLiteral("keep_going"), QStringLiteral("ادامه با وجود خطای صفحه"), false);
  encoding = make_list(QStringLiteral("encoding"), ENCODINGS, d.encoding, Qt::AlignCenter);
  status_text = new QLabel(display_text(QStringLiteral("آماده")));
  status_text->setObjectName(QStringLiteral("status_text"));
  progress_value = new ReadableProgressBar;
  progress_value->setObjectName(QStringLiteral("progress_value"));
  progress_value->setRange(0, 100);
  progress_value->setValue(0);

  _configure_style();
  _build_ui();

  // The base name follows the PDF field whatever way a path comes into it, until the user types a
  // name of their own; a base name emptied again follows once more.
  connect(output_basename, &QLineEdit::textEdited, this,
          [this](const QString& typed) { basename_typed = !text::is_blank(typed); });
  connect(pdf_path, &PathEdit::path_changed, this, &ToranikApp::_follow_pdf_path);
  connect(pdf_path, &PathEdit::path_changed, this, &ToranikApp::_pdf_changed);

  // Keys: Enter that no control takes starts the job, Escape asks a running job to stop (both
  // through the event filter), Ctrl+O opens the PDF dialog.
  root->installEventFilter(this);
  auto* open_pdf = new QShortcut(QKeySequence::Open, root);
  connect(open_pdf, &QShortcut::activated, this, &ToranikApp::_browse_pdf);

  // A PDF dropped anywhere on the window; the entries and the log would otherwise paste its URL.
  root->setAcceptDrops(true);
  for (QLineEdit* entry : root->findChildren<QLineEdit*>()) entry->installEventFilter(this);
  log_text->viewport()->installEventFilter(this);

  pdf_path->setFocus(Qt::OtherFocusReason);
  _poll_queue();
}

ToranikApp::~ToranikApp() = default;

bool ToranikApp::job_running() const { return worker && !worker->finished.load(std::memory_order_acquire); }

void ToranikApp::_configure_style() {
  // A style that this Qt lacks leaves the current one in force, without a message.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Where Segoe UI is missing, the Persian labels need a family that has Arabic script. Every line
    // is as tall as the tallest font in it: Nazli (fonts-farsiweb) keeps Persian lines close to Latin
    // ones, where Noto Sans Arabic would make each row half again as high and the form would not fit
    // the window.
    QFont font(QStringLiteral("Segoe UI"), 10);
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Nazli"),
                      QStringLiteral("Noto Naskh Arabic")});
    QApplication::setFont(font);
    // Buttons and group titles draw their texts in the application's direction, not the widget's:
    // in a left-to-right application "شروع OCR" would come out as a left-to-right line. Qt's Persian
    // translation sets this too; without it the window must still read right to left.
    QApplication::setLayoutDirection(Qt::RightToLeft);
  }
}

QLabel* ToranikApp::_label(const VisualGrid& grid, const QString& text, int row, int column) {
  auto* label = new QLabel(text);
  label->setAlignment(AT_RIGHT);
  grid.place(label, row, column, {8, 8, 4, 4}, AT_RIGHT);
  return label;
}

void ToranikApp::_name_field(QLabel* label, QWidget* field) {
  // A screen reader names a field after its label; without the buddy Qt falls back to the group's
  // title, and a list to its current entry.
  label->setBuddy(field);
  field->setAccessibleName(label->text());
}

QPushButton* ToranikApp::_path_row(const VisualGrid& grid, int row, const QString& label_text, QLineEdit* entry,
                           void (ToranikApp::*command)()) {
  _name_field(_label(grid, label_text, row, 2), entry);
  grid.place(entry, row, 0, {0, 8, 4, 4});
  auto* button = new QPushButton(QStringLiteral("انتخاب"));
  button->setObjectName(entry->objectName() + QStringLiteral("_button"));
  // Three buttons read "انتخاب"; each is named for what it chooses.
  button->setAccessibleName(QStringLiteral("انتخاب ") + label_text);
  // Enter on a button that has the focus presses that button, as in a dialog.
  button->setAutoDefault(true);
  connect(button, &QPushButton::clicked, this, command);
  grid.place(button, row, 1, {0, 8, 4, 4});
  return button;
}

void ToranikApp::_build_ui() {
  // The input and output group spans the window, its paths need the width. Below it the OCR and
  // processing groups stand beside the log (the form reads from the right, so they come first), with
  // a splitter between them; then the job's own rows: actions, progress, hint. So every setting and
  // the log are in view together at the window's first size and on a 1366 x 768 screen; a lower
  // window scrolls the two groups, never the log.
  auto* outer_grid = bare_grid(root, 14);
  const VisualGrid outer(outer_grid, 1);
  outer.stretch_column(0, 1);

  auto* io_group = new QGroupBox(QStringLiteral("تنظیمات ورودی و خروجی"));
  io_group->setObjectName(QStringLiteral("io_group"));
  const VisualGrid io(bare_grid(io_group, 10), 3);
  // Columns from the left: 0 the entries, 1 the buttons, 2 the labels. The output row shares the
  // entries' and buttons' width among the base name, the format's label and the format list; a
  // check box about the output files goes into that row after the list (cells->addWidget).
  io.stretch_column(0, 1);
  auto* pdf_button = _path_row(io, 0, QStringLiteral("فایل PDF"), pdf_path, &ToranikApp::_browse_pdf);
  pdf_button->setToolTip(display_text(QStringLiteral("انتخاب فایل PDF (Ctrl+O)")));
  _path_row(io, 1, QStringLiteral("پوشه خروجی"), output_dir, &ToranikApp::_browse_output_dir);
  {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("output_row"));
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    // In the window's right-to-left direction the first item stands at the right.
    cells->addWidget(output_basename, 1);
    auto* format_label = new QLabel(QStringLiteral("نوع فایل نهایی"));
    format_label->setAlignment(AT_RIGHT);
    format_label->setContentsMargins(8, 0, 8, 0);
    cells->addSpacing(10);
    cells->addWidget(format_label);
    output_format->setMinimumContentsLength(10);
    cells->addWidget(output_format);
    _name_field(format_label, output_format);
    cells->addSpacing(14);
    cells->addWidget(searchable_pdf);
    io.place(row, 2, 0, {0, 8, 4, 4}, {}, 2);
  }
  _name_field(_label(io, QStringLiteral("نام فایل خروجی"), 2, 2), output_basename);
  _path_row(io, 3, QStringLiteral("مسیر Tesseract (اختیاری)"), tesseract_cmd, &ToranikApp::_browse_tesseract);
  outer.place(io_group, 0, 0, {});

  auto* ocr_group = new QGroupBox(QStringLiteral("تنظیمات OCR"));
  ocr_group->setObjectName(QStringLiteral("ocr_group"));
  const VisualGrid ocr(bare_grid(ocr_group, 10), 4);
  // Two pairs of label and field a row, labels held against their fields: the field columns (0 and
  // 2) take the extra width.
  ocr.stretch_column(0, 1);
  ocr.stretch_column(2, 1);
  _name_field(_label(ocr, QStringLiteral("صفحات"), 0, 3), page_spec);
  page_spec->setMinimumWidth(chars_width(page_spec, 12));
  ocr.place(page_spec, 0, 2, {0, 10, 4, 4});
  _name_field(_label(ocr, QStringLiteral("زبان"), 0, 1), language);
  language->setMinimumWidth(chars_width(language, 10));
  ocr.place(language, 0, 0, {0, 0, 4, 4});
  _name_field(_label(ocr, QStringLiteral("DPI"), 1, 3), dpi);
  dpi->setMinimumWidth(chars_width(dpi, 8));
  ocr.place(dpi, 1, 2, {0, 10, 4, 4});
  _name_field(_label(ocr, QStringLiteral("OEM"), 1, 1), oem);
  oem->setMinimumContentsLength(4);
  ocr.place(oem, 1, 0, {0, 0, 4, 4});
  _name_field(_label(ocr, QStringLiteral("حالت صفحه"), 2, 3), psm_label);
  ocr.place(psm_label, 2, 0, {0, 0, 4, 4}, {}, 3);

  auto* options_group = new QGroupBox(QStringLiteral("گزینه\u200cهای پردازش"));
  options_group->setObjectName(QStringLiteral("options_group"));
  const VisualGrid options(bare_grid(options_group, 10), 2);
  for (int column = 0; column < 2; ++column) options.stretch_column(column, 1);
  // The first, longest text has a row of its own; the others fill each row from the right. A new
  // check box goes at the end of this list and finds its place; the encoding row follows them.
  QCheckBox* const checks[] = {try_embedded_text, grayscale, autocontrast, threshold, sharpen,
                               normalize_persian_chars, remove_page_number_lines, save_page_texts,
                               save_page_images, create_job_folder, keep_going};
  options.place(checks[0], 0, 0, {6, 6, 3, 3}, AT_RIGHT, 2);
  int index = 0;
  for (QCheckBox* check : std::span(checks).subspan(1)) {
    options.place(check, 1 + index / 2, 1 - index % 2, {6, 6, 3, 3}, AT_RIGHT);
    ++index;
  }
  const int encoding_row = 1 + (index + 1) / 2;
  auto* encoding_label = _label(options, QStringLiteral("Encoding"), encoding_row, 1);
  _name_field(encoding_label, encoding);
  encoding->setMinimumContentsLength(10);
  options.place(encoding, encoding_row, 0, {6, 6, 3, 3}, AT_RIGHT);

  auto* settings = new QWidget;
  settings->setObjectName(QStringLiteral("settings_panel"));
  auto* settings_column = new QVBoxLayout(settings);
  // A little room at both sides, so that the groups' frames never touch the edge of the area.
  settings_column->setContentsMargins(2, 0, 2, 0);
  settings_column->setSpacing(12);
  settings_column->addWidget(ocr_group);
  settings_column->addWidget(options_group);
  settings_column->addStretch(1);
  settings_scroll = new QScrollArea;
  settings_scroll->setObjectName(QStringLiteral("settings_scroll"));
  settings_scroll->setFrameShape(QFrame::NoFrame);
  settings_scroll->setWidgetResizable(true);
  settings_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The area itself is no stop of the Tab key: only the controls in it are.
  settings_scroll->setFocusPolicy(Qt::NoFocus);
  settings_scroll->setWidget(settings);
  settings->installEventFilter(this);
  _fit_settings_width();

  auto* log_group = new QGroupBox(QStringLiteral("گزارش"));
  log_group->setObjectName(QStringLiteral("log_group"));
  const VisualGrid log(bare_grid(log_group, 8), 1);
  log.stretch_column(0, 1);
  log.stretch_row(0, 1);
  log_text = new LogView;
  log_text->setAcceptRichText(false);
  log_text->setObjectName(QStringLiteral("log_text"));
  log_text->setAccessibleName(QStringLiteral("گزارش"));
  // The program writes the log; the user reads, selects and copies it, and Enter there reaches the
  // window (Start) instead of adding empty lines.
  log_text->setReadOnly(true);
  log_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont log_font(QStringLiteral("Consolas"), 10);
  // Persian in a monospaced font comes out torn apart; Noto Mono has no Arabic script, so Persian
  // words fall through to a proportional font while paths and numbers stay monospaced.
  log_font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Noto Mono"), QStringLiteral("DejaVu Sans"),
                        QStringLiteral("Nazli"), QStringLiteral("DejaVu Sans Mono")});
  log_font.setStyleHint(QFont::Monospace);
  log_text->setFont(log_font);
  log_text->setWordWrapMode(QTextOption::WordWrap);
  log_text->setLineWrapMode(QTextEdit::WidgetWidth);
  // Tab moves on to the next control.
  log_text->setTabChangesFocus(true);
  // Ten lines whatever the window's height.
  log_text->setMinimumHeight(10 * log_text->fontMetrics().lineSpacing() + 2 * log_text->frameWidth() +
                             2 * static_cast<int>(log_text->document()->documentMargin()));
  log_text->setMinimumWidth(chars_width(log_text, 24));
  log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The scroll bar stands at the right of the log, as in a left-to-right area; each line still takes
  // its own direction from its text.
  log_text->setLayoutDirection(Qt::LeftToRight);
  log.place(log_text, 0, 0, {});

  splitter = new QSplitter(Qt::Horizontal);
  splitter->setObjectName(QStringLiteral("splitter"));
  splitter->setChildrenCollapsible(false);
  // In the right-to-left window the first part stands at the right.
  splitter->addWidget(settings_scroll);
  splitter->addWidget(log_group);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->handle(1)->setAccessibleName(QStringLiteral("جداکننده تنظیمات و گزارش"));
  outer.place(splitter, 1, 0, {0, 0, 12, 0});
  outer.stretch_row(1, 1);

  form_groups = {io_group, ocr_group, options_group};

  auto* actions_frame = new QWidget;
  const VisualGrid actions(bare_grid(actions_frame, 0), 4);
  actions.stretch_column(0, 1);
  start_button = new QPushButton(QStringLiteral("شروع OCR"));
  start_button->setObjectName(QStringLiteral("start_button"));
  // The default button: drawn as such, and pressed by an Enter that no control of the form takes.
  start_button->setDefault(true);
  start_button->setToolTip(display_text(QStringLiteral("شروع OCR (Enter)")));
  connect(start_button, &QPushButton::clicked, this, &ToranikApp::_start);
  actions.place(start_button, 0, 3, {8, 0, 0, 0});
  cancel_button = new QPushButton(QStringLiteral("توقف"));
  cancel_button->setObjectName(QStringLiteral("cancel_button"));
  cancel_button->setEnabled(false);
  cancel_button->setAutoDefault(true);
  cancel_button->setToolTip(display_text(QStringLiteral("توقف پس از صفحه در حال پردازش (Esc)")));
  connect(cancel_button, &QPushButton::clicked, this, &ToranikApp::_cancel);
  actions.place(cancel_button, 0, 2, {8, 0, 0, 0});
  open_output_button = new QPushButton(QStringLiteral("باز کردن پوشه خروجی"));
  open_output_button->setObjectName(QStringLiteral("open_output_button"));
  open_output_button->setEnabled(false);
  open_output_button->setAutoDefault(true);
  connect(open_output_button, &QPushButton::clicked, this, &ToranikApp::_open_output);
  actions.place(open_output_button, 0, 1, {8, 0, 0, 0});
  status_text->setAlignment(AT_LEFT);
  actions.place(status_text, 0, 0, {}, AT_LEFT);
  outer.place(actions_frame, 2, 0, {});

  // The bar's own text is the page count and the times; empty until a job reports its pages.
  progress_value->setTextVisible(true);
  progress_value->setFormat(QString());
  progress_value->setAlignment(Qt::AlignCenter);
  progress_value->setAccessibleName(QStringLiteral("پیشرفت"));
  outer.place(progress_value, 3, 0, {0, 0, 10, 0});

  auto* hint = new QLabel(display_text(QStringLiteral("نمونه صفحات: همه یا 1-5,8,10 | زبان فارسی در Tesseract با کد fas است.")));
  hint->setObjectName(QStringLiteral("hint"));
  hint->setAlignment(AT_RIGHT);
  outer.place(hint, 4, 0, {0, 0, 8, 0});
}

void ToranikApp::_browse_pdf() {
  const QString path = choose_open_file(QStringLiteral("انتخاب فایل PDF"),
#ifdef Q_OS_WIN
                                        QStringLiteral("PDF files (*.pdf);;All files (*.*)"),
#else
                                        // "*.*" would hide every file without a dot in its name.
                                        QStringLiteral("PDF files (*.pdf);;All files (*)"),
#endif
                                        _dialog_folder({pdf_path, output_dir}));
  if (path.isEmpty()) return;
  // The dialog replaces whatever base name the field held, also when it picks the PDF that the field
  // already names and so sends no change; from here on the base name follows the PDF again.
  basename_typed = false;
  use_pdf(path);
  _follow_pdf_path(path);
}

void ToranikApp::_browse_output_dir() {
  const QString dir = choose_folder(QStringLiteral("انتخاب پوشه خروجی"), _dialog_folder({output_dir, pdf_path}));
  if (!dir.isEmpty()) output_dir->setText(dir);
}

void ToranikApp::_browse_tesseract() {
  const QString path = choose_open_file(QStringLiteral("انتخاب tesseract.exe"),
#ifdef Q_OS_WIN
                                        QStringLiteral("tesseract.exe (tesseract.exe);;Executable (*.exe)"),
#else
                                        QStringLiteral("tesseract (tesseract);;All files (*)"),
#endif
                                        _dialog_folder({tesseract_cmd, pdf_path, output_dir}));
  if (!path.isEmpty()) tesseract_cmd->setText(path);
}

QString ToranikApp::_dialog_folder(std::initializer_list<const QLineEdit*> fields) const {
  for (const QLineEdit* field : fields) {
    const QString dir = existing_folder_of(strip_display_marks(field->text()), field == output_dir);
    if (!dir.isEmpty()) return QDir::toNativeSeparators(dir);
  }
  return {};
}

void ToranikApp::_follow_pdf_path(const QString& typed) {
  if (basename_typed) return;
  const QString path = text::trimmed(typed);
  if (path.isEmpty()) return;
  output_basename->setText(sanitize_filename(paths::stem(path)));
}

void ToranikApp::use_pdf(const QString& path) {
  pdf_path->setText(path);
  if (text::is_blank(output_dir->path())) output_dir->setText(QDir::toNativeSeparators(QFileInfo(path).path()));
}

bool ToranikApp::_take_drop(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  const QString path = dropped_pdf(drop->mimeData());
  if (path.isEmpty()) return false;  // other drags (text into an entry) go on as usual
  // The form is closed while a job runs: a PDF dropped then is refused, not queued.
  if (job_running()) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (event->type() == QEvent::Drop) use_pdf(path);
  return true;
}

void ToranikApp::_fit_settings_width() {
  // As wide as the groups need once laid out in the window's fonts, with room for the scroll bar of
  // a low window: the area never cuts the groups off at the side.
  QWidget* settings = settings_scroll->widget();
  const int scroll_bar = settings_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, settings_scroll);
  settings_scroll->setMinimumWidth(settings->minimumSizeHint().width() + scroll_bar +
                                   2 * settings_scroll->frameWidth());
}

bool ToranikApp::eventFilter(QObject* watched, QEvent* event) {
  if (settings_scroll != nullptr && watched == settings_scroll->widget()) {
    if (event->type() == QEvent::LayoutRequest) _fit_settings_width();
    return QObject::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return _take_drop(event);
    case QEvent::KeyPress: {
      // Only keys that reached the top-level window: no control on the way took them (an entry
      // passes Enter on, the log keeps it for a new line, an open list keeps Escape).
      if (watched != root) break;
      auto* key = static_cast<QKeyEvent*>(event);
      const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
      if (enter && mods == Qt::NoModifier && start_button->isEnabled()) {
        start_button->click();
        return true;
      }
      if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier && cancel_button->isEnabled()) {
        cancel_button->click();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

OcrSettings ToranikApp::_collect_settings() const {
  const QString pdf = text::trimmed(pdf_path->path());
  const QString out = text::trimmed(output_dir->path());
  if (pdf.isEmpty()) throw UserVisibleError(QStringLiteral("فایل PDF را انتخاب کنید."));
  if (out.isEmpty()) throw UserVisibleError(QStringLiteral("پوشه خروجی را انتخاب کنید."));
  // Text that is no whole number is the user's slip like a number out of range, and is told in the
  // same words with what was typed.
  const std::optional<int> typed_dpi = read_whole_number(dpi->text());
  if (!typed_dpi) {
    if (text::is_blank(dpi->text())) throw UserVisibleError(QStringLiteral("DPI را به عدد بنویسید؛ بین 150 و 600."));
    throw UserVisibleError(QStringLiteral("DPI باید عددی صحیح بین 150 و 600 باشد، نه «%1».").arg(text::trimmed(dpi->text())));
  }
  const int dpi_value = *typed_dpi;
  if (dpi_value < MIN_DPI || dpi_value > MAX_DPI) throw UserVisibleError(QStringLiteral("DPI باید بین 150 و 600 باشد."));

  QString psm = PSM_OPTIONS.front().second;
  for (const auto& [label, code] : PSM_OPTIONS) {
    if (label == psm_label->currentText()) psm = code;
  }
  QString lang = text::trimmed(language->text());
  if (lang.isEmpty()) lang = DEFAULT_LANG;

  return OcrSettings{
      .pdf_path = pdf,
      .output_dir = out,
      .output_basename = sanitize_filename(output_basename->text()),
      .output_format = output_format->currentText(),
      .tesseract_cmd = tesseract_cmd->path(),
      .page_spec = page_spec->text(),
      .language = lang,
      .dpi = dpi_value,
      .psm = psm,
      .oem = oem->currentText(),
      .try_embedded_text = try_embedded_text->isChecked(),
      .grayscale = grayscale->isChecked(),
      .autocontrast = autocontrast->isChecked(),
      .threshold = threshold->isChecked(),
      .sharpen = sharpen->isChecked(),
      .normalize_persian_chars = normalize_persian_chars->isChecked(),
      .remove_page_number_lines = remove_page_number_lines->isChecked(),
      .save_page_texts = save_page_texts->isChecked(),
      .save_page_images = save_page_images->isChecked(),
      .create_job_folder = create_job_folder->isChecked(),
      .encoding = encoding->currentText(),
  };
}

void ToranikApp::_start() {
  std::optional<OcrSettings> settings;
  try {
    settings = _collect_settings();
  } catch (const std::exception& e) {
    show_error(QStringLiteral("خطا"), QString::fromUtf8(e.what()), {});  // a UserVisibleError's what() is its message
    return;
  }
  QString resume_job_dir;
  if (const std::optional<QString> unfinished = _unfinished_job_dir(*settings)) {
    switch (ask_resume(*unfinished)) {
      case ResumeChoice::resume: resume_job_dir = *unfinished; break;
      case ResumeChoice::new_job: break;
      case ResumeChoice::cancel: return;
    }
  }

  log_text->clear();
  progress_value->setValue(0);
  progress_value->setFormat(QString());
  progress_value->setAccessibleDescription(QString());
  _set_status(QStringLiteral("در حال شروع..."));
  cancel_event->clear();
  last_result.reset();
  combined_file_logged.clear();
  _set_running(true);
  job_clock.start();
  job_clock_running = true;
  shown_pages_done = -1;
  shown_pages_total = 0;

  worker = std::make_shared<WorkerState>();
  // Detached: closing the window must end the program even while a job runs (see app/main.cpp).
  std::thread([settings = std::move(*settings), resume_job_dir, queue = queue,
               cancel = std::shared_ptr<const CancelEvent>(cancel_event), state = worker,
               pdf = searchable_pdf->isChecked(), keep = keep_going->isChecked()]() mutable {
    _worker_main(std::move(settings), std::move(resume_job_dir), std::move(queue), std::move(cancel), pdf, keep);
    // Only now, when the job's own values are gone, may the program end normally.
    state->finished.store(true, std::memory_order_release);
  }).detach();
}

std::optional<QString> ToranikApp::_unfinished_job_dir(const OcrSettings& settings) {
  try {
    const std::optional<UnfinishedJob> unfinished = find_unfinished_job(settings);
    if (unfinished && unfinished->fit == UnfinishedJob::Fit::same) return unfinished->job_dir;
  } catch (const std::exception&) {
    // A PDF that cannot be read for its hash: the job itself says what is wrong with it.
  }
  return std::nullopt;
}

ToranikApp::ResumeChoice ToranikApp::ask_resume(const QString& job_dir) {
  QMessageBox* box = make_resume_box(root, job_dir);
  box->exec();
  // The box deletes itself once closed, with the next pass of the event loop.
  const QString clicked = box->clickedButton() ? box->clickedButton()->objectName() : QString();
  if (clicked == QLatin1String("resume_button")) return ResumeChoice::resume;
  if (clicked == QLatin1String("new_job_button")) return ResumeChoice::new_job;
  return ResumeChoice::cancel;
}

void ToranikApp::_worker_main(OcrSettings settings, QString resume_job_dir, std::shared_ptr<WorkerQueue> queue,
                              std::shared_ptr<const CancelEvent> cancel_event, bool searchable_pdf,
                              bool keep_going) {
  const LogFn log = [&queue](const QString& message) { queue->put(WorkerMessage::log(message)); };
  const ProgressFn progress = [&queue](int percent, const QString& message) {
    queue->put(WorkerMessage::progress(percent, message));
  };
  JobOptions options;
  options.resume_job_dir = std::move(resume_job_dir);
  options.searchable_pdf = searchable_pdf;
  options.keep_going = keep_going;
  options.pages_progress = [&queue](int pages_done, int pages_total) {
    queue->put(WorkerMessage::pages(pages_done, pages_total));
  };
  try {
    queue->put(WorkerMessage::done(run_ocr_job(settings, log, progress, *cancel_event, options)));
  } catch (...) {
    FailureText failure = failure_text(std::current_exception());
    queue->put(WorkerMessage::error(std::move(failure.text), std::move(failure.details)));
  }
}

void ToranikApp::_cancel() {
  cancel_event->set();
  _set_status(QStringLiteral("درخواست توقف ثبت شد..."));
  cancel_button->setEnabled(false);
}

void ToranikApp::_open_output() {
  if (!last_result) return;
  const QString dir = last_result->job_dir;
  // A job folder under a relative output folder is relative too; file managers want it whole.
  if (!QFileInfo(dir).isDir()) return;
  _open_folder(QDir::toNativeSeparators(QFileInfo(dir).absoluteFilePath()));
}

void ToranikApp::_open_folder(const QString& dir) {
  const QString opener = folder_opener();
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir))) show_folder_not_opened(dir);
    return;
  }
  // The opener's answer comes later; the window stays live meanwhile. The process has no parent: a
  // window closed before it answers must not end the file manager that it started.
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({dir});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QPointer<ToranikApp> window(this);
  auto failed = [window, dir] {
    if (window) window->show_folder_not_opened(dir);
  };
  connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
    // A crash is told by finished() as well.
    if (error != QProcess::FailedToStart) return;
    failed();
    process->deleteLater();
  });
  connect(process, &QProcess::finished, process, [process, failed](int status, QProcess::ExitStatus how) {
    if (how != QProcess::NormalExit || status != 0) failed();
    process->deleteLater();
  });
  process->start();
}

QString ToranikApp::folder_opener() const {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return {};
#else
  // xdg-open answers with its exit status; QDesktopServices only says whether it started. Without it
  // no opener is there at all.
  const QString found = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  return found.isEmpty() ? QStringLiteral("xdg-open") : found;
#endif
}

void ToranikApp::_poll_queue() {
  WorkerMessage message;
  while (queue->try_take(message)) {
    switch (message.kind) {
      case WorkerMessage::Kind::log:
        // The job names its combined file when it has written it; the window's closing lines then
        // leave it out.
        if (message.text.startsWith(COMBINED_SAVED)) combined_file_logged = message.text.mid(COMBINED_SAVED.size());
        _append_log(message.text);
        break;
      case WorkerMessage::Kind::progress:
        progress_value->setValue(message.percent);
        _set_status(message.text);
        break;
      case WorkerMessage::Kind::pages:
        _pages_progress(message.pages_done, message.pages_total);
        break;
      case WorkerMessage::Kind::done:
        _finish_success(message.result);
        break;
      case WorkerMessage::Kind::error:
        _finish_error(message.text, message.details);
        break;
    }
  }
  // The time since Start goes on between the job's reports.
  if (job_clock_running) _show_pages_progress();
  // Re-armed only now, so that passes never overlap, not even while an error box of this pass waits.
  QTimer::singleShot(POLL_INTERVAL_MS, this, &ToranikApp::_poll_queue);
}

void ToranikApp::_pages_progress(int pages_done, int pages_total) {
  const qint64 now = job_clock.elapsed();
  // The first count (0) comes just before the first page: the pace is measured from there, so the
  // engine check and the opening of the PDF do not count as page time.
  if (shown_pages_done < 0) pages_started_ms = now;
  if (pages_done > 0) last_page_ms = now;
  shown_pages_done = pages_done;
  shown_pages_total = pages_total;
  _show_pages_progress();
}

void ToranikApp::_show_pages_progress() {
  if (shown_pages_done < 0) return;
  // A job that has ended, stopped ones too, has no time left.
  const std::optional<qint64> left =
      job_clock_running ? time_left_ms(shown_pages_done, shown_pages_total, last_page_ms - pages_started_ms)
                        : std::nullopt;
  const QString text = pages_progress_text(shown_pages_done, shown_pages_total, job_clock.elapsed(), left);
  progress_value->setFormat(display_text(text));
  // A screen reader has the bar's percent as its value; the pages and times are its description.
  progress_value->setAccessibleDescription(text);
}

void ToranikApp::_stop_job_clock() {
  job_clock_running = false;
  // The bar's last estimate of the time left would otherwise stay on an ended job.
  _show_pages_progress();
}

void ToranikApp::_set_status(const QString& text) { status_text->setText(display_text(text)); }

void ToranikApp::_append_log(const QString& message) {
  const QString line = QStringLiteral("[") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                       QStringLiteral("] ") + display_text(message) + QLatin1Char('\n');
  // The user may have moved the caret or typed into the log; lines always go to its end.
  QTextCursor end(log_text->document());
  end.movePosition(QTextCursor::End);
  const int first = end.position();
  end.insertText(line);
  // A Persian message reads right to left from the right edge, every line of it (a path on a line
  // of its own too); a message without Persian (an engine's or a diagnostic's English) stays left to
  // right.
  const bool rtl = is_right_to_left(message);
  for (QTextBlock block = log_text->document()->findBlock(first); block.isValid() && block.position() < end.position();
       block = block.next()) {
    QTextBlockFormat format = block.blockFormat();
    format.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    format.setAlignment(rtl ? AT_RIGHT : AT_LEFT);
    QTextCursor(block).setBlockFormat(format);
  }
  log_text->verticalScrollBar()->setValue(log_text->verticalScrollBar()->maximum());
}

void ToranikApp::_finish_success(const OcrResult& result) {
  last_result = result;
  // A stopped job keeps the share of its pages that it last reported finished, computed as the job
  // computes it; a completed one shows the whole bar.
  // Pages given up on (the job kept going) are counted after the usual text, so none goes unseen.
  const QString failed =
      result.pages_failed > 0 ? QStringLiteral(" (%1 صفحه بدون متن)").arg(result.pages_failed) : QString();
  if (result.canceled) {
    _set_status(QStringLiteral("متوقف شد - %1 از %2 صفحه ذخیره شد").arg(result.pages_done).arg(result.pages_total) + failed);
  } else {
    progress_value->setValue(result.pages_done > 0 ? 100 : 0);
    _set_status(QStringLiteral("تمام شد - %1 صفحه پردازش شد").arg(result.pages_done) + failed);
  }
  _stop_job_clock();
  _set_running(false);
  open_output_button->setEnabled(true);
  _append_log(QStringLiteral("پوشه خروجی: ") + result.job_dir);
  if (result.combined_file && !result.combined_file->isEmpty() && *result.combined_file != combined_file_logged) {
    _append_log(QStringLiteral("فایل ترکیبی: ") + *result.combined_file);
  }
}

void ToranikApp::_finish_error(const QString& error_text, const QString& details) {
  _stop_job_clock();
  _set_status(QStringLiteral("خطا"));
  _set_running(false);
  open_output_button->setEnabled(false);
  // The log keeps the whole story, the chain of steps included; the box says it in a sentence.
  _append_log(details.isEmpty() ? error_text : details);
  show_error(QStringLiteral("خطا"), error_text, details);
}

void ToranikApp::_set_running(bool running) {
  // Start is about to be disabled under the user's click: the focus would move on to the next
  // control, into the log. It waits on Stop while the job runs and comes back to Start after it.
  QWidget* focused = root->focusWidget();
  const bool focus_in_form = focused != nullptr && std::any_of(form_groups.begin(), form_groups.end(), [focused](QWidget* g) {
                               return g->isAncestorOf(focused);
                             });
  cancel_button->setEnabled(running);
  if (running && (focused == start_button || focus_in_form || focused == log_text || focused == nullptr))
    cancel_button->setFocus(Qt::OtherFocusReason);
  for (QWidget* group : form_groups) group->setEnabled(!running);
  start_button->setEnabled(!running);
  if (running) open_output_button->setEnabled(false);
  if (!running && (root->focusWidget() == nullptr || !root->focusWidget()->isEnabled() ||
                   root->focusWidget() == cancel_button || root->focusWidget() == log_text))
    start_button->setFocus(Qt::OtherFocusReason);
}

void ToranikApp::_pdf_changed() {
  // A new PDF is a new job: the last job's ending no longer describes what Start would do.
  if (job_running() || !start_button->isEnabled()) return;
  _set_status(QStringLiteral("آماده"));
  progress_value->setValue(0);
  progress_value->setFormat(QString());
  progress_value->setAccessibleDescription(QString());
  shown_pages_done = -1;
}

void ToranikApp::show_error(const QString& title, const QString& text, const QString& details) {
  make_error_box(root, title, text, details)->exec();
}

QString ToranikApp::choose_open_file(const QString& title, const QString& filters, const QString& start_dir) {
  return QFileDialog::getOpenFileName(root, title, start_dir, filters);
}

QString ToranikApp::choose_folder(const QString& title, const QString& start_dir) {
  return QFileDialog::getExistingDirectory(root, title, start_dir);
}

void ToranikApp::show_folder_not_opened(const QString& dir) { make_folder_box(root, dir)->exec(); }
