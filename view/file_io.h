// Whole-file reading and writing for the view program, with every failure
// turned into a message that names the file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/replacing_file.h"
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

// A replacing file (common/replacing_file.h) for `target`; messages name
// `shown_as` when given, else the target.
Result<std::unique_ptr<ReplacingFile>> create_output(const std::filesystem::path& target,
                                                     Links links,
                                                     const std::filesystem::path& shown_as = {});
// The error of an output that failed, naming `target`.
Error write_error(const OutputFault& fault, const std::filesystem::path& target);
// Puts `file` in place of `target` once complete (closing a device).
Status commit_output(ReplacingFile& file, const std::filesystem::path& target);

// Files complete but not yet in place, committed together
// (ReplacingFile::commit_together) once `batch` have gathered, or `watched`
// of them that hold a place the signal handler watches, and at finish():
// the many pictures of one command wait on the disk once a batch instead of
// twice each. Safe to add to from many threads. Until its batch is
// committed a file's target keeps what it held; one not committed when the
// batch ends is removed. At most two batches are held at once. Before the
// first commit `gate` is asked, once: its failure fails every commit.
class OutputBatch {
 public:
  OutputBatch(std::size_t batch, std::size_t watched, std::function<Status()> gate = {})
      : batch_(batch), watched_most_(watched), gate_(std::move(gate)) {}
  Status add(std::unique_ptr<ReplacingFile> file, std::filesystem::path target);
  Status finish();

 private:
  struct Held {
    std::unique_ptr<ReplacingFile> file;
    std::filesystem::path target;
  };
  // By one thread at a time: the one that found the batch full, or finish().
  Status commit(std::vector<Held> held);
  bool full() const { return held_.size() >= batch_ || watched_ >= watched_most_; }

  std::size_t batch_;
  std::size_t watched_most_;
  std::size_t watched_ = 0;
  std::mutex lock_;
  std::condition_variable room_;
  std::vector<Held> held_;
  bool committing_ = false;
  Status failure_;  // once a commit failed, every later one fails alike
  std::function<Status()> gate_;
  std::optional<Status> passed_;  // what the gate said
};

// Creates `dir` and its parents when missing.
Status ensure_directory(const std::filesystem::path& dir);

}  // namespace zoetra::view
