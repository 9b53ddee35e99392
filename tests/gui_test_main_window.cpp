// The real main window, driven offscreen: its defaults and layout, the checks of Start, and whole
// jobs against a generated PDF and a fake engine, through to their finished, stopped and failed states.
#include "gui_test_window.h"

#include "engine/engine_setup.h"
#include "output/job_folder.h"
#include "ui/display_text.h"
#include "ui/form_widgets.h"
#include "ui/message_box.h"
#include "ui/run_window.h"
#include "ui/translations.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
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
      {"output_dir", QDir::currentPath()},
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
  EXPECT_GT(centre(label(QStringLiteral("زبان"))).x(), centre(label(QStringLiteral("DPI"))).x());

  const char* order[] = {"try_embedded_text", "grayscale", "autocontrast", "threshold", "sharpen",
                         "normalize_persian_chars", "remove_page_number_lines", "save_page_texts",
                         "save_page_images", "create_job_folder"};
  for (int i = 1; i < 10; ++i) {
    SCOPED_TRACE(order[i]);
    const QPoint here = centre(h.get<QWidget>(order[i]));
    const QPoint before = centre(h.get<QWidget>(order[i - 1]));
    if (i % 3 == 0) {
      // A new row, starting again at the right edge of the same column.
      EXPECT_GT(here.y(), before.y());
      EXPECT_EQ(right_edge(h.get<QWidget>(order[i])), right_edge(h.get<QWidget>(order[i - 3])));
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
      {"DPI letters", "/tmp/a.pdf", "/tmp", "abc", QStringLiteral("expected a whole number but got \"abc\"")},
      {"DPI empty", "/tmp/a.pdf", "/tmp", "", QStringLiteral("expected a whole number but got \"\"")},
      {"DPI with a fraction", "/tmp/a.pdf", "/tmp", "300.5", QStringLiteral("expected a whole number but got \"300.5\"")},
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
  ASSERT_GE(messages.size(), 3);
  const QString job_dir_line = strip_display_marks(messages[messages.size() - 2]);
  const QString combined_line = strip_display_marks(messages.back());
  EXPECT_EQ(messages[messages.size() - 2], display_text(job_dir_line));
  EXPECT_EQ(messages.back(), display_text(combined_line));
  ASSERT_TRUE(job_dir_line.startsWith(QStringLiteral("پوشه خروجی: ")));
  ASSERT_TRUE(combined_line.startsWith(QStringLiteral("فایل ترکیبی: ")));
  const QString job_dir = job_dir_line.mid(QStringLiteral("پوشه خروجی: ").size());
  const QString combined = combined_line.mid(QStringLiteral("فایل ترکیبی: ").size());
  EXPECT_TRUE(messages.contains(display_text(QStringLiteral("فایل نهایی ذخیره شد: ") + combined)));

  QFile file(combined);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object().value("settings").toObject();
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

  // Open-folder opens the job folder, and only while it exists; when no file manager answers, the
  // window says so with the folder's path.
  h.get<QPushButton>("open_output_button")->click();
  EXPECT_EQ(h.app->opened_folders, QStringList{job_dir});
  EXPECT_TRUE(h.app->unopened_folders.isEmpty());
  h.app->file_manager_answers = false;
  h.get<QPushButton>("open_output_button")->click();
  EXPECT_EQ(h.app->unopened_folders, (QStringList{job_dir}));
  EXPECT_EQ(h.app->opened_folders.size(), 2);
  ASSERT_TRUE(QDir(job_dir).removeRecursively());
  h.get<QPushButton>("open_output_button")->click();
  EXPECT_EQ(h.app->opened_folders.size(), 2);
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
  EXPECT_TRUE(strip_display_marks(last_log_message(h)).startsWith(QStringLiteral("فایل ترکیبی: ")));
}

// A job that fails ends in "خطا": the lines it logged stay, the error is the last line and the box
// shows the same text; a failure meant for the user comes unchanged, any other as a diagnostic text.
TEST(MainWindow, FailingJobEndsInTheErrorState) {
  const struct {
    const char* name;
    QStringList pages;
    QString recognise;
    bool use_text_layer;
    QString page_spec;
    bool missing_pdf;
    QString expected;        // the exact error text, when it is known here
    QString logged_before;   // a line of the job that must come before the error
  } cases[] = {
      {"missing PDF", {PAGE_TEXT}, "echo x", true, QStringLiteral("همه"), true, QStringLiteral("فایل PDF پیدا نشد."), {}},
      {"page out of range", {PAGE_TEXT, PAGE_TEXT}, "echo x", true, QStringLiteral("9"), false, {}, {}},
      {"engine fails on a page", {QString(), QString()}, "echo 'engine broke' >&2; exit 3", false,
       QStringLiteral("همه"), false, {}, QStringLiteral("تعداد صفحات انتخاب\u200cشده: 2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobFixture job(c.pages, c.recognise);
    Harness h;
    job.fill(h);
    if (c.missing_pdf) h.get<QLineEdit>("pdf_path")->setText(job.dir.filePath(QStringLiteral("gone.pdf")));
    h.get<QCheckBox>("try_embedded_text")->setChecked(c.use_text_layer);
    h.get<QLineEdit>("page_spec")->setText(c.page_spec);
    h.get<FreeTextSpinBox>("dpi")->set_text(QStringLiteral("150"));

    h.get<QPushButton>("start_button")->click();
    ASSERT_TRUE(job_ended(h));
    const Shown shown = Shown::of(h);
    EXPECT_EQ(shown.status, display_text(QStringLiteral("خطا")));
    EXPECT_TRUE(shown.start);
    EXPECT_FALSE(shown.stop);
    EXPECT_FALSE(shown.open);
    ASSERT_EQ(h.app->boxes.size(), 1u);
    EXPECT_EQ(h.app->boxes[0].title, QStringLiteral("خطا"));
    EXPECT_FALSE(h.app->boxes[0].text.isEmpty());
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(h.app->boxes[0].text, c.expected);
    }
    EXPECT_EQ(last_log_message(h), display_text(h.app->boxes[0].text));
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
  EXPECT_EQ(out->text(), QStringLiteral("/data/scans"));

  h.app->next_folder = QString();
  click_button(1);
  EXPECT_EQ(out->text(), QStringLiteral("/data/scans"));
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

  // Enter in the log is a new line there; Tab moves on and types nothing.
  log->setFocus();
  QTest::keyClick(log, Qt::Key_Return);
  EXPECT_EQ(h.app->boxes.size(), 4u);
  const QString typed = log->toPlainText();
  QTest::keyClick(log, Qt::Key_Tab);
  EXPECT_EQ(log->toPlainText(), typed);
  EXPECT_NE(h.root.focusWidget(), log);

  // Enter on a focused "انتخاب" button presses that button, not Start.
  QTest::keyClick(h.get<QPushButton>("output_dir_button"), Qt::Key_Return);
  EXPECT_EQ(h.app->dialog_titles, QStringList{QStringLiteral("انتخاب پوشه خروجی")});
  EXPECT_EQ(h.app->boxes.size(), 4u);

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
  EXPECT_TRUE(drop_onto(&h.root, {scan}));
  EXPECT_EQ(pdf->text(), QDir::toNativeSeparators(scan));
  EXPECT_EQ(out->text(), QDir::toNativeSeparators(dir.path()));
  // Anything but one PDF file is refused and changes nothing.
  EXPECT_FALSE(drop_onto(&h.root, {notes}));
  EXPECT_FALSE(drop_onto(&h.root, {scan, other}));
  EXPECT_EQ(pdf->text(), QDir::toNativeSeparators(scan));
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

// Heightening the window gives the log its room first: ten lines at the first size and at the
// smallest, where the form scrolls instead; a tall window shows the whole form.
TEST(MainWindow, LogKeepsTenLinesAndTheFormScrollsFirst) {
  Harness h;
  auto* log = h.get<QTextEdit>("log_text");
  auto* form = h.get<QScrollArea>("form_scroll");
  const struct {
    QSize size;
    bool form_scrolls;
  } cases[] = {{{920, 760}, true}, {{820, 640}, true}, {{920, 1100}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.height()));
    h.root.resize(c.size);
    QCoreApplication::processEvents();
    EXPECT_GE(log->viewport()->height() / log->fontMetrics().lineSpacing(), 10);
    EXPECT_EQ(form->verticalScrollBar()->maximum() > 0, c.form_scrolls);
    // At least the first group of the form is in view.
    EXPECT_GE(form->viewport()->height(), h.root.findChildren<QGroupBox*>().front()->height());
  }
}

// On a wide window the labels of the OCR group stay by their fields: the space between the two is
// the same as on a narrow one.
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
  h.root.resize(1800, 760);
  QCoreApplication::processEvents();
  const std::vector<int> wide = gaps();
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    SCOPED_TRACE(pairs[i].field);
    EXPECT_EQ(wide[i], narrow[i]);
  }
  // The fields take the width: the pages entry grows.
  EXPECT_GT(h.get<QWidget>("page_spec")->width(), 300);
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

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // As the program does: Qt's own texts in Persian, and with them its dialogs right to left.
  install_qt_translations();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
