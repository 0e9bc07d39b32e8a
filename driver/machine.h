// What a run reads, writes and runs on, behind small interfaces: the
// pictures (opened by name, then read some bytes at a time), the animation
// file (the writer's stream, then put in place) and the processors free at
// the start. The program uses the disk and the machine it runs on; tests put
// a fake in their place (tests/support/fake_machine.h) that injects short
// reads, read errors, vanishing pictures and full disks at chosen points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "common/load_status.h"
#include "driver/error.h"
#include "driver/read_buffer.h"
#include "driver/run_plan.h"

namespace zoetra::driver {

// One picture opened for reading, its bytes as they come; it may be read on
// another thread than the one that opened it.
class PictureFile {
 public:
  virtual ~PictureFile() = default;
  // Reads some bytes into `room` (not empty), as many as come at once: at
  // least one, or none at the end of the picture; `got` tells how many.
  // cannot_read when the read fails.
  virtual LoadStatus read_some(std::span<std::uint8_t> room, std::size_t& got) = 0;
  // The size the picture claims, when it claims one: a first guess of how
  // much to read; the reads themselves decide where it ends.
  virtual std::optional<std::uint64_t> size() const = 0;
};

// A picture held in memory.
std::unique_ptr<PictureFile> picture_in_memory(std::vector<std::uint8_t> bytes);

// Reads on until `room` is full or the picture ends; `got` tells how far.
LoadStatus read_fully(PictureFile& file, std::span<std::uint8_t> room, std::size_t& got);

// Reads at most targa::kMaxUsefulFileBytes of `file` into `bytes` (reused
// from load to load), in one read when the picture is as long as it
// claims; the first `kept` bytes already hold its start, read before.
// cannot_allocate or cannot_read on failure.
LoadStatus read_all(PictureFile& file, ReadBuffer& bytes, std::size_t kept = 0);

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The picture an entry of the frame list names, or why there is none
  // that can be read: the open_error naming it, with the errno value (EMFILE
  // when the process holds too many files).
  virtual Result<std::unique_ptr<PictureFile>> open(const std::string& name) = 0;
};

// The animation file: the writer's stream, put in place of the output name
// by a commit once the writer has finished.
class AnimationFile : public anim::OutputStream {
 public:
  // False when the file cannot be put in place.
  virtual bool commit() = 0;
};

class Machine : public PictureSource {
 public:
  // The file, or why it cannot be created (or the device opened): a
  // cannot_create error with the errno value, or with the reason as its note
  // when the target is of a kind refused.
  virtual Result<std::unique_ptr<AnimationFile>> create_output(const OutputTarget& target) = 0;
  // Processors this process may use that other work leaves free now, this
  // process's own included.
  virtual unsigned free_processors() = 0;
};

// Picture files on disk (only a regular file counts: a named pipe or a
// device in a picture's place is refused rather than waited on), the
// animation as a replacing file (common/replacing_file.h), and this
// machine's processors.
Machine& this_machine();

}  // namespace zoetra::driver
