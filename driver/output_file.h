// The animation file as the converter's runs create and count it, whichever
// member they write.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "anim/writer.h"
#include "driver/error.h"
#include "driver/machine.h"
#include "driver/run_plan.h"

namespace zoetra::driver {

// Counts what the stream has taken: the size of the file made, or where
// writing it failed.
class CountingStream final : public anim::OutputStream {
 public:
  explicit CountingStream(anim::OutputStream& out) : out_(out) {}
  bool append(std::span<const std::uint8_t> bytes) override {
    if (!out_.append(bytes)) return false;
    size_ += bytes.size();
    return true;
  }
  bool append_all(std::span<const std::span<const std::uint8_t>> pieces) override {
    if (!out_.append_all(pieces)) return false;
    for (const auto piece : pieces) size_ += piece.size();
    return true;
  }
  bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    return out_.overwrite(offset, bytes);
  }
  bool close() override { return out_.close(); }
  std::uint64_t size() const { return size_; }

 private:
  anim::OutputStream& out_;
  std::uint64_t size_ = 0;
};

// The output file on `machine` where the plan found it, or the fault, which
// names it as `shown` (the folder as typed) and gives the system's reason
// when nothing else says why.
Result<std::unique_ptr<AnimationFile>> create_output_file(Machine& machine,
                                                          const OutputTarget& target,
                                                          const std::string& shown);

}  // namespace zoetra::driver
