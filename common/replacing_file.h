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
// - a regular file: replaced;
// - a character device (a terminal, /dev/null): written as it stands (one
//   that cannot seek receives the bytes whole once they are complete);
// - a block device, a named pipe, a socket or a folder: refused at once;
// - a symbolic link: followed, or itself replaced (Links::replace), never
//   written through; in a sticky folder anyone may write to, another user's
//   link is refused (common/output_place.h);
// - a regular file its owner may not write (mode 0444): refused, as is
//   another user's file in a sticky folder where the caller may not replace
//   it.
// A replaced file keeps its mode, owner and group (where allowed), but not
// its set-user-id and set-group-id bits, as a file that is copied loses
// them. Every operation returns an OutputResult: the value, or the fault
// that names the file and why.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/output_place.h"
#include "common/pending_removal.h"

namespace zoetra {

class ReplacingFile {
 public:
  static OutputResult<std::unique_ptr<ReplacingFile>> create(const std::string& target,
                                                             Links links);

  // Removes the new file unless it was put in place.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Once any write has failed each call returns that first fault again.
  // Large pieces go out in one system call past the buffer, whether given
  // whole or in parts.
  OutputStatus append(std::span<const std::uint8_t> bytes);
  OutputStatus append_all(std::span<const std::span<const std::uint8_t>> pieces);
  OutputStatus overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Writes out the buffer and waits until the file is on the disk.
  OutputStatus close();
  // close(), then puts the file in the target's place and syncs the folder.
  // A device has no place to take: committing it only closes it.
  OutputStatus commit();
  // Many files with commit()'s guarantee for a fraction of its waits: each
  // is written out, their file systems are flushed once for all, then each
  // takes its place and each folder is synced once. A failure before the
  // flush leaves every target as it was; after it, the files already in
  // place stay there. The first failure's fault names its file.
  static OutputStatus commit_together(std::span<ReplacingFile* const> files);
  // For a file committed later with others: writes out what is held and
  // starts its way to the disk, without waiting.
  OutputStatus complete();

  // The first fault of a write so far, if any: for a writer that keeps the
  // results of its sink to itself.
  OutputStatus status() const;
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
  // What create() finds at the target's place.
  struct Found;
  OutputResult<Found> examine(const OutputPlace& place, Links links) const;
  OutputStatus open_device(const OutputPlace& place);
  OutputStatus open_new_file(const OutputPlace& place, const Found& found);
  // The folder found at create() once more, open; a fault when the walk
  // now ends elsewhere.
  OutputResult<OutputPlace> folder_again();

  OutputStatus fail(int error);
  OutputFault fault() const;
  OutputStatus flush();
  OutputStatus write_out(std::span<const std::span<const std::uint8_t>> pieces);
  void start_write_back();
  OutputStatus put_in_place();
  // Writes out the buffer (and a spooled device's bytes) without waiting on
  // the disk.
  OutputStatus write_out_held();
  // The rename alone, without syncing the folder.
  OutputStatus take_place(const OutputPlace& place);
  std::string hidden_path() const;

  int fd_ = -1;
  int device_fd_ = -1;  // a device that cannot seek, written at the close
  bool device_ = false;
  bool unnamed_ = false;
  bool closed_ = false;
  bool committed_ = false;
  int error_ = 0;
  // The target's folder, as a path without links, and its name there; the
  // folder is held by path, not open, so that a file costs one descriptor.
  std::string folder_path_;
  std::string name_;
  dev_t folder_device_ = 0;
  ino_t folder_inode_ = 0;
  std::string target_;  // the folder's path and the name
  std::string hidden_;  // the hidden name in that folder, while it exists
  std::vector<std::uint8_t> buffer_;
  std::int64_t write_back_from_ = 0;
  PendingRemoval on_signal_;
};

}  // namespace zoetra
