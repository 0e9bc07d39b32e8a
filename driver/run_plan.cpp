#include "driver/run_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "anim/format.h"
#include "common/replacing_file.h"
#include "driver/console.h"
#include "driver/frame_list.h"

namespace zoetra::driver {

namespace {

constexpr std::size_t kMagicOffset = 4;

// What an existing output is, as far as the run is concerned.
enum class Found { nothing, empty_or_animation, other_file, device, not_writable_in_place };

// The first bytes of a regular file; fewer when it is shorter or unreadable.
std::string head_of(const std::string& path) {
  std::array<char, kMagicOffset + 2> head{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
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
// socket or a folder is refused before anything is read.
Found examine(const std::string& path, struct stat& info) {
  switch (target_kind(path, Links::follow)) {
    case TargetKind::missing:
      return Found::nothing;
    case TargetKind::character_device:
      return Found::device;
    case TargetKind::regular:
      break;
    default:
      return Found::not_writable_in_place;
  }
  if (::stat(path.c_str(), &info) != 0) return Found::nothing;
  if (info.st_size == 0 || looks_like_animation(head_of(path))) return Found::empty_or_animation;
  return Found::other_file;
}

bool same_file(const std::string& path, const struct stat& target) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_dev == target.st_dev &&
         info.st_ino == target.st_ino;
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

  RunPlan plan;
  const std::string typed_output = folder_as_typed(options.output_name, options.output_folder);
  const SplitPath output = split_path(typed_output);
  const OutputResult<std::string> target =
      follow_links(resolve_directory(output.directory) + std::string(output.name));
  const Error cannot_create{.cause = Cause::cannot_create, .path = options.output_name};
  if (!target) return cannot_create;
  plan.output.path = *target;
  struct stat info {};
  switch (examine(plan.output.path, info)) {
    case Found::nothing:
      plan.output.kind = OutputTarget::Kind::new_file;
      break;
    case Found::empty_or_animation:
      plan.output.kind = OutputTarget::Kind::replace;
      break;
    case Found::device:
      plan.output.kind = OutputTarget::Kind::device;
      break;
    case Found::not_writable_in_place:
      // A block device, a folder, a named pipe or a socket: never waited on.
      return cannot_create;
    case Found::other_file:
      // An input picture under another spelling among them.
      return Error{.cause = Cause::left_alone, .path = options.output_name};
  }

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
