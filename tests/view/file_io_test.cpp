#include "view/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "view/commands.h"
#include "view/progress.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

TEST(ReadWholeFile, RefusesOversizedAndOddFilesBeforeReading) {
  testing::ScratchDir dir;
  const std::vector<std::uint8_t> bytes(100, 7);
  testing::write_file(dir / "f", bytes);

  const auto whole = read_whole_file(dir / "f");
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(*whole, bytes);

  // The limit is inclusive: 100 bytes pass a limit of 100 and are refused at 99.
  EXPECT_TRUE(read_whole_file(dir / "f", 100));
  const auto too_big = read_whole_file(dir / "f", 99);
  ASSERT_FALSE(too_big);
  EXPECT_NE(too_big.error().message.find("100 bytes, more than the 99 bytes"), std::string::npos)
      << too_big.error().message;

  const auto folder = read_whole_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message.find("not a regular file"), std::string::npos);
  const auto missing = read_whole_file(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("cannot open"), std::string::npos);
  EXPECT_EQ(kMaxAnimationBytes, std::uint64_t{1} << 31);
}

TEST(ReadWholeFile, FileOverTwoGibibytesIsRefusedUnread) {
  testing::ScratchDir dir;
  const auto path = dir / "huge.fli";
  // resize_file works only on a file that exists, so one byte is written first.
  testing::write_file(path, std::vector<std::uint8_t>{0x44});
  std::error_code error;
  // 3 << 30 is 3221225472 bytes, above the default limit of 1 << 31, which is 2147483648; both
  // numbers reappear in the expected message.
  std::filesystem::resize_file(path, std::uint64_t{3} << 30, error);  // sparse: costs no disk
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  const auto result = testing::run({"check", path.string()});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "zoetra-view: cannot read '" + path.string() +
                            "': 3221225472 bytes, more than the 2147483648 bytes an animation "
                            "file can sensibly hold\n");
}

// `bytes` as the whole of `target` through the commands' own way of
// writing: a replacing file, committed once complete.
Status replace_whole_file(const std::filesystem::path& target, Links links,
                          std::span<const std::uint8_t> bytes) {
  auto file = create_output(target, links);
  if (!file) return file.error();
  // A failed write shows again, and first, at the commit.
  (void)(*file)->append(bytes);
  return commit_output(**file, target);
}

TEST(ReplaceWholeFile, ReportsWhereWritingFails) {
  testing::ScratchDir dir;
  EXPECT_TRUE(replace_whole_file(dir / "x", Links::follow, std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(testing::read_file(dir / "x"), (std::vector<std::uint8_t>{1, 2, 3}));
  // The folder "no" was never made, so this also pins that a missing parent is reported and not
  // created.
  const Status nowhere =
      replace_whole_file(dir / "no" / "x", Links::follow, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message,
            "cannot write '" + (dir / "no" / "x").string() + "': No such file or directory");
  // A full disk (a full device of the test's own) shows at the latest when
  // the file is committed; what was refused is named.
  const auto full = dir / "full";
  // Making a device node usually takes privilege. Without it the test stops here, and the named
  // pipe check further down is skipped too.
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  }
  const Status closed =
      replace_whole_file(full, Links::follow, std::vector<std::uint8_t>(1 << 16, 0));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message,
            "cannot write '" + full.string() + "': No space left on device");
  // The failed write must leave the node itself in place, neither removed nor replaced by a
  // regular file.
  ASSERT_TRUE(std::filesystem::is_character_file(full));
  // Nothing reads this pipe, so a plain blocking open for writing would hang the test; the refusal
  // has to come without one.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  const Status piped =
      replace_whole_file(dir / "pipe", Links::follow, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message,
            "cannot write '" + (dir / "pipe").string() + "': it is a named pipe");
}

