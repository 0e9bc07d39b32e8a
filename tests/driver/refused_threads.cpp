// Preloaded into the converter to stand in for the thread start of the C
// library: the first ZOETRA_TEST_THREADS starts (none when unset) go ahead,
// every later one is refused as on a system out of threads.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

Create real_create() {
  void* const symbol = ::dlsym(RTLD_NEXT, "pthread_create");
  Create create = nullptr;
  std::memcpy(&create, &symbol, sizeof create);
  return create;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept {
  static std::atomic<int> started{0};
  const char* const allowed = std::getenv("ZOETRA_TEST_THREADS");
  if (started.fetch_add(1) >= (allowed != nullptr ? std::atoi(allowed) : 0)) return EAGAIN;
  static const Create create = real_create();
  return create(thread, attributes, start, argument);
}
