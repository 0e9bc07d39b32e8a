/*
 * Resolves an output path by holding an open descriptor on the folder reached so far and consuming
 * a queue of names still to go. Each name is examined without following it; a folder becomes the
 * new descriptor, while a link is checked for its owner and its text put at the front of the
 * queue. The walk ends with a folder descriptor plus one final name, or with a fault that carries
 * the cause and path. Separate helpers classify what stands at a path and turn faults into
 * messages.
 */
#include "common/output_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

namespace zoetra {

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMaxLinks = 40;
#if defined(__linux__)
constexpr long kProcFileSystem = 0x9fa0;  // PROC_SUPER_MAGIC
#endif

// The folder above `folder`, as text; the links are already resolved, so
// the text's own parent is the folder's.
std::string parent_of(const std::string& folder) {
  // Examples: "/a" gives "/", "a/b" gives "a", and "a" gives "", the working folder. From "" the
  // result is "..", and from ".." it is "../..", because a relative path has no text left to cut
  // there.
  if (folder == "/") return folder;
  if (folder.empty() || folder == ".." || folder.ends_with("/.."))
    return path_in_folder(folder, "..");
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

// The names of `path` between its slashes, "." left out.
std::deque<std::string> names_of(std::string_view path) {
  std::deque<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    // Empty names come from doubled, leading or trailing slashes, so "/a//b/" yields a and b.
    // Whether the path was absolute is lost here, and callers test for the leading slash
    // themselves.
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

// Has to be asked of the raw text: names_of() drops a trailing slash or ".", after which "a/"
// would look like the file "a".
bool names_a_folder(std::string_view path) {
  return path.empty() || path.ends_with('/') || path == "." || path.ends_with("/.") ||
         path == ".." || path.ends_with("/..");
}

bool on_proc(int folder) {
#if defined(__linux__)
  struct statfs found {};
  // A failed query counts as not being on proc, so the link's text is then treated as an ordinary
  // path.
  return ::fstatfs(folder, &found) == 0 && found.f_type == kProcFileSystem;
#else
  (void)folder;
  return false;
#endif
}

OutputFault system_fault(int error, std::string path) {
  return {.cause = OutputCause::system, .path = std::move(path), .error_number = error};
}

}  // namespace

// The walk of one path: the folder reached so far and the names still to
// go, links spliced in as they are met.
class PlaceWalk {
 public:
  PlaceWalk(const std::string& path, Links links) : links_(links), left_(names_of(path)) {
    start_at(path.starts_with('/') ? "/" : "");
  }

  OutputResult<OutputPlace> run() {
    // The descriptor was opened in the constructor, and errno still has to be the one that open
    // left; nothing may come between construction and run().
    if (place_.folder_ < 0) return system_fault(errno, place_.folder_path_);
    while (!left_.empty()) {
      std::string name = std::move(left_.front());
      left_.pop_front();
      // Taken after the pop and afresh for each name, since a spliced link can add names behind
      // what had been the last one.
      const bool last = left_.empty();
      if (name == "..") {
        // Opened relative to the descriptor, so it is the real parent of the folder reached;
        // parent_of() only keeps the text in step.
        if (OutputStatus up = enter("..", parent_of(place_.folder_path_)); !up) return up.error();
        if (last)
          return OutputFault{.cause = OutputCause::refused_kind,
                             .path = place_.folder_path_,
                             .kind = TargetKind::folder};
        continue;
      }
      struct stat found {};
      if (::fstatat(place_.folder_, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only the last name may be missing: a file to be made.
        if (errno == ENOENT && last) return finish(std::move(name), false);
        return system_fault(errno, place_.in_folder(name));
      }
      // Links among the folders are followed in either mode; Links::replace spares just the final
      // name, which is then returned as the link itself.
      if (S_ISLNK(found.st_mode) && (!last || links_ == Links::follow)) {
        OutputResult<bool> followed = follow(name, found, last);
        if (!followed) return followed.error();
        if (*followed) continue;
        return finish(std::move(name), true);
      }
      // The kind of the final name is not judged here, so an existing folder or device is returned
      // as a place too.
      if (last) return finish(std::move(name), false);
      if (!S_ISDIR(found.st_mode)) return system_fault(ENOTDIR, place_.in_folder(name));
      if (OutputStatus in = enter(name, place_.in_folder(name)); !in) return in.error();
    }
    // A path of nothing but "..", or a link to a folder.
    return OutputFault{.cause = OutputCause::refused_kind,
                       .path = place_.folder_path_,
                       .kind = TargetKind::folder};
  }

 private:
  void start_at(const std::string& folder) {
    // O_PATH gives a descriptor to work from without needing read permission on the folder. On
    // failure folder_ becomes -1, which callers test.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (place_.folder_ >= 0) ::close(place_.folder_);
    place_.folder_ = fd;
    place_.folder_path_ = folder;
  }

  OutputStatus enter(const std::string& name, std::string path) {
    // O_NOFOLLOW makes the open fail if the name has become a link since it was examined, so no
    // link gets past may_follow() this way.
    const int fd =
        ::openat(place_.folder_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return system_fault(errno, place_.in_folder(name));
    ::close(place_.folder_);
    place_.folder_ = fd;
    place_.folder_path_ = std::move(path);
    return {};
  }

  // The rule the kernel applies where fs.protected_symlinks is set.
  OutputStatus may_follow(const std::string& name, const struct stat& link) const {
    struct stat folder {};
    if (::fstat(place_.folder_, &folder) != 0) return system_fault(errno, place_.folder_path_);
    // Both bits are needed: mode 1777 counts as shared, 0755 does not. In a 1777 folder owned by
    // uid 0, a caller with uid 1000 may follow links of 0 and 1000, but not of 1001.
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (!shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid) return {};
    return OutputFault{.cause = OutputCause::untrusted_link, .path = place_.in_folder(name)};
  }

  // Splices the link's text into the names left: true; false when the
  // system must follow it itself, which only the last name may need.
  OutputResult<bool> follow(const std::string& name, const struct stat& link, bool last) {
    // Counts over the whole walk, so links that lead to each other end with ELOOP at the 41st.
    if (++links_followed_ > kMaxLinks) return system_fault(ELOOP, place_.in_folder(name));
    if (OutputStatus allowed = may_follow(name, link); !allowed) return allowed.error();
    // The reported size can be 0 for links on proc, hence the spare 256 bytes.
    std::string text(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 0) + 256, '\0');
    const ssize_t length = ::readlinkat(place_.folder_, name.c_str(), text.data(), text.size());
    if (length < 0) return system_fault(errno, place_.in_folder(name));
    text.resize(static_cast<std::size_t>(length));
    if (text.empty()) return system_fault(ENOENT, place_.in_folder(name));
    // Relative text on proc may be a label such as "pipe:[1234]" instead of a path, so it cannot
    // be spliced.
    if (!text.starts_with('/') && on_proc(place_.folder_)) {
      if (last) return false;
      // A folder of the process's own (/proc/self/cwd and its like).
      const std::string path = place_.in_folder(name);
      // Without O_NOFOLLOW, the kernel resolves the link itself.
      const int fd = ::openat(place_.folder_, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return system_fault(errno, path);
      ::close(place_.folder_);
      place_.folder_ = fd;
      place_.folder_path_ = path;
      return true;
    }
    std::deque<std::string> spliced = names_of(text);
    // With c left to go, a link reading "x/y" makes the queue x, y, c. Relative text continues
    // from the folder holding the link, which is still open.
    left_.insert(left_.begin(), spliced.begin(), spliced.end());
    if (text.starts_with('/')) start_at("/");
    if (place_.folder_ < 0) return system_fault(errno, "/");
    return true;
  }

  OutputResult<OutputPlace> finish(std::string name, bool through_system) {
    place_.name_ = std::move(name);
    place_.through_system_ = through_system;
    // Hands the descriptor to the caller, so the walk is spent afterwards.
    return std::move(place_);
  }

  Links links_;
  std::deque<std::string> left_;
  OutputPlace place_;
  int links_followed_ = 0;
};

OutputPlace::~OutputPlace() {
  if (folder_ >= 0) ::close(folder_);
}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
  if (this != &other) {
    if (folder_ >= 0) ::close(folder_);
    // Leaving -1 behind keeps the descriptor with one owner, so it is closed once.
    folder_ = std::exchange(other.folder_, -1);
    folder_path_ = std::move(other.folder_path_);
    name_ = std::move(other.name_);
    through_system_ = other.through_system_;
  }
  return *this;
}

std::string path_in_folder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // An empty folder gets no slash, or a name in the working folder would turn into one under "/".
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += name;
  return path;
}

std::string OutputPlace::in_folder(std::string_view name) const {
  return path_in_folder(folder_path_, name);
}

TargetKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return TargetKind::regular;
  if (S_ISCHR(mode)) return TargetKind::character_device;
  if (S_ISBLK(mode)) return TargetKind::block_device;
  if (S_ISFIFO(mode)) return TargetKind::named_pipe;
  if (S_ISSOCK(mode)) return TargetKind::socket;
  if (S_ISDIR(mode)) return TargetKind::folder;
  return TargetKind::other;
}

TargetKind target_kind(const std::string& path, Links links) {
  struct stat info {};
  const int found =
      links == Links::follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  // Any failure of the call ends up here, not just an absent file.
  if (found != 0) return TargetKind::missing;
  if (links == Links::replace && S_ISLNK(info.st_mode)) return TargetKind::missing;
  return kind_of_mode(info.st_mode);
}

bool refused_kind(TargetKind kind) {
  // The switch in refusal_reason() is the one list of refused kinds; giving a kind a text there
  // also makes it refused.
  return !refusal_reason(kind).empty();
}

std::string_view refusal_reason(TargetKind kind) {
  switch (kind) {
    case TargetKind::missing:
    case TargetKind::regular:
    case TargetKind::character_device:
      return {};
    case TargetKind::block_device:
      return "it is a block device";
    case TargetKind::named_pipe:
      return "it is a named pipe";
    case TargetKind::socket:
      return "it is a socket";
    case TargetKind::folder:
      return "it is a folder";
    case TargetKind::other:
      break;
  }
  return "it is not a file";
}

std::string OutputFault::reason() const {
  switch (cause) {
    case OutputCause::system:
      // Zero would print as success, so a fault without a number reads as an input/output error.
      return std::strerror(error_number != 0 ? error_number : EIO);
    case OutputCause::refused_kind:
      return std::string(refusal_reason(kind));
    case OutputCause::read_only: {
      char octal[8];
      // The mask drops the file type bits: 0100444 prints as 0444.
      std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
      return std::string("it is read-only (mode ") + octal + ")";
    }
    case OutputCause::not_replaceable:
      return "it belongs to another user, in a sticky folder that is not yours";
    case OutputCause::untrusted_link:
      return "'" + path +
             "' is another user's link in a sticky folder anyone may write to; it is not followed";
  }
  return {};
}

OutputResult<OutputPlace> find_output_place(const std::string& path, Links links) {
  if (names_a_folder(path)) return system_fault(EISDIR, path);
  return PlaceWalk(path, links).run();
}

OutputResult<std::string> follow_links(const std::string& path) {
  OutputResult<OutputPlace> place = find_output_place(path, Links::follow);
  if (!place) return place.error();
  // Only the text survives; the folder's descriptor closes when the place goes out of scope.
  return place->path();
}

}  // namespace zoetra
