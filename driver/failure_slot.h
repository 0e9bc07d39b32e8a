// Where the threads of a pipelined run leave what went wrong. Failures can be
// found in any order, but the run ends as the plain loop would: at the first
// frame in sequence order that fails, so the slot keeps the earliest one.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <utility>

#include "driver/error.h"

namespace zoetra::driver {

// Why a frame could not be made.
struct Failure {
  enum class Kind {
    fault,     // the run ends with `error` once every frame before is written
    shortage,  // descriptors or memory ran short: the plain loop takes over at this frame
  };
  Kind kind = Kind::fault;
  Error error;

  static Failure ending(Error error) { return {Kind::fault, std::move(error)}; }
  static Failure short_of_resources() { return {Kind::shortage, {}}; }
};

class FailureSlot {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Keeps `failure` when `frame` comes before every frame reported so far.
  void report(std::size_t frame, Failure failure) {
    const std::lock_guard lock(mutex_);
    if (frame >= first_.load(std::memory_order_relaxed)) return;
    failure_ = std::move(failure);
    first_.store(frame, std::memory_order_release);
  }

  // The earliest frame reported, kNone while there is none.
  std::size_t first() const { return first_.load(std::memory_order_acquire); }

  // The failure of first(); only once first() is not kNone.
  Failure failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<std::size_t> first_{kNone};
  Failure failure_;
};

}  // namespace zoetra::driver
