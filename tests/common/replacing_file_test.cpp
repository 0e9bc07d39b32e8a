#include "common/replacing_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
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
  auto made = ReplacingFile::create(target, Links::follow);
  ASSERT_TRUE(made);
  ReplacingFile& out = **made;
  ASSERT_TRUE(out.append(head));
  const std::span<const std::uint8_t> small_frame[] = {small, tail};
  ASSERT_TRUE(out.append_all(small_frame));
  const std::span<const std::uint8_t> large_frame[] = {tail, large, small, middle};
  ASSERT_TRUE(out.append_all(large_frame));
  ASSERT_TRUE(out.append(tail));
  ASSERT_TRUE(out.overwrite(0, header));
  ASSERT_TRUE(out.append(small));  // after the rewrite, at the end again
  ASSERT_TRUE(out.close());
  EXPECT_FALSE(out.append(small));  // nothing after close
  EXPECT_EQ(read_file(target), old);
  ASSERT_TRUE(out.commit());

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
        ASSERT_TRUE(out);
        ASSERT_TRUE((*out)->append(bytes_of(100'000, 9)));
        if (closed) {
          ASSERT_TRUE((*out)->close());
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
    auto made = ReplacingFile::create(targets[i], Links::replace);
    ASSERT_TRUE(made);
    files.push_back(std::move(*made));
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
    const std::vector<ReplacingFile*> batch = {first->get(), device->get(), last->get()};
    for (ReplacingFile* file : batch) (void)file->append(bytes_of(1000, 1));
    const OutputStatus committed = ReplacingFile::commit_together(batch);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().error_number, ENOSPC);
    EXPECT_EQ(committed.error().path, full.string());
    EXPECT_FALSE((*device)->status());
    EXPECT_TRUE((*first)->status());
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
    return out && (*out)->append(bytes_of(10, 1)) && (*out)->append(bytes) && (*out)->commit();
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
    ASSERT_TRUE(out);
    bool ok = way == 2 ? (*out)->append_all(frame).ok() : (*out)->append(bytes).ok();
    if (way == 1) ok = (*out)->overwrite(0, bytes) && ok;  // flushes first, and fails there
    const OutputStatus committed = (*out)->commit();
    ASSERT_FALSE(committed);
    EXPECT_FALSE(ok && way != 0);
    EXPECT_EQ(committed.error().cause, OutputCause::system);
    EXPECT_EQ(committed.error().error_number, ENOSPC);
    EXPECT_EQ(committed.error().reason(), std::strerror(ENOSPC));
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
    const auto made = ReplacingFile::create(dir / c.name, Links::follow);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().cause, OutputCause::refused_kind);
    EXPECT_EQ(made.error().kind, c.kind);
    EXPECT_EQ(made.error().reason(), c.reason);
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
      ASSERT_TRUE(out);
      ASSERT_TRUE((*out)->append(Bytes{7, 7}));
      ASSERT_TRUE((*out)->commit());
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
      ASSERT_TRUE(out);
      ASSERT_TRUE((*out)->append(Bytes{existing}));
      ASSERT_TRUE((*out)->close());
      for (const std::string& other : names_in(dir.path())) EXPECT_LE(other.size(), 255u);
      const OutputStatus committed = (*out)->commit();
      ASSERT_TRUE(committed) << committed.error().reason();
      EXPECT_EQ(read_file(dir / name), (Bytes{existing}));
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name});
  }
}

