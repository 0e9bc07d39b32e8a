#include "common/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tests/support/device_tap.h"
#include "tests/support/scratch_dir.h"

namespace zoetra {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Large pieces go out past the buffer in one gathered write; the file still
// holds every byte in order, around buffered appends and a rewritten header,
// and the target keeps its old bytes until the commit.
TEST(ReplacingFile, BytesInOrderAroundBufferedAppendsAndRewrites) {
  const ScratchDir dir;
  const fs::path target = dir / "OUT.FLI";
  const Bytes old(50, 0xEE);
  write_file(target, old);
  const auto head = bytes_of(128, 1);
  const auto small = bytes_of(300, 2);
  const auto large = bytes_of(200'000, 3);
  const auto middle = bytes_of(70'000, 4);
  const auto tail = bytes_of(5, 5);
  const auto header = bytes_of(16, 6);
  auto out = ReplacingFile::create(target, Links::follow);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->append(head));
  const std::span<const std::uint8_t> small_frame[] = {small, tail};
  ASSERT_TRUE(out->append_all(small_frame));
  const std::span<const std::uint8_t> large_frame[] = {tail, large, small, middle};
  ASSERT_TRUE(out->append_all(large_frame));
  ASSERT_TRUE(out->append(tail));
  ASSERT_TRUE(out->overwrite(0, header));
  ASSERT_TRUE(out->append(small));  // after the rewrite, at the end again
  ASSERT_TRUE(out->close());
  EXPECT_FALSE(out->append(small));  // nothing after close
  EXPECT_EQ(read_file(target), old);
  ASSERT_TRUE(out->commit());

  Bytes expected = header;
  expected.insert(expected.end(), head.begin() + 16, head.end());
  for (const auto* piece : {&small, &tail, &tail, &large, &small, &middle, &tail, &small}) {
    expected.insert(expected.end(), piece->begin(), piece->end());
  }
  const Bytes written = read_file(target);
  EXPECT_TRUE(written == expected) << written.size() << " bytes, expected " << expected.size();
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"OUT.FLI"});
}

