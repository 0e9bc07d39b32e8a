// A large frame leaves in one gathered write past the output stream's
// buffer; the file must still hold every byte in order, around buffered
// appends and the header rewritten at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "driver/file_io.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::driver {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::size_t count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

TEST(GatheredWrites, BytesInOrderAroundBufferedAppends) {
  const zoetra::testing::ScratchDir folder;
  const fs::path path = folder / "OUT.FLI";
  const auto head = bytes_of(128, 1);
  const auto small = bytes_of(300, 2);
  const auto large = bytes_of(200'000, 3);
  const auto middle = bytes_of(70'000, 4);
  const auto tail = bytes_of(5, 5);
  const auto header = bytes_of(16, 6);
  {
    const auto out = FileOutputStream::create(path.string());
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->append(head));
    const std::span<const std::uint8_t> small_frame[] = {small, tail};
    ASSERT_TRUE(out->append_all(small_frame));  // stays in the buffer
    const std::span<const std::uint8_t> large_frame[] = {tail, large, small, middle};
    ASSERT_TRUE(out->append_all(large_frame));  // one gathered write
    ASSERT_TRUE(out->append(tail));
    ASSERT_TRUE(out->overwrite(0, header));
    ASSERT_TRUE(out->append(small));  // after the rewrite, at the end again
    ASSERT_TRUE(out->close());
  }
  std::vector<std::uint8_t> expected = header;
  expected.insert(expected.end(), head.begin() + 16, head.end());
  for (const auto* piece : {&small, &tail, &tail, &large, &small, &middle, &tail, &small}) {
    expected.insert(expected.end(), piece->begin(), piece->end());
  }
  const std::vector<std::uint8_t> written = zoetra::testing::read_file(path);
  EXPECT_TRUE(written == expected) << written.size() << " bytes, expected " << expected.size();
}

TEST(GatheredWrites, FailureIsReported) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto out = FileOutputStream::create("/dev/full");
  ASSERT_NE(out, nullptr);
  const auto large = bytes_of(100'000, 7);
  const std::span<const std::uint8_t> frame[] = {large, large};
  EXPECT_FALSE(out->append_all(frame));
}

}  // namespace
}  // namespace zoetra::driver