// A new file's mode is the umask's; a replaced file's mode is kept, but not
// its set-user-id and set-group-id bits.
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
      ASSERT_TRUE(out);
      ASSERT_TRUE((*out)->append(Bytes{2}));
      ASSERT_TRUE((*out)->commit());
    }
    ::umask(saved);
    EXPECT_EQ(mode_of(dir / fresh), 0666 & ~mask);
    EXPECT_EQ(mode_of(dir / "OLD"), 0640u);
  }
  const struct {
    mode_t before;
    mode_t after;
  } set_ids[] = {{04755, 0755}, {02750, 0750}, {06711, 0711}, {01644, 01644}};
  for (const auto& c : set_ids) {
    SCOPED_TRACE(c.before);
    ASSERT_EQ(::chmod((dir / "OLD").c_str(), c.before), 0);
    ASSERT_EQ(mode_of(dir / "OLD"), c.before);
    auto out = ReplacingFile::create(dir / "OLD", Links::follow);
    ASSERT_TRUE(out);
    ASSERT_TRUE((*out)->commit());
    EXPECT_EQ(mode_of(dir / "OLD"), c.after);
  }
  // Owner and group are kept where the process may give them away.
  if (::geteuid() != 0) GTEST_SKIP() << "owners are kept only where allowed: not here";
  ASSERT_EQ(::chown((dir / "OLD").c_str(), 1234, 4321), 0);
  ::chmod((dir / "OLD").c_str(), 02750);
  auto out = ReplacingFile::create(dir / "OLD", Links::follow);
  ASSERT_TRUE(out);
  ASSERT_TRUE((*out)->commit());
  struct stat info {};
  ASSERT_EQ(::stat((dir / "OLD").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 4321u);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

// A file its owner may not write is refused, not replaced (even for root,
// who could), and so is any path that cannot lead to a file.
TEST(ReplacingFile, UnwritableTargetsAndImpossiblePathsAreRefused) {
  const ScratchDir dir;
  write_file(dir / "FILE", Bytes{5});
  const struct {
    const char* path;
    mode_t mode;  // of FILE
    OutputCause cause;
    std::string reason;
  } cases[] = {
      {"FILE", 0444, OutputCause::read_only, "it is read-only (mode 0444)"},
      {"FILE", 0400, OutputCause::read_only, "it is read-only (mode 0400)"},
      {"FILE", 0555, OutputCause::read_only, "it is read-only (mode 0555)"},
      {"none/OUT", 0644, OutputCause::system, std::strerror(ENOENT)},
      {"FILE/OUT", 0644, OutputCause::system, std::strerror(ENOTDIR)},
      {"OUT/", 0644, OutputCause::system, std::strerror(EISDIR)},
      {".", 0644, OutputCause::system, std::strerror(EISDIR)},
  };
  const std::set<std::string> before = names_in(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(::chmod((dir / "FILE").c_str(), c.mode), 0);
    const auto made = ReplacingFile::create(dir / c.path, Links::follow);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().cause, c.cause);
    EXPECT_EQ(made.error().reason(), c.reason);
    EXPECT_EQ(read_file(dir / "FILE"), Bytes{5});
    EXPECT_EQ(mode_of(dir / "FILE"), c.mode);
  }
  EXPECT_EQ(names_in(dir.path()), before);
}

// Made-up ids of other users (no account need exist), for the tests that
// run as root and hand files or processes to them.
constexpr uid_t kPlanter = 4242;
constexpr uid_t kFolderOwner = 4343;

// Runs `work` in a child of the test as user `uid`, its group the same
// number and no others; the child's exit status, 126 when it could not
// become that user.
int as_user(uid_t uid, const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      _exit(126);
    }
    _exit(work());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a sticky folder anyone may write to (/tmp), a link is followed only
