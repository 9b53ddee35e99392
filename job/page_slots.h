// The pages in flight of a whole batch, shared by the jobs that run at once: each page that is worked
// on holds one slot, and a page of an earlier file gets a free slot before any page of a later one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

class PageSlots {
 public:
  // `changed` (may be empty) is called whenever a slot is given back, on the thread that gave it.
  explicit PageSlots(int slots, std::function<void()> changed = {});

  // Waits for a free slot; among the waiters the lowest `priority` (the file's place in the batch)
  // goes first, and of one priority the one that came first. False, without a slot, once `abandon`
  // is set and wake_all() has been called.
  bool acquire(int priority, const std::atomic<bool>& abandon);
  void release();
  // For a waiter's pool that gives up: its waiters look at their abandon flags again.
  void wake_all();

  // A slot is free and nobody waits for one: the batch can start another file.
  bool idle() const;
  int slots() const { return slots_; }

 private:
  const int slots_;
  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
  long long ticket_ = 0;
  std::set<std::pair<int, long long>> waiting_;  // (priority, ticket)
};
