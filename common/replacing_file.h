// The one way every program here writes an output file. A file or a new
// name is never written in place: the bytes go into a new file beside the
// target, created exclusively, and only once complete are they flushed to
// the disk and put in the target's place, in one rename. Until then the
// target keeps what it held. Where the file system allows it the new file
// has no name at all (O_TMPFILE), so that even SIGKILL leaves nothing
// behind; elsewhere it has a hidden one, removed on every early end and by
// the ending signals (common/pending_removal.h).
//
// One policy for every target:
// - missing: a new file, whose mode the process's umask decides as for any
//   file it creates;
// - a regular file: replaced, its mode, owner and group (where allowed)
//   kept;
// - a character device (a terminal, /dev/null): written as it stands (one
//   that cannot seek receives the bytes whole once they are complete);
// - a block device, a named pipe, a socket or a folder: refused at once;
// - a symbolic link: followed, or itself replaced (Links::replace), never
//   written through.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/pending_removal.h"

namespace zoetra {

enum class Links {
  follow,   // the file a link leads to is the one replaced
  replace,  // a link at the target is itself replaced by the new file
};

// What stands at a path; for Links::follow what its links lead to.
enum class TargetKind {
  missing,
  regular,
  character_device,
  block_device,
  named_pipe,
  socket,
  folder,
  other,
};
TargetKind target_kind(const std::string& path, Links links);
// True for the kinds a replacing file refuses.
bool refused_kind(TargetKind kind);
// "it is a block device" and so on, for messages; empty for kinds written.
std::string_view refusal_reason(TargetKind kind);

// Follows symbolic links from `path` (relative targets from the link's own
// folder) to the first name that is none, which may not exist; empty after
// more links than the kernel itself follows.
std::optional<std::string> follow_links(const std::string& path);

class ReplacingFile {
 public:
  // Why create() gave nothing: an errno value, or the kind of target refused
  // (with `error` 0).
  struct Failure {
    int error = 0;
    TargetKind refused = TargetKind::missing;
    // strerror's text, or the refusal's reason.
    std::string text() const;
  };

  static std::unique_ptr<ReplacingFile> create(const std::string& target, Links links,
                                               Failure* failure = nullptr);

  // Removes the new file unless it was put in place.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Each false once any write has failed (the first failure sticks, its
  // errno in error()). Large pieces go out in one system call past the
  // buffer, whether given whole or in parts.
  bool append(std::span<const std::uint8_t> bytes);
  bool append_all(std::span<const std::span<const std::uint8_t>> pieces);
  bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Writes out the buffer and waits until the file is on the disk.
  bool close();
  // close(), then puts the file in the target's place and syncs the folder.
  // A device has no place to take: committing it only closes it.
  bool commit();
  // Many files with commit()'s guarantee for a fraction of its waits: each
  // is written out, their file systems are flushed once for all, then each
  // takes its place and each folder is synced once. A failure before the
  // flush leaves every target as it was; after it, the files already in
  // place stay there. False on the first failure, in that file's error().
  static bool commit_together(std::span<ReplacingFile* const> files);
  // For a file committed later with others: writes out what is held and
  // starts its way to the disk, without waiting. False as append is.
  bool complete();

  int error() const { return error_; }
  // Whether the file holds one of the few places an ending signal removes
  // (a hidden name, where it could not be unnamed).
  bool watched() const { return on_signal_.active(); }
  // The file that ends up holding the bytes: the target, links followed
  // when they are.
  const std::string& target() const { return target_; }
  // A name by which a library that insists on opening a path itself can
  // write this same file; nothing may have been appended before it does.
  std::string path_to_open() const;

 private:
  ReplacingFile() = default;
  bool fail(int error);
  bool flush();
  bool write_out(std::span<const std::span<const std::uint8_t>> pieces);
  void start_write_back();
  bool put_in_place();
  // Writes out the buffer (and a spooled device's bytes) without waiting on
  // the disk.
  bool write_out_held();
  // The rename alone, without syncing the folder.
  bool take_place();
  std::string hidden_path() const { return folder_ + "/" + hidden_; }

  int fd_ = -1;
  int device_fd_ = -1;  // a device that cannot seek, written at the close
  bool device_ = false;
  bool unnamed_ = false;
  bool closed_ = false;
  bool committed_ = false;
  int error_ = 0;
  std::string target_;
  std::string name_;    // the target's own name in its folder
  std::string folder_;  // the target's folder as a path
  std::string hidden_;  // the hidden name in that folder, while it exists
  std::vector<std::uint8_t> buffer_;
  std::int64_t write_back_from_ = 0;
  PendingRemoval on_signal_;
};

}  // namespace zoetra
