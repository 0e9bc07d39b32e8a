// Files a program is still writing that SIGINT, SIGTERM, SIGHUP or SIGQUIT must take
// away before the signal ends it, so that an interrupted run leaves no hidden
// file behind: the converter's animation, the viewer's exports and pictures.
// A signal the program was started to ignore (nohup) stays ignored.
#pragma once

#include <signal.h>

#include <string_view>

namespace zoetra {

// Holds the ending signals back on this thread while it lives: what is
// created under it and registered before it ends cannot be left behind.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// A path removed should an ending signal come while it is watched.
class PendingRemoval {
 public:
  PendingRemoval() = default;
  ~PendingRemoval() { release(); }
  PendingRemoval(const PendingRemoval&) = delete;
  PendingRemoval& operator=(const PendingRemoval&) = delete;

  // In place of any path watched before. False for a path too long for the
  // fixed room a signal handler may read, or one more than the few places
  // there are: that one is left to the ordinary ways of removal.
  bool watch(std::string_view path);
  // A folder of files (none of them folders), removed with them.
  bool watch_folder(std::string_view path);
  bool active() const { return slot_ >= 0; }
  // No longer removed by a signal: the file is in place, or gone.
  void release();

 private:
  bool watch(std::string_view path, bool folder);
  int slot_ = -1;
};

}  // namespace zoetra