// Dropped uncommitted, however far it got, it leaves the folder as it was.
TEST(ReplacingFile, UncommittedLeavesNothingBehind) {
  for (const bool existing : {false, true}) {
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(std::string(existing ? "replacing" : "new") + (closed ? ", closed" : ""));
      const ScratchDir dir;
      const fs::path target = dir / "OUT.FLI";
      if (existing) write_file(target, Bytes{1, 2, 3});
      const std::set<std::string> before = names_in(dir.path());
      {
        auto out = ReplacingFile::create(target, Links::follow);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(out->append(bytes_of(100'000, 9)));
        if (closed) {
          ASSERT_TRUE(out->close());
        }
      }
      EXPECT_EQ(names_in(dir.path()), before);
      if (existing) {
        EXPECT_EQ(read_file(target), (Bytes{1, 2, 3}));
      }
    }
  }
}

// Committed together, files replace and create their targets alike, and
// until then every target keeps what it held.
TEST(ReplacingFile, CommittedTogetherAllTakeTheirPlaces) {
  const ScratchDir dir;
  const std::vector<fs::path> targets = {dir / "f1.png", dir / "f2.png", dir / "f3.png"};
  write_file(targets[0], Bytes{1, 2, 3});
  ASSERT_EQ(::chmod(targets[0].c_str(), 0640), 0);
  write_file(targets[2], Bytes{4});
  std::vector<std::unique_ptr<ReplacingFile>> files;
  std::vector<ReplacingFile*> batch;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    files.push_back(ReplacingFile::create(targets[i], Links::replace));
    ASSERT_NE(files.back(), nullptr);
    // One past the buffer, one within it.
    ASSERT_TRUE(
        files.back()->append(bytes_of(i == 1 ? 100'000 : 500, static_cast<std::uint8_t>(i))));
    batch.push_back(files.back().get());
  }
  EXPECT_EQ(read_file(targets[0]), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(targets[1]));
  ASSERT_TRUE(ReplacingFile::commit_together(batch));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(read_file(targets[i]), bytes_of(i == 1 ? 100'000 : 500, static_cast<std::uint8_t>(i)))
        << i;
  }
  EXPECT_EQ(mode_of(targets[0]), 0640u);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"f1.png", "f2.png", "f3.png"}));
  // Committing again changes nothing.
  EXPECT_TRUE(ReplacingFile::commit_together(batch));
}

// One file of a batch failing before the flush (a full device, as a node of
// our own) fails the batch with its error, and the others, dropped, leave
// their targets as they were.
TEST(ReplacingFile, FailureInABatchLeavesEveryTargetAsItWas) {
  const ScratchDir dir;
  const fs::path full = dir / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  }
  write_file(dir / "a", Bytes{7, 7});
  const std::set<std::string> before = names_in(dir.path());
  {
    auto first = ReplacingFile::create(dir / "a", Links::replace);
    auto device = ReplacingFile::create(full, Links::follow);
    auto last = ReplacingFile::create(dir / "b", Links::replace);
    ASSERT_TRUE(first && device && last);
    for (ReplacingFile* file : {first.get(), device.get(), last.get()}) {
      (void)file->append(bytes_of(1000, 1));
    }
    const std::vector<ReplacingFile*> batch = {first.get(), device.get(), last.get()};
    EXPECT_FALSE(ReplacingFile::commit_together(batch));
    EXPECT_EQ(device->error(), ENOSPC);
    EXPECT_EQ(first->error(), 0);
  }
  EXPECT_EQ(names_in(dir.path()), before);
  EXPECT_EQ(read_file(dir / "a"), (Bytes{7, 7}));
}

// A character device is written as it stands: the node stays a node and the
// bytes come through it.
TEST(ReplacingFile, CharacterDeviceIsWrittenAsItStands) {
  const ScratchDir dir;
  testing::DeviceTap tap(dir / "OUT.FLI");
  if (!tap.ok()) GTEST_SKIP() << tap.why_not();
  const Bytes bytes = bytes_of(150'000, 3);
  EXPECT_TRUE(tap.in_child([&] {
    auto out = ReplacingFile::create(dir / "OUT.FLI", Links::follow);
    return out != nullptr && out->append(bytes_of(10, 1)) && out->append(bytes) && out->commit();
  }));
  Bytes expected = bytes_of(10, 1);
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_TRUE(tap.collect() == expected);
  EXPECT_TRUE(fs::is_character_file(dir / "OUT.FLI"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"OUT.FLI"});
}

// A device that takes no bytes (the full device, as a node of our own):
// whichever call meets it first, the failure shows by the commit.
TEST(ReplacingFile, FullDeviceIsReported) {
  const ScratchDir dir;
  const fs::path full = dir / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  }
  const Bytes bytes(1000, 1);
  const Bytes large(100'000, 2);
  const std::span<const std::uint8_t> frame[] = {large, large};
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    auto out = ReplacingFile::create(full, Links::follow);
    ASSERT_NE(out, nullptr);
    bool ok = way == 2 ? out->append_all(frame) : out->append(bytes);
    if (way == 1) ok = out->overwrite(0, bytes) && ok;  // flushes first, and fails there
    ok = out->commit() && ok;
    EXPECT_FALSE(ok);
    EXPECT_EQ(out->error(), ENOSPC);
  }
  EXPECT_TRUE(fs::is_character_file(full));
}

TEST(ReplacingFile, RefusedKindsAreRefusedAtOnce) {
  const ScratchDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(testing::make_named_pipe(dir / "pipe"), "");
  const std::string block = testing::make_block_device_node(dir / "block");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("pipe", dir / "link-to-pipe");

  const struct {
    std::string name;
    TargetKind kind;
    std::string reason;
  } cases[] = {
      {"folder", TargetKind::folder, "it is a folder"},
      {"pipe", TargetKind::named_pipe, "it is a named pipe"},
      {"link-to-pipe", TargetKind::named_pipe, "it is a named pipe"},
      {"block", TargetKind::block_device, "it is a block device"},
      {"socket", TargetKind::socket, "it is a socket"},
  };
  const std::set<std::string> before = names_in(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "block" && !block.empty()) {
      std::cout << "block device case skipped: " << block << "\n";
      continue;
    }
    EXPECT_EQ(target_kind(dir / c.name, Links::follow), c.kind);
    ReplacingFile::Failure why;
    EXPECT_EQ(ReplacingFile::create(dir / c.name, Links::follow, &why), nullptr);
    EXPECT_EQ(why.error, 0);
    EXPECT_EQ(why.refused, c.kind);
    EXPECT_EQ(why.text(), c.reason);
  }
  EXPECT_EQ(names_in(dir.path()), before);
  EXPECT_EQ(fs::status(dir / "pipe").type(), fs::file_type::fifo);
  ::close(sock);
}

