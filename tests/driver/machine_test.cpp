#include "driver/machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "targa/targa.h"
#include "targa/targa_writer.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::driver {
namespace {

using testing::ScratchDir;

// A picture as the run reads it from disk, and drawn.
LoadStatus read_picture_file(const std::string& path, ReadBuffer& bytes) {
  const auto file = this_machine().open(path);
  if (!file) return file.error().status;
  return read_all(**file, bytes);
}

LoadStatus load_picture(const std::string& path, bool dither, FrameCanvas& canvas,
                        ReadBuffer& buffer) {
  const LoadStatus status = read_picture_file(path, buffer);
  if (failed(status)) return status;
  return targa::decode_targa(buffer.bytes(), dither, canvas).status();
}

std::vector<std::uint8_t> contents(const ReadBuffer& buffer) {
  return {buffer.bytes().begin(), buffer.bytes().end()};
}

// A name that the search found as a picture but that holds none at its
// turn: refused at once (a named pipe is never waited on), with the reason.
TEST(ReadPictureFile, WhatANameHasBecomeIsSaid) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.tga").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder.tga");
  std::filesystem::create_symlink(dir / "gone.tga", dir / "dangling.tga");
  const std::string base = dir.path().string() + "/";
  const struct {
    std::string path;
    int error;
    std::string note;  // empty: the system's reason alone
  } cases[] = {
      {base + "pipe.tga", ENOENT, "(" + base + "pipe.tga is a named pipe, not a picture)"},
      {base + "folder.tga", ENOENT, "(" + base + "folder.tga is a folder, not a picture)"},
      {"/dev/null", ENOENT, "(/dev/null is a device, not a picture)"},
      {base + "dangling.tga", ENOENT,
       "(" + base + "dangling.tga is a symbolic link that leads nowhere)"},
      {base + "missing.tga", ENOENT, ""},
  };
  for (const auto& c : cases) {
    const auto file = this_machine().open(c.path);
    ASSERT_FALSE(file.ok()) << c.path;
    EXPECT_EQ(file.error().cause, Cause::load) << c.path;
    EXPECT_EQ(file.error().status, LoadStatus::cannot_open) << c.path;
    EXPECT_EQ(file.error().path, c.path);
    EXPECT_EQ(file.error().system_error, c.error) << c.path;
    EXPECT_EQ(file.error().note, c.note);
  }
}

TEST(ReadPictureFile, FailuresGiveTheirLoadStatus) {
  ScratchDir dir;
  ReadBuffer bytes;
  EXPECT_EQ(read_picture_file((dir / "missing.tga").string(), bytes), LoadStatus::cannot_open);
  EXPECT_EQ(read_picture_file("", bytes), LoadStatus::cannot_open);
  // Only a regular file is a picture; a named pipe with no writer would
  // block the open for ever if it were waited on.
  ASSERT_EQ(::mkfifo((dir / "pipe.tga").c_str(), 0644), 0);
  for (const std::string& other :
       {dir.path().string(), (dir / "pipe.tga").string(), std::string("/dev/null")}) {
    EXPECT_EQ(read_picture_file(other, bytes), LoadStatus::cannot_open) << other;
  }
}

