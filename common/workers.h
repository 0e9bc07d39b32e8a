// Threads as the process may have them: under a limit on threads or on
// memory a thread may not start, and the work then goes to fewer threads,
// or to the calling one alone, rather than end the program. The one pool of
// the programs, over each layer's own fault type.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/result.h"

namespace zoetra {

// How many of `wanted` threads can be running at once beside the calling
// one, found by starting them (each waits until the count is done): from 0
// to `wanted`.
int startable_threads(int wanted);

// The processors this process may use; at least 1.
int processors();

// How many of `wanted` threads, each taking `each` bytes of address space
// (its stack, its allocations), fit in what a limit on the address space
// (RLIMIT_AS, ulimit -v) leaves beside what the process holds and the
// `work` it is about to take, half of the rest kept in reserve: from 1 to
// `wanted`, and `wanted` without a limit.
int threads_in_address_space(int wanted, std::size_t each, std::size_t work = 0);
// Bytes a limit on the address space leaves beside what the process holds;
// nothing without a limit.
std::optional<std::size_t> address_space_left();

// Jobs done on up to `threads` threads of their own, in any order, while
// the caller goes on making more; with none (or none that could start) each
// is done on the calling thread when given. At most twice as many jobs as
// threads wait, so that what a job holds stays bounded. After the first
// failure no further job starts, and every call returns that failure. A job
// that runs out of memory fails with `out_of_memory`, as a job on a thread
// of its own has no caller for the exception to reach.
template <typename Fault>
class Workers {
 public:
  using Status = Result<void, Fault>;
  using Job = std::function<Status()>;

  Workers(int threads, Fault out_of_memory);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  Status submit(Job job);
  // Waits for every job given; the first failure, if any.
  Status finish();
  std::size_t succeeded() const;
  // The threads that started: 0 when every job runs on the calling thread.
  int threads() const { return static_cast<int>(threads_.size()); }

 private:
  Status run(const Job& job) const;
  void work();

  Fault out_of_memory_;
  mutable std::mutex lock_;
  // A job to take, for the threads; room for one more, or all done, for
  // the caller. Apart, so that a job given wakes one thread, not all.
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<Job> waiting_;
  std::size_t running_ = 0;
  std::size_t succeeded_ = 0;
  std::optional<Fault> failure_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

template <typename Fault>
Workers<Fault>::Workers(int threads, Fault out_of_memory)
    : out_of_memory_(std::move(out_of_memory)) {
  for (int k = 0; k < threads; ++k) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the ones started do the work, or the calling thread alone
    }
  }
}

template <typename Fault>
Workers<Fault>::~Workers() {
  {
    const std::lock_guard held(lock_);
    stopping_ = true;
    waiting_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

template <typename Fault>
typename Workers<Fault>::Status Workers<Fault>::run(const Job& job) const {
  try {
    return job();
  } catch (const std::bad_alloc&) {
    return out_of_memory_;
  }
}

template <typename Fault>
typename Workers<Fault>::Status Workers<Fault>::submit(Job job) {
  if (threads_.empty()) {
    {
      const std::lock_guard held(lock_);
      if (failure_) return *failure_;
    }
    Status done = run(job);
    const std::lock_guard held(lock_);
    if (!done) {
      if (!failure_) failure_ = done.error();
      return *failure_;
    }
    ++succeeded_;
    return {};
  }
  std::unique_lock held(lock_);
  room_.wait(held, [&] { return failure_ || waiting_.size() < 2 * threads_.size(); });
  if (failure_) return *failure_;
  waiting_.push_back(std::move(job));
  work_.notify_one();
  return {};
}

template <typename Fault>
typename Workers<Fault>::Status Workers<Fault>::finish() {
  std::unique_lock held(lock_);
  room_.wait(held, [&] { return waiting_.empty() && running_ == 0; });
  if (failure_) return *failure_;
  return {};
}

template <typename Fault>
std::size_t Workers<Fault>::succeeded() const {
  const std::lock_guard held(lock_);
  return succeeded_;
}

template <typename Fault>
void Workers<Fault>::work() {
  std::unique_lock held(lock_);
  for (;;) {
    work_.wait(held, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    room_.notify_all();
    if (failure_) continue;  // given before the failure was known: not started
    ++running_;
    held.unlock();
    Status done = run(job);
    held.lock();
    --running_;
    if (done) {
      ++succeeded_;
    } else if (!failure_) {
      failure_ = done.error();
    }
    room_.notify_all();
  }
}

}  // namespace zoetra
