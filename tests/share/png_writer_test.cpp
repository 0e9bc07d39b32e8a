#include "share/png_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/pixel.h"
#include "tests/support/png_file.h"
#include "tests/support/reference_decoders.h"
#include "tests/support/scratch_dir.h"

namespace zoetra::share {
namespace {

TEST(Expand5, RepeatsTheTopBits) {
  EXPECT_EQ(expand5(0), 0);
  EXPECT_EQ(expand5(1), 8);
  EXPECT_EQ(expand5(16), 132);
  EXPECT_EQ(expand5(31), 255);
  for (unsigned v = 0; v < 32; ++v) EXPECT_EQ(expand5(v) >> 3, v);  // nothing is lost
}

// Encodes a whole picture into memory, row by row, as the commands do.
Status encode(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb,
              std::vector<std::uint8_t>& out) {
  PngWriter writer([&out](std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return Status{};
  });
  Status status = writer.begin(width, height);
  const std::size_t row_bytes = std::size_t{width} * 3;
  for (std::uint32_t y = 0; status && y < height; ++y) {
    status = writer.write_row(rgb.subspan(y * row_bytes, row_bytes));
  }
  return status ? writer.end() : status;
}

std::string message_of(const Status& status) {
  return status ? "ok" : status.error().message;
}

TEST(PngWriter, RoundTripsThroughLibpng) {
  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6, 250, 251, 252,
                                         0, 0, 0, 9, 9, 9, 7,   7,   7};
  std::vector<std::uint8_t> bytes;
  const Status encoded = encode(3, 2, rgb, bytes);
  ASSERT_TRUE(encoded) << message_of(encoded);
  const auto png = testing::read_png(bytes);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 3u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.rgb, rgb);
}

TEST(PngWriter, IndexedPicturesRoundTripThroughLibpng) {
  const std::vector<std::uint8_t> palette = {10, 20, 30, 255, 0, 128, 0, 0, 0};
  const std::vector<std::uint8_t> indices = {0, 1, 2, 2, 1, 0};
  std::vector<std::uint8_t> bytes;
  PngWriter writer([&bytes](std::span<const std::uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return Status{};
  });
  ASSERT_TRUE(writer.begin_indexed(3, 2, palette));
  ASSERT_TRUE(writer.write_row(std::span(indices).first(3)));
  ASSERT_TRUE(writer.write_row(std::span(indices).last(3)));
  ASSERT_TRUE(writer.end());
  ASSERT_GT(bytes.size(), 25u);
  EXPECT_EQ(bytes[25], 3);  // the header's colour type: a palette
  const auto png = testing::read_png(bytes);
  ASSERT_TRUE(png.ok);
  std::vector<std::uint8_t> rgb;
  for (const std::uint8_t i : indices) {
    rgb.insert(rgb.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
  }
  EXPECT_EQ(png.rgb, rgb);

  PngWriter odd([](std::span<const std::uint8_t>) { return Status{}; });
  EXPECT_EQ(message_of(odd.begin_indexed(1, 1, std::vector<std::uint8_t>(4))),
            "palette of the wrong size");
  PngWriter wide_rows([](std::span<const std::uint8_t>) { return Status{}; });
  ASSERT_TRUE(wide_rows.begin_indexed(2, 1, palette));
  EXPECT_EQ(message_of(wide_rows.write_row(std::vector<std::uint8_t>(6))),
            "row of the wrong length");
}

TEST(PngWriter, FailuresAreResultsNotCrashes) {
  const auto keep = [](std::span<const std::uint8_t>) { return Status{}; };
  std::vector<std::uint8_t> bytes;
  const Status empty = encode(0, 1, {}, bytes);
  EXPECT_EQ(message_of(empty), "empty picture");
  EXPECT_EQ(empty.error().cause, Cause::misuse);

  // libpng itself refuses this width; its error comes back as a message.
  PngWriter huge(keep);
  const Status too_wide = huge.begin(0x7FFFFFFFu, 1);
  ASSERT_FALSE(too_wide);
  EXPECT_FALSE(too_wide.error().message.empty());
  EXPECT_EQ(too_wide.error().cause, Cause::failed);

  PngWriter broken([](std::span<const std::uint8_t>) {
    return Status{Fault{Cause::not_stored, "disk full"}};
  });
  const Status not_stored = broken.begin(1, 1);
  EXPECT_EQ(message_of(not_stored), "cannot store the PNG data");
  EXPECT_EQ(not_stored.error().cause, Cause::not_stored);
  EXPECT_EQ(message_of(broken.write_row(std::vector<std::uint8_t>(3))),
            "cannot store the PNG data");

  PngWriter short_rows(keep);
  ASSERT_TRUE(short_rows.begin(2, 2));
  EXPECT_EQ(message_of(short_rows.write_row(std::vector<std::uint8_t>(5))),
            "row of the wrong length");

  PngWriter unfinished(keep);
  ASSERT_TRUE(unfinished.begin(1, 2));
  ASSERT_TRUE(unfinished.write_row(std::vector<std::uint8_t>(3)));
  EXPECT_EQ(message_of(unfinished.end()), "picture ended before its last row");

  PngWriter overfull(keep);
  ASSERT_TRUE(overfull.begin(1, 1));
  ASSERT_TRUE(overfull.write_row(std::vector<std::uint8_t>(3)));
  EXPECT_EQ(message_of(overfull.write_row(std::vector<std::uint8_t>(3))),
            "more rows than the picture holds");
}

// Python's zlib inflates the stream of the PNG at argv[1], the IDAT chunks
// joined, checking its Adler-32 as it ends; prints the chunk count and the
// bytes inflated.
constexpr const char* kInflate = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
at, chunks, stream = 8, 0, b''
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    if kind == b'IDAT':
        chunks += 1
        stream += data[at + 8:at + 8 + length]
    at += 12 + length
print(chunks, len(zlib.decompress(stream)))
)";

