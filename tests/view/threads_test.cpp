// Workers: a job that runs out of memory fails the work in the program's
// words, whether it ran on a thread of its own or on the caller's.
#include "view/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace zoetra::view {
namespace {

TEST(Workers, AJobOutOfMemoryFailsTheWorkWithoutEndingTheProcess) {
  for (const int threads : {0, 3}) {
    SCOPED_TRACE(threads);
    std::atomic<int> done{0};
    Status last;
    {
      Workers workers(threads);
      for (int k = 0; k < 8 && last; ++k) {
        last = workers.submit([&done, k]() -> Status {
          if (k == 2) throw std::bad_alloc();
          ++done;
          return {};
        });
      }
      const Status finished = workers.finish();
      ASSERT_FALSE(finished);
      EXPECT_EQ(finished.error(), (Error{"out of memory", Cause::out_of_memory}));
      EXPECT_EQ(workers.succeeded(), static_cast<std::size_t>(done.load()));
    }
    // On the calling thread the failure is the job's own call's.
    if (threads == 0) {
      EXPECT_EQ(done.load(), 2);
    }
  }
}

}  // namespace
}  // namespace zoetra::view
