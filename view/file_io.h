// Whole-file reading and writing for the view program, with every failure
// turned into a message that names the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "view/error.h"

namespace zoetra::view {

// No animation the converter writes comes near this; anything larger is
// refused before a byte is read, so a stray huge file cannot exhaust memory.
inline constexpr std::uint64_t kMaxAnimationBytes = std::uint64_t{2} << 30;  // 2 GiB

// Reads a regular file whole, after checking its size against `max_bytes`.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes = kMaxAnimationBytes);

// A file being written; closed (and its last buffer flushed) by close() or,
// on early paths, by the destructor.
class OutputFile {
 public:
  Status open(const std::filesystem::path& path);
  // The first failure sticks: later writes fail at once with the same error.
  Status write(std::span<const std::uint8_t> bytes);
  // A failed earlier write is reported here too.
  Status close();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  Error failed(int error) const;

  std::unique_ptr<std::FILE, Closer> file_;
  std::filesystem::path path_;
  int write_errno_ = 0;
};

// Writes `bytes` to `path`, replacing what was there.
Status write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Creates `dir` and its parents when missing.
Status ensure_directory(const std::filesystem::path& dir);

}  // namespace zoetra::view
