// The PNG writer when memory runs short on the threads that deflate its
// bands: the picture fails with the out-of-memory fault, in time, rather
// than waiting for a band that will never be done. This program replaces
// the global allocation functions so that, once armed, every allocation on
// a thread other than the test's own fails; disarmed, they are malloc's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include "share/png_writer.h"

namespace {

std::atomic<bool> armed{false};
std::thread::id test_thread;

bool refused() {
  return armed.load(std::memory_order_acquire) && std::this_thread::get_id() != test_thread;
}

void* allocate(std::size_t size) {
  if (refused()) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

// Fails allocations on other threads while it lives.
class OtherThreadsShortOfMemory {
 public:
  OtherThreadsShortOfMemory() {
    test_thread = std::this_thread::get_id();
    armed.store(true, std::memory_order_release);
  }
  ~OtherThreadsShortOfMemory() { armed.store(false, std::memory_order_release); }
  OtherThreadsShortOfMemory(const OtherThreadsShortOfMemory&) = delete;
  OtherThreadsShortOfMemory& operator=(const OtherThreadsShortOfMemory&) = delete;
};

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

namespace zoetra::share {
namespace {

// The writer's calls, on a thread of their own, as a test may wait for them;
// the program ends with a message when they are not done in a minute.
Status written_in_time(const std::function<Status()>& write) {
  std::packaged_task<Status()> task(write);
  std::future<Status> written = task.get_future();
  std::thread writing(std::move(task));
  if (written.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // It will never be done, and cannot be joined.
    std::fputs("the PNG writer still waits for a band after 60 s\n", stderr);
    std::_Exit(1);
  }
  writing.join();
  return written.get();
}

TEST(PngWriterShortOfMemory, ABandThatCannotBeDeflatedFailsThePicture) {
  // One band, deflated once end() has given it; many, the first deflated
  // while later rows come in.
  for (const std::uint32_t side : {100u, 2000u}) {
    SCOPED_TRACE(side);
    std::vector<std::uint8_t> row(std::size_t{side} * 3);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 7);
    const Status status = written_in_time([&] {
      PngWriter writer([](std::span<const std::uint8_t>) { return Status{}; }, 4);
      Status begun = writer.begin(side, side);
      if (!begun) return begun;
      // The bands are deflated on the writer's threads alone.
      const OtherThreadsShortOfMemory short_of_memory;
      Status done;
      for (std::uint32_t y = 0; done && y < side; ++y) done = writer.write_row(row);
      return done ? writer.end() : done;
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), (Fault{Cause::out_of_memory, "out of memory"}));
  }
}

}  // namespace
}  // namespace zoetra::share
