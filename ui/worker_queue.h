// What the job thread tells the window, and the queue that carries it across threads.
#pragma once

#include "common/records.h"

#include <QString>

#include <deque>
#include <mutex>
#include <utility>

// One item of the window's queue. The job thread puts any number of log and progress messages and
// then exactly one done or error message, its last.
struct WorkerMessage {
  // "pages" carries the count of finished pages, for the page count and the time left.
  enum class Kind { log, progress, done, error, pages };

  Kind kind = Kind::log;
  int percent = 0;                  // progress only
  QString text;                     // log message, progress message or error text
  QString details;                  // error only: the diagnostic text behind a Persian error text
  OcrResult result;                 // done only
  int pages_done = 0;               // pages only
  int pages_total = 0;              // pages only

  static WorkerMessage log(QString message) { return {Kind::log, 0, std::move(message), {}, {}}; }
  static WorkerMessage progress(int value, QString message) {
    return {Kind::progress, value, std::move(message), {}, {}};
  }
  static WorkerMessage done(OcrResult job_result) { return {Kind::done, 0, {}, {}, std::move(job_result)}; }
  static WorkerMessage error(QString error_text, QString details = {}) {
    return {Kind::error, 0, std::move(error_text), std::move(details), {}};
  }
  static WorkerMessage pages(int done, int total) { return {Kind::pages, 0, {}, {}, {}, done, total}; }
};

// Unbounded first-in-first-out queue between one producer (the job thread) and one consumer (the GUI
// thread). The consumer never waits: the GUI thread must stay live while a job runs.
class WorkerQueue {
 public:
  void put(WorkerMessage message) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(message));
  }

  // Moves the oldest message into `out`; false when the queue is empty at this moment.
  bool try_take(WorkerMessage& out) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return false;
    out = std::move(items_.front());
    items_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<WorkerMessage> items_;
};
