// The animation file being written. A file or a new name is never written in
// place: the animation goes into a hidden file of its own beside the output,
// created exclusively, and only a finished run flushes it to the disk and
// renames it over the output name. Every early end, and SIGINT, SIGTERM or
// SIGHUP, removes it, so the output name keeps what it held before. A device
// (/dev/null) is written directly.
#pragma once

#include <memory>
#include <string>

#include "anim/writer.h"
#include "common/pending_removal.h"
#include "driver/file_io.h"
#include "driver/run_plan.h"

namespace zoetra::driver {

class OutputFile {
 public:
  // nullptr when the file cannot be created (or the device opened).
  static std::unique_ptr<OutputFile> create(const OutputTarget& target);

  // Removes the hidden file unless the run was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  anim::OutputStream& stream() { return *stream_; }

  // After the writer has finished (and so closed the stream): puts the file
  // in place of the output name. False when it cannot.
  bool commit();

  // The hidden file while the run writes it; empty for a device.
  const std::string& pending_path() const { return pending_; }

 private:
  OutputFile(std::unique_ptr<FileOutputStream> stream, std::string pending, std::string target)
      : stream_(std::move(stream)), pending_(std::move(pending)), target_(std::move(target)) {}
  void discard();

  std::unique_ptr<FileOutputStream> stream_;
  std::string pending_;
  std::string target_;
  PendingRemoval on_signal_;
};

}  // namespace zoetra::driver
