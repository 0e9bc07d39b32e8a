// The PNG reader over pictures made here through libpng's writer: the rows
// it hands over, and the statuses of damaged files.
#include "picture/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "tests/support/png_file.h"

namespace zoetra::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(int width, int height, std::uint32_t format, const Bytes& pixels) {
  Bytes file = zoetra::testing::png_file(width, height, format, pixels);
  EXPECT_FALSE(file.empty());
  return file;
}

Bytes pattern(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  return bytes;
}

// Keeps what it is handed.
struct Collected final : RowReceiver {
  PictureShape shape;
  std::vector<int> order;
  Bytes pixels;  // rows by picture row, 4 bytes a pixel
  LoadStatus begin(const PictureShape& s) override {
    shape = s;
    pixels.assign(
        static_cast<std::size_t>(s.size.width) * static_cast<std::size_t>(s.size.height) * 4, 0);
    return LoadStatus::ok;
  }
  void row(int y, std::span<std::uint8_t> bgra) override {
    order.push_back(y);
    std::memcpy(&pixels[static_cast<std::size_t>(y) * bgra.size()], bgra.data(), bgra.size());
  }
};

// Hands over a file a few bytes at a time, as a file read in pieces would.
class Trickle final : public targa::MoreBytes {
 public:
  Trickle(std::span<const std::uint8_t> rest, std::size_t step) : rest_(rest), step_(step) {}
  std::span<const std::uint8_t> more(std::span<const std::uint8_t> unread) override {
    EXPECT_TRUE(unread.empty());
    const std::span<const std::uint8_t> now = rest_.first(std::min(step_, rest_.size()));
    rest_ = rest_.subspan(now.size());
    return now;
  }

 private:
  std::span<const std::uint8_t> rest_;
  std::size_t step_;
};

TEST(PngReader, RowsArriveInOrderWhateverPiecesTheFileComesIn) {
  constexpr int kWidth = 23;
  constexpr int kHeight = 9;
  const Bytes rgba = pattern(kWidth * kHeight * 4);
  const Bytes file = encode(kWidth, kHeight, PNG_FORMAT_RGBA, rgba);
  // The first piece holds at least the signature, as a read of a file does.
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, file.size()}) {
    Collected got;
    const std::span<const std::uint8_t> whole(file);
    const std::size_t first = std::min(std::max<std::size_t>(step, 8), file.size());
    Trickle rest(whole.subspan(first), step);
    ASSERT_EQ(read_png_rows(whole.first(first), &rest, got), LoadStatus::ok) << step;
    EXPECT_EQ(got.shape.size, (Size{kWidth, kHeight}));
    EXPECT_TRUE(got.shape.alpha);
    EXPECT_TRUE(got.shape.true_colour);
    EXPECT_FALSE(got.shape.bottom_up);
    ASSERT_EQ(got.order.size(), std::size_t{kHeight});
    for (int y = 0; y < kHeight; ++y) EXPECT_EQ(got.order[static_cast<std::size_t>(y)], y);
    // Handed over as blue, green, red, alpha.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      ASSERT_EQ(got.pixels[i], rgba[i + 2]) << i;
      ASSERT_EQ(got.pixels[i + 1], rgba[i + 1]) << i;
      ASSERT_EQ(got.pixels[i + 2], rgba[i]) << i;
      ASSERT_EQ(got.pixels[i + 3], rgba[i + 3]) << i;
    }
  }
}

TEST(PngReader, GreyIsThreeEqualComponentsAndNoTrueColour) {
  const Bytes grey = pattern(5 * 4);
  Collected got;
  ASSERT_EQ(read_png_rows(encode(5, 4, PNG_FORMAT_GRAY, grey), nullptr, got), LoadStatus::ok);
  EXPECT_FALSE(got.shape.true_colour);
  EXPECT_FALSE(got.shape.alpha);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    EXPECT_EQ(got.pixels[4 * i], grey[i]);
    EXPECT_EQ(got.pixels[4 * i + 1], grey[i]);
    EXPECT_EQ(got.pixels[4 * i + 2], grey[i]);
    EXPECT_EQ(got.pixels[4 * i + 3], 0xFF);
  }
}

// The IHDR chunk's data.
constexpr std::size_t kIhdrData = 16;
constexpr std::size_t kIhdrEnd = 33;

std::size_t load_be32(const Bytes& b, std::size_t at) {
  return std::size_t{b[at]} << 24 | std::size_t{b[at + 1]} << 16 | std::size_t{b[at + 2]} << 8 |
         b[at + 3];
}

