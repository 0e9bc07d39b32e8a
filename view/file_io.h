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

#include "common/pending_removal.h"
#include "view/error.h"

namespace zoetra::view {

// 'path' in quotes, as the messages name files.
std::string quoted(const std::filesystem::path& path);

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
  // Messages name `shown_as` when given (the target of a NewFile rather
  // than its fresh name).
  Status open(const std::filesystem::path& path, const std::filesystem::path& shown_as = {});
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

// A file of a fresh name beside `target`, renamed onto it only once it is
// complete, so that a failure or a full disk never leaves a partial file
// under the target's name, and a symbolic link there is replaced rather than
// written through. Removed when dropped uncommitted, and by SIGINT, SIGTERM
// or SIGHUP before they end the program.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file, empty, as `.NAME.XXXXXX` in the target's folder.
  Status create(const std::filesystem::path& target);
  const std::filesystem::path& path() const { return path_; }
  // Renames the file onto the target.
  Status commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  bool pending_ = false;
  PendingRemoval on_signal_;
};

// Writes `bytes` to a new file renamed onto `path` once complete.
Status replace_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Creates `dir` and its parents when missing.
Status ensure_directory(const std::filesystem::path& dir);

}  // namespace zoetra::view
