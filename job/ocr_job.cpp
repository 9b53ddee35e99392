#include "job/ocr_job.h"

#include "common/components.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/records.h"
#include "engine/engine_setup.h"
#include "job/page_pool.h"
#include "job/past_jobs.h"
#include "job/page_spec.h"
#include "output/combined.h"
#include "output/searchable_pdf.h"
#include "output/job_folder.h"
#include "output/job_manifest.h"
#include "output/safe_write.h"
#include "page/page_work.h"
#include "pdf/pdf_document.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The largest page image of the selection at `dpi`, from up to 48 of its pages spread over it (the
// first and the last among them), so that a small cover before large plates does not size the job;
// A4 when none of them can be loaded. Ends early, with what it has, once `give_up` is set.
QSize largest_page_pixels(const PdfDocument& document, const std::vector<int>& selection, int dpi,
                          const std::atomic<bool>& give_up) {
  constexpr std::size_t SAMPLES = 48;
  const std::size_t n = selection.size();
  const std::size_t count = std::min(n, SAMPLES);
  double largest = 0;
  QSize size;
  for (std::size_t k = 0; k < count && !give_up.load(std::memory_order_relaxed); ++k) {
    const std::size_t position = count == 1 ? 0 : k * (n - 1) / (count - 1);
    try {
      const QSize pixels = document.load_page(selection[position])->pixel_size(dpi);
      const double area = double(pixels.width()) * double(pixels.height());
      if (area > largest) largest = area, size = pixels;
    } catch (const std::exception&) {
      // A damaged page is reported in its turn.
    }
  }
  return largest > 0 ? size : QSize(qRound(8.27 * dpi), qRound(11.69 * dpi));
}

// Removes a job folder that this job made and wrote nothing into, with the empty sub-folders it made
// in it, when the job fails: anything that holds a file stays (rmdir removes only empty folders).
class RemoveIfUnwritten {
 public:
  RemoveIfUnwritten(QString job_dir, bool own) : job_dir_(std::move(job_dir)), own_(own) {}
  RemoveIfUnwritten(const RemoveIfUnwritten&) = delete;
  RemoveIfUnwritten& operator=(const RemoveIfUnwritten&) = delete;
  ~RemoveIfUnwritten() {
    if (!own_ || std::uncaught_exceptions() == 0) return;
    QDir dir(job_dir_);
    for (const QString& sub : {PAGES_DIR, RENDERED_PAGES_DIR}) dir.rmdir(sub);
    QDir().rmdir(job_dir_);
  }

 private:
  QString job_dir_;
  bool own_;
};

// Ends the pool on every way out of the job, without waiting for a worker stuck in the PDF library.
struct PoolCloser {
  std::unique_ptr<PagePool>& pool;
  ~PoolCloser() { PagePool::close(std::move(pool)); }
};

// Why a page failed, in the words meant for the user, beginning with the page: the message of a
// UserVisibleError, else that of the innermost failure.
QString page_failure_reason(std::exception_ptr failure, int page_number) {
  QString reason;
  while (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const UserVisibleError& e) {
      reason = e.message();
      break;
    } catch (const std::nested_exception& nested) {
      failure = nested.nested_ptr();
      if (failure) continue;
      reason = QString::fromUtf8(dynamic_cast<const std::exception&>(nested).what());
      break;
    } catch (const std::exception& e) {
      reason = QString::fromUtf8(e.what());
      break;
    } catch (...) {
      reason = QStringLiteral("خطای ناشناخته");
      break;
    }
  }
  const QString prefix = QStringLiteral("صفحه %1: ").arg(page_number);
  return reason.startsWith(prefix) ? reason : prefix + reason;
}

int percent(int numerator, int n) {
  // The quotient first, then times 100, truncated: for 50 pages 29/50*100 is 57.99999999999999.
  return static_cast<int>(static_cast<double>(numerator) / static_cast<double>(n) * 100.0);
}

}  // namespace

