// The animation file being written: the replacing file (common/
// replacing_file.h) as the writer's output stream. A finished run commits
// it, which puts it in place of the output name; every early end, and the
// ending signals, leave the output name as it was.
#pragma once

#include <memory>
#include <span>

#include "anim/writer.h"
#include "common/replacing_file.h"
#include "driver/run_plan.h"

namespace zoetra::driver {

class OutputFile final : public anim::OutputStream {
 public:
  // nullptr when the file cannot be created (or the device opened).
  static std::unique_ptr<OutputFile> create(const OutputTarget& target);

  bool append(std::span<const std::uint8_t> bytes) override { return file_->append(bytes); }
  bool append_all(std::span<const std::span<const std::uint8_t>> pieces) override {
    return file_->append_all(pieces);
  }
  bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    return file_->overwrite(offset, bytes);
  }
  bool close() override { return file_->close(); }

  // After the writer has finished: puts the file in place of the output
  // name. False when it cannot.
  bool commit() { return file_->commit(); }

 private:
  explicit OutputFile(std::unique_ptr<ReplacingFile> file) : file_(std::move(file)) {}
  std::unique_ptr<ReplacingFile> file_;
};

}  // namespace zoetra::driver
