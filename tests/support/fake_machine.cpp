/*
 * Serves pictures and takes the animation for a run, from memory or through
 * driver::this_machine(), with planned faults laid over the pictures and over an animation in
 * memory. Faults are planned by name; open() looks them up under the lock and wraps the picture it
 * finds in a Picture, which counts bytes and cuts reads short. An animation in memory gathers in
 * an Output and reaches the machine only once it is closed and then committed. Plan a fault before
 * the open it is meant for.
 */
#include "tests/support/fake_machine.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace zoetra::testing {

namespace {

// Gives the key open() looks up: "in/a.tga" becomes "a.tga". The planning methods store names as
// given, so a name with a folder there matches nothing.
std::string last_part(const std::string& name) {
  return std::filesystem::path(name).filename().string();
}

}  // namespace

// A picture from memory or the disk, read as the faults allow.
class FakeMachine::Picture final : public driver::PictureFile {
 public:
  Picture(std::unique_ptr<driver::PictureFile> inner, std::size_t most,
          std::optional<std::size_t> fail_at)
      : inner_(std::move(inner)), most_(most), fail_at_(fail_at) {}

  // With a fault at byte 10 and reads of at most 4, a large room gets 4, 4 and then 2 bytes; the
  // third call returns cannot_read with got at 2, so bytes and a failure can come together.
  LoadStatus read_some(std::span<std::uint8_t> room, std::size_t& got) override {
    got = 0;
    if (fail_at_ && read_ >= *fail_at_) return LoadStatus::cannot_read;
    std::size_t want = room.size();
    if (most_ > 0) want = std::min(want, most_);
    if (fail_at_) want = std::min(want, *fail_at_ - read_);
    const LoadStatus status = inner_->read_some(room.first(want), got);
    read_ += got;
    if (failed(status)) return status;
    if (fail_at_ && read_ >= *fail_at_) return LoadStatus::cannot_read;
    return LoadStatus::ok;
  }
  std::optional<std::uint64_t> size() const override { return inner_->size(); }

 private:
  std::unique_ptr<driver::PictureFile> inner_;
  std::size_t most_;
  std::optional<std::size_t> fail_at_;
  std::size_t read_ = 0;
};

// The animation in memory, on a disk that may fill.
class FakeMachine::Output final : public driver::AnimationFile {
 public:
  explicit Output(FakeMachine& machine) : machine_(machine) {}

  bool append(std::span<const std::uint8_t> bytes) override {
    return overwrite(bytes_.size(), bytes);
  }
  bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    // An offset equal to the size extends the file; one past it would leave a gap and fails. A
    // failure sticks: close() and commit() then return false.
    if (failed_ || closed_ || offset > bytes_.size()) return failed_ = true, false;
    const std::uint64_t end = offset + bytes.size();
    // A write that crosses the limit stores nothing: with room for 100 and 90 held, 20 more bytes
    // fail whole.
    if (machine_.room_ && end > *machine_.room_) return failed_ = true, false;
    if (end > bytes_.size()) bytes_.resize(end);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }
  bool close() override {
    closed_ = true;
    return !failed_;
  }
  bool commit() override {
    if (failed_ || !closed_) return false;
    machine_.output_ = bytes_;
    machine_.committed_ = true;
    return true;
  }

 private:
  FakeMachine& machine_;
  std::vector<std::uint8_t> bytes_;
  bool failed_ = false;
  bool closed_ = false;
};

void FakeMachine::put(const std::string& name, std::vector<std::uint8_t> bytes) {
  const std::lock_guard hold(lock_);
  pictures_[name] = std::move(bytes);
}

void FakeMachine::vanish(const std::string& name, int occurrence, int error) {
  const std::lock_guard hold(lock_);
  vanishing_[name] = {occurrence, error};
}

void FakeMachine::fail_read(const std::string& name, std::size_t at_byte) {
  const std::lock_guard hold(lock_);
  failing_reads_[name] = at_byte;
}

void FakeMachine::output_in_memory(std::optional<std::uint64_t> room) {
  in_memory_ = true;
  room_ = room;
}

int FakeMachine::opens(const std::string& name) const {
  const std::lock_guard hold(lock_);
  const auto found = opens_.find(name);
  return found == opens_.end() ? 0 : found->second;
}

driver::Result<std::unique_ptr<driver::PictureFile>> FakeMachine::open(const std::string& name) {
  const std::string key = last_part(name);
  std::optional<std::size_t> fail_at;
  std::unique_ptr<driver::PictureFile> inner;
  {
    const std::lock_guard hold(lock_);
    // Counted before the faults are tried, so an open that fails counts too.
    const int occurrence = ++opens_[key];
    if (const auto v = vanishing_.find(key);
        v != vanishing_.end() && v->second.first == occurrence) {
      return driver::open_error(name, v->second.second);
    }
    if (const auto f = failing_reads_.find(key); f != failing_reads_.end()) fail_at = f->second;
    if (const auto p = pictures_.find(key); p != pictures_.end()) {
      inner = driver::picture_in_memory(p->second);
    }
  }
  if (!inner) {
    driver::Result<std::unique_ptr<driver::PictureFile>> opened = driver::this_machine().open(name);
    if (!opened) return opened.error();
    inner = std::move(*opened);
  }
  // The short-read limit is copied here; changing it later leaves pictures already open as they
  // were.
  return std::unique_ptr<driver::PictureFile>(
      std::make_unique<Picture>(std::move(inner), short_reads_, fail_at));
}

driver::Result<std::unique_ptr<driver::AnimationFile>> FakeMachine::create_output(
    const driver::OutputTarget& target) {
  if (!in_memory_) return driver::this_machine().create_output(target);
  return std::unique_ptr<driver::AnimationFile>(std::make_unique<Output>(*this));
}

}  // namespace zoetra::testing
