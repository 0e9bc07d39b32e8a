// Device nodes for tests, made in a scratch folder and never the system's: a
// character device whose bytes the test collects, and nodes of the kinds a
// writer must refuse. The character device is the node of "the controlling
// terminal": a program given the tap's terminal as its controlling one (but
// not as a standard stream) writes through the node into a terminal the
// test holds, in raw mode, so that nothing is changed on the way.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zoetra::testing {

class DeviceTap {
 public:
  // Makes a character device node at `node`; ok() tells whether it could.
  explicit DeviceTap(const std::filesystem::path& node);
  ~DeviceTap();
  DeviceTap(const DeviceTap&) = delete;
  DeviceTap& operator=(const DeviceTap&) = delete;

  bool ok() const { return master_ >= 0; }
  // For Program::controlling_terminal.
  int terminal() const { return slave_; }
  // Runs `work` in a child process of this test whose controlling terminal
  // is the tap's; true when it returned true.
  bool in_child(const std::function<bool()>& work) const;
  // Why no node was made, for a skipped test.
  const std::string& why_not() const { return why_not_; }
  // Once every writer is done: all the bytes that came through the node.
  std::vector<std::uint8_t> collect();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string why_not_;
  std::atomic<bool> stopping_{false};
  std::vector<std::uint8_t> bytes_;
  std::thread reader_;
};

// A block device node (of numbers no driver serves) or a named pipe at
// `node`; an empty text when made, why not otherwise.
std::string make_block_device_node(const std::filesystem::path& node);
std::string make_named_pipe(const std::filesystem::path& node);

}  // namespace zoetra::testing
