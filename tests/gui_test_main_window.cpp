// The real main window, driven offscreen: its defaults and layout, the checks of Start, and whole
// jobs against a generated PDF and a fake engine, through to their finished, stopped and failed states.
#include "gui_test_window.h"

#include "engine/engine_setup.h"
#include "output/job_folder.h"
#include "support/real_fs.h"
#include "support/test_env.h"
#include "ui/display_text.h"
#include "ui/form_widgets.h"
#include "ui/message_box.h"
#include "ui/progress_text.h"
#include "ui/run_window.h"
#include "ui/translations.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QProgressBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using guitest::Harness;

namespace {

QStringList items(QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

// What the user sees of the window apart from the form.
struct Shown {
  QString status;
  int progress;
  QString log;
  bool start, stop, open;

  static Shown of(Harness& h) {
    return {h.get<QLabel>("status_text")->text(), h.get<QProgressBar>("progress_value")->value(),
            h.get<QTextEdit>("log_text")->toPlainText(), h.get<QPushButton>("start_button")->isEnabled(),
            h.get<QPushButton>("cancel_button")->isEnabled(), h.get<QPushButton>("open_output_button")->isEnabled()};
  }
  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
  *os << "status=" << s.status.toStdString() << " progress=" << s.progress << " start=" << s.start
      << " stop=" << s.stop << " open=" << s.open << " log=" << s.log.toStdString();
}

QString last_log_message(Harness& h) {
  const auto entries = guitest::log_entries(h.get<QTextEdit>("log_text")->toPlainText());
  return entries.empty() ? QString() : entries.back().message;
}

bool job_ended(Harness& h) {
  return guitest::wait_until([&h] { return h.get<QPushButton>("start_button")->isEnabled(); });
}

// A job's input: a PDF in a fresh folder, an output folder beside it and a fake engine.
struct JobFixture {
  QTemporaryDir dir;
  QString pdf;
  QString out;
  QString engine;

  JobFixture(const QStringList& pages, const QString& recognise = QStringLiteral("echo 'recognised text'")) {
    pdf = dir.filePath(QStringLiteral("input.pdf"));
    out = dir.filePath(QStringLiteral("out"));
    guitest::write_pdf(pdf, pages);
    engine = guitest::write_fake_engine(dir.path(), recognise);
  }

  void fill(Harness& h) const {
    h.get<QLineEdit>("pdf_path")->setText(pdf);
    h.get<QLineEdit>("output_dir")->setText(out);
    h.get<QLineEdit>("tesseract_cmd")->setText(engine);
  }
};

const QString PAGE_TEXT = QStringLiteral("This page carries a text layer of well over twenty characters.");

}  // namespace

TEST(MainWindow, StartsWithTheDefaultsOfEveryBoundValue) {
  Harness h;
  EXPECT_EQ(h.root.windowTitle(), QStringLiteral("Toranik 1.0.0"));
  EXPECT_EQ(h.root.size(), QSize(920, 760));
  EXPECT_EQ(h.root.minimumSize(), QSize(820, 640));

  const struct {
    const char* name;
    QString text;
  } entries[] = {
      {"pdf_path", QString()},
      {"output_dir", QDir::toNativeSeparators(QDir::currentPath())},
      {"output_basename", QStringLiteral("ocr_output")},
      {"tesseract_cmd", bundled_tesseract_cmd()},
      {"page_spec", QStringLiteral("همه")},
      {"language", QStringLiteral("fas+eng")},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(h.get<QLineEdit>(e.name)->text(), e.text);
  }
  EXPECT_TRUE(QDir::isAbsolutePath(h.get<QLineEdit>("output_dir")->text()));
  EXPECT_EQ(h.get<QAbstractSpinBox>("dpi")->text(), QStringLiteral("300"));

  const struct {
    const char* name;
    QStringList entries;
    QString current;
  } lists[] = {
      {"output_format", {"txt", "md", "json", "docx"}, "txt"},
      {"psm_label",
       {QStringLiteral("3 - تشخیص خودکار صفحه"), QStringLiteral("4 - یک ستون متن"), QStringLiteral("6 - یک بلوک متن"),
        QStringLiteral("11 - متن پراکنده")},
       QStringLiteral("3 - تشخیص خودکار صفحه")},
      {"oem", {"1", "3"}, "1"},
      {"encoding", {"utf-8-sig", "utf-8"}, "utf-8-sig"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    auto* list = h.get<QComboBox>(l.name);
    EXPECT_EQ(items(list), l.entries);
    EXPECT_EQ(list->currentText(), l.current);
    EXPECT_FALSE(list->isEditable());
  }

  const struct {
    const char* name;
    QString label;
    bool on;
  } checks[] = {
      {"try_embedded_text", QStringLiteral("اول متن قابل انتخاب PDF را امتحان کن"), true},
      {"grayscale", QStringLiteral("خاکستری کردن تصویر"), true},
      {"autocontrast", QStringLiteral("بهبود کنتراست"), true},
      {"threshold", QStringLiteral("سیاه و سفید کردن"), false},
      {"sharpen", QStringLiteral("شارپ کردن تصویر"), false},
      {"normalize_persian_chars", QStringLiteral("یکسان\u200cسازی ی/ک فارسی"), true},
      {"remove_page_number_lines", QStringLiteral("حذف خط\u200cهای فقط شماره صفحه"), false},
      {"save_page_texts", QStringLiteral("ذخیره متن جداگانه هر صفحه"), true},
      {"save_page_images", QStringLiteral("ذخیره تصویر رندر شده صفحات"), false},
      {"create_job_folder", QStringLiteral("ساخت پوشه جدا برای هر اجرا"), true},
      {"searchable_pdf", display_text(QStringLiteral("PDF قابل جستجو")), false},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.get<QCheckBox>(c.name)->text(), c.label);
    EXPECT_EQ(h.get<QCheckBox>(c.name)->isChecked(), c.on);
  }

  EXPECT_EQ(Shown::of(h), (Shown{display_text(QStringLiteral("آماده")), 0, QString(), true, false, false}));
  // Buttons and group titles paint in the application's direction.
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
}

// The form reads right to left on the screen: every label stands right of its field, and the check
// boxes fill each row from the right.
TEST(MainWindow, FormReadsRightToLeft) {
  Harness h;
  auto label = [&h](const QString& text) -> QWidget* {
    for (auto* l : h.root.findChildren<QLabel*>())
      if (l->text() == text) return l;
    throw std::logic_error("no label " + text.toStdString());
  };
  auto centre = [&h](QWidget* w) { return w->mapTo(&h.root, w->rect().center()); };
  auto right_edge = [&h](QWidget* w) { return w->mapTo(&h.root, QPoint(w->width(), 0)).x(); };
  const struct {
    QString label;
    const char* field;
  } rows[] = {
      {QStringLiteral("فایل PDF"), "pdf_path"},
      {QStringLiteral("پوشه خروجی"), "output_dir"},
      {QStringLiteral("نام فایل خروجی"), "output_basename"},
      {QStringLiteral("نوع فایل نهایی"), "output_format"},
      {QStringLiteral("مسیر Tesseract (اختیاری)"), "tesseract_cmd"},
      {QStringLiteral("صفحات"), "page_spec"},
      {QStringLiteral("زبان"), "language"},
      {QStringLiteral("DPI"), "dpi"},
      {QStringLiteral("حالت صفحه"), "psm_label"},
      {QStringLiteral("OEM"), "oem"},
      {QStringLiteral("Encoding"), "encoding"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.field);
    const QPoint l = centre(label(r.label));
    const QPoint f = centre(h.get<QWidget>(r.field));
    EXPECT_GT(l.x(), f.x());
    EXPECT_NEAR(l.y(), f.y(), 4);
  }
  // Labels of the same row run leftwards in the order of the form.
  EXPECT_GT(centre(label(QStringLiteral("صفحات"))).x(), centre(label(QStringLiteral("زبان"))).x());
  EXPECT_GT(centre(label(QStringLiteral("DPI"))).x(), centre(label(QStringLiteral("OEM"))).x());
  EXPECT_GT(centre(label(QStringLiteral("نام فایل خروجی"))).x(), centre(label(QStringLiteral("نوع فایل نهایی"))).x());
  // The settings stand right of the log.
  EXPECT_GT(centre(h.get<QWidget>("settings_scroll")).x(), centre(h.get<QWidget>("log_text")).x());

  const char* order[] = {"try_embedded_text", "grayscale", "autocontrast", "threshold", "sharpen",
                         "normalize_persian_chars", "remove_page_number_lines", "save_page_texts",
                         "save_page_images", "create_job_folder"};
  // The first, longest one has a row of its own at the right; then two to a row.
  EXPECT_EQ(right_edge(h.get<QWidget>(order[0])), right_edge(h.get<QWidget>(order[1])));
  for (int i = 1; i < 10; ++i) {
    SCOPED_TRACE(order[i]);
    const QPoint here = centre(h.get<QWidget>(order[i]));
    const QPoint before = centre(h.get<QWidget>(order[i - 1]));
    if (i % 2 == 1) {
      // A new row, starting again at the right edge of the same column.
      EXPECT_GT(here.y(), before.y());
      if (i > 1) {
        EXPECT_EQ(right_edge(h.get<QWidget>(order[i])), right_edge(h.get<QWidget>(order[i - 2])));
      }
    } else {
      EXPECT_LT(here.x(), before.x());
      EXPECT_EQ(here.y(), before.y());
    }
  }
  EXPECT_GT(centre(h.get<QWidget>("start_button")).x(), centre(h.get<QWidget>("cancel_button")).x());
  EXPECT_GT(centre(h.get<QWidget>("cancel_button")).x(), centre(h.get<QWidget>("open_output_button")).x());
  EXPECT_GT(centre(h.get<QWidget>("open_output_button")).x(), centre(h.get<QWidget>("status_text")).x());
}

// A Start that the form checks refuse shows one error box and changes nothing else.
TEST(MainWindow, StartRefusesAnIncompleteForm) {
  const struct {
    const char* name;
    QString pdf, out, dpi;
    QString message;
  } cases[] = {
      {"PDF path of spaces", QStringLiteral("   "), QStringLiteral("/tmp"), "300", QStringLiteral("فایل PDF را انتخاب کنید.")},
      {"both empty: only the PDF", "", "", "300", QStringLiteral("فایل PDF را انتخاب کنید.")},
      {"output folder of spaces", "/tmp/a.pdf", QStringLiteral(" \t"), "300", QStringLiteral("پوشه خروجی را انتخاب کنید.")},
      {"DPI 149", "/tmp/a.pdf", "/tmp", "149", QStringLiteral("DPI باید بین 150 و 600 باشد.")},
      {"DPI 601", "/tmp/a.pdf", "/tmp", "601", QStringLiteral("DPI باید بین 150 و 600 باشد.")},
      {"DPI 149 in Persian digits", "/tmp/a.pdf", "/tmp", QStringLiteral("۱۴۹"), QStringLiteral("DPI باید بین 150 و 600 باشد.")},
      // What is no whole number is told in Persian alone, with the text as typed.
      {"DPI letters", "/tmp/a.pdf", "/tmp", "300dpi", QStringLiteral("DPI باید عددی صحیح بین 150 و 600 باشد، نه «300dpi».")},
      {"DPI empty", "/tmp/a.pdf", "/tmp", " ", QStringLiteral("DPI را به عدد بنویسید؛ بین 150 و 600.")},
      {"DPI with a fraction", "/tmp/a.pdf", "/tmp", "300.5", QStringLiteral("DPI باید عددی صحیح بین 150 و 600 باشد، نه «300.5».")},
      {"DPI too large for any number", "/tmp/a.pdf", "/tmp", "99999999999", QStringLiteral("DPI باید بین 150 و 600 باشد.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.get<QLineEdit>("pdf_path")->setText(c.pdf);
    h.get<QLineEdit>("output_dir")->setText(c.out);
    auto* dpi = h.get<FreeTextSpinBox>("dpi");
    dpi->set_text(c.dpi);
    h.get<QTextEdit>("log_text")->setPlainText(QStringLiteral("typed by the user"));
    const Shown before = Shown::of(h);

    h.get<QPushButton>("start_button")->click();
    ASSERT_EQ(h.app->boxes.size(), 1u);
    EXPECT_EQ(h.app->boxes[0].title, QStringLiteral("خطا"));
    EXPECT_EQ(h.app->boxes[0].text, c.message);
    EXPECT_TRUE(h.app->boxes[0].details.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown::of(h), before);
    EXPECT_EQ(dpi->text(), c.dpi);  // what was typed stays as it was
  }
}

// DPI values inside the range pass the form checks, a typed 275 too although the arrows never reach
// it: the job starts and runs (here into a PDF that does not exist).
TEST(MainWindow, StartAcceptsDpiInsideTheRange) {
  // Persian and Arabic-Indic digits read as in the pages field.
  for (const QString& value : {QStringLiteral("150"), QStringLiteral("600"), QStringLiteral("275"), QStringLiteral(" 300 "),
                              QStringLiteral("۳۰۰"), QStringLiteral("٢٧٥")}) {
    SCOPED_TRACE(value.toStdString());
    Harness h;
    h.get<QLineEdit>("pdf_path")->setText(QStringLiteral("/nonexistent/input.pdf"));
    h.get<FreeTextSpinBox>("dpi")->set_text(value);
    h.get<QPushButton>("start_button")->click();
    EXPECT_TRUE(h.app->boxes.empty());
    EXPECT_EQ(Shown::of(h), (Shown{display_text(QStringLiteral("در حال شروع...")), 0, QString(), false, true, false}));
    ASSERT_TRUE(job_ended(h));
    ASSERT_EQ(h.app->boxes.size(), 1u);
    EXPECT_EQ(h.app->boxes[0].text, QStringLiteral("فایل PDF پیدا نشد."));
  }
}

TEST(MainWindow, DpiArrowsStepByFiftyInsideTheRange) {
  const struct {
    QString typed;
    int steps;
    QString shown;
  } cases[] = {
      {"300", 1, "350"}, {"300", -1, "250"}, {"575", 1, "600"}, {"600", 1, "600"},
      {"175", -1, "150"}, {"275", 1, "325"}, {"abc", 1, "150"}, {QStringLiteral("۳۰۰"), 1, "350"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString() + " " + std::to_string(c.steps));
    Harness h;
    auto* dpi = h.get<FreeTextSpinBox>("dpi");
    dpi->set_text(c.typed);
    dpi->stepBy(c.steps);
    EXPECT_EQ(dpi->text(), c.shown);
  }
}

// A whole job on its own text layer: the log, the status line, the progress bar and the buttons of a
// finished job, and the settings as the form gave them to the job.
TEST(MainWindow, ValidStartRunsToTheFinishedState) {
  JobFixture job({PAGE_TEXT, PAGE_TEXT});
  Harness h;
  job.fill(h);
  h.get<QLineEdit>("pdf_path")->setText(QStringLiteral("  ") + job.pdf + QStringLiteral(" "));
  h.get<QLineEdit>("output_basename")->setText(QStringLiteral("  my: report "));
  h.get<QLineEdit>("page_spec")->setText(QStringLiteral(" همه "));
  h.get<QLineEdit>("language")->setText(QStringLiteral("  eng "));
  h.get<QComboBox>("output_format")->setCurrentText(QStringLiteral("json"));
  h.get<QTextEdit>("log_text")->setPlainText(QStringLiteral("left from before"));

  h.get<QPushButton>("start_button")->click();
  ASSERT_TRUE(job_ended(h));
  EXPECT_TRUE(h.app->boxes.empty());

  const Shown shown = Shown::of(h);
  EXPECT_EQ(shown.status, display_text(QStringLiteral("تمام شد - 2 صفحه پردازش شد")));
  EXPECT_EQ(shown.progress, 100);
  EXPECT_TRUE(shown.start);
  EXPECT_FALSE(shown.stop);
  EXPECT_TRUE(shown.open);

  const auto entries = guitest::log_entries(shown.log);
  EXPECT_FALSE(shown.log.contains(QStringLiteral("left from before")));
  QStringList messages;
  for (const auto& e : entries) {
    EXPECT_EQ(e.stamp.size(), 8);
    messages << e.message;
  }
  // The job's own lines in their order, then the window's two closing lines, each as display_text
  // shows it.
  const QStringList expected_in_order = {
      QStringLiteral("PDF باز شد: 2 صفحه"),
      QStringLiteral("تعداد صفحات انتخاب\u200cشده: 2"),
      QStringLiteral("صفحه 1: متن قابل انتخاب از خود PDF خوانده شد."),
      QStringLiteral("صفحه 2: متن قابل انتخاب از خود PDF خوانده شد."),
  };
  qsizetype at = 0;
  for (const QString& line : expected_in_order) {
    SCOPED_TRACE(line.toStdString());
    const qsizetype found = messages.indexOf(display_text(line), at);
    ASSERT_GE(found, 0);
    at = found + 1;
  }
  // The job has named the combined file already, so the window closes with the job folder alone: no
  // file is named twice.
  ASSERT_GE(messages.size(), 2);
  const QString job_dir_line = strip_display_marks(messages.back());
  const QString combined_line = strip_display_marks(messages[messages.size() - 2]);
  EXPECT_EQ(messages.back(), display_text(job_dir_line));
  ASSERT_TRUE(job_dir_line.startsWith(QStringLiteral("پوشه خروجی: ")));
  ASSERT_TRUE(combined_line.startsWith(QStringLiteral("فایل نهایی ذخیره شد: ")));
  const QString job_dir = job_dir_line.mid(QStringLiteral("پوشه خروجی: ").size());
  const QString combined = combined_line.mid(QStringLiteral("فایل نهایی ذخیره شد: ").size());
  EXPECT_EQ(strip_display_marks(shown.log).count(combined), 1);
  EXPECT_FALSE(shown.log.contains(QStringLiteral("فایل ترکیبی")));

  QFile file(combined);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object().value("settings").toObject();
  // Windows removes no file that is open: the folder is removed further down.
  file.close();
  EXPECT_EQ(settings.value("pdf_path").toString(), job.pdf);
  EXPECT_EQ(settings.value("output_dir").toString(), job.out);
  EXPECT_EQ(settings.value("output_basename").toString(), sanitize_filename(QStringLiteral("  my: report ")));
  EXPECT_EQ(settings.value("page_spec").toString(), QStringLiteral(" همه "));
  EXPECT_EQ(settings.value("language").toString(), QStringLiteral("eng"));
  EXPECT_EQ(settings.value("tesseract_cmd").toString(), job.engine);
  EXPECT_EQ(settings.value("dpi").toInt(), 300);
  EXPECT_EQ(settings.value("psm").toString(), QStringLiteral("3"));

  // The bar's own text: all pages done, the time taken, no estimate left.
  const QString bar = strip_display_marks(h.get<QProgressBar>("progress_value")->text());
  EXPECT_TRUE(bar.startsWith(QStringLiteral("2 از 2 صفحه انجام شد | زمان گذشته: 0:"))) << bar.toStdString();
  EXPECT_FALSE(bar.contains(QStringLiteral("باقی")));

  // Open-folder runs the desktop's opener on the job folder, and only while it exists; an opener that
  // fails (here with status 3, as xdg-open does when no file manager answers) brings the box with
  // the folder's path.
  h.get<QPushButton>("open_output_button")->click();
  ASSERT_TRUE(guitest::wait_until([&h] { return h.app->opened_folders().size() == 1; }));
  EXPECT_EQ(h.app->opened_folders(), QStringList{job_dir});
  EXPECT_TRUE(h.app->unopened_folders.isEmpty());
  h.app->set_opener_status(3);
  h.get<QPushButton>("open_output_button")->click();
  ASSERT_TRUE(guitest::wait_until([&h] { return h.app->unopened_folders.size() == 1; }));
  EXPECT_EQ(h.app->unopened_folders, (QStringList{job_dir}));
  EXPECT_EQ(h.app->opened_folders().size(), 2);
  ASSERT_TRUE(QDir(job_dir).removeRecursively());
  h.get<QPushButton>("open_output_button")->click();
  EXPECT_EQ(h.app->opened_folders().size(), 2);
  EXPECT_EQ(h.app->unopened_folders.size(), 1);
  EXPECT_TRUE(h.app->boxes.empty());
}

// Stop while page 1 of 3 is being recognised: that page is finished, then the job stops. The fake
// engine holds page 1 until the test has pressed Stop, so the order is fixed without any timing.
TEST(MainWindow, StopDuringAJobEndsInTheStoppedText) {
  QTemporaryDir gate_dir;
  const QString gate = gate_dir.filePath(QStringLiteral("go"));
  JobFixture job({QString(), QString(), QString()},
                 QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\necho 'recognised text'").arg(gate));
  Harness h;
  job.fill(h);
  h.get<QCheckBox>("try_embedded_text")->setChecked(false);
  h.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("150"));

  h.get<QPushButton>("start_button")->click();
  auto* status = h.get<QLabel>("status_text");
  ASSERT_TRUE(guitest::wait_until([status] { return status->text() == display_text(QStringLiteral("پردازش صفحه 1")); }));
  auto* bar = h.get<QProgressBar>("progress_value");
  EXPECT_TRUE(strip_display_marks(bar->text()).startsWith(QStringLiteral("0 از 3 صفحه انجام شد | زمان گذشته: ")));
  h.get<QPushButton>("cancel_button")->click();
  EXPECT_EQ(Shown::of(h).status, display_text(QStringLiteral("درخواست توقف ثبت شد...")));
  EXPECT_FALSE(Shown::of(h).stop);
  EXPECT_FALSE(Shown::of(h).start);
  EXPECT_FALSE(Shown::of(h).open);
  QFile(gate).open(QIODevice::WriteOnly);

  ASSERT_TRUE(job_ended(h));
  EXPECT_TRUE(h.app->boxes.empty());
  const Shown shown = Shown::of(h);
  EXPECT_EQ(shown.status, display_text(QStringLiteral("متوقف شد - 1 از 3 صفحه ذخیره شد")));
  // The bar shows the share of the pages that the stopped job finished.
  EXPECT_EQ(shown.progress, 33);
  EXPECT_TRUE(strip_display_marks(bar->text()).startsWith(QStringLiteral("1 از 3 صفحه انجام شد | زمان گذشته: ")));
  EXPECT_FALSE(strip_display_marks(bar->text()).contains(QStringLiteral("باقی")));
  EXPECT_TRUE(shown.start);
  EXPECT_FALSE(shown.stop);
  EXPECT_TRUE(shown.open);
  EXPECT_TRUE(shown.log.contains(display_text(QStringLiteral("صفحه 1: OCR انجام شد."))));
  EXPECT_TRUE(shown.log.contains(display_text(QStringLiteral("پردازش توسط کاربر متوقف شد."))));
  EXPECT_FALSE(strip_display_marks(shown.log).contains(QStringLiteral("پردازش صفحه 2")));
  EXPECT_TRUE(strip_display_marks(last_log_message(h)).startsWith(QStringLiteral("پوشه خروجی: ")));
  EXPECT_TRUE(strip_display_marks(shown.log).contains(QStringLiteral("فایل نهایی ذخیره شد: ")));
}

// A job that fails ends in "خطا": the lines it logged stay and the error is the last line. A failure
// meant for the user comes unchanged; one that comes from what the user chose (a page selection that
// is no number, a folder without write rights, a damaged PDF) shows its Persian sentence alone, with
// the chain of steps behind the box's details and in the log; anything else is a diagnostic text.
TEST(MainWindow, FailingJobEndsInTheErrorState) {
  const struct {
    const char* name;
    QStringList pages;
    QString recognise;
    bool use_text_layer;
    QString page_spec;
    QString language;
    std::function<void(JobFixture&, Harness&)> spoil;  // may be empty
    QString expected;        // the exact error text, when it is known here
    QString details_kind;    // the failure's kind that the details name; "" for none
    QString logged_before;   // a line of the job that must come before the error
  } cases[] = {
      {"missing PDF", {PAGE_TEXT}, "echo x", true, QStringLiteral("همه"), QStringLiteral("eng"),
       [](JobFixture& job, Harness& h) { h.get<QLineEdit>("pdf_path")->setText(job.dir.filePath(QStringLiteral("gone.pdf"))); },
       QStringLiteral("فایل PDF پیدا نشد."), {}, {}},
      {"page out of range", {PAGE_TEXT, PAGE_TEXT}, "echo x", true, QStringLiteral("9"), QStringLiteral("eng"), {},
       QStringLiteral("شماره صفحه خارج از محدوده است: 9 (تعداد صفحات PDF: 2)"), {}, {}},
      {"a range with a trailing dash", {PAGE_TEXT}, "echo x", true, QStringLiteral("3-"), QStringLiteral("eng"), {},
       QStringLiteral("بازه صفحه معتبر نیست: 3-"), {}, {}},
      {"pages that are no number", {PAGE_TEXT}, "echo x", true, QStringLiteral("abc"), QStringLiteral("eng"), {}, {},
       QStringLiteral("PageSpecNumberError"), {}},
      {"pages without a separator", {PAGE_TEXT}, "echo x", true, QStringLiteral("2 4"), QStringLiteral("eng"), {}, {},
       QStringLiteral("PageSpecNumberError"), {}},
      {"a damaged PDF", {PAGE_TEXT}, "echo x", true, QStringLiteral("همه"), QStringLiteral("eng"),
       [](JobFixture& job, Harness&) {
         QFile file(job.pdf);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write("%PDF-1.4\nthis is no PDF at all\n");
       },
       {}, QStringLiteral("PdfError"), {}},
      // Only English is missing: nothing about the Persian data file.
      {"a missing language", {PAGE_TEXT}, "echo x", true, QStringLiteral("همه"), QStringLiteral("deu"), {},
       QStringLiteral("زبان\u200cهای زیر در Tesseract پیدا نشدند: deu"), {}, {}},
      {"engine fails on a page", {QString(), QString()}, "echo 'engine broke' >&2; exit 3", false,
       QStringLiteral("همه"), QStringLiteral("eng"), {}, {}, {}, QStringLiteral("تعداد صفحات انتخاب\u200cشده: 2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobFixture job(c.pages, c.recognise);
    Harness h;
    job.fill(h);
    h.get<QCheckBox>("try_embedded_text")->setChecked(c.use_text_layer);
    h.get<QLineEdit>("page_spec")->setText(c.page_spec);
    h.get<QLineEdit>("language")->setText(c.language);
    h.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("150"));
    if (c.spoil) c.spoil(job, h);

    h.get<QPushButton>("start_button")->click();
    ASSERT_TRUE(job_ended(h));
    const Shown shown = Shown::of(h);
    EXPECT_EQ(shown.status, display_text(QStringLiteral("خطا")));
    EXPECT_TRUE(shown.start);
    EXPECT_FALSE(shown.stop);
    EXPECT_FALSE(shown.open);
    ASSERT_EQ(h.app->boxes.size(), 1u);
    const guitest::ErrorBox& box = h.app->boxes[0];
    EXPECT_EQ(box.title, QStringLiteral("خطا"));
    EXPECT_FALSE(box.text.isEmpty());
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(box.text, c.expected);
    }
    if (c.details_kind.isEmpty()) {
      EXPECT_TRUE(box.details.isEmpty()) << box.details.toStdString();
      EXPECT_EQ(last_log_message(h), display_text(box.text));
    } else {
      // The sentence alone, Persian, without the chain's English.
      EXPECT_TRUE(is_right_to_left(box.text));
      EXPECT_FALSE(box.text.contains(QStringLiteral("Failure"))) << box.text.toStdString();
      EXPECT_FALSE(box.text.contains(c.details_kind)) << box.text.toStdString();
      EXPECT_TRUE(box.details.startsWith(QStringLiteral("Failure (most recent step last):"))) << box.details.toStdString();
      EXPECT_TRUE(box.details.endsWith(c.details_kind + QStringLiteral(": ") + box.text)) << box.details.toStdString();
      EXPECT_EQ(last_log_message(h), display_text(box.details));
    }
    if (!c.logged_before.isEmpty()) {
      EXPECT_TRUE(shown.log.contains(display_text(c.logged_before)));
    }

    // The form keeps its values, and Start works again.
    EXPECT_EQ(h.get<QLineEdit>("page_spec")->text(), c.page_spec);
  }
}

TEST(MainWindow, WithTheKeepGoingBoxAFailingPageLeavesAPlaceholderAndTheJobFinishes) {
  JobFixture job({QString(), QString()}, QStringLiteral("echo 'engine broke' >&2; exit 3"));
  Harness h;
  job.fill(h);
  auto* keep_going = h.get<QCheckBox>("keep_going");
  EXPECT_EQ(keep_going->text(), QStringLiteral("ادامه با وجود خطای صفحه"));
  EXPECT_FALSE(keep_going->isChecked());  // without it the job fails, as FailingJobEndsInTheErrorState shows
  keep_going->setChecked(true);
  h.get<QCheckBox>("try_embedded_text")->setChecked(false);
  h.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("150"));

  h.get<QPushButton>("start_button")->click();
  ASSERT_TRUE(job_ended(h));
  const Shown shown = Shown::of(h);
  EXPECT_TRUE(h.app->boxes.empty());
  EXPECT_EQ(shown.status, display_text(QStringLiteral("تمام شد - 2 صفحه پردازش شد (2 صفحه بدون متن)")));
  EXPECT_TRUE(shown.log.contains(display_text(QStringLiteral("صفحه\u200cهایی که متنشان به دست نیامد: 2 از 2"))));
  const QStringList jobs = QDir(job.out).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(jobs.size(), 1);
  QFile file(QDir(job.out).filePath(jobs[0] + QStringLiteral("/input.txt")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString combined = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(combined.contains(QStringLiteral("[صفحه 2: متن به دست نیامد]"))) << combined.toStdString();
}

// An output folder without write rights, on the real file system: the box says so in Persian alone,
// the folder isolated inside the sentence; the chain of steps waits behind the details.
TEST(MainWindow, AFolderWithoutWriteRightsIsToldInPersian) {
  JobFixture job({PAGE_TEXT});
  const QString locked = job.dir.filePath(QStringLiteral("قفل"));
  ASSERT_TRUE(QDir().mkdir(locked));
  ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  {
    real_fs::PermissionBitsApply as_a_user;
    if (!as_a_user.unavailable().isEmpty()) {
      QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      GTEST_SKIP() << as_a_user.unavailable().toStdString();
    }
    Harness h;
    job.fill(h);
    h.get<QLineEdit>("output_dir")->setText(locked);
    h.get<QLineEdit>("language")->setText(QStringLiteral("eng"));
    h.get<QPushButton>("start_button")->click();
    ASSERT_TRUE(job_ended(h));
    ASSERT_EQ(h.app->boxes.size(), 1u);
    const guitest::ErrorBox& box = h.app->boxes[0];
    // The folder that could not be made inside it, quoted.
    const qsizetype open = box.text.indexOf(QStringLiteral("«"));
    const QString quoted = box.text.mid(open + 1, box.text.indexOf(QStringLiteral("»")) - open - 1);
    EXPECT_TRUE(quoted.startsWith(locked + QLatin1Char('/'))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("اجازه نوشتن"))) << box.text.toStdString();
    for (const char* english : {"FileSystemError", "Failure", "Permission denied"})
      EXPECT_FALSE(box.text.contains(QLatin1String(english))) << english;
    EXPECT_TRUE(box.details.contains(QStringLiteral("FileSystemError: "))) << box.details.toStdString();
    // As shown: the folder is one left-to-right unit inside the right-to-left sentence.
    const QString shown = display_text(box.text);
    EXPECT_TRUE(shown.startsWith(QChar(RLM)));
    EXPECT_TRUE(shown.contains(QStringLiteral("«") + display_path(quoted) + QStringLiteral("»")));
  }
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The three dialogs: their titles and filters, what a choice changes and that a cancel changes nothing.
TEST(MainWindow, DialogsFillTheFormAndACancelChangesNothing) {
  Harness h;
  auto click_button = [&h](int index) {
    QList<QPushButton*> choose;
    for (auto* b : h.root.findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("انتخاب")) choose << b;
    ASSERT_EQ(choose.size(), 3);
    std::sort(choose.begin(), choose.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    choose[index]->click();
  };
  auto* pdf = h.get<QLineEdit>("pdf_path");
  auto* out = h.get<QLineEdit>("output_dir");
  auto* base = h.get<QLineEdit>("output_basename");
  auto* engine = h.get<QLineEdit>("tesseract_cmd");

  h.app->next_file = QString();
  click_button(0);
  EXPECT_EQ(pdf->text(), QString());
  EXPECT_EQ(base->text(), QStringLiteral("ocr_output"));
  EXPECT_EQ(h.app->dialog_titles.back(), QStringLiteral("انتخاب فایل PDF"));
  EXPECT_TRUE(h.app->dialog_filters.back().startsWith(QStringLiteral("PDF files (*.pdf);;All files (*")));

  // The working folder stays the output folder; only the last extension leaves the base name.
  const QString cwd = out->text();
  h.app->next_file = QStringLiteral("/data/scans/report.final.pdf");
  click_button(0);
  EXPECT_EQ(pdf->text(), h.app->next_file);
  EXPECT_EQ(base->text(), sanitize_filename(QStringLiteral("report.final")));
  EXPECT_EQ(out->text(), cwd);

  out->setText(QStringLiteral("  "));
  h.app->next_file = QStringLiteral("/data/scans/.pdf");
  click_button(0);
  EXPECT_EQ(base->text(), sanitize_filename(QStringLiteral(".pdf")));
  EXPECT_EQ(out->text(), QDir::toNativeSeparators(QStringLiteral("/data/scans")));

  h.app->next_folder = QString();
  click_button(1);
  EXPECT_EQ(out->text(), QDir::toNativeSeparators(QStringLiteral("/data/scans")));
  EXPECT_EQ(h.app->dialog_titles.back(), QStringLiteral("انتخاب پوشه خروجی"));
  h.app->next_folder = QStringLiteral("/data/out");
  click_button(1);
  EXPECT_EQ(out->text(), QStringLiteral("/data/out"));

  const QString engine_before = engine->text();
  h.app->next_file = QString();
  click_button(2);
  EXPECT_EQ(engine->text(), engine_before);
  EXPECT_EQ(h.app->dialog_titles.back(), QStringLiteral("انتخاب tesseract.exe"));
#ifndef Q_OS_WIN
  EXPECT_EQ(h.app->dialog_filters.back(), QStringLiteral("tesseract (tesseract);;All files (*)"));
#endif
  h.app->next_file = QStringLiteral("/opt/ocr/tesseract");
  click_button(2);
  EXPECT_EQ(engine->text(), QStringLiteral("/opt/ocr/tesseract"));
  EXPECT_TRUE(h.app->boxes.empty());
}

namespace {

// A drag of local files, as a file manager gives it.
QMimeData* file_drag(const QStringList& files) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  data->setUrls(urls);
  return data;
}

// Drops the files onto `target`; true when the window took the drop.
bool drop_onto(QWidget* target, const QStringList& files) {
  std::unique_ptr<QMimeData> data(file_drag(files));
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace

// Enter starts from the form, Tab leaves the log, Ctrl+O opens the PDF dialog, the PDF field has the
// focus at start, and the keys are named in the tooltips.
TEST(MainWindow, KeysDriveTheForm) {
  Harness h;
  auto* pdf = h.get<QLineEdit>("pdf_path");
  auto* log = h.get<QTextEdit>("log_text");
  auto* start = h.get<QPushButton>("start_button");
  EXPECT_EQ(h.root.focusWidget(), pdf);
  EXPECT_TRUE(start->isDefault());
  EXPECT_TRUE(strip_display_marks(start->toolTip()).contains(QStringLiteral("Enter")));
  EXPECT_TRUE(strip_display_marks(h.get<QPushButton>("cancel_button")->toolTip()).contains(QStringLiteral("Esc")));
  EXPECT_TRUE(strip_display_marks(h.get<QPushButton>("pdf_path_button")->toolTip()).contains(QStringLiteral("Ctrl+O")));

  // Enter in an entry, a list or a check box presses Start; the empty form refuses it.
  for (QWidget* w : {static_cast<QWidget*>(pdf), h.get<QWidget>("output_format"), h.get<QWidget>("sharpen")}) {
    SCOPED_TRACE(w->objectName().toStdString());
    const std::size_t before = h.app->boxes.size();
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_EQ(h.app->boxes.size(), before + 1);
    EXPECT_EQ(h.app->boxes.back().text, QStringLiteral("فایل PDF را انتخاب کنید."));
  }
  QTest::keyClick(pdf, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(h.app->boxes.size(), 4u);

  // The log is read-only: Enter there presses Start too and adds nothing; Tab moves on.
  log->setFocus();
  const QString before = log->toPlainText();
  QTest::keyClick(log, Qt::Key_Return);
  EXPECT_EQ(h.app->boxes.size(), 5u);
  QTest::keyClicks(log, QStringLiteral("typed"));
  EXPECT_EQ(log->toPlainText(), before);
  QTest::keyClick(log, Qt::Key_Tab);
  EXPECT_EQ(log->toPlainText(), before);
  EXPECT_NE(h.root.focusWidget(), log);

  // Enter on a focused "انتخاب" button presses that button, not Start.
  QTest::keyClick(h.get<QPushButton>("output_dir_button"), Qt::Key_Return);
  EXPECT_EQ(h.app->dialog_titles, QStringList{QStringLiteral("انتخاب پوشه خروجی")});
  EXPECT_EQ(h.app->boxes.size(), 5u);

  // Shortcuts go to the active window only.
  h.root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.root));
  QTest::keyClick(h.get<QWidget>("language"), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(h.app->dialog_titles.back(), QStringLiteral("انتخاب فایل PDF"));
  // Escape with no job running does nothing.
  QTest::keyClick(pdf, Qt::Key_Escape);
  EXPECT_EQ(Shown::of(h).status, display_text(QStringLiteral("آماده")));
}

// A whole job driven by the keys: Enter starts it, Escape asks it to stop after the page under way.
TEST(MainWindow, EnterStartsAndEscapeStops) {
  QTemporaryDir gate_dir;
  const QString gate = gate_dir.filePath(QStringLiteral("go"));
  JobFixture job({QString(), QString()},
                 QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\necho 'recognised text'").arg(gate));
  Harness h;
  job.fill(h);
  h.get<QCheckBox>("try_embedded_text")->setChecked(false);
  h.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("150"));
  QTest::keyClick(h.get<QLineEdit>("pdf_path"), Qt::Key_Return);
  auto* status = h.get<QLabel>("status_text");
  ASSERT_TRUE(guitest::wait_until([status] { return status->text() == display_text(QStringLiteral("پردازش صفحه 1")); }));
  // Enter while the job runs starts nothing more.
  QTest::keyClick(h.get<QLineEdit>("pdf_path"), Qt::Key_Return);
  QTest::keyClick(h.get<QTextEdit>("log_text"), Qt::Key_Escape);
  EXPECT_EQ(status->text(), display_text(QStringLiteral("درخواست توقف ثبت شد...")));
  QFile(gate).open(QIODevice::WriteOnly);
  ASSERT_TRUE(job_ended(h));
  EXPECT_EQ(status->text(), display_text(QStringLiteral("متوقف شد - 1 از 2 صفحه ذخیره شد")));
  EXPECT_EQ(Shown::of(h).progress, 50);
  EXPECT_TRUE(h.app->boxes.empty());
}

// Once a page is done, the bar tells the time left at the pace of the finished pages.
TEST(MainWindow, ProgressBarTellsTheTimeLeftOnceAPageIsDone) {
  QTemporaryDir gate_dir;
  const QString gate = gate_dir.filePath(QStringLiteral("go"));
  JobFixture job({PAGE_TEXT, QString()},
                 QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\necho 'recognised text'").arg(gate));
  Harness h;
  job.fill(h);
  h.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("150"));
  h.get<QPushButton>("start_button")->click();
  auto* bar = h.get<QProgressBar>("progress_value");
  ASSERT_TRUE(guitest::wait_until([bar] {
    return strip_display_marks(bar->text()).startsWith(QStringLiteral("1 از 2 صفحه انجام شد | زمان گذشته: "));
  }));
  EXPECT_TRUE(strip_display_marks(bar->text()).contains(QStringLiteral(" | زمان باقی\u200cمانده: حدود ")));
  QFile(gate).open(QIODevice::WriteOnly);
  ASSERT_TRUE(job_ended(h));
  EXPECT_TRUE(strip_display_marks(bar->text()).startsWith(QStringLiteral("2 از 2 صفحه انجام شد")));
}

// A PDF typed, pasted, dropped or given on the command line names the job as the dialog does, until
// the user types a base name of their own.
TEST(MainWindow, BaseNameFollowsThePdfUntilTheUserTypesOne) {
  QTemporaryDir dir;
  const QString scan = dir.filePath(QStringLiteral("scan.final.pdf"));
  const QString other = dir.filePath(QStringLiteral("گزارش.PDF"));
  const QString notes = dir.filePath(QStringLiteral("notes.txt"));
  for (const QString& f : {scan, other, notes}) QFile(f).open(QIODevice::WriteOnly);

  const struct {
    const char* name;
    std::function<void(Harness&)> give;
    QString base;
  } routes[] = {
      {"typing", [](Harness& h) { QTest::keyClicks(h.get<QLineEdit>("pdf_path"), QStringLiteral("/data/my scan.pdf")); },
       sanitize_filename(QStringLiteral("my scan"))},
      {"pasting",
       [&scan](Harness& h) {
         QApplication::clipboard()->setText(QStringLiteral("  ") + scan);
         h.get<QLineEdit>("pdf_path")->paste();
       },
       sanitize_filename(QStringLiteral("scan.final"))},
      {"dropping onto the window", [&other](Harness& h) { EXPECT_TRUE(drop_onto(&h.root, {other})); },
       sanitize_filename(QStringLiteral("گزارش"))},
      {"dropping onto the log", [&scan](Harness& h) { EXPECT_TRUE(drop_onto(h.get<QTextEdit>("log_text")->viewport(), {scan})); },
       sanitize_filename(QStringLiteral("scan.final"))},
      {"dropping onto an entry", [&scan](Harness& h) { EXPECT_TRUE(drop_onto(h.get<QLineEdit>("language"), {scan})); },
       sanitize_filename(QStringLiteral("scan.final"))},
      {"the command line", [&scan](Harness& h) { h.app->use_pdf(pdf_argument({scan})); },
       sanitize_filename(QStringLiteral("scan.final"))},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    {
      Harness h;
      r.give(h);
      EXPECT_EQ(h.get<QLineEdit>("output_basename")->text(), r.base);
    }
    {
      // A base name typed first stays.
      Harness h;
      QTest::keyClicks(h.get<QLineEdit>("output_basename"), QStringLiteral("-mine"));
      r.give(h);
      EXPECT_EQ(h.get<QLineEdit>("output_basename")->text(), QStringLiteral("ocr_output-mine"));
    }
  }

  Harness h;
  auto* pdf = h.get<QLineEdit>("pdf_path");
  auto* base = h.get<QLineEdit>("output_basename");
  auto* out = h.get<QLineEdit>("output_dir");
  // A drop fills an empty output folder, like the dialog.
  out->clear();
  // The entries hold the paths in the system's spelling, shown as display_path does when they have
  // right-to-left letters (the temporary folder of a Persian user on Windows) and as they are else.
  const auto shown = [](const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    return is_right_to_left(native) ? display_path(native) : native;
  };
  EXPECT_TRUE(drop_onto(&h.root, {scan}));
  EXPECT_EQ(pdf->text(), shown(scan));
  EXPECT_EQ(out->text(), shown(dir.path()));
  // Anything but one PDF file is refused and changes nothing.
  EXPECT_FALSE(drop_onto(&h.root, {notes}));
  EXPECT_FALSE(drop_onto(&h.root, {scan, other}));
  EXPECT_EQ(pdf->text(), shown(scan));
  // The dialog replaces a typed name, and from then on the name follows the PDF again.
  base->selectAll();
  QTest::keyClicks(base, QStringLiteral("mine"));
  h.app->next_file = other;
  h.get<QPushButton>("pdf_path_button")->click();
  EXPECT_EQ(base->text(), sanitize_filename(QStringLiteral("گزارش")));
  pdf->setText(scan);
  EXPECT_EQ(base->text(), sanitize_filename(QStringLiteral("scan.final")));
  // A name emptied by the user follows again too.
  base->selectAll();
  QTest::keyClick(base, Qt::Key_Delete);
  pdf->setText(other);
  EXPECT_EQ(base->text(), sanitize_filename(QStringLiteral("گزارش")));
}

// The dialogs open where the form points: the PDF's folder, else the output folder.
TEST(MainWindow, DialogsOpenInTheFoldersOfTheForm) {
  QTemporaryDir pdf_dir, out_dir;
  const QString pdf = pdf_dir.filePath(QStringLiteral("in.pdf"));
  QFile(pdf).open(QIODevice::WriteOnly);
  Harness h;
  h.get<QLineEdit>("output_dir")->setText(out_dir.path());
  h.get<QPushButton>("pdf_path_button")->click();
  h.get<QPushButton>("output_dir_button")->click();
  h.get<QLineEdit>("pdf_path")->setText(pdf);
  h.get<QPushButton>("pdf_path_button")->click();
  h.get<QLineEdit>("output_dir")->setText(QStringLiteral("/nonexistent/out"));
  h.get<QPushButton>("output_dir_button")->click();
  h.get<QLineEdit>("tesseract_cmd")->clear();
  h.get<QPushButton>("tesseract_cmd_button")->click();
  const QString o = QDir::toNativeSeparators(out_dir.path());
  const QString p = QDir::toNativeSeparators(pdf_dir.path());
  EXPECT_EQ(h.app->dialog_folders, (QStringList{o, o, p, p, p}));
}

// Every setting and ten lines of the log are in view without scrolling at the window's first size
// and on a 1366 x 768 screen (default and maximised, the desktop's panel and title bar taken off);
// at the smallest size the log keeps its ten lines and the two groups beside it scroll.
TEST(MainWindow, EverySettingAndTenLogLinesAreInView) {
  Harness h;
  auto* log = h.get<QTextEdit>("log_text");
  auto* scroll = h.get<QScrollArea>("settings_scroll");
  const struct {
    QSize size;
    bool all_in_view;
  } cases[] = {{{920, 760}, true}, {{1366, 700}, true}, {{920, 700}, true}, {{820, 640}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
    h.root.resize(c.size);
    QCoreApplication::processEvents();
    EXPECT_GE(log->viewport()->height() / log->fontMetrics().lineSpacing(), 10);
    if (!c.all_in_view) continue;
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    const QRect window = h.root.rect();
    for (QWidget* w : h.root.findChildren<QWidget*>()) {
      if (!w->isVisibleTo(&h.root) || w->objectName().isEmpty() || w->window() != &h.root) continue;
      const QRect on_root(w->mapTo(&h.root, QPoint(0, 0)), w->size());
      SCOPED_TRACE(w->objectName().toStdString());
      EXPECT_TRUE(window.contains(on_root)) << on_root.x() << "," << on_root.y() << " " << on_root.width() << "x"
                                             << on_root.height();
      // Nothing is cut off by the scrolling area either.
      if (scroll->widget()->isAncestorOf(w)) {
        const QRect in_view(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(in_view));
      }
    }
  }
  // The splitter stays where the user dragged it for the window's life.
  auto* splitter = h.get<QSplitter>("splitter");
  h.root.resize(920, 760);
  QCoreApplication::processEvents();
  QList<int> sizes = splitter->sizes();
  sizes[0] += 40;
  sizes[1] -= 40;
  splitter->setSizes(sizes);
  h.root.resize(1000, 760);
  QCoreApplication::processEvents();
  h.root.resize(920, 760);
  QCoreApplication::processEvents();
  EXPECT_EQ(splitter->sizes()[0], sizes[0]);
}

// On a wide window the log takes the width, and the labels of the OCR group stay by their fields.
TEST(MainWindow, OcrLabelsStayByTheirFieldsOnAWideWindow) {
  Harness h;
  auto label = [&h](const QString& text) -> QWidget* {
    for (auto* l : h.root.findChildren<QLabel*>())
      if (l->text() == text) return l;
    throw std::logic_error("no label " + text.toStdString());
  };
  const struct {
    QString label;
    const char* field;
  } pairs[] = {{QStringLiteral("صفحات"), "page_spec"}, {QStringLiteral("زبان"), "language"}, {QStringLiteral("DPI"), "dpi"},
               {QStringLiteral("حالت صفحه"), "psm_label"}, {QStringLiteral("OEM"), "oem"}};
  auto gaps = [&] {
    std::vector<int> out;
    for (const auto& p : pairs) {
      QWidget* l = label(p.label);
      QWidget* f = h.get<QWidget>(p.field);
      out.push_back(l->mapTo(&h.root, QPoint(0, 0)).x() - f->mapTo(&h.root, QPoint(f->width(), 0)).x());
    }
    return out;
  };
  h.root.resize(920, 760);
  QCoreApplication::processEvents();
  const std::vector<int> narrow = gaps();
  const int narrow_log = h.get<QWidget>("log_text")->width();
  h.root.resize(1800, 760);
  QCoreApplication::processEvents();
  const std::vector<int> wide = gaps();
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    SCOPED_TRACE(pairs[i].field);
    EXPECT_EQ(wide[i], narrow[i]);
  }
  EXPECT_EQ(h.get<QWidget>("log_text")->width(), narrow_log + 880);
}

// Message boxes read right to left in Persian, with Qt's own buttons translated.
TEST(MessageBoxes, RightToLeftWithTheirTextsShown) {
  ASSERT_TRUE(install_qt_translations()) << "qtbase_fa.qm (qt6-translations-l10n) is missing";
  std::unique_ptr<QMessageBox> box(make_error_box(nullptr, QStringLiteral("خطا"), QStringLiteral("DPI باید بین 150 و 600 باشد.")));
  EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("خطا"));
  EXPECT_EQ(box->text(), display_text(QStringLiteral("DPI باید بین 150 و 600 باشد.")));
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("تأیید"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("انصراف"));

  // Details wait behind a button «جزئیات», Persian also where Qt's translation leaves it English.
  const QString details = QStringLiteral("Failure (most recent step last):\n  in run_ocr_job: selecting the pages\n"
                                         "PageSpecNumberError: «abc» از انتخاب صفحه\u200cها شماره صفحه نیست.");
  std::unique_ptr<QMessageBox> detailed(
      make_error_box(nullptr, QStringLiteral("خطا"), QStringLiteral("«abc» از انتخاب صفحه\u200cها شماره صفحه نیست."), details));
  EXPECT_EQ(detailed->detailedText(), display_text(details));
  QStringList button_texts;
  for (QAbstractButton* b : detailed->buttons()) button_texts << b->text();
  EXPECT_TRUE(button_texts.contains(QStringLiteral("جزئیات"))) << button_texts.join(u'|').toStdString();
  EXPECT_TRUE(box->detailedText().isEmpty());

  const QString dir = QStringLiteral("/data/پوشه من/گزارش نهایی.v2");
  std::unique_ptr<QMessageBox> folder(make_folder_box(nullptr, dir));
  EXPECT_EQ(folder->layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(folder->text().endsWith(display_path(dir)));
  EXPECT_TRUE(folder->textInteractionFlags() & Qt::TextSelectableByMouse);
  auto* copy = folder->findChild<QPushButton*>(QStringLiteral("copy_path_button"));
  ASSERT_NE(copy, nullptr);
  QApplication::clipboard()->clear();
  copy->click();
  EXPECT_EQ(QApplication::clipboard()->text(), dir);
}

// What is copied from the log is the text as the job wrote it, without the display marks.
TEST(MainWindow, CopyFromTheLogLeavesOutTheDisplayMarks) {
  Harness h;
  auto* log = h.get<QTextEdit>("log_text");
  log->setPlainText(display_text(QStringLiteral("پوشه خروجی: /data/پوشه من/out_ocr_1")));
  log->selectAll();
  log->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("پوشه خروجی: /data/پوشه من/out_ocr_1"));
}

// The log as Qt lays it out: a refused range reads «2-1» as typed, the colon before it and the
// Persian words after the time stamp in right-to-left order.
TEST(MainWindow, LogLinesReadInOrderOnTheScreen) {
  JobFixture job({PAGE_TEXT, PAGE_TEXT});
  Harness h;
  job.fill(h);
  h.get<QLineEdit>("page_spec")->setText(QStringLiteral("2-1"));
  h.get<QPushButton>("start_button")->click();
  ASSERT_TRUE(job_ended(h));
  QTextDocument* doc = h.get<QTextEdit>("log_text")->document();
  QTextBlock line = doc->lastBlock();
  while (line.isValid() && line.text().isEmpty()) line = line.previous();
  ASSERT_TRUE(line.isValid());
  EXPECT_EQ(strip_display_marks(line.text()).mid(11), QStringLiteral("شروع بازه نباید از پایان آن بزرگ\u200cتر باشد: 2-1"));
  const QString text = line.text();
  auto x_of = [&](qsizetype at) { return guitest::visual_x(*line.layout(), at, 1); };
  const qsizetype two = text.lastIndexOf(QLatin1Char('2'));
  const qsizetype one = text.lastIndexOf(QLatin1Char('1'));
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  const qsizetype first_word = text.indexOf(QStringLiteral("شروع"));
  const qsizetype stamp = text.indexOf(QLatin1Char('['));
  EXPECT_LT(x_of(two), x_of(one));         // «2-1» left to right, as typed
  EXPECT_GT(x_of(colon), x_of(one));       // the colon comes first from the right
  EXPECT_GT(x_of(first_word), x_of(colon));
  EXPECT_GT(x_of(stamp + 1), x_of(first_word));  // the time stamp stands at the right edge
}

// A path with Persian folders and files reads left to right in its field, part after part in the
// order of the path, the extension at the end; what the form reads and what is copied is the path as
// it is, and the caret and Backspace pass over the invisible marks.
TEST(MainWindow, PathFieldsKeepThePartsOfAPathInOrder) {
  Harness h;
  auto* field = h.get<PathEdit>("pdf_path");
  const QString path = QStringLiteral("/data/پوشه من/گزارش نهایی.pdf");
  field->setText(path);
  EXPECT_EQ(field->path(), path);
  EXPECT_EQ(field->text(), display_path(path));
  EXPECT_EQ(field->layoutDirection(), Qt::LeftToRight);

  // On the screen, as the entry lays it out: the folder left of the file, the extension last.
  QTextLayout layout(field->text(), field->font());
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine().setLineWidth(5000);
  layout.endLayout();
  const QString shown = field->text();
  const double data = guitest::visual_x(layout, shown.indexOf(QStringLiteral("data")), 4);
  const double folder = guitest::visual_x(layout, shown.indexOf(QStringLiteral("پوشه")), 4);
  const double file = guitest::visual_x(layout, shown.indexOf(QStringLiteral("گزارش")), 5);
  const double extension = guitest::visual_x(layout, shown.indexOf(QStringLiteral("pdf")), 3);
  EXPECT_LT(data, folder);
  EXPECT_LT(folder, file);
  EXPECT_LT(file, extension);
  // And in the entry itself: where its caret stands at the start of each part.
  auto caret_x = [field, &shown](const QString& part) {
    field->setCursorPosition(int(shown.indexOf(part)));
    return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  };
  const int caret_folder = caret_x(QStringLiteral("پوشه"));
  const int caret_file = caret_x(QStringLiteral("گزارش"));
  const int caret_extension = caret_x(QStringLiteral("pdf"));
  EXPECT_LT(caret_folder, caret_file);
  EXPECT_LT(caret_file, caret_extension);

  // Copying gives the path without marks.
  field->selectAll();
  QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), path);
  // Backspace at the end removes the "f" that the user sees, and the marks follow the edit.
  field->end(false);
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->path(), QStringLiteral("/data/پوشه من/گزارش نهایی.pd"));
  // Backspace just after the Persian file name removes its last letter, not a mark.
  field->setCursorPosition(int(field->text().indexOf(QStringLiteral(".pd"))));
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->path(), QStringLiteral("/data/پوشه من/گزارش نهای.pd"));
  // Typing goes in where the caret is.
  field->end(false);
  QTest::keyClicks(field, QStringLiteral("f"));
  EXPECT_EQ(field->path(), QStringLiteral("/data/پوشه من/گزارش نهای.pdf"));
  // A Latin path holds no marks at all.
  field->setText(QStringLiteral("/data/in.pdf"));
  EXPECT_EQ(field->text(), QStringLiteral("/data/in.pdf"));
}

// What a screen reader finds in Qt's accessibility tree: every field named after its label, each
// «انتخاب» button after what it chooses, the check boxes by their texts, the bar named with its
// percent as value, the DPI box with the number it shows.
TEST(MainWindow, ScreenReadersTellTheControlsApart) {
  Harness h;
  auto name_of = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  const struct {
    const char* control;
    QString name;
  } names[] = {
      {"pdf_path", QStringLiteral("فایل PDF")},
      {"output_dir", QStringLiteral("پوشه خروجی")},
      {"output_basename", QStringLiteral("نام فایل خروجی")},
      {"output_format", QStringLiteral("نوع فایل نهایی")},
      {"tesseract_cmd", QStringLiteral("مسیر Tesseract (اختیاری)")},
      {"page_spec", QStringLiteral("صفحات")},
      {"language", QStringLiteral("زبان")},
      {"dpi", QStringLiteral("DPI")},
      {"psm_label", QStringLiteral("حالت صفحه")},
      {"oem", QStringLiteral("OEM")},
      {"encoding", QStringLiteral("Encoding")},
      {"pdf_path_button", QStringLiteral("انتخاب فایل PDF")},
      {"output_dir_button", QStringLiteral("انتخاب پوشه خروجی")},
      {"tesseract_cmd_button", QStringLiteral("انتخاب مسیر Tesseract (اختیاری)")},
      {"sharpen", QStringLiteral("شارپ کردن تصویر")},
      {"start_button", QStringLiteral("شروع OCR")},
      {"progress_value", QStringLiteral("پیشرفت")},
      {"log_text", QStringLiteral("گزارش")},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.control);
    QWidget* control = h.get<QWidget>(n.control);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    if (qobject_cast<QComboBox*>(control) == nullptr) {
      EXPECT_EQ(name_of(control), n.name);
    } else {
      // Qt names a list by its entry on Linux, where the reader takes the name from the list's label
      // (on Windows it is the name): the label is there, and the entry is the value.
      EXPECT_EQ(control->accessibleName(), n.name);
      EXPECT_EQ(node->text(QAccessible::Value), qobject_cast<QComboBox*>(control)->currentText());
      // (Qt adds the group around it as a further label.)
      const auto labels = node->relations(QAccessible::Label);
      ASSERT_FALSE(labels.isEmpty());
      EXPECT_EQ(labels.front().first->text(QAccessible::Name), n.name);
    }
  }