// A picture a single pass of deflate would squeeze well, with repeats much
// further apart than a row: matches reach across the bands.
std::vector<std::uint8_t> patterned(std::size_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < bytes; ++i) {
    noise = noise * 1103515245u + 12345u;
    out[i] = i % 4096 < 1024 ? static_cast<std::uint8_t>(noise >> 24)
                             : static_cast<std::uint8_t>((i / 7) ^ (i >> 12));
  }
  return out;
}

// Pictures of many bands, deflated on threads or on the calling thread, as
// RGB or indexed: one zlib stream whose checksum zlib accepts, and the same
// pixels through libpng and Pillow.
TEST(PngWriter, BandsJoinIntoOneStreamOtherDecodersRead) {
  if (!zoetra::testing::have_pillow()) GTEST_SKIP() << "Pillow missing";
  testing::ScratchDir dir;
  testing::write_file(dir / "inflate.py", std::span(reinterpret_cast<const std::uint8_t*>(kInflate),
                                                    std::char_traits<char>::length(kInflate)));
  struct Case {
    std::uint32_t width, height;
    bool indexed;
    int threads;
  };
  const Case cases[] = {
      {1100, 900, false, 4},                          // 3 MB: seven bands on four threads
      {1100, 900, false, 0},                          // one band, on the calling thread
      {3000, 1500, true, 0},                          // 4.5 MB of indices: two bands even so
      {3000, 1500, true, 15}, {7, 300000, false, 3},  // rows far smaller than a band
  };
  std::vector<std::uint8_t> palette(3 * 256);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " on " +
                 std::to_string(c.threads) + " threads");
    const std::size_t row_bytes = std::size_t{c.width} * (c.indexed ? 1 : 3);
    const auto rows = patterned(row_bytes * c.height);
    std::vector<std::uint8_t> bytes;
    PngWriter writer(
        [&bytes](std::span<const std::uint8_t> b) {
          bytes.insert(bytes.end(), b.begin(), b.end());
          return Status{};
        },
        c.threads);
    Status status = c.indexed ? writer.begin_indexed(c.width, c.height, palette)
                              : writer.begin(c.width, c.height);
    for (std::uint32_t y = 0; status && y < c.height; ++y) {
      status = writer.write_row(std::span(rows).subspan(y * row_bytes, row_bytes));
    }
    if (status) status = writer.end();
    ASSERT_TRUE(status) << message_of(status);

    std::vector<std::uint8_t> rgb;
    if (c.indexed) {
      for (const std::uint8_t i : rows) {
        rgb.insert(rgb.end(), palette.begin() + 3 * i, palette.begin() + 3 * i + 3);
      }
    } else {
      rgb = rows;
    }
    const auto png = testing::read_png(bytes);
    ASSERT_TRUE(png.ok);
    EXPECT_TRUE(png.rgb == rgb);
    const auto file = dir / "picture.png";
    testing::write_file(file, bytes);
    const auto pillow = zoetra::testing::pillow_frames(file, dir.path());
    ASSERT_TRUE(pillow && pillow->rgb.size() == 1);
    EXPECT_TRUE(pillow->rgb[0] == rgb);
    const auto inflated = zoetra::testing::output_of(
        zoetra::testing::python() + " " + zoetra::testing::quoted(dir / "inflate.py") + " " +
        zoetra::testing::quoted(file) + " 2>/dev/null");
    ASSERT_TRUE(inflated);
    // A chunk for each band: 512 KB of rows on threads, 4 MB alone.
    const std::size_t band_rows = (c.threads > 0 ? 512 << 10 : 4 << 20) / (row_bytes + 1);
    std::istringstream read(*inflated);
    std::size_t chunks = 0;
    std::size_t length = 0;
    read >> chunks >> length;
    EXPECT_EQ(length, (row_bytes + 1) * c.height);
    EXPECT_EQ(chunks, (c.height + band_rows - 1) / band_rows);

    // The checksum is checked: one bit of it changed, zlib refuses.
    bytes[bytes.size() - 12 - 4 - 1] ^= 1;
    testing::write_file(file, bytes);
    EXPECT_FALSE(zoetra::testing::output_of(zoetra::testing::python() + " " +
                                            zoetra::testing::quoted(dir / "inflate.py") + " " +
                                            zoetra::testing::quoted(file) + " 2>/dev/null"));
  }
}

// A failed store while bands are deflated on threads is reported once, and
// nothing is left running.
TEST(PngWriter, AFailedStoreWithBandsOnThreadsIsAResult) {
  int stored = 0;
  PngWriter writer(
      [&stored](std::span<const std::uint8_t>) {
        return ++stored > 3 ? Status{Fault{Cause::not_stored, "disk full"}} : Status{};
      },
      4);
  const auto rows = patterned(2000 * 3 * 2000);
  Status status = writer.begin(2000, 2000);
  for (std::uint32_t y = 0; status && y < 2000; ++y) {
    status = writer.write_row(std::span(rows).subspan(y * 6000, 6000));
  }
  if (status) status = writer.end();
  EXPECT_EQ(message_of(status), "cannot store the PNG data");
  EXPECT_EQ(message_of(writer.end()), "cannot store the PNG data");
}

}  // namespace
}  // namespace zoetra::share
