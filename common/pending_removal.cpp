#include "common/pending_removal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace zoetra {

namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Room for each path; a longer one is not watched.
constexpr std::size_t kMaxPath = 4096;
// A command writes one file at a time, or extract one picture a thread and
// two batches awaiting their commit (kMostPictureWriters and
// kWatchedPicturesABatch in view/extract_command.cpp); a few more cost
// nothing.
constexpr std::size_t kSlots = 64;

// A signal handler may read only these: fixed buffers and lock-free flags.
struct Slot {
  std::array<char, kMaxPath + 1> path{};
  std::atomic<bool> taken{false};   // the slot belongs to a PendingRemoval
  std::atomic<bool> armed{false};   // its path is complete: a signal removes it
  std::atomic<bool> folder{false};  // a folder of files, removed with them
};
std::array<Slot, kSlots> g_slots{};
static_assert(std::atomic<bool>::is_always_lock_free);

// Changed only with the ending signals held and under the lock.
std::mutex g_lock;
int g_active = 0;
std::array<struct sigaction, kEndingSignals.size()> g_previous{};

// The files in `path` and the folder, by system calls alone, as a signal
// handler may make them.
void remove_folder(const char* path) {
#if defined(__linux__) && defined(SYS_getdents64)
  const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  alignas(8) std::array<char, 4096> entries{};
  for (;;) {
    const long got = ::syscall(SYS_getdents64, folder, entries.data(), entries.size());
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // struct linux_dirent64: inode, offset, record length, type, name.
      unsigned short length = 0;
      std::memcpy(&length, entries.data() + at + 16, sizeof length);
      const char* name = entries.data() + at + 19;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        ::unlinkat(folder, name, 0);
      }
      at += length;
    }
  }
  ::close(folder);
#endif
  ::rmdir(path);
}

extern "C" void remove_pending_and_end(int signal_number) {
  const int saved_errno = errno;
  for (Slot& slot : g_slots) {
    if (!slot.armed.load()) continue;
    if (slot.folder.load()) {
      remove_folder(slot.path.data());
    } else {
      ::unlink(slot.path.data());
    }
  }
  // The signal's own action then ends the program, with the status a shell
  // expects of it.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(signal_number, &plain, nullptr);
  ::raise(signal_number);
  errno = saved_errno;
}

void install() {
  for (std::size_t k = 0; k < kEndingSignals.size(); ++k) {
    ::sigaction(kEndingSignals[k], nullptr, &g_previous[k]);
    if (g_previous[k].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    ::sigemptyset(&action.sa_mask);
    for (const int s : kEndingSignals) ::sigaddset(&action.sa_mask, s);
    ::sigaction(kEndingSignals[k], &action, nullptr);
  }
}

void restore() {
  for (std::size_t k = 0; k < kEndingSignals.size(); ++k) {
    if (g_previous[k].sa_handler != SIG_IGN)
      ::sigaction(kEndingSignals[k], &g_previous[k], nullptr);
  }
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int s : kEndingSignals) ::sigaddset(&set, s);
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

bool PendingRemoval::watch(std::string_view path) {
  return watch(path, false);
}

bool PendingRemoval::watch_folder(std::string_view path) {
  return watch(path, true);
}

bool PendingRemoval::watch(std::string_view path, bool folder) {
  release();
  if (path.empty() || path.size() > kMaxPath) return false;
  const EndingSignalsHeld held;
  const std::lock_guard lock(g_lock);
  for (std::size_t i = 0; i < kSlots; ++i) {
    bool free = false;
    if (!g_slots[i].taken.compare_exchange_strong(free, true)) continue;
    std::memcpy(g_slots[i].path.data(), path.data(), path.size());
    g_slots[i].path[path.size()] = '\0';
    g_slots[i].folder.store(folder);
    if (g_active++ == 0) install();
    g_slots[i].armed.store(true);
    slot_ = static_cast<int>(i);
    return true;
  }
  return false;
}

void PendingRemoval::release() {
  if (slot_ < 0) return;
  const EndingSignalsHeld held;
  const std::lock_guard lock(g_lock);
  Slot& slot = g_slots[static_cast<std::size_t>(slot_)];
  slot.armed.store(false);
  if (--g_active == 0) restore();
  slot.taken.store(false);
  slot_ = -1;
}

}  // namespace zoetra