  auto value_of = [](QWidget* w) {
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(w)->valueInterface();
    return value == nullptr ? QVariant() : value->currentValue();
  };
  EXPECT_EQ(value_of(h.get<QWidget>("dpi")).toInt(), 300);
  h.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("۴۵۰"));
  EXPECT_EQ(value_of(h.get<QWidget>("dpi")).toInt(), 450);
  auto* bar = h.get<QProgressBar>("progress_value");
  bar->setValue(30);
  EXPECT_EQ(value_of(bar).toInt(), 30);

  // Every stop of the Tab key is a control that a screen reader can name: no invisible stop.
  QWidget* w = &h.root;
  int stops = 0;
  do {
    w = w->nextInFocusChain();
    if (w->isVisibleTo(&h.root) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      QWidget* named = w;
      // The text part of a spin box stands for the box.
      if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr) named = w->parentWidget();
      SCOPED_TRACE(named->metaObject()->className() + std::string(" ") + named->objectName().toStdString());
      EXPECT_FALSE(name_of(named).isEmpty());
      EXPECT_EQ(qobject_cast<QScrollArea*>(named), nullptr);
      ++stops;
    }
  } while (w != &h.root && stops < 100);
  EXPECT_GE(stops, 20);
}

// Start clicked with the mouse: while the job runs the form is closed and the focus waits on Stop,
// never in the log; afterwards it is back on Start, so that Enter starts the next job. Choosing a new
// PDF then clears the old job's ending from the status line and the bar.
TEST(MainWindow, TheFormIsClosedDuringAJobAndTheFocusComesBackToStart) {
  QTemporaryDir gate_dir;
  const QString gate = gate_dir.filePath(QStringLiteral("go"));
  JobFixture job({QString()}, QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\necho 'recognised text'").arg(gate));
  Harness h;
  job.fill(h);
  h.get<QCheckBox>("try_embedded_text")->setChecked(false);
  h.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("150"));
  h.root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h.root));
  auto* start = h.get<QPushButton>("start_button");
  QTest::mouseClick(start, Qt::LeftButton);
  auto* status = h.get<QLabel>("status_text");
  ASSERT_TRUE(guitest::wait_until([status] { return status->text() == display_text(QStringLiteral("پردازش صفحه 1")); }));
  EXPECT_EQ(QApplication::focusWidget(), h.get<QWidget>("cancel_button"));
  for (const char* name : {"io_group", "ocr_group", "options_group"}) EXPECT_FALSE(h.get<QWidget>(name)->isEnabled()) << name;
  for (const char* name : {"pdf_path", "page_spec", "dpi", "sharpen", "encoding", "pdf_path_button"})
    EXPECT_FALSE(h.get<QWidget>(name)->isEnabled()) << name;
  EXPECT_TRUE(h.get<QWidget>("log_text")->isEnabled());
  // A PDF dropped now is refused.
  EXPECT_FALSE(drop_onto(&h.root, {job.dir.filePath(QStringLiteral("other.pdf"))}));
  EXPECT_EQ(h.get<PathEdit>("pdf_path")->path(), job.pdf);

  QFile(gate).open(QIODevice::WriteOnly);
  ASSERT_TRUE(job_ended(h));
  EXPECT_EQ(QApplication::focusWidget(), start);
  for (const char* name : {"io_group", "ocr_group", "options_group"}) EXPECT_TRUE(h.get<QWidget>(name)->isEnabled()) << name;
  EXPECT_EQ(status->text(), display_text(QStringLiteral("تمام شد - 1 صفحه پردازش شد")));
  const std::size_t boxes = h.app->boxes.size();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(job_ended(h));
  EXPECT_EQ(h.app->boxes.size(), boxes);
  EXPECT_EQ(status->text(), display_text(QStringLiteral("تمام شد - 1 صفحه پردازش شد")));

  h.app->next_file = job.dir.filePath(QStringLiteral("next.pdf"));
  h.get<QPushButton>("pdf_path_button")->click();
  EXPECT_EQ(Shown::of(h).status, display_text(QStringLiteral("آماده")));
  EXPECT_EQ(Shown::of(h).progress, 0);
  EXPECT_TRUE(h.get<QProgressBar>("progress_value")->text().isEmpty());
  EXPECT_TRUE(Shown::of(h).open);  // the last job's folder can still be opened
}

