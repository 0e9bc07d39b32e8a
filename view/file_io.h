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

namespace zoetra::view {

// No animation the converter writes comes near this; anything larger is
// refused before a byte is read, so a stray huge file cannot exhaust memory.
inline constexpr std::uint64_t kMaxAnimationBytes = std::uint64_t{2} << 30;  // 2 GiB

struct FileBytes {
  std::vector<std::uint8_t> bytes;
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Reads a regular file whole, after checking its size against `max_bytes`.
FileBytes read_whole_file(const std::filesystem::path& path,
                          std::uint64_t max_bytes = kMaxAnimationBytes);

// A file being written; closed (and its last buffer flushed) by close() or,
// on early paths, by the destructor.
class OutputFile {
 public:
  // Returns an error message, empty on success.
  std::string open(const std::filesystem::path& path);
  bool write(std::span<const std::uint8_t> bytes);
  // Returns an error message, empty on success; a failed earlier write is
  // reported here too.
  std::string close();

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::filesystem::path path_;
  int write_errno_ = 0;
};

// Writes `bytes` to `path`, replacing what was there. Returns an error
// message, empty on success.
std::string write_whole_file(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes);

// Creates `dir` and its parents when missing. Returns an error message,
// empty on success.
std::string ensure_directory(const std::filesystem::path& dir);

}  // namespace zoetra::view
