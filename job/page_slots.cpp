#include "job/page_slots.h"

PageSlots::PageSlots(int slots, std::function<void()> changed)
    : slots_(slots < 1 ? 1 : slots), changed_(std::move(changed)), free_(slots_) {}

bool PageSlots::acquire(int priority, const std::atomic<bool>& abandon) {
  std::unique_lock lock(mutex_);
  const std::pair<int, long long> me{priority, ticket_++};
  waiting_.insert(me);
  freed_.wait(lock, [&] { return abandon.load(std::memory_order_acquire) || (free_ > 0 && *waiting_.begin() == me); });
  waiting_.erase(me);
  const bool got = !abandon.load(std::memory_order_acquire);
  if (got) --free_;
  // The next waiter in line may be able to go now (another slot free, or this one gave up).
  freed_.notify_all();
  return got;
}

void PageSlots::release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  freed_.notify_all();
  if (changed_) changed_();
}

void PageSlots::wake_all() {
  { std::lock_guard lock(mutex_); }
  freed_.notify_all();
}

bool PageSlots::idle() const {
  std::lock_guard lock(mutex_);
  return free_ > 0 && waiting_.empty();
}