// The bar's own text shows at every percent, over the empty part and over the filled one.
TEST(MainWindow, TheProgressTextCanBeReadAtEveryPercent) {
  Harness h;
  auto* bar = h.get<QProgressBar>("progress_value");
  const QString text = display_text(pages_progress_text(12, 40, 26'000, 60'000));
  for (const int percent : {0, 5, 30, 60, 100}) {
    SCOPED_TRACE(percent);
    bar->setValue(percent);
    bar->setFormat(QString());
    const QImage plain = bar->grab().toImage();
    bar->setFormat(text);
    const QImage with_text = bar->grab().toImage();
    // The text's pixels differ from the bar without it across most of the text's width, whatever
    // part of it lies over the filled part.
    const int width = bar->fontMetrics().horizontalAdvance(strip_display_marks(text));
    const int left = (bar->width() - width) / 2;
    int columns = 0;
    for (int x = left; x < left + width; ++x) {
      for (int y = 0; y < plain.height(); ++y) {
        if (plain.pixel(x, y) != with_text.pixel(x, y)) {
          ++columns;
          break;
        }
      }
    }
    EXPECT_GT(columns, width * 3 / 4);
  }
}

int main(int argc, char** argv) {
  testenv::default_test_platform();
  QApplication app(argc, argv);
  // As the program does: Qt's own texts in Persian, and with them its dialogs right to left.
  install_qt_translations();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

namespace {

// The job folder's record of a job cut back to its first page, as a job killed after that page
// leaves it; its combined file not written yet.
void cut_back_to_page_1(const QString& job_dir) {
  QFile file(job_dir + QStringLiteral("/toranik_job.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  QJsonArray pages = manifest.value(QStringLiteral("pages")).toArray();
  while (pages.size() > 1) pages.removeLast();
  manifest.insert(QStringLiteral("pages"), pages);
  manifest.insert(QStringLiteral("finished"), false);
  manifest.insert(QStringLiteral("combined_file"), QJsonValue::Null);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QJsonDocument(manifest).toJson());
}

QStringList job_dirs(const QString& out) {
  QStringList dirs;
  for (const QString& name : QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) dirs << out + QLatin1Char('/') + name;
  return dirs;
}

}  // namespace

TEST(MainWindow, StartOffersToContinueAnUnfinishedJobOfTheSamePdfAndSettings) {
  JobFixture job({PAGE_TEXT, PAGE_TEXT});
  Harness h;
  job.fill(h);
  h.get<QPushButton>("start_button")->click();
  ASSERT_TRUE(job_ended(h));
  ASSERT_EQ(job_dirs(job.out).size(), 1);
  const QString first = job_dirs(job.out).front();
  EXPECT_TRUE(h.app->resume_questions.isEmpty()) << "nothing to continue yet";

  // Cancel starts nothing; a new job makes a folder of its own; continuing works in the old one and
  // reads its written page back.
  struct Case {
    const char* name;
    ToranikApp::ResumeChoice choice;
    qsizetype folders_after;
    bool page_1_read_back;
  } cases[] = {
      {"cancel", ToranikApp::ResumeChoice::cancel, 1, false},
      {"a new job", ToranikApp::ResumeChoice::new_job, 2, false},
      {"continue", ToranikApp::ResumeChoice::resume, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cut_back_to_page_1(first);
    h.app->resume_questions.clear();
    h.app->next_resume = c.choice;
    h.get<QTextEdit>("log_text")->setPlainText(QStringLiteral("before"));
    h.get<QPushButton>("start_button")->click();
    EXPECT_EQ(h.app->resume_questions, QStringList{QDir::toNativeSeparators(first)});
    if (c.choice != ToranikApp::ResumeChoice::cancel) {
      ASSERT_TRUE(job_ended(h));
    }
    EXPECT_TRUE(h.get<QPushButton>("start_button")->isEnabled());
    // Two jobs of one second may share a name stem; the count is what matters.
    EXPECT_EQ(job_dirs(job.out).size(), c.folders_after);
    const QString log = strip_display_marks(h.get<QTextEdit>("log_text")->toPlainText());
    EXPECT_EQ(log.contains(QStringLiteral("صفحه 1: از کار ناتمام قبلی خوانده شد.")), c.page_1_read_back) << log.toStdString();
    EXPECT_EQ(log == QStringLiteral("before"), c.choice == ToranikApp::ResumeChoice::cancel);
  }
  EXPECT_TRUE(QFileInfo::exists(first + QStringLiteral("/input.txt")));
}
