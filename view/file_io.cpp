#include "view/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zoetra::view {

namespace {

std::string quoted(const std::filesystem::path& path) {
  // Appended rather than added up: GCC 12 misreads "'" + text + "'" at -O2 (-Wrestrict).
  std::string text = path.string();
  text.insert(text.begin(), '\'');
  text.push_back('\'');
  return text;
}

std::string errno_text(int error) {
  return std::strerror(error);
}

}  // namespace

FileBytes read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileBytes result;
  // Opened without waiting, so that a named pipe is refused below rather
  // than waited on; a regular file reads the same either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.error = "cannot open " + quoted(path) + ": " + errno_text(errno);
    return result;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "rb"), &std::fclose);
  if (!file) {
    result.error = "cannot open " + quoted(path) + ": " + errno_text(errno);
    ::close(fd);
    return result;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    result.error = "cannot read " + quoted(path) + ": " + errno_text(errno);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = "cannot read " + quoted(path) + ": not a regular file";
    return result;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) {
    result.error = "cannot read " + quoted(path) + ": " + std::to_string(size) +
                   " bytes, more than the " + std::to_string(max_bytes) +
                   " bytes an animation file can sensibly hold";
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(size));
  const std::size_t got = std::fread(result.bytes.data(), 1, result.bytes.size(), file.get());
  if (got != result.bytes.size()) {
    const bool short_read = std::feof(file.get()) != 0;
    result.error =
        "cannot read " + quoted(path) + ": " +
        (short_read ? std::string("the file shrank while being read") : errno_text(errno));
    result.bytes.clear();
  }
  return result;
}

std::string OutputFile::open(const std::filesystem::path& path,
                             const std::filesystem::path& shown_as) {
  path_ = shown_as.empty() ? path : shown_as;
  write_errno_ = 0;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) return "cannot write " + quoted(path_) + ": " + errno_text(errno);
  return {};
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (!file_ || write_errno_ != 0) return false;
  if (bytes.empty()) return true;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    write_errno_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

std::string OutputFile::close() {
  if (!file_) return "cannot write " + quoted(path_) + ": not open";
  int error = write_errno_;
  if (std::fclose(file_.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) return "cannot write " + quoted(path_) + ": " + errno_text(error);
  return {};
}

std::string write_whole_file(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes) {
  OutputFile out;
  if (std::string error = out.open(path); !error.empty()) return error;
  out.write(bytes);
  return out.close();
}

NewFile::~NewFile() {
  if (pending_) ::unlink(path_.c_str());
}

std::string NewFile::create(const std::filesystem::path& target) {
  target_ = target;
  const std::filesystem::path folder = target.parent_path();
  std::string name = target.filename().string();
  name.insert(name.begin(), '.');  // appended, not added up: GCC 12 -Wrestrict
  name.append(".XXXXXX");
  std::string pattern = (folder / name).string();
  // O_EXCL underneath: never an existing file, never through a link.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return "cannot write " + quoted(target) + ": " + errno_text(errno);
  // The permissions a file made by open() would get, not mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  path_ = pattern;
  pending_ = true;
  return {};
}

std::string NewFile::commit() {
  if (!pending_) return "cannot write " + quoted(target_) + ": not created";
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    return "cannot write " + quoted(target_) + ": " + errno_text(errno);
  }
  pending_ = false;
  return {};
}

std::string replace_whole_file(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes) {
  NewFile file;
  if (std::string error = file.create(path); !error.empty()) return error;
  OutputFile out;
  if (std::string error = out.open(file.path(), path); !error.empty()) return error;
  out.write(bytes);
  if (std::string error = out.close(); !error.empty()) return error;
  return file.commit();
}

std::string ensure_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return "cannot create folder " + quoted(dir) + ": " + ec.message();
  if (!std::filesystem::is_directory(dir, ec)) {
    return "cannot create folder " + quoted(dir) + ": a file of that name is in the way";
  }
  return {};
}

}  // namespace zoetra::view
