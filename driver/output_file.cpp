#include "driver/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "driver/frame_list.h"

namespace zoetra::driver {

namespace {

constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};
// Room for the hidden file's path; a longer one is not created.
constexpr std::size_t kMaxPendingPath = 4096;
// Of the output's own name, in the hidden name; keeps it within NAME_MAX.
constexpr std::size_t kMaxNameInHidden = 160;
constexpr int kCreateAttempts = 100;

// The one hidden file of the process that a signal removes. A signal handler
// may read only these: a fixed buffer and a lock-free flag.
std::array<char, kMaxPendingPath + 1> g_pending{};
std::atomic<bool> g_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::array<struct sigaction, kEndingSignals.size()> g_previous{};

extern "C" void remove_pending_and_end(int signal_number) {
  const int saved_errno = errno;
  if (g_armed.load()) ::unlink(g_pending.data());
  // The signal's own action then ends the program, with the status a shell
  // expects of it.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(signal_number, &plain, nullptr);
  ::raise(signal_number);
  errno = saved_errno;
}

// Holds the ending signals back on this thread while it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int s : kEndingSignals) ::sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// Called with the signals held. A signal that the program was started to
// ignore (nohup) stays ignored.
bool arm(const std::string& path) {
  if (g_armed.load() || path.size() > kMaxPendingPath) return false;
  std::memcpy(g_pending.data(), path.c_str(), path.size() + 1);
  for (std::size_t k = 0; k < kEndingSignals.size(); ++k) {
    ::sigaction(kEndingSignals[k], nullptr, &g_previous[k]);
    if (g_previous[k].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    ::sigemptyset(&action.sa_mask);
    for (const int s : kEndingSignals) ::sigaddset(&action.sa_mask, s);
    ::sigaction(kEndingSignals[k], &action, nullptr);
  }
  g_armed.store(true);
  return true;
}

void disarm() {
  const SignalsHeld held;
  g_armed.store(false);
  for (std::size_t k = 0; k < kEndingSignals.size(); ++k) {
    if (g_previous[k].sa_handler != SIG_IGN)
      ::sigaction(kEndingSignals[k], &g_previous[k], nullptr);
  }
}

std::string hidden_name(const std::string& target, int attempt) {
  const SplitPath split = split_path(target);
  std::string name(split.directory);
  name += '.';
  name += split.name.substr(0, kMaxNameInHidden);
  name += '.';
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(attempt);
  name += ".part";
  return name;
}

void sync_folder(const std::string& target) {
  const std::string_view folder = split_path(target).directory;
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename's own durability; the file itself is already on the disk
  ::close(fd);
}

// Should a standard descriptor still be closed (no /dev/null to open at the
// start), the animation must not take its place and receive the console.
int above_console(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fd;
  ::close(fd);
  return moved;
}

std::unique_ptr<FileOutputStream> open_device(const std::string& path) {
  const int fd = above_console(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd < 0) return nullptr;
  struct stat info {};
  // What was a device may have been replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto stream = FileOutputStream::adopt(fd, false);
  if (!stream) ::close(fd);
  return stream;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::create(const OutputTarget& target) {
  if (target.kind == OutputTarget::Kind::device) {
    auto stream = open_device(target.path);
    if (!stream) return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(stream), {}, target.path));
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string pending = hidden_name(target.path, attempt);
    // Between the creation and the arming a signal would leave the file
    // behind.
    const SignalsHeld held;
    const int created =
        ::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (created < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    const int fd = above_console(created);
    if (target.kind == OutputTarget::Kind::replace) {
      // Owner and group only where allowed; the mode after them, since a
      // change of owner clears set-id bits.
      (void)::fchown(fd, target.owner, target.group);
      (void)::fchmod(fd, target.mode);
    }
    auto stream = FileOutputStream::adopt(fd, true);
    if (!stream) {
      ::close(fd);
      ::unlink(pending.c_str());
      return nullptr;
    }
    arm(pending);
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(stream), pending, target.path));
  }
  return nullptr;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  stream_.reset();  // closes the file if the run ended early
  if (pending_.empty()) return;
  ::unlink(pending_.c_str());
  if (g_armed.load() && pending_ == g_pending.data()) disarm();
  pending_.clear();
}

bool OutputFile::commit() {
  if (pending_.empty()) return true;
  if (::rename(pending_.c_str(), target_.c_str()) != 0) return false;
  // From here a signal finds nothing left to remove.
  if (g_armed.load() && pending_ == g_pending.data()) disarm();
  pending_.clear();
  sync_folder(target_);
  return true;
}

}  // namespace zoetra::driver