OcrResult run_ocr_job(const OcrSettings& settings, const LogFn& log, const ProgressFn& progress,
                      const CancelEvent& cancel_event, const JobOptions& job_options) {
  import_or_error(COMPONENT_PDF, INSTALL_PDF);
  import_or_error(COMPONENT_ENGINE, INSTALL_ENGINE);
  import_or_error(COMPONENT_IMAGE, INSTALL_IMAGE);

  if (!QFileInfo::exists(settings.pdf_path)) throw UserVisibleError(QStringLiteral("فایل PDF پیدا نشد."));
  if (!paths::is_pdf_name(settings.pdf_path))
    throw UserVisibleError(QStringLiteral("فایل ورودی باید PDF باشد."));
  // A FIFO would block the opening for ever and a device would never end; a folder is refused when
  // it is opened.
  if (const QFileInfo input(settings.pdf_path); !input.isFile() && !input.isDir())
    throw UserVisibleError(not_a_regular_file_message(settings.pdf_path));

  job_step("creating the output folder", [&] { make_folder(settings.output_dir); });

  QString created_at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  const QString timestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));

  // A job that continues an unfinished one works in its folder, with its start time, and only when
  // nothing has changed since: the pages it reads back must be those it would have made.
  std::optional<JobManifest> resumed;
  if (!job_options.resume_job_dir.isEmpty()) {
    const std::optional<UnfinishedJob> unfinished = job_step("reading the unfinished job", [&] {
      std::optional<JobManifest> manifest = read_manifest(job_options.resume_job_dir);
      if (!manifest)
        throw UserVisibleError(QStringLiteral("در «%1» کار ناتمامی برای ادامه پیدا نشد.").arg(job_options.resume_job_dir));
      UnfinishedJob job{job_options.resume_job_dir, std::move(*manifest), UnfinishedJob::Fit::same};
      if (input_identity(settings.pdf_path) != job.manifest.input) job.fit = UnfinishedJob::Fit::changed_input;
      else if (!same_settings(job.manifest, settings)) job.fit = UnfinishedJob::Fit::changed_settings;
      return std::optional<UnfinishedJob>(std::move(job));
    });
    if (unfinished->fit != UnfinishedJob::Fit::same) throw UserVisibleError(unfinished_job_refusal(*unfinished));
    resumed = unfinished->manifest;
    created_at = resumed->created_at;
  }

  // The PDF is opened, its pages chosen and the largest of them sized on a thread of their own while
  // the job's folders are made and the engine is set up (a tenth of a text job's time before its
  // first page). What the thread finds, or how it fails, is taken up where
  // the job opened the PDF itself; a job that ends before then has it stop sizing pages, and waits.
  struct OpenedPdf {
    int page_count = 0;
    std::vector<int> selection;
    QSize largest;
  };
  std::atomic<bool> opening_given_up{false};
  const auto open_and_size = [&settings, &opening_given_up] {
    // The library's state is built here, as the page workers would have it built before they start.
    PdfDocument::build_library_state();
    OpenedPdf opened;
    // One document per job and per thread: Poppler documents are not shared between threads. This
    // one has loaded pages spread over the whole file, and keeps some 2.6 KB for each page up to the
    // last (see worker_documents); it goes with the thread, the pages being the workers' to read.
    const std::unique_ptr<PdfDocument> document =
        job_step("opening the PDF", [&] { return PdfDocument::open(settings.pdf_path); });
    opened.page_count = document->page_count();
    opened.selection =
        job_step("selecting the pages", [&] { return parse_page_spec(settings.page_spec, opened.page_count); });
    opened.largest = largest_page_pixels(*document, opened.selection, settings.dpi, opening_given_up);
    return opened;
  };
  // (Where no thread can be had, the opening waits for get(), as before.)
  std::future<OpenedPdf> opening = std::async(std::launch::async | std::launch::deferred, open_and_size);
  // The identity of the file as the job reads it (its hash a few milliseconds a megabyte), taken
  // meanwhile too, on a thread of its own. A file that cannot be read is the PDF library's to report,
  // in its own words, when it opens it.
  const bool resuming = resumed.has_value();
  std::future<std::optional<InputIdentity>> taking_identity =
      std::async(std::launch::async | std::launch::deferred, [&settings, resuming]() -> std::optional<InputIdentity> {
        if (resuming) return std::nullopt;
        try {
          return input_identity(settings.pdf_path);
        } catch (const FileSystemError&) {
          return input_identity(settings.pdf_path, false);
        }
      });
  struct GiveUpOpening {
    std::atomic<bool>& flag;
    ~GiveUpOpening() { flag.store(true, std::memory_order_relaxed); }
  } const give_up_opening{opening_given_up};

  const QString base = sanitize_filename(settings.output_basename.isEmpty() ? paths::stem(settings.pdf_path)
                                                                            : settings.output_basename);
  // A job folder is always a new one, never one that another job of the same second writes into.
  const QString job_dir = job_step("creating the job folder", [&] {
    if (resumed) return QDir::toNativeSeparators(job_options.resume_job_dir);
    return settings.create_job_folder ? make_job_folder(settings.output_dir, base, timestamp)
                                      : QDir::toNativeSeparators(settings.output_dir);
  });
  // A failure before the job wrote anything leaves no empty job folder behind.
  const RemoveIfUnwritten remove_if_unwritten(job_dir, settings.create_job_folder && !resumed);
  const QString pages_dir = join_path(job_dir, PAGES_DIR);
  const QString images_dir = join_path(job_dir, RENDERED_PAGES_DIR);
  job_step("creating the job folder", [&] {
    if (settings.save_page_texts) make_folder(pages_dir);
    if (settings.save_page_images) make_folder(images_dir);
  });
  // Found now, not after every page has been recognised: a folder without write rights, a full disk,
  // a name the file system refuses.
  job_step("checking that the job's folders can be written", [&] {
    const QString combined = combined_file_path(job_dir, settings);
    probe_writable(QFileInfo(combined).path(), QFileInfo(combined).fileName());
    if (settings.save_page_texts) probe_writable(pages_dir, page_file_name(1, QStringLiteral("txt")));
    if (settings.save_page_images) probe_writable(images_dir, page_file_name(1, QStringLiteral("png")));
  });

  // A Stop during the set-up ends the engine's question at once; the job then stops before its
  // first page.
  setup_engine(settings, log, &cancel_event.flag(), job_options.setup_time_limit_seconds);

  const std::optional<InputIdentity> identity = taking_identity.get();
  const OpenedPdf opened = opening.get();
  const int page_count = opened.page_count;
  const std::vector<int>& selection = opened.selection;
  if (selection.empty())
    throw UserVisibleError(QStringLiteral("هیچ صفحه\u200cای برای پردازش انتخاب نشده است."));
  const int n = static_cast<int>(selection.size());
  log(QStringLiteral("PDF باز شد: %1 صفحه").arg(page_count));
  log(QStringLiteral("تعداد صفحات انتخاب\u200cشده: %1").arg(n));

  std::vector<PageRecord> records;
  SearchableLayers layers;  // the recognised pages' text layers, for the searchable PDF
  records.reserve(selection.size());
  bool canceled = false;

  // The folder records the job as it goes, written like the page files: a page is listed only once
  // its files are whole, so a job killed at any point can be continued from what the list says.
  JobManifest manifest;
  std::map<int, ManifestPage> written;  // by page number: pages an earlier run of this job wrote
  if (resumed) {
    manifest = *resumed;
    for (const ManifestPage& page : resumed->pages) written.emplace(page.page, page);
  } else {
    manifest.input = *identity;
    manifest.settings = settings.fields();
    manifest.created_at = created_at;
    for (const int index : selection) manifest.selection.push_back(index + 1);
  }
  manifest.finished = false;
  manifest.combined_file.reset();
  const auto record_progress = [&] {
    job_step("recording the job's progress", [&] { write_manifest(job_dir, manifest); });
  };
  record_progress();
  std::map<int, std::size_t> listed_at;  // where each page stands in manifest.pages
  for (std::size_t i = 0; i < manifest.pages.size(); ++i) listed_at[manifest.pages[i].page] = i;
  // Read back now, before any page is worked on: a page file that went missing is made again.
  std::map<int, PageRecord> read_back;
  for (const auto& [page_number, page] : written) {
    // The searchable PDF needs the words of every recognised page, which only the engine gives.
    if (job_options.searchable_pdf && page.source != QLatin1String("embedded-text")) continue;
    std::optional<QString> text;
    std::optional<QString> text_file;
    if (page.text_file) {
      text_file = join_path(pages_dir, page_file_name(page_number, QStringLiteral("txt")));
      text = read_page_text(*text_file, settings.encoding);
    } else if (page.text_span) {
      text = kept_page_text(job_dir, *page.text_span);
    }
    if (text) read_back.emplace(page_number, PageRecord{page_number, page.source, text_file, *text});
  }
  if (resumed)
    log(QStringLiteral("ادامهٔ کار ناتمام در %1: %2 صفحه از قبل نوشته شده است").arg(job_dir).arg(read_back.size()));
  std::vector<int> to_work;  // the selection's pages still to be worked on, in its order
  for (const int index : selection)
    if (!read_back.count(index + 1)) to_work.push_back(index);

  const int in_flight = choose_pages_in_flight(job_options.pages_in_flight, n, opened.largest, free_memory_bytes(),
                                               QThread::idealThreadCount());
  PageJob page_job;
  page_job.settings = &settings;
  page_job.engine_options = option_string(settings);
  // Measured on dense 300 DPI pages: Tesseract's own threads take 2.8 times the processor time for no
  // gain in speed even with one page at a time, and several engines that each spread over every
  // core only slow each other down. So every job's engines run on one thread each.
  page_job.engine.single_threaded = true;
  page_job.time_limit_seconds = job_options.recognition_time_limit_seconds;
  page_job.verbose = job_options.verbose;
  // Pages are worked on ahead, but committed here one after another in the order of the selection:
  // the callbacks, the files and the stop point are those of a job that does one page at a time.
  // Nothing of a page is written before every earlier page has been.
  std::unique_ptr<PagePool> pool =
      to_work.empty() ? nullptr : std::make_unique<PagePool>(page_job, settings.pdf_path, to_work, in_flight,
                                                                   job_options.page_slots, job_options.batch_place,
                                                                   page_count);
  const PoolCloser pool_closer{pool};
  if (pool && pool->fell_back_to_one_page())
    log(QStringLiteral("کتابخانه PDF برای کار هم\u200cزمان آماده نشد؛ صفحه\u200cها یکی پس از دیگری پردازش می\u200cشوند."));
  int next_to_take = 0;
  bool kept_any = false;  // a page's text was kept in "toranik_job.texts" by this run
  int failed = 0;
  const auto stop = [&] {
    canceled = true;
    log(QStringLiteral("پردازش توسط کاربر متوقف شد."));
  };
  if (job_options.pages_progress) job_options.pages_progress(0, n);

  // Pages that are ready one after another are committed together: their text files are written at
  // once and put on the disk several at once (SafeFileWriter::sync_together), then each is named, in
  // page order, between the page's own log lines and progress, as a job that commits one page at a
  // time gives them; their lines in the job's record follow with one sync. A page is listed there only
  // once its file is whole on the disk; its progress may be told up to a batch before it is listed
  // (a job killed in between does the page again). A Stop seen while committing finishes the
  // earliest page not yet written and drops the ones staged after it. A sync per page cost a text job
  // of 147 pages a third of its time.
  struct Staged {
    std::unique_ptr<SafeFileWriter> text_file_writer;
    ManifestPage listed;
    PageRecord record;
    PageLayer layer;
    std::function<void()> before;  // what the page tells before its files are written
    std::function<void()> after;   // and once they are
  };
  std::vector<Staged> staged;
  bool kept_unsynced = false;  // "toranik_job.texts" holds staged texts not yet synced
  bool dropped_by_stop = false;  // a Stop while committing left staged pages unwritten
  // Commits the staged pages; true when there were some and a Stop has come meanwhile: they were
  // the page under way, and the job stops before any later one. On a failure the pages before the
  // failing one are committed, the failing one tells what it would have before its files, and the
  // failure goes on.
  const auto commit_staged = [&]() -> bool {
    if (staged.empty()) return false;
    std::vector<Staged> batch;
    batch.swap(staged);
    std::vector<ManifestPage> named;
    const auto list_named = [&] {
      if (!named.empty()) job_step("recording the job's progress", [&] { record_manifest_pages(job_dir, named); });
    };
    if (kept_unsynced) {
      kept_unsynced = false;
      try {
        job_step("page " + std::to_string(batch.front().listed.page) + ": keeping its text for a later run",
                 [&] { sync_kept_page_texts(job_dir); });
      } catch (...) {
        batch.front().before();
        throw;
      }
    }
    std::vector<SafeFileWriter*> writers;
    for (Staged& page : batch)
      if (page.text_file_writer) writers.push_back(page.text_file_writer.get());
    SafeFileWriter::sync_together(writers);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      Staged& page = batch[i];
      if (i > 0 && cancel_event.is_set()) {
        dropped_by_stop = true;
        break;
      }
      page.before();
      if (SafeFileWriter* writer = page.text_file_writer.get()) {
        try {
          job_step("page " + std::to_string(page.listed.page) + ": writing its text file", [&] { writer->commit(); });
        } catch (...) {
          list_named();
          throw;
        }
      }
      // A page listed before whose file went missing is listed again, as written now.
      if (const auto found = listed_at.find(page.listed.page); found != listed_at.end()) {
        manifest.pages[found->second] = page.listed;
      } else {
        listed_at.emplace(page.listed.page, manifest.pages.size());
        manifest.pages.push_back(page.listed);
      }
      named.push_back(page.listed);
      records.push_back(std::move(page.record));
      if (job_options.searchable_pdf) layers.add(page.layer);
      page.after();
    }
    list_named();
    return cancel_event.is_set();
  };
  // A page whose image is saved is committed at once, as the pages in flight are counted until then.
  const std::size_t most_staged = settings.save_page_images ? 1 : 64;

  for (int position = 0; position < n; ++position) {
    if (cancel_event.is_set()) {
      commit_staged();
      stop();
      break;
    }
    const int done_count = position + 1;
    const int page_number = selection[position] + 1;
    const std::string where = "page " + std::to_string(page_number);
    bool start_reported = false;
    const auto report_start = [&, page_number, done_count] {
      progress(percent(done_count - 1, n), QStringLiteral("پردازش صفحه %1").arg(page_number));
    };
    // Commits what is staged and then tells this page's start; false when the job stops instead.
    const auto commit_earlier = [&] {
      if (commit_staged()) return false;
      if (!start_reported) report_start(), start_reported = true;
      return true;
    };

    if (const auto it = read_back.find(page_number); it != read_back.end()) {
      if (!commit_earlier()) {
        stop();
        break;
      }
      log(QStringLiteral("صفحه %1: از کار ناتمام قبلی خوانده شد.").arg(page_number));
      records.push_back(std::move(it->second));
      progress(percent(done_count, n), QStringLiteral("صفحه %1 تمام شد").arg(page_number));
      if (job_options.pages_progress) job_options.pages_progress(done_count, n);
      continue;
    }
    // A page still under way is waited for with nothing staged: what is done is on disk meanwhile.
    // With nothing staged, the page tells its start now, before it is waited for.
    if (staged.empty() || !pool->ready(next_to_take)) {
      if (!commit_earlier()) {
        stop();
        break;
      }
    }
    // After Stop the page under way may still finish within the grace; then it is given up on.
    std::optional<PageOutcome> taken =
        pool->take(next_to_take++, [&] { return cancel_event.is_set(); }, job_options.stop_grace_seconds);
    if (!taken) {
      stop();
      break;
    }
    PageOutcome& page = *taken;
    // A page image is written as it comes, and a failed page is handled, after every earlier page.
    if (!page.png.isEmpty() || page.failure) {
      if (!commit_earlier()) {
        stop();
        break;
      }
    }
    if (!page.png.isEmpty()) {
      job_step(where + ": saving the page image", [&] {
        write_bytes(join_path(images_dir, page_file_name(page_number, QStringLiteral("png"))), page.png);
      });
    }
    if (page.failure) {
      for (const QString& line : page.log_lines) log(line);
      // A failure that comes after the Stop (its time limit, its engine ended) counts as the stop.
      if (cancel_event.is_set()) {
        stop();
        break;
      }
      if (!job_options.keep_going) std::rethrow_exception(page.failure);
      // Not listed in the job's record: a continued job tries the page again.
      const QString reason = page_failure_reason(page.failure, page_number);
      log(reason);
      records.push_back(PageRecord{page_number, QStringLiteral("failed"), std::nullopt,
                                   QStringLiteral("[صفحه %1: متن به دست نیامد]").arg(page_number), reason});
      ++failed;
      progress(percent(done_count, n), QStringLiteral("صفحه %1 تمام شد").arg(page_number));
      if (job_options.pages_progress) job_options.pages_progress(done_count, n);
      continue;
    }

    Staged next;
    next.before = [&, start_reported, report_start, lines = page.log_lines] {
      if (!start_reported) report_start();
      for (const QString& line : lines) log(line);
    };
    next.after = [&, page_number, done_count] {
      progress(percent(done_count, n), QStringLiteral("صفحه %1 تمام شد").arg(page_number));
      if (job_options.pages_progress) job_options.pages_progress(done_count, n);
    };
    std::optional<QString> text_file;
    std::optional<TextSpan> kept;
    try {
      if (settings.save_page_texts) {
        text_file = join_path(pages_dir, page_file_name(page_number, QStringLiteral("txt")));
        next.text_file_writer = job_step(where + ": writing its text file", [&] {
          auto writer = std::make_unique<SafeFileWriter>(*text_file);
          const QByteArray bytes = text_file_bytes(page.text.toUtf8(), settings.encoding);
          writer->write(bytes.constData(), bytes.size());
          return writer;
        });
      } else {
        kept = job_step(where + ": keeping its text for a later run", [&] {
          return keep_page_text(job_dir, page.text, !resumed && !kept_any, false);
        });
        kept_any = true;
        kept_unsynced = true;
      }
    } catch (...) {
      if (commit_staged()) {
        stop();
        break;
      }
      next.before();
      throw;
    }
    next.listed = ManifestPage{page_number, page.source, text_file, kept};
    next.record = PageRecord{page_number, page.source, text_file, std::move(page.text)};
    if (job_options.searchable_pdf) next.layer = std::move(page.layer);
    staged.push_back(std::move(next));
    if (staged.size() >= most_staged) commit_staged();  // a Stop meanwhile is seen at the next page
  }
  // The last pages: a Stop while they are committed ends the job there only if it left some unwritten.
  if (commit_staged() && dropped_by_stop && !canceled) stop();

  const std::optional<QString> combined = job_step("writing the combined file", [&] {
    return save_combined_output(job_dir, settings, records, created_at, canceled);
  });
  if (combined) log(QStringLiteral("فایل نهایی ذخیره شد: ") + *combined);
  const std::optional<QString> searchable =
      job_options.searchable_pdf ? job_step("writing the searchable PDF", [&] {
        return save_searchable_pdf(job_dir, settings, static_cast<int>(records.size()), layers, log, canceled);
      })
                                 : std::nullopt;
  if (failed > 0) log(QStringLiteral("صفحه\u200cهایی که متنشان به دست نیامد: %1 از %2").arg(failed).arg(n));
  manifest.finished = !canceled;
  manifest.combined_file = combined;
  record_progress();
  // A finished job's whole file stands for the part an earlier, stopped run of it wrote.
  if (!canceled && resumed) {
    QFile::remove(combined_file_path(job_dir, settings, true));
    const QString stem = QFileInfo(combined_file_path(job_dir, settings)).completeBaseName();
    QFile::remove(searchable_pdf_path(job_dir, stem + QStringLiteral(".partial"), settings.pdf_path));
  }

  return OcrResult{job_dir, combined, static_cast<int>(records.size()), n, canceled, searchable, failed};
}
