#include "view/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    return Error{"cannot " + std::string(verb) + " " + quoted(path) + ": " + why,
                 Cause::cannot_read, path.string()};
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

Result<std::unique_ptr<ReplacingFile>> create_output(const std::filesystem::path& target,
                                                     Links links,
                                                     const std::filesystem::path& shown_as) {
  auto file = ReplacingFile::create(target.string(), links);
  if (!file) return write_error(file.error(), shown_as.empty() ? target : shown_as);
  return std::move(*file);
}

Error write_error(const OutputFault& fault, const std::filesystem::path& target) {
  return Error{"cannot write " + quoted(target) + ": " + fault.reason(), Cause::cannot_write,
               target.string()};
}

Status commit_output(ReplacingFile& file, const std::filesystem::path& target) {
  if (OutputStatus committed = file.commit(); !committed) {
    return write_error(committed.error(), target);
  }
  return {};
}

Status OutputBatch::add(std::unique_ptr<ReplacingFile> file, std::filesystem::path target) {
  // Its bytes go on their way to the disk while the batch gathers; a failure
  // shows again, and first, at the commit.
  (void)file->complete();
  std::unique_lock<std::mutex> held(lock_);
  // A full batch waits for the one being committed: at most two are held.
  room_.wait(held, [this] { return !full(); });
  if (!failure_) return failure_;
  if (file->watched()) ++watched_;
  held_.push_back({std::move(file), std::move(target)});
  if (committing_) return {};
  Status result;
  committing_ = true;
  while (full() && result) {
    std::vector<Held> batch;
    batch.swap(held_);
    watched_ = 0;
    room_.notify_all();
    // Committed outside the lock: the other threads go on adding meanwhile.
    held.unlock();
    result = commit(std::move(batch));
    held.lock();
  }
  if (!result) {
    // What is still held is dropped: those names keep what they held.
    failure_ = result;
    held_.clear();
    watched_ = 0;
  }
  committing_ = false;
  room_.notify_all();
  return result;
}

Status OutputBatch::finish() {
  std::vector<Held> rest;
  {
    const std::lock_guard<std::mutex> held(lock_);
    if (!failure_) return failure_;
    rest.swap(held_);
  }
  if (rest.empty()) return {};
  return commit(std::move(rest));
}

Status OutputBatch::commit(std::vector<Held> held) {
  if (gate_) {
    if (!passed_) passed_ = gate_();
    if (!*passed_) return *passed_;
  }
  std::vector<ReplacingFile*> files;
  files.reserve(held.size());
  for (const Held& h : held) files.push_back(h.file.get());
  const OutputStatus committed = ReplacingFile::commit_together(files);
  if (committed) return {};
  // The fault names the file as it was found, links followed; the message
  // names it as asked for.
  for (const Held& h : held) {
    if (h.file->target() == committed.error().path) return write_error(committed.error(), h.target);
  }
  return write_error(committed.error(), held.front().target);
}

Status ensure_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return Error{"cannot create folder " + quoted(dir) + ": " + ec.message(), Cause::cannot_write,
                 dir.string()};
  }
  if (!std::filesystem::is_directory(dir, ec)) {
    return Error{"cannot create folder " + quoted(dir) + ": a file of that name is in the way",
                 Cause::cannot_write, dir.string()};
  }
  return {};
}

}  // namespace zoetra::view