// Makes the CRC of the chunk at `at` right again.
void fix_crc(Bytes& b, std::size_t at) {
  const std::size_t length = load_be32(b, at);
  const auto crc = static_cast<std::uint32_t>(crc32(0, &b[at + 4], static_cast<uInt>(length + 4)));
  for (std::size_t k = 0; k < 4; ++k) {
    b[at + 8 + length + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
  }
}

TEST(PngReader, DamagedFilesGiveTheReadersStatuses) {
  const Bytes file = encode(40, 30, PNG_FORMAT_RGB, pattern(40 * 30 * 3));
  std::size_t idat = kIhdrEnd;  // the first IDAT chunk, past any others
  while (std::memcmp(&file[idat + 4], "IDAT", 4) != 0) idat += 12 + load_be32(file, idat);
  // Cut anywhere past the signature: the data ends short.
  for (std::size_t cut = 8; cut < file.size() - 12; ++cut) {
    Collected got;
    ASSERT_EQ(read_png_rows(std::span(file).first(cut), nullptr, got), LoadStatus::cannot_read)
        << "cut at " << cut;
  }
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    bool crc_made_right;
    LoadStatus status;
  };
  const std::size_t idat_middle = idat + 8 + load_be32(file, idat) / 2;
  const Case cases[] = {
      {"IHDR checksum", kIhdrEnd - 1, 0x00, false, LoadStatus::cannot_read},
      {"IDAT checksum", idat + 8 + load_be32(file, idat), 0x00, false, LoadStatus::cannot_read},
      {"compressed data", idat_middle, static_cast<std::uint8_t>(file[idat_middle] ^ 0x55), true,
       LoadStatus::cannot_read},
      {"signature", 1, 'Q', false, LoadStatus::unknown_type},
      {"width 0", kIhdrData + 3, 0x00, true, LoadStatus::unknown_type},
      {"bit depth 3", kIhdrData + 8, 3, true, LoadStatus::unknown_type},
      {"colour type 5", kIhdrData + 9, 5, true, LoadStatus::unknown_type},
  };
  for (const Case& c : cases) {
    Bytes damaged = file;
    damaged[c.at] = c.value;
    if (c.crc_made_right) fix_crc(damaged, c.at < kIhdrEnd ? 8 : idat);
    Collected got;
    EXPECT_EQ(read_png_rows(damaged, nullptr, got), c.status) << c.what;
  }
  // Any one byte changed gives one of the statuses and never a crash, under
  // the sanitizers too.
  for (std::size_t at = 8; at < file.size(); ++at) {
    Bytes damaged = file;
    damaged[at] ^= 0xA5;
    Collected got;
    const LoadStatus status = read_png_rows(damaged, nullptr, got);
    EXPECT_TRUE(status == LoadStatus::ok || status == LoadStatus::cannot_read ||
                status == LoadStatus::unknown_type)
        << at;
  }
}

// An interlaced 1-bit grey picture written through libpng's own writer,
// white where (x / 8 + y) is odd.
Bytes interlaced_checks(int width, int height) {
  Bytes file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
  Bytes rows(row_bytes * static_cast<std::size_t>(height));
  std::vector<png_bytep> starts(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = &rows[row_bytes * static_cast<std::size_t>(y)];
    starts[static_cast<std::size_t>(y)] = row;
    for (std::size_t b = 0; b < row_bytes; ++b) {
      row[b] = (b + static_cast<std::size_t>(y)) % 2 == 1 ? 0xFF : 0x00;
    }
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + length);
      },
      nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, starts.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// An interlaced picture is gathered whole before its rows go out; one that
// takes more than 128 MB so (5800 x 5800 at 4 bytes a pixel) is read as any
// other, in memory the machine has.
TEST(PngReader, LargeInterlacedPictureIsGatheredWhole) {
  constexpr int kSide = 5800;
  const Bytes file = interlaced_checks(kSide, kSide);
  ASSERT_FALSE(file.empty());
  struct Checked final : RowReceiver {
    int rows = 0;
    bool right = true;
    LoadStatus begin(const PictureShape& shape) override {
      return shape.size == Size{kSide, kSide} ? LoadStatus::ok : LoadStatus::unknown_type;
    }
    void row(int y, std::span<std::uint8_t> bgra) override {
      if (y != rows++) right = false;
      for (const int x : {0, 8, 5799}) {
        const std::uint8_t expected = (x / 8 + y) % 2 == 1 ? 0xFF : 0x00;
        const std::size_t at = static_cast<std::size_t>(x) * 4;
        if (bgra[at] != expected || bgra[at + 1] != expected || bgra[at + 3] != 0xFF) right = false;
      }
    }
  } checked;
  EXPECT_EQ(read_png_rows(file, nullptr, checked), LoadStatus::ok);
  EXPECT_EQ(checked.rows, kSide);
  EXPECT_TRUE(checked.right);
}

TEST(PngReader, SizeComesFromTheHeader) {
  const Bytes file = encode(321, 123, PNG_FORMAT_RGB, pattern(321 * 123 * 3));
  EXPECT_TRUE(is_png(file));
  ASSERT_TRUE(png_size(file));
  EXPECT_EQ(png_size(file)->width, 321);
  EXPECT_EQ(png_size(file)->height, 123);
  EXPECT_FALSE(is_png(std::span(file).first(7)));
}

}  // namespace
}  // namespace zoetra::picture
