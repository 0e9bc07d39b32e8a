#include "view/file_io.h"

#include <gtest/gtest.h>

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
  testing::write_file(path, std::vector<std::uint8_t>{0x44});
  std::error_code error;
  std::filesystem::resize_file(path, std::uint64_t{3} << 30, error);  // sparse: costs no disk
  if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
  const auto result = testing::run({"check", path.string()});
  EXPECT_EQ(result.status, kExitFailure);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "zoetra-view: cannot read '" + path.string() +
                            "': 3221225472 bytes, more than the 2147483648 bytes an animation "
                            "file can sensibly hold\n");
}

TEST(OutputFile, ReportsWhereWritingFails) {
  testing::ScratchDir dir;
  EXPECT_TRUE(write_whole_file(dir / "x", std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(testing::read_file(dir / "x"), (std::vector<std::uint8_t>{1, 2, 3}));
  const Status nowhere = write_whole_file(dir / "no" / "x", std::vector<std::uint8_t>{1});
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().message.find("cannot write"), std::string::npos);
  // A full disk shows at the latest when the file is closed, and a failed
  // write fails every later one the same way.
  OutputFile full;
  if (full.open("/dev/full")) {
    const std::vector<std::uint8_t> block(1 << 16, 0);
    const Status first = full.write(block);
    const Status closed = full.close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().message, "cannot write '/dev/full': No space left on device");
    if (!first) {
      EXPECT_EQ(first.error(), closed.error());
    }
  }
}

TEST(Progress, RedrawsInPlaceAndWipesItself) {
  std::ostringstream stream;
  {
    Progress progress(&stream, "sheet", 3);
    progress.update(1);
    progress.update(2);
    progress.update(3);
  }
  EXPECT_EQ(stream.str(), "\rsheet: frame 1 of 3\rsheet: frame 2 of 3\rsheet: frame 3 of 3\r" +
                              std::string(19, ' ') + "\r");

  std::ostringstream many;
  Progress progress(&many, "x", 10'000);
  for (std::size_t i = 1; i <= 10'000; ++i) progress.update(i);
  progress.clear();
  // Once per percent, not once per frame.
  const std::string drawn = many.str();
  const auto redraws = std::count(drawn.begin(), drawn.end(), '\r');
  EXPECT_EQ(redraws, 101 + 2);

  Progress silent(nullptr, "x", 3);
  silent.update(1);  // nowhere to go: nothing to see, nothing to crash
}

}  // namespace
}  // namespace zoetra::view
