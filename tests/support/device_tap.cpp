#include "tests/support/device_tap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#if defined(ZOETRA_HAVE_TERMINALS)
#include <pty.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

namespace zoetra::testing {

namespace {

std::string made_or_why(int result, const char* what) {
  if (result == 0) return {};
  return std::string("cannot make ") + what + ": " + std::strerror(errno);
}

}  // namespace

DeviceTap::DeviceTap(const std::filesystem::path& node) {
#if defined(ZOETRA_HAVE_TERMINALS)
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    why_not_ = std::string("no terminal: ") + std::strerror(errno);
    master_ = -1;
    return;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  termios raw{};
  ::tcgetattr(slave_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_, TCSANOW, &raw);
  // A node of the terminal itself would not open outside the system's own
  // folder of terminals; that of the controlling terminal does.
  if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(5, 0)) != 0) {
    why_not_ = made_or_why(-1, "a character device node");
    ::close(std::exchange(master_, -1));
    ::close(std::exchange(slave_, -1));
    return;
  }
  // The test's own side stays open, so the terminal never hangs up between
  // writers.
  reader_ = std::thread([this] {
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      // Once the writers are done, what the terminal still carries arrives
      // within a moment; a quiet spell after that is the end.
      const int got = ::poll(&ready, 1, 200);
      if (got == 0 && stopping_) return;
      if (got <= 0) continue;
      std::uint8_t chunk[65536];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n > 0) bytes_.insert(bytes_.end(), chunk, chunk + n);
      if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    }
  });
#else
  (void)node;
  why_not_ = "no terminals in this build";
#endif
}

DeviceTap::~DeviceTap() {
  stopping_ = true;
  if (reader_.joinable()) reader_.join();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

std::vector<std::uint8_t> DeviceTap::collect() {
  stopping_ = true;
  if (reader_.joinable()) reader_.join();
  return bytes_;
}

bool DeviceTap::in_child(const std::function<bool()>& work) const {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::setsid() < 0 || ::ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(2);
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string make_block_device_node(const std::filesystem::path& node) {
  // Major 240 is kept for local use: no driver here answers to it.
  return made_or_why(::mknod(node.c_str(), S_IFBLK | 0666, ::makedev(240, 0)),
                     "a block device node");
}

std::string make_named_pipe(const std::filesystem::path& node) {
  return made_or_why(::mkfifo(node.c_str(), 0666), "a named pipe");
}

}  // namespace zoetra::testing
