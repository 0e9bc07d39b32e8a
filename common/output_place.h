// Where an output file goes, and why it may not go there. The path is
// walked one name at a time, as the system walks it, but every symbolic link
// on the way is looked at before it is followed: in a folder that anyone may
// write to and whose sticky bit keeps others from removing what is not
// theirs (/tmp), a link is followed only when it belongs to the caller or to
// the folder's owner, whatever the system's own setting for such links.
// Otherwise a link planted there by another user would lead a program run by
// someone else, root say, to replace or create a file of the planter's
// choosing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace zoetra {

enum class Links {
  follow,   // the file a link leads to is the one replaced
  replace,  // a link at the target is itself replaced by the new file
};

// What stands at a path; for Links::follow what its links lead to.
enum class TargetKind : std::uint8_t {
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
// The kind of a file of this mode (st_mode).
TargetKind kind_of_mode(mode_t mode);
// True for the kinds a replacing file refuses.
bool refused_kind(TargetKind kind);
// "it is a block device" and so on, for messages; empty for kinds written.
std::string_view refusal_reason(TargetKind kind);

enum class OutputCause : std::uint8_t {
  system,           // a system call failed: `error_number` holds its errno
  refused_kind,     // the target is of a kind never written: `kind`
  read_only,        // the target's owner may not write it (mode 0444)
  not_replaceable,  // another user's file in a sticky folder of a third's
  untrusted_link,   // another user's link in a sticky folder anyone may write to
};

// Why an output could not be made or written.
struct OutputFault {
  OutputCause cause = OutputCause::system;
  std::string path;                       // the file concerned, or the link refused
  int error_number = 0;                   // for OutputCause::system
  TargetKind kind = TargetKind::missing;  // for OutputCause::refused_kind
  std::uint32_t mode = 0;                 // for OutputCause::read_only

  // What to say after the file's name: strerror's text, "it is a named
  // pipe", "it is read-only (mode 0444)", or the link and why it was not
  // followed.
  std::string reason() const;
  friend bool operator==(const OutputFault&, const OutputFault&) = default;
};

template <typename T>
using OutputResult = Result<T, OutputFault>;
using OutputStatus = Result<void, OutputFault>;

// A folder, open (without the rights to read or write it: only to work in
// it), and a name in it: the place of a file that may not exist yet.
class OutputPlace {
 public:
  OutputPlace() = default;
  ~OutputPlace();
  OutputPlace(OutputPlace&& other) noexcept { *this = std::move(other); }
  OutputPlace& operator=(OutputPlace&& other) noexcept;
  OutputPlace(const OutputPlace&) = delete;
  OutputPlace& operator=(const OutputPlace&) = delete;

  int folder() const { return folder_; }
  // The folder as a path without links; empty for the working folder.
  const std::string& folder_path() const { return folder_path_; }
  const std::string& name() const { return name_; }
  // The folder's path and the name.
  std::string path() const { return in_folder(name_); }
  // A name of the folder as a path.
  std::string in_folder(std::string_view name) const;
  // The name is a link that the system resolves in its own way and that
  // leads to no name one could follow by hand (/proc/self/fd/1 to a pipe or
  // a terminal): what it leads to is opened through it.
  bool through_system() const { return through_system_; }

 private:
  friend class PlaceWalk;
  int folder_ = -1;
  std::string folder_path_;
  std::string name_;
  bool through_system_ = false;
};

// `name` in `folder`, a folder's path as OutputPlace::folder_path() gives it.
std::string path_in_folder(const std::string& folder, std::string_view name);

// The place `path` names: with Links::follow past every link, the last one
// included, with Links::replace past those of its folders only. A fault for
// a link refused, a folder on the way that is missing or no folder, more
// links than the system follows (ELOOP), or a path that names a folder
// rather than a file (EISDIR).
OutputResult<OutputPlace> find_output_place(const std::string& path, Links links);

// The path of the file `path` leads to, links followed as above (the name
// the last one leads to may not exist); the folders on the way without
// links.
OutputResult<std::string> follow_links(const std::string& path);

}  // namespace zoetra
