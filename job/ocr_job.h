// The OCR job driver: one job from its settings to its job folder and its result.
#pragma once

#include "common/records.h"

#include "job/page_slots.h"

#include <atomic>
#include <functional>

// The flag with which the window asks a running job to stop. The window sets and clears it; the job
// only reads it, before each page.
class CancelEvent {
 public:
  void set() noexcept { flag_.store(true, std::memory_order_release); }
  void clear() noexcept { flag_.store(false, std::memory_order_release); }
  bool is_set() const noexcept { return flag_.load(std::memory_order_acquire); }
  // For the waits that watch the flag themselves (the engine's).
  const std::atomic<bool>& flag() const noexcept { return flag_; }

 private:
  std::atomic<bool> flag_{false};
};

// How long the page under way may still take after Stop before it is given up on (its engine ended)
// and the job ends as stopped with the pages done before it.
inline constexpr double STOP_GRACE_SECONDS = 10;

// Knobs of a job that are not among its settings (the settings are what the JSON file records, and
// what the form shows). A front end that does not care leaves them at their defaults.
struct JobOptions {
  // Pages worked on at once; 0 lets the job choose from the processors, the pages and the memory.
  int pages_in_flight = 0;
  // The longest one recognition may take, in seconds; 0 is the job's own limit, scaled by the
  // page's pixels. Tests set a short one.
  double recognition_time_limit_seconds = 0;
  // Told the count of finished pages: once with 0 before the first page, then after each page, on
  // the job thread, right after that page's "after" progress report. For front ends that show
  // "page i of n" and a time left; the log and progress callbacks stay as they are.
  std::function<void(int pages_done, int pages_total)> pages_progress;
  // A job folder whose unfinished job this job continues (find_unfinished_job): its pages already
  // written are read back from their files, not worked on again, and the combined file is written
  // from all pages. Refused with UserVisibleError when the PDF or the settings are no longer those
  // the folder's job started with. Empty: a new job.
  QString resume_job_dir;
  // A further log line per recognised page: the engine's command line and the page's times.
  bool verbose = false;
  // The pages in flight of a batch that runs several jobs at once: each page worked on holds one
  // of its slots, asked for with `batch_place` (earlier files first). Null: the job alone.
  PageSlots* page_slots = nullptr;
  int batch_place = 0;
  // Also write the searchable PDF: the input with the recognised pages' text laid invisibly over
  // their words ("{base}.pdf" beside the combined file).
  bool searchable_pdf = false;
  // A page that fails does not end the job: its reason is logged, the combined file holds a
  // placeholder for it ("[صفحه N: متن به دست نیامد]", and in JSON the source "failed" with the
  // error), and the result counts it in pages_failed.
  bool keep_going = false;
  // See STOP_GRACE_SECONDS; tests set a short one.
  double stop_grace_seconds = STOP_GRACE_SECONDS;
  // The longest each of the engine's set-up answers may take; 0: SETUP_QUERY_TIME_LIMIT_SECONDS.
  double setup_time_limit_seconds = 0;
};

// Runs one job, driven from the calling thread. Returns the result of a completed or stopped job; any
// failure ends the job and propagates (UserVisibleError for the failures meant for the user).
OcrResult run_ocr_job(const OcrSettings& settings, const LogFn& log, const ProgressFn& progress,
                      const CancelEvent& cancel_event, const JobOptions& options = {});
