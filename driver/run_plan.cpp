#include "driver/run_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "anim/format.h"
#include "common/replacing_file.h"
#include "driver/console.h"
#include "driver/frame_list.h"

namespace zoetra::driver {

namespace {

constexpr std::size_t kMagicOffset = 4;

// What an existing output is, as far as the run is concerned.
enum class Found { nothing, empty_or_animation, other_file, device, refused, unreadable };

// The first bytes of a regular file, fewer when it is shorter; the errno
// value when it cannot be opened.
Result<std::string> head_of(const std::string& path) {
  std::array<char, kMagicOffset + 2> head{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Error{.cause = Cause::cannot_create, .system_error = errno};
  std::size_t filled = 0;
  while (filled < head.size()) {
    const ssize_t got = ::read(fd, head.data() + filled, head.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return std::string(head.data(), filled);
}

// True when the first bytes are those of an animation file's header: ours,
// or an FLI or FLC, which the converter writes too.
bool looks_like_animation(std::string_view head) {
  if (head.size() < kMagicOffset + 2) return false;
  const unsigned magic = static_cast<unsigned char>(head[kMagicOffset]) |
                         static_cast<unsigned>(static_cast<unsigned char>(head[kMagicOffset + 1]))
                             << 8;
  return magic == anim::kFileMagic || magic == 0xAF11 || magic == 0xAF12;
}

// As the replacing file will find it: a block device, a named pipe, a
// socket or a folder is refused before anything is read, and so is a file
// that cannot be read to see whether it is an animation.
Found examine(const std::string& path, struct stat& info) {
  switch (target_kind(path, Links::follow)) {
    case TargetKind::missing:
      return Found::nothing;
    case TargetKind::character_device:
      return Found::device;
    case TargetKind::regular:
      break;
    default:
      return Found::refused;
  }
  if (::stat(path.c_str(), &info) != 0) return Found::nothing;
  if (info.st_size == 0) return Found::empty_or_animation;
  const Result<std::string> head = head_of(path);
  if (!head) return Found::unreadable;
  return looks_like_animation(*head) ? Found::empty_or_animation : Found::other_file;
}

bool same_file(const std::string& path, const struct stat& target) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_dev == target.st_dev &&
         info.st_ino == target.st_ino;
}

// A folder in a reason line: as typed ('out'), or the working folder.
std::string folder_words(std::string_view folder) {
  if (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  if (folder.empty()) return "the working folder";
  return joined("'", folder, "'");
}

// What keeps a file from being made at `target` (links followed), as a
// reason: the folder missing, not a folder or not to be written, the name or
// the path too long; empty when nothing that can be seen stands in the way.
// `folder` names the target's folder in the reason.
std::string obstacle_in_folder(const std::string& target, const std::string& folder) {
  const SplitPath split = split_path(target);
  const std::string on_disk = split.directory.empty() ? "." : std::string(split.directory);
  // PATH_MAX counts the terminating zero.
  if (target.size() >= PATH_MAX) {
    return joined("the path is ", std::to_string(target.size()), " bytes long, more than the ",
                  std::to_string(PATH_MAX - 1), " a path may have");
  }
  struct stat info {};
  if (::stat(on_disk.c_str(), &info) != 0) {
    if (errno == ENOENT) return joined("no folder ", folder);
    if (errno == ENOTDIR) return joined(folder, " is not a folder");
    return joined(std::string_view(std::strerror(errno)), ": ", folder);
  }
  if (!S_ISDIR(info.st_mode)) return joined(folder, " is not a folder");
  if (::faccessat(AT_FDCWD, on_disk.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (errno == EROFS) return joined(folder, " is on a read-only file system");
    return joined("permission denied: ", folder, " may not be written");
  }
  const long name_max = ::pathconf(on_disk.c_str(), _PC_NAME_MAX);
  const std::size_t most_name = name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX;
  if (split.name.size() > most_name) {
    return joined("the name is ", std::to_string(split.name.size()), " bytes long, more than the ",
                  std::to_string(most_name), " a name may have");
  }
  return {};
}

// The output as found on disk: where it leads, what stands there, and the
// fault that keeps the run from writing it, named as `shown`.
Result<OutputTarget> find_output(const std::string& shown, struct stat& info) {
  const SplitPath typed = split_path(shown);
  const std::string resolved = resolve_directory(typed.directory) + std::string(typed.name);
  const auto refuse = [&](std::string reason) {
    return Error{.cause = Cause::cannot_create, .path = shown, .note = joined("(", reason, ")")};
  };
  // A link planted by another user in a shared folder is not followed; a
  // folder on the way that is missing, or no folder, is named as typed.
  const OutputResult<std::string> followed = follow_links(resolved);
  if (!followed) {
    const OutputFault& fault = followed.error();
    std::string why;
    if (fault.cause == OutputCause::system) {
      why = obstacle_in_folder(resolved, folder_words(typed.directory));
    }
    return refuse(why.empty() ? fault.reason() : std::move(why));
  }
  OutputTarget output{.kind = OutputTarget::Kind::new_file, .path = *followed};
  switch (examine(output.path, info)) {
    case Found::nothing:
      break;
    case Found::empty_or_animation:
      output.kind = OutputTarget::Kind::replace;
      break;
    case Found::device:
      // Written as it stands: its folder plays no part.
      output.kind = OutputTarget::Kind::device;
      return output;
    case Found::refused:
      // A block device, a folder, a named pipe or a socket: never waited on.
      return refuse(std::string(refusal_reason(target_kind(output.path, Links::follow))));
    case Found::unreadable:
      return refuse(joined("permission denied: ", typed.name, " may not be read"));
    case Found::other_file:
      // An input picture under another spelling among them.
      return Error{.cause = Cause::left_alone, .path = shown};
  }
  // The folder as typed, unless a link led elsewhere.
  const std::string folder = split_path(output.path).directory == split_path(resolved).directory
                                 ? folder_words(typed.directory)
                                 : folder_words(split_path(output.path).directory);
  if (std::string why = obstacle_in_folder(output.path, folder); !why.empty()) {
    return refuse(std::move(why));
  }
  return output;
}

// The reason line for an output named like a file of another format
// (movie.gif, shown as MOVIE.GIF): how to make one from the animation,
// under the name as typed; empty for other names.
std::string other_format_note(const std::string& shown, const std::string& typed) {
  struct Format {
    std::string_view extension;
    bool exported;  // zoetra-view export writes it
  };
  static constexpr std::array<Format, 7> kFormats = {{{".GIF", true},
                                                      {".WEBP", true},
                                                      {".MP4", true},
                                                      {".WEBM", true},
                                                      {".APNG", true},
                                                      {".JPG", false},
                                                      {".JPEG", false}}};
  const std::string upper = upper_case_copy(shown);
  for (const Format& format : kFormats) {
    if (!upper.ends_with(format.extension)) continue;
    if (!format.exported) {
      return "(zoetra writes .FLI animations, which zoetra-view export turns into GIF, WebP, "
             "APNG, MP4 or WebM, not JPEG)";
    }
    const std::string animation =
        shown.substr(0, shown.size() - format.extension.size()).append(kOutputExtension);
    return joined("(zoetra writes .FLI animations: make ", animation, ", then zoetra-view export ",
                  animation, " ", typed.empty() ? shown : typed, ")");
  }
  return {};
}

}  // namespace

std::string folder_as_typed(std::string_view pattern, std::string_view typed_folder) {
  const SplitPath split = split_path(pattern);
  if (upper_case_copy(typed_folder) == split.directory) {
    return std::string(typed_folder) + std::string(split.name);
  }
  return std::string(pattern);
}

Result<RunPlan> make_run_plan(const Options& options) {
  // A picture's name as the output is a slip of the shell (an unquoted
  // wildcard expanded to two pictures), never a wish.
  const std::string output_upper = upper_case_copy(options.output_name);
  if (output_upper.ends_with(kInputExtension) || output_upper.ends_with(kPngExtension)) {
    return Error{.cause = Cause::usage};
  }
  // Every message names the output by its folder as typed and its name as made.
  const std::string shown = folder_as_typed(options.output_name, options.output_folder);
  // A wish for another format, which zoetra-view makes from the animation.
  if (std::string why = other_format_note(shown, options.output_as_typed); !why.empty()) {
    return Error{.cause = Cause::usage, .note = std::move(why)};
  }

  RunPlan plan;
  struct stat info {};
  Result<OutputTarget> output = find_output(shown, info);
  if (!output) return output.error();
  plan.output = std::move(*output);

  plan.pictures = find_frame_list(folder_as_typed(options.input_pattern, options.input_folder));
  if (options.sort_by_number) sort_frame_list(plan.pictures, true);
  // A pattern such as *.* also finds an earlier animation of that name, which
  // is no picture and is about to be replaced.
  if (plan.output.kind == OutputTarget::Kind::replace) {
    std::erase_if(plan.pictures,
                  [&](const std::string& picture) { return same_file(picture, info); });
  }
  return plan;
}

bool looks_shell_expanded(std::span<const std::string_view> arguments) {
  int pictures = 0;
  for (const std::string_view argument : arguments) {
    if (argument.starts_with('-') ||
        (argument.starts_with('/') && argument.find('/', 1) == std::string_view::npos))
      continue;
    const std::string upper = upper_case_copy(argument);
    if (!upper.ends_with(kInputExtension) && !upper.ends_with(kPngExtension)) continue;
    struct stat info {};
    if (::stat(std::string(argument).c_str(), &info) == 0 && S_ISREG(info.st_mode)) ++pictures;
  }
  return pictures >= 2;
}

}  // namespace zoetra::driver
