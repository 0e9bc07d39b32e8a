/*
 * Finds how many threads and how much memory the process can really have: threads by starting
 * them, processors from the affinity mask first, address space as the limit less the present size.
 * No state is kept between calls, so each answer holds only for its moment.
 */
#include "common/workers.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zoetra {

int startable_threads(int wanted) {
  std::mutex lock;
  std::condition_variable counted;
  bool done = false;
  std::vector<std::thread> started;
  started.reserve(static_cast<std::size_t>(wanted > 0 ? wanted : 0));
  for (int k = 0; k < wanted; ++k) {
    try {
      // Each thread refers to this call's locals and stays blocked until done is set, so those
      // counted all exist at once and must be joined before returning.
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
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // Those of the affinity mask (taskset), which the count of the machine's
  // processors does not see.
  cpu_set_t usable;
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0) {
    const int count = CPU_COUNT(&usable);
    if (count > 0) return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

std::optional<std::size_t> address_space_left() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // The process's size in pages, the first figure of statm.
  unsigned long long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
    // An unreadable size counts as 0 pages, which leaves the whole limit as the answer.
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  const auto held = static_cast<unsigned long long>(pages) *
                    static_cast<unsigned long long>(page > 0 ? page : 4096);
  const auto most = static_cast<unsigned long long>(limit.rlim_cur);
  // A limit can be lowered below what is already held; the unsigned difference would then wrap.
  return static_cast<std::size_t>(most > held ? most - held : 0);
}

int threads_in_address_space(int wanted, std::size_t each, std::size_t work) {
  const std::optional<std::size_t> left = address_space_left();
  if (!left || each == 0) return wanted;
  // With 1000 MB left, 200 for work and 100 each: 800 / 2 / 100 = 4 threads.
  const std::size_t fit = (*left > work ? *left - work : 0) / 2 / each;
  return static_cast<int>(
      std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(std::max(wanted, 1))));
}

}  // namespace zoetra