// A link is followed, so that the file it leads to is replaced and the link
// stays; or, for pictures written into a folder, the link itself is
// replaced and what it led to is never written.
TEST(ReplacingFile, LinksAreFollowedOrReplacedNeverWrittenThrough) {
  for (const Links links : {Links::follow, Links::replace}) {
    SCOPED_TRACE(links == Links::follow ? "follow" : "replace");
    const ScratchDir dir;
    fs::create_directory(dir / "store");
    write_file(dir / "store/REAL", Bytes{1});
    fs::create_symlink("store/REAL", dir / "LINK");
    fs::create_symlink("store/NOT-YET", dir / "DANGLING");
    for (const std::string name : {"LINK", "DANGLING"}) {
      auto out = ReplacingFile::create(dir / name, links);
      ASSERT_NE(out, nullptr);
      ASSERT_TRUE(out->append(Bytes{7, 7}));
      ASSERT_TRUE(out->commit());
    }
    if (links == Links::follow) {
      EXPECT_TRUE(fs::is_symlink(dir / "LINK"));
      EXPECT_TRUE(fs::is_symlink(dir / "DANGLING"));
      EXPECT_EQ(read_file(dir / "store/REAL"), (Bytes{7, 7}));
      EXPECT_EQ(read_file(dir / "store/NOT-YET"), (Bytes{7, 7}));
    } else {
      EXPECT_FALSE(fs::is_symlink(dir / "LINK"));
      EXPECT_FALSE(fs::is_symlink(dir / "DANGLING"));
      EXPECT_EQ(read_file(dir / "LINK"), (Bytes{7, 7}));
      EXPECT_EQ(read_file(dir / "store/REAL"), (Bytes{1}));
      EXPECT_FALSE(fs::exists(dir / "store/NOT-YET"));
    }
  }
}

// The longest names a folder takes still work: the new file's own name
// (when it has one) is never longer than the longest the folder takes.
TEST(ReplacingFile, LongestNamesWork) {
  for (const std::size_t length : {1u, 246u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const ScratchDir dir;
    const std::string name(length, 'n');
    for (const bool existing : {false, true}) {
      auto out = ReplacingFile::create(dir / name, Links::replace);
      ASSERT_NE(out, nullptr);
      ASSERT_TRUE(out->append(Bytes{existing}));
      ASSERT_TRUE(out->close());
      for (const std::string& other : names_in(dir.path())) EXPECT_LE(other.size(), 255u);
      ASSERT_TRUE(out->commit()) << std::strerror(out->error());
      EXPECT_EQ(read_file(dir / name), (Bytes{existing}));
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name});
  }
}

// A new file's mode is the umask's; a replaced file's mode is kept.
TEST(ReplacingFile, ModeFromTheUmaskOrTheReplacedFile) {
  const ScratchDir dir;
  write_file(dir / "OLD", Bytes{1});
  ::chmod((dir / "OLD").c_str(), 0640);
  for (const mode_t mask : {mode_t{077}, mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    const mode_t saved = ::umask(mask);
    const std::string fresh = "NEW" + std::to_string(mask);
    for (const std::string& name : {fresh, std::string("OLD")}) {
      auto out = ReplacingFile::create(dir / name, Links::follow);
      ASSERT_NE(out, nullptr);
      ASSERT_TRUE(out->append(Bytes{2}));
      ASSERT_TRUE(out->commit());
    }
    ::umask(saved);
    EXPECT_EQ(mode_of(dir / fresh), 0666 & ~mask);
    EXPECT_EQ(mode_of(dir / "OLD"), 0640u);
  }
  // Owner and group are kept where the process may give them away.
  if (::geteuid() != 0) GTEST_SKIP() << "owners are kept only where allowed: not here";
  ASSERT_EQ(::chown((dir / "OLD").c_str(), 1234, 4321), 0);
  ::chmod((dir / "OLD").c_str(), 02750);  // set-id bits come back after the change of owner
  auto out = ReplacingFile::create(dir / "OLD", Links::follow);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->commit());
  struct stat info {};
  ASSERT_EQ(::stat((dir / "OLD").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 4321u);
  EXPECT_EQ(info.st_mode & 07777, 02750u);
}

TEST(ReplacingFile, MissingFolderIsAnError) {
  const ScratchDir dir;
  ReplacingFile::Failure why;
  EXPECT_EQ(ReplacingFile::create(dir / "none/OUT", Links::follow, &why), nullptr);
  EXPECT_EQ(why.error, ENOENT);
  EXPECT_EQ(why.text(), std::strerror(ENOENT));
}

}  // namespace
}  // namespace zoetra
