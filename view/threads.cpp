/*
 * Counts the threads that can run at once, and runs jobs through a bounded queue on the threads
 * that did start. submit puts a job in waiting_; a thread in work takes it, runs it with lock_
 * released, then records a success or the first failure. submit and finish sleep on room_, idle
 * threads on work_, and lock_ guards what they share. Call finish before destruction when queued
 * jobs matter, as the destructor drops them.
 */
#include "view/threads.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zoetra::view {

int startable_threads(int wanted) {
  std::mutex lock;
  std::condition_variable counted;
  bool done = false;
  std::vector<std::thread> started;
  started.reserve(static_cast<std::size_t>(wanted > 0 ? wanted : 0));
  for (int k = 0; k < wanted; ++k) {
    try {
      started.emplace_back([&] {
        // Each thread stays alive until the loop ends; if one could exit early, its place might
        // let another start, and the count would exceed what can run at once.
        std::unique_lock held(lock);
        counted.wait(held, [&] { return done; });
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  {
    const std::lock_guard held(lock);
    done = true;
  }
  counted.notify_all();
  for (std::thread& thread : started) thread.join();
  return static_cast<int>(started.size());
}

int processors() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

}  // namespace zoetra::view

namespace zoetra::view {

namespace {

// A job's failure for want of memory is its result, as a job on a thread
// of its own has no caller for the exception to reach.
Status run(const Workers::Job& job) {
  try {
    return job();
  } catch (const std::bad_alloc&) {
    return Error{"out of memory", Cause::out_of_memory};
  }
}

}  // namespace

Workers::Workers(int threads) {
  for (int k = 0; k < threads; ++k) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the ones started do the work, or the calling thread alone
    }
  }
}

Workers::~Workers() {
  {
    const std::lock_guard held(lock_);
    stopping_ = true;
    waiting_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

Status Workers::submit(Job job) {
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
  // With 3 threads the call blocks while 6 jobs wait; a failure also ends the wait, and the job is
  // then not queued.
  room_.wait(held, [&] { return failure_ || waiting_.size() < 2 * threads_.size(); });
  if (failure_) return *failure_;
  waiting_.push_back(std::move(job));
  work_.notify_one();
  return {};
}

Status Workers::finish() {
  std::unique_lock held(lock_);
  room_.wait(held, [&] { return waiting_.empty() && running_ == 0; });
  if (failure_) return *failure_;
  return {};
}

std::size_t Workers::succeeded() const {
  const std::lock_guard held(lock_);
  return succeeded_;
}

void Workers::work() {
  std::unique_lock held(lock_);
  for (;;) {
    work_.wait(held, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    room_.notify_all();
    if (failure_) continue;  // given before the failure was known: not started
    // Counted under the same hold of the lock that took the job, so finish cannot see an empty
    // queue and nothing running while a job is in hand.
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

}  // namespace zoetra::view
