// A machine for the converter's runs in tests (driver/machine.h) that
// injects faults at chosen points. Pictures come from memory when put there,
// otherwise from the disk as the program reads them; the animation goes to
// the disk as the program writes it, or into memory where a disk may fill
// at a chosen byte. Any number of processors can be free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "driver/machine.h"

namespace zoetra::testing {

class FakeMachine final : public driver::Machine {
 public:
  // A picture in memory under `name` (the last part of the name the frame
  // list holds).
  void put(const std::string& name, std::vector<std::uint8_t> bytes);
  // The `occurrence`-th open of `name` (counted from 1) finds nothing, as if
  // the picture had vanished since the search; `error` is the reason.
  void vanish(const std::string& name, int occurrence = 1, int error = ENOENT);
  // Reading `name` fails once `at_byte` bytes of it have been read.
  void fail_read(const std::string& name, std::size_t at_byte);
  // Every read gives at most this many bytes, as a read of a file may; 0:
  // as many as asked for.
  void short_reads(std::size_t most) { short_reads_ = most; }
  // The animation goes into memory, on a disk with room for `room` bytes
  // (none: any number); every write past it fails.
  void output_in_memory(std::optional<std::uint64_t> room = std::nullopt);
  void free_processors(unsigned count) { free_ = count; }

  // The animation written to memory, once committed; how often a picture
  // was opened.
  bool committed() const { return committed_; }
  const std::vector<std::uint8_t>& output() const { return output_; }
  int opens(const std::string& name) const;

  driver::Result<std::unique_ptr<driver::PictureFile>> open(const std::string& name) override;
  driver::Result<std::unique_ptr<driver::AnimationFile>> create_output(
      const driver::OutputTarget& target) override;
  unsigned free_processors() override { return free_; }

 private:
  class Picture;
  class Output;

  mutable std::mutex lock_;  // pictures may be opened and read on several threads
  std::map<std::string, std::vector<std::uint8_t>> pictures_;
  std::map<std::string, std::pair<int, int>> vanishing_;  // occurrence, error
  std::map<std::string, std::size_t> failing_reads_;
  std::map<std::string, int> opens_;
  std::size_t short_reads_ = 0;
  bool in_memory_ = false;
  std::optional<std::uint64_t> room_;
  bool committed_ = false;
  std::vector<std::uint8_t> output_;
  unsigned free_ = 1;
};

}  // namespace zoetra::testing
