#include "view/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "common/counted.h"

namespace zoetra::view {

std::string quoted(const std::filesystem::path& path) {
  // Appended rather than added up: GCC 12 misreads "'" + text + "'" at -O2 (-Wrestrict).
  std::string text = path.string();
  text.insert(text.begin(), '\'');
  text.push_back('\'');
  return text;
}

namespace {

std::string errno_text(int error) {
  return std::strerror(error);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes) {
  const auto cannot = [&path](std::string_view verb, const std::string& why) {
    return Error{"cannot " + std::string(verb) + " " + quoted(path) + ": " + why};
  };
  // Opened without waiting, so that a named pipe is refused below rather
  // than waited on; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return cannot("open", errno_text(errno));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
  if (!file) {
    Error error = cannot("open", errno_text(errno));
    ::close(fd);
    return error;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) return cannot("read", errno_text(errno));
  if (!S_ISREG(info.st_mode)) return cannot("read", "not a regular file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) {
    return cannot("read", counted(size, "byte") + ", more than the " + counted(max_bytes, "byte") +
                              " an animation file can sensibly hold");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    const bool short_read = std::feof(file.get()) != 0;
    return cannot("read",
                  short_read ? std::string("the file shrank while being read") : errno_text(errno));
  }
  return bytes;
}

Status OutputFile::open(const std::filesystem::path& path, const std::filesystem::path& shown_as) {
  path_ = shown_as.empty() ? path : shown_as;
  write_errno_ = 0;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) return failed(errno);
  return {};
}

Error OutputFile::failed(int error) const {
  return Error{"cannot write " + quoted(path_) + ": " + errno_text(error)};
}

Status OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (!file_) return Error{"cannot write " + quoted(path_) + ": not open"};
  if (write_errno_ != 0) return failed(write_errno_);
  if (bytes.empty()) return {};
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    write_errno_ = errno != 0 ? errno : EIO;
    return failed(write_errno_);
  }
  return {};
}

Status OutputFile::close() {
  if (!file_) return Error{"cannot write " + quoted(path_) + ": not open"};
  int error = write_errno_;
  if (std::fclose(file_.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) return failed(error);
  return {};
}

Status write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  OutputFile out;
  if (Status opened = out.open(path); !opened) return opened;
  // A failed write shows again, and first, when the file is closed.
  (void)out.write(bytes);
  return out.close();
}

NewFile::~NewFile() {
  if (pending_) ::unlink(path_.c_str());
  on_signal_.release();
}

Status NewFile::create(const std::filesystem::path& target) {
  target_ = target;
  std::string name = target.filename().string();
  name.insert(name.begin(), '.');  // appended, not added up: GCC 12 -Wrestrict
  name.append(".XXXXXX");
  std::string pattern = (target.parent_path() / name).string();
  // A signal between the creation and the registration would leave the
  // file behind.
  const EndingSignalsHeld held;
  // O_EXCL underneath: never an existing file, never through a link.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Error{"cannot write " + quoted(target) + ": " + errno_text(errno)};
  // The permissions a file made by open() would get, not mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  path_ = pattern;
  pending_ = true;
  on_signal_.watch(pattern);
  return {};
}

Status NewFile::commit() {
  if (!pending_) return Error{"cannot write " + quoted(target_) + ": not created"};
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    return Error{"cannot write " + quoted(target_) + ": " + errno_text(errno)};
  }
  pending_ = false;
  on_signal_.release();
  return {};
}

Status replace_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  NewFile file;
  if (Status created = file.create(path); !created) return created;
  OutputFile out;
  if (Status opened = out.open(file.path(), path); !opened) return opened;
  (void)out.write(bytes);  // a failed write shows again when the file is closed
  if (Status closed = out.close(); !closed) return closed;
  return file.commit();
}

Status ensure_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{"cannot create folder " + quoted(dir) + ": " + ec.message()};
  if (!std::filesystem::is_directory(dir, ec)) {
    return Error{"cannot create folder " + quoted(dir) + ": a file of that name is in the way"};
  }
  return {};
}

}  // namespace zoetra::view