// Files added from many threads are all in place after finish(), each
// with its own bytes, and nothing else is left in the folder.
TEST(OutputBatch, EveryFileAddedFromManyThreadsTakesItsPlace) {
  testing::ScratchDir dir;
  constexpr int kFiles = 40;
  OutputBatch batch(7, 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kFiles; i += 4) {
        std::string name = "p";
        name += std::to_string(i);
        const auto target = dir / name;
        auto file = create_output(target, Links::replace);
        ASSERT_TRUE(file);
        ASSERT_TRUE((*file)->append(std::vector<std::uint8_t>(static_cast<std::size_t>(i) + 1,
                                                              static_cast<std::uint8_t>(i))));
        EXPECT_TRUE(batch.add(std::move(*file), target));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(batch.finish());
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++found;
    const int i = std::stoi(entry.path().filename().string().substr(1));
    EXPECT_EQ(
        testing::read_file(entry.path()),
        std::vector<std::uint8_t>(static_cast<std::size_t>(i) + 1, static_cast<std::uint8_t>(i)));
  }
  EXPECT_EQ(found, kFiles);
}

// A file of a batch that cannot be written (a full device of the test's
// own) fails the batch: the others keep what their names held, and every
// later add and the finish fail alike.
TEST(OutputBatch, FailedBatchLeavesItsTargetsAsTheyWere) {
  testing::ScratchDir dir;
  const auto full = dir / "full";
  if (::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  }
  const std::vector<std::uint8_t> old = {9, 9};
  testing::write_file(dir / "a", old);
  OutputBatch batch(3, 3);
  // EXPECT is used because ASSERT's bare return does not compile in a lambda that returns a
  // Status. The result of append is dropped on purpose, so a write error must come out through
  // batch.add.
  const auto add = [&](const std::filesystem::path& target, Links links) {
    auto file = create_output(target, links);
    EXPECT_TRUE(file);
    if (!file) return Status{};
    (void)(*file)->append(std::vector<std::uint8_t>(10, 1));
    return batch.add(std::move(*file), target);
  };
  EXPECT_TRUE(add(dir / "a", Links::replace));
  EXPECT_TRUE(add(dir / "b", Links::replace));
  const Status failed = add(full, Links::follow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "cannot write '" + full.string() + "': No space left on device");
  // The add for "a" succeeded, yet its old bytes are still there: a successful add does not
  // promise that the file has taken its place.
  EXPECT_EQ(testing::read_file(dir / "a"), old);
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  EXPECT_FALSE(add(dir / "c", Links::replace));
  EXPECT_FALSE(batch.finish());
  EXPECT_FALSE(std::filesystem::exists(dir / "c"));
}

TEST(Progress, RedrawsInPlaceAndWipesItself) {
  std::ostringstream stream;
  {
    // The inner scope ends the object's life before the stream is read, so the wipe comes from the
    // destructor.
    Progress progress(&stream, "sheet", 3);
    progress.update(1);
    progress.update(2);
    progress.update(3);
  }
  // The wipe covers the last text, "sheet: frame 3 of 3", with 19 spaces, then returns to the
  // line's start.
  EXPECT_EQ(stream.str(), "\rsheet: frame 1 of 3\rsheet: frame 2 of 3\rsheet: frame 3 of 3\r" +
                              std::string(19, ' ') + "\r");

  std::ostringstream many;
  // Declared after its stream, so that it is destroyed first and never outlives what it writes to.
  Progress progress(&many, "x", 10'000);
  for (std::size_t i = 1; i <= 10'000; ++i) progress.update(i);
  progress.clear();
  // Once per percent, not once per frame.
  const std::string drawn = many.str();
  const auto redraws = std::count(drawn.begin(), drawn.end(), '\r');
  // Percents 0 to 100 make 101 redraws with one carriage return each, and the wipe adds two, 103
  // in all.
  EXPECT_EQ(redraws, 101 + 2);

  Progress silent(nullptr, "x", 3);
  silent.update(1);  // nowhere to go: nothing to see, nothing to crash
}

}  // namespace
}  // namespace zoetra::view