// when it belongs to the caller or to the folder's owner: another user's
// link there, pointing at root's own file or into root's own folder, is
// refused, whether it is the output's name or a folder on its way, and
// whether what it points at exists or not.
TEST(ReplacingFile, OtherUsersLinksInStickyFoldersAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
  const uid_t me = ::geteuid();
  const struct {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    const char* link_to;  // in the victim's folder
    const char* output;   // in the shared folder
    Links links;
    bool refused;
  } cases[] = {
      {"another user's link", 01777, me, kPlanter, "conf", "out", Links::follow, true},
      {"another user's dangling link", 01777, me, kPlanter, "new", "out", Links::follow, true},
      {"another user's link as a folder", 01777, me, kPlanter, "", "out/conf", Links::replace,
       true},
      {"a link of the folder's owner's, someone else's", 01777, kFolderOwner, kPlanter, "conf",
       "out", Links::follow, true},
      {"the caller's own link", 01777, kFolderOwner, me, "conf", "out", Links::follow, false},
      {"the folder owner's link", 01777, kFolderOwner, kFolderOwner, "conf", "out", Links::follow,
       false},
      {"a folder that is not sticky", 0777, me, kPlanter, "conf", "out", Links::follow, false},
      {"a sticky folder only its group may write", 01775, me, kPlanter, "conf", "out",
       Links::follow, false},
      {"a link replaced is never followed", 01777, me, kPlanter, "conf", "out", Links::replace,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir dir;
    const fs::path victim = dir / "victim";
    const fs::path shared = dir / "shared";
    fs::create_directory(victim);
    ASSERT_EQ(::chmod(victim.c_str(), 0700), 0);
    write_file(victim / "conf", Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    ASSERT_EQ(::chmod((victim / "conf").c_str(), 0600), 0);
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    const fs::path link = shared / "out";
    fs::create_symlink(victim / c.link_to, link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);

    const std::string output = (shared / c.output).string();
    auto made = ReplacingFile::create(output, c.links);
    if (c.refused) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().cause, OutputCause::untrusted_link);
      EXPECT_EQ(made.error().path, link.string());
      // Appended: GCC 12 misreads "'" + text at -O2 (-Wrestrict).
      std::string reason(1, '\'');
      reason += link.string();
      reason +=
          "' is another user's link in a sticky folder anyone may write to; it is not followed";
      EXPECT_EQ(made.error().reason(), reason);
      if (c.links == Links::follow) {
        const auto followed = follow_links(output);
        ASSERT_FALSE(followed);
        EXPECT_EQ(followed.error(), made.error());
      }
    } else {
      ASSERT_TRUE(made) << made.error().reason();
      ASSERT_TRUE((*made)->append(Bytes{'n', 'e', 'w'}));
      ASSERT_TRUE((*made)->commit());
    }
    const bool through = !c.refused && c.links == Links::follow;
    const Bytes expected = through ? Bytes{'n', 'e', 'w'} : Bytes{'s', 'e', 'c', 'r', 'e', 't'};
    EXPECT_EQ(read_file(victim / "conf"), expected);
    EXPECT_EQ(names_in(victim), std::set<std::string>{"conf"});
    EXPECT_EQ(fs::is_symlink(link), c.refused || through);
  }
}

// A sticky folder lets only a file's owner or the folder's replace the
// file: another user's file there is refused at once, before any work,
// rather than when the finished file would take its place.
TEST(ReplacingFile, OtherUsersFilesInStickyFoldersAreRefusedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run as other users";
  const ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);  // the other users pass through
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  for (const uid_t owner : {kFolderOwner, kPlanter}) {
    const fs::path file = shared / ("of" + std::to_string(owner));
    write_file(file, Bytes{1});
    ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  }
  const auto replace = [&shared](uid_t owner) {
    return as_user(kPlanter, [&] {
      auto made =
          ReplacingFile::create((shared / ("of" + std::to_string(owner))).string(), Links::follow);
      if (!made) return made.error().cause == OutputCause::not_replaceable ? 10 : 11;
      return (*made)->append(Bytes{2}) && (*made)->commit() ? 0 : 12;
    });
  };
  EXPECT_EQ(replace(kFolderOwner), 10);
  EXPECT_EQ(read_file(shared / "of4343"), Bytes{1});
  EXPECT_EQ(replace(kPlanter), 0);
  EXPECT_EQ(read_file(shared / "of4242"), Bytes{2});
  EXPECT_EQ(names_in(shared), (std::set<std::string>{"of4242", "of4343"}));
}

}  // namespace
}  // namespace zoetra
