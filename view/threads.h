// Threads as the process may have them: under a limit on threads or on
// memory a thread may not start, and the work then goes to fewer threads,
// or to the calling one alone, rather than end the program.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "view/error.h"

namespace zoetra::view {

// How many of `wanted` threads can be running at once beside the calling
// one, found by starting them (each waits until the count is done): from 0
// to `wanted`.
int startable_threads(int wanted);

// The processors this process may use; at least 1.
int processors();

// Jobs done on up to `threads` threads of their own, in any order, while
// the caller goes on making more; with none (or none that could start) each
// is done on the calling thread when given. At most twice as many jobs as
// threads wait, so that what a job holds stays bounded. After the first
// failure no further job starts, and every call returns that failure.
class Workers {
 public:
  using Job = std::function<Status()>;

  explicit Workers(int threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  Status submit(Job job);
  // Waits for every job given; the first failure, if any.
  Status finish();
  std::size_t succeeded() const;

 private:
  void work();

  mutable std::mutex lock_;
  // A job to take, for the threads; room for one more, or all done, for
  // the caller. Apart, so that a job given wakes one thread, not all.
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<Job> waiting_;
  std::size_t running_ = 0;
  std::size_t succeeded_ = 0;
  std::optional<Error> failure_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zoetra::view
