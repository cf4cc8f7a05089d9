#pragma once
// A bounded single-producer single-consumer queue of small trivially copyable records. Neither side
// ever blocks, locks or allocates after construction, so the audio callback may use either end.
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace audio {

template <typename T>
class SpscQueue {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit SpscQueue(std::size_t capacity) : capacity_(capacity), slots_(new T[capacity]) {}

  // Producer side. False when the queue is full; the record is then not queued.
  bool push(const T& value) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == capacity_) return false;
    slots_[tail % capacity_] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Producer side: how many records fit now. The consumer only makes more room meanwhile.
  std::size_t freeSlots() const noexcept {
    return capacity_ - (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
  }
  // Any thread: whether records wait (a moment's view).
  bool waiting() const noexcept {
    return tail_.load(std::memory_order_acquire) != head_.load(std::memory_order_acquire);
  }

  // Consumer side. False when the queue is empty.
  bool pop(T& value) noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    value = slots_[head % capacity_];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  const std::size_t capacity_;
  std::unique_ptr<T[]> slots_;
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace audio
