#include "common/workers.h"

namespace zoetra {

int startable_threads(int wanted) {
  std::mutex lock;
  std::condition_variable counted;
  bool done = false;
  std::vector<std::thread> started;
  started.reserve(static_cast<std::size_t>(wanted > 0 ? wanted : 0));
  for (int k = 0; k < wanted; ++k) {
    try {
      started.emplace_back([&] {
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

}  // namespace zoetra