TEST(ReadPictureFile, ReadsWholeFilesUpToTheUsefulLimit) {
  ScratchDir dir;
  ReadBuffer bytes;
  bytes.resize(3);  // a buffer left from an earlier load
  testing::write_file(dir / "empty.tga", {});
  EXPECT_EQ(read_picture_file((dir / "empty.tga").string(), bytes), LoadStatus::ok);
  EXPECT_EQ(bytes.size(), 0u);

  std::vector<std::uint8_t> big(targa::kMaxUsefulFileBytes + 1000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  testing::write_file(dir / "big.tga", big);
  EXPECT_EQ(read_picture_file((dir / "big.tga").string(), bytes), LoadStatus::ok);
  big.resize(targa::kMaxUsefulFileBytes);
  EXPECT_EQ(contents(bytes), big);

  const std::vector<std::uint8_t> small = {9, 8, 7, 6, 5};
  testing::write_file(dir / "small.tga", small);
  EXPECT_EQ(read_picture_file((dir / "small.tga").string(), bytes), LoadStatus::ok);
  EXPECT_EQ(contents(bytes), small);
}

// Whatever size it grows or shrinks to, the buffer starts on a page and
// keeps what it held.
TEST(ReadBuffer, StaysPageAlignedAndKeepsItsBytes) {
  ReadBuffer buffer;
  std::vector<std::uint8_t> expected;
  for (const std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{4096},
                                 std::size_t{10}, std::size_t{921'618}, std::size_t{3}}) {
    SCOPED_TRACE(size);
    const std::size_t kept = std::min(size, expected.size());
    buffer.resize(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % ReadBuffer::kPage, 0u);
    ASSERT_EQ(buffer.size(), size);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(kept),
                           buffer.data()));
    expected.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      expected[i] = static_cast<std::uint8_t>(i * 31 + size);
      buffer.data()[i] = expected[i];
    }
  }
  ReadBuffer moved = std::move(buffer);
  EXPECT_EQ(contents(moved), expected);
}

TEST(LoadPicture, DecodesOntoTheCanvasAndKeepsTheRest) {
  ScratchDir dir;
  const std::vector<HiColor> pixels(4, 0x7C00);
  testing::write_file(dir / "red.tga", targa::encode_targa_hicolor(2, 2, pixels));
  testing::write_file(dir / "junk.tga", std::vector<std::uint8_t>(18, 0xFF));
  auto canvas = std::make_unique<FrameCanvas>();
  canvas->pixels.fill(0x0123);
  ReadBuffer buffer;
  ASSERT_EQ(load_picture((dir / "red.tga").string(), false, *canvas, buffer), LoadStatus::ok);
  EXPECT_EQ(canvas->at(kCanvasWidth / 2, kCanvasHeight / 2), 0x7C00);
  EXPECT_EQ(canvas->at(0, 0), 0x0123);
  EXPECT_EQ(load_picture((dir / "junk.tga").string(), false, *canvas, buffer),
            LoadStatus::unknown_type);
  EXPECT_EQ(load_picture((dir / "none.tga").string(), false, *canvas, buffer),
            LoadStatus::cannot_open);
}

// The longest file that still loads: the longest image ID, a colour map of
// 32,767 entries of 255 bits (skipped, since the picture is true colour) and
// 1024 x 1024 32-bit pixels, each in a run-length packet of its own.
TEST(LoadPicture, LongestValidFileLoadsWhole) {
  ScratchDir dir;
  constexpr std::size_t kIdBytes = 255;
  constexpr std::size_t kMapBytes = std::size_t{32767} * (255 / 8);
  constexpr std::size_t kPixels = std::size_t{1024} * 1024;
  std::vector<std::uint8_t> file = {kIdBytes, 1, 10, 0,    0,    0xFF, 0x7F, 255, 0,
                                    0,        0, 0,  0x00, 0x04, 0x00, 0x04, 32,  0x20};
  file.resize(file.size() + kIdBytes + kMapBytes, 0xAA);
  for (std::size_t i = 0; i < kPixels; ++i) file.insert(file.end(), {0x00, 0xF8, 0x00, 0x00, 0x00});
  EXPECT_EQ(file.size(), targa::kMaxUsefulFileBytes);
  testing::write_file(dir / "long.tga", file);

  ReadBuffer buffer;
  auto canvas = std::make_unique<FrameCanvas>();
  ASSERT_EQ(load_picture((dir / "long.tga").string(), false, *canvas, buffer), LoadStatus::ok);
  EXPECT_EQ(canvas->at(0, 0), 0x001F);
  // One byte short, it cannot be read.
  file.pop_back();
  testing::write_file(dir / "short.tga", file);
  EXPECT_EQ(load_picture((dir / "short.tga").string(), false, *canvas, buffer),
            LoadStatus::cannot_read);
}

}  // namespace
}  // namespace zoetra::driver
