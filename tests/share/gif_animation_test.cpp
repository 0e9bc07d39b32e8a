// The GIF writer: each frame read back with giflib's decoder, laid over the
// one before as a player does, must show the indices given through their
// palette; the rectangles, transparent indices and colour tables it stored
// are what make the file small.
#include "share/gif_animation.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "share/gif_palette.h"

namespace zoetra::share {
namespace {

// One picture as handed to the writer: an index for each pixel before scaling, row by row, and the
// palette they point into. The same values later give the picture expected back, so a case states
// its pixels once.
struct Frame {
  std::vector<std::uint8_t> indices;
  Palette palette;
  // Asks for the full picture instead of the changed rectangle. The cases set it where the palette
  // differs from the frame before, since equal indices then no longer mean equal colours.
  bool whole = false;
};

// What a frame of the file stores, in the file's pixels.
struct Stored {
  int left = 0, top = 0, width = 0, height = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  int local_colours = 0;  // entries of its own colour table; 0 when none
  int delay = 0;
  friend bool operator==(const Stored&, const Stored&) = default;
};

// Lets gtest print a mismatch as readable fields.
std::ostream& operator<<(std::ostream& out, const Stored& s) {
  return out << "{" << s.left << "," << s.top << " " << s.width << "x" << s.height << " t"
             << s.transparent << " local " << s.local_colours << " delay " << s.delay << "}";
}

// What the decoder found. The entries of stored and shown run in step, one of each for every image
// in the file.
struct Read {
  int width = 0, height = 0;
  int global_colours = 0;
  std::vector<Stored> stored;
  std::vector<std::vector<Rgb>> shown;  // each frame as a player shows it
};

// The decoder's place in the bytes. It only points at them, so the vector must outlive the
// decoding.
struct Memory {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

// The input callback giflib calls for more bytes. At the end of the data it hands over what is
// left and returns that smaller count, then 0, which giflib takes as a failed read.
int read_memory(GifFileType* gif, GifByteType* to, int length) {
  auto* memory = static_cast<Memory*>(gif->UserData);
  const std::size_t n =
      std::min(static_cast<std::size_t>(length), memory->bytes->size() - memory->at);
  std::memcpy(to, memory->bytes->data() + memory->at, n);
  memory->at += n;
  return static_cast<int>(n);
}

// Decodes a whole file and plays it: each image is laid on a canvas that is kept from frame to
// frame, and the canvas is copied after each one.
Read read_back(const std::vector<std::uint8_t>& bytes) {
  Read read;
  Memory memory{&bytes};
  int code = 0;
  GifFileType* gif = DGifOpen(&memory, read_memory, &code);
  EXPECT_NE(gif, nullptr) << code;
  // gtest's ASSERT macros need a function returning void, so the failure is recorded above and an
  // empty result returned here.
  if (gif == nullptr) return read;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << gif->Error;
  read.width = gif->SWidth;
  read.height = gif->SHeight;
  read.global_colours = gif->SColorMap != nullptr ? gif->SColorMap->ColorCount : 0;
  std::vector<Rgb> canvas(static_cast<std::size_t>(read.width) *
                          static_cast<std::size_t>(read.height));
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    // giflib sets the block to its defaults before it looks for the extension, so a frame without
    // one reads as having no transparent index and no delay.
    DGifSavedExtensionToGCB(gif, i, &control);
    const GifImageDesc& d = image.ImageDesc;
    read.stored.push_back({d.Left, d.Top, d.Width, d.Height, control.TransparentColor,
                           d.ColorMap != nullptr ? d.ColorMap->ColorCount : 0, control.DelayTime});
    // A frame's own colour table takes the place of the global one for that frame.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        // A transparent pixel keeps what earlier frames left on the canvas. Where there is no
        // transparent index the value is -1, which no raster byte equals.
        if (index == control.TransparentColor) continue;
        EXPECT_LT(index, map->ColorCount);
        const GifColorType c = map->Colors[index];
        canvas[static_cast<std::size_t>((d.Top + y) * read.width + d.Left + x)] =
            Rgb{c.Red, c.Green, c.Blue};
      }
    }
    read.shown.push_back(canvas);
  }
  DGifCloseFile(gif, &code);
  return read;
}

// Makes a repeatable palette whose entries all differ, so that a wrong index shows as a wrong
// colour. The step 0x010305 is odd, so its first 256 multiples stay apart in the 24 bits that are
// kept.
Palette palette_of(std::size_t size, std::uint32_t seed) {
  Palette p;
  p.size = size;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t c = seed * 2654435761u + static_cast<std::uint32_t>(i) * 0x010305u;
    p.colours[i] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                    static_cast<std::uint8_t>(c)};
  }
  return p;
}

// Each index's colour, each pixel repeated `scale` times both ways.
std::vector<Rgb> expected_picture(const Frame& frame, int width, int height, int scale) {
  // The integer division maps file pixels back to the source: at scale 3, columns 15 to 17 all
  // read source column 5.
  std::vector<Rgb> out(static_cast<std::size_t>(width * scale * height * scale));
  for (int y = 0; y < height * scale; ++y) {
    for (int x = 0; x < width * scale; ++x) {
      out[static_cast<std::size_t>(y * width * scale + x)] =
          frame.palette
              .colours[frame.indices[static_cast<std::size_t>(y / scale * width + x / scale)]];
    }
  }
  return out;
}

// Runs the frames through one writer and joins the pieces its sink is given, in order. The bytes
// are complete only after finish.
std::vector<std::uint8_t> write_all(const std::vector<Frame>& frames, int width, int height,
                                    int scale, int delay = 7) {
  std::vector<std::uint8_t> bytes;
  GifAnimation gif(width, height, scale, [&](std::span<const std::uint8_t> piece) -> Status {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return {};
  });
  for (const Frame& f : frames) EXPECT_TRUE(gif.add(f.indices, f.palette, f.whole, delay));
  const Status finished = gif.finish();
  EXPECT_TRUE(finished) << finished.error().message;
  return bytes;
}

// Indices i % colours over the picture, with `block` (x, y, w, h) set to `index`.
std::vector<std::uint8_t> pattern(int width, int height, int colours,
                                  std::array<int, 4> block = {0, 0, 0, 0}, int index = 0) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The default block has no width or height, so no pixel falls inside it and the plain
      // pattern is left.
      const bool in =
          x >= block[0] && x < block[0] + block[2] && y >= block[1] && y < block[1] + block[3];
      out[static_cast<std::size_t>(y * width + x)] =
          static_cast<std::uint8_t>(in ? index : (y * width + x) % colours);
    }
  }
  return out;
}

TEST(GifAnimation, FramesShowTheirIndicesAndStoreJustWhatChanged) {
  constexpr int W = 32, H = 8;  // 256 pixels: room for every index
  const Palette few = palette_of(3, 1);
  const Palette all = palette_of(256, 2);
  const Palette own = palette_of(2, 3);
  // Pixel i now holds 255 - i, which never equals i. Every pixel therefore changes and every index
  // is in use, leaving none free to mean transparent.
  std::vector<std::uint8_t> reversed = pattern(W, H, 256);
  std::reverse(reversed.begin(), reversed.end());
  struct Case {
    const char* name;
    int scale;
    std::vector<Frame> frames;
    // GIF colour tables come in powers of two, so three colours need a table of four.
    int global_colours;
    std::vector<Stored> stored;  // delays aside
  };
  // The rectangles are the bounds of the changed pixels. In the first case the last frame undoes
  // the block at columns 5 to 7, rows 2 and 3, and changes the pixel at column 0, row 7: together
  // columns 0 to 7 and rows 2 to 7, stored as 0,2 8x6. The frame that repeats its picture is still
  // stored, as a single pixel, so its delay is not lost.
  std::vector<Case> cases = {
      {"three colours: a table of four, the fourth entry transparent",
       1,
       {{pattern(W, H, 3), few, false},
        {pattern(W, H, 3, {5, 2, 3, 2}, 2), few, false},
        {pattern(W, H, 3, {5, 2, 3, 2}, 2), few, false},  // the same picture
        {pattern(W, H, 3, {0, 7, 1, 1}, 1), few, false}},
       4,
       {{0, 0, W, H, NO_TRANSPARENT_COLOR, 0, 0},
        {5, 2, 3, 2, 3, 0, 0},
        {0, 0, 1, 1, 3, 0, 0},
        {0, 2, 8, 6, 3, 0, 0}}},
      {"scaled three times: the rectangle in the file's pixels",
       3,
       {{pattern(W, H, 3), few, false}, {pattern(W, H, 3, {5, 2, 3, 2}, 2), few, false}},
       4,
       {{0, 0, 3 * W, 3 * H, NO_TRANSPARENT_COLOR, 0, 0}, {15, 6, 9, 6, 3, 0, 0}}},
      {"256 colours: an index the changed pixels leave free is transparent, none when all "
       "are used",
       1,
       {{pattern(W, H, 256), all, false},
        {pattern(W, H, 256, {4, 1, 4, 2}, 7), all, false},
        {reversed, all, false}},
       256,
       {{0, 0, W, H, NO_TRANSPARENT_COLOR, 0, 0},
        {4, 1, 4, 2, 0, 0, 0},
        {0, 0, W, H, NO_TRANSPARENT_COLOR, 0, 0}}},
      {"a palette of its own goes with its frame, stored whole, as the one after",
       1,
       {{pattern(W, H, 3), few, false},
        {pattern(W, H, 2), own, true},
        {pattern(W, H, 3, {1, 1, 2, 2}, 0), few, true}},
       4,
       {{0, 0, W, H, NO_TRANSPARENT_COLOR, 0, 0},
        {0, 0, W, H, NO_TRANSPARENT_COLOR, 2, 0},
        {0, 0, W, H, NO_TRANSPARENT_COLOR, 0, 0}}},
  };
  // Ten frames changing every third pixel of the left half, the rest kept:
  // short runs of kept pixels and long ones, over more than one choice of
  // which go transparent.
  Case runs{"short and long runs of kept pixels", 2, {}, 4, {}};
  // The touched columns are 0, 3, up to 15, where the index comes to (y + k) % 3. It moves on with
  // every k, so each later frame changes all of them and its rectangle is 16 source columns wide,
  // 32 in the file.
  for (int k = 0; k < 10; ++k) {
    std::vector<std::uint8_t> picture = pattern(W, H, 3);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W / 2; x += 3) {
        picture[static_cast<std::size_t>(y * W + x)] = static_cast<std::uint8_t>((x + y + k) % 3);
      }
    }
    runs.frames.push_back({picture, few, false});
    // The first frame has nothing beneath it to show through, so it is whole and without a
    // transparent index.
    runs.stored.push_back(k == 0 ? Stored{0, 0, 2 * W, 2 * H, NO_TRANSPARENT_COLOR, 0, 0}
                                 : Stored{0, 0, 2 * 16, 2 * H, 3, 0, 0});
  }
  cases.push_back(runs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = read_back(write_all(c.frames, W, H, c.scale));
    EXPECT_EQ(read.width, W * c.scale);
    EXPECT_EQ(read.height, H * c.scale);
    EXPECT_EQ(read.global_colours, c.global_colours);
    // Must stop here on a mismatch, since the loop below indexes both lists by frame.
    ASSERT_EQ(read.shown.size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      // Compared inside EXPECT_TRUE, so a failure names the frame without printing its colours.
      EXPECT_TRUE(read.shown[i] == expected_picture(c.frames[i], W, H, c.scale)) << "frame " << i;
      Stored stored = read.stored[i];
      EXPECT_EQ(stored.delay, 7);
      // The expected entries leave the delay at 0, so it is checked apart and cleared before the
      // comparison.
      stored.delay = 0;
      EXPECT_EQ(stored, c.stored[i]) << "frame " << i;
    }
  }
}

TEST(GifAnimation, DelaysAreHundredthsOfSixteenBits) {
  const Palette p = palette_of(2, 4);
  const std::vector<std::uint8_t> picture(4 * 4, 1);
  // Both ends of the unsigned 16-bit field, which must come back unchanged.
  for (const int delay : {0, 2, 65535}) {
    const Read read = read_back(write_all({{picture, p, false}}, 4, 4, 1, delay));
    ASSERT_EQ(read.stored.size(), 1u);
    EXPECT_EQ(read.stored[0].delay, delay);
  }
  // One past either end is refused as the caller's misuse; wrapped to 16 bits, -1 would have
  // become 65535 and 65536 would have become 0.
  for (const int delay : {-1, 65536}) {
    GifAnimation gif(4, 4, 1, [](std::span<const std::uint8_t>) { return Status{}; });
    const Status added = gif.add(picture, p, false, delay);
    ASSERT_FALSE(added) << delay;
    EXPECT_EQ(added.error().cause, Cause::misuse);
    EXPECT_EQ(added.error().message, "a frame delay past what a GIF holds (655.35 s)");
  }
}

// A frame that changes nothing lengthens the one before; past 655.35 s the
// picture goes on in frames of one unchanged pixel, the delays adding up.
TEST(GifAnimation, ExtendedFramesAddUpPastTheLongestDelay) {
  const Palette p = palette_of(4, 9);
  const std::vector<std::uint8_t> first = pattern(8, 8, 4);
  const std::vector<std::uint8_t> second = pattern(8, 8, 4, {2, 2, 3, 3}, 3);
  std::vector<std::uint8_t> bytes;
  // The sink can only append, and a GIF stores a frame's delay ahead of its pixels. So the writer
  // can settle a frame's delay only when the next add, or finish, shows that no more extend calls
  // will follow.
  GifAnimation gif(8, 8, 1, [&](std::span<const std::uint8_t> piece) -> Status {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return {};
  });
  ASSERT_TRUE(gif.add(first, p, false, 100));
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(gif.extend(43'890));  // 100 + 131670
  ASSERT_TRUE(gif.add(second, p, false, 7));
  ASSERT_TRUE(gif.extend(3));
  ASSERT_TRUE(gif.finish());
  const Read read = read_back(bytes);
  ASSERT_EQ(read.stored.size(), 4u);
  EXPECT_EQ(read.stored[0].delay, 65535);
  EXPECT_EQ(read.stored[1].delay, 65535);
  // 100 + 3 x 43,890 is 131,770 hundredths; two full delays take 131,070, which leaves 700 for the
  // third frame.
  EXPECT_EQ(read.stored[2].delay, 100 + 3 * 43'890 - 2 * 65535);
  // The extension also reaches the last frame, 7 + 3, though only finish comes after it.
  EXPECT_EQ(read.stored[3].delay, 10);
  // The fillers change no pixel.
  EXPECT_EQ(read.shown[1], read.shown[0]);
  // The first picture is held through the fillers, and the second appears only after them.
  EXPECT_EQ(read.shown[2], read.shown[0]);
  EXPECT_NE(read.shown[3], read.shown[0]);
  GifAnimation nothing(4, 4, 1, [](std::span<const std::uint8_t>) { return Status{}; });
  EXPECT_FALSE(nothing.extend(5));  // no frame before
}

// A sink that takes no more stops the writing there, and is not asked
// again; its own fault is the one every later call returns.
TEST(GifAnimation, ARefusingSinkEndsTheWriting) {
  const Palette p = palette_of(256, 5);
  std::size_t taken = 0;
  std::size_t calls_after = 0;
  bool refused = false;
  const Fault full{Cause::not_stored, "the disk is full"};
  GifAnimation gif(64, 64, 2, [&](std::span<const std::uint8_t> piece) -> Status {
    if (refused) ++calls_after;
    // A piece that would pass 1000 bytes is refused whole and not counted, so taken never goes
    // over the limit.
    if (taken + piece.size() > 1000) {
      refused = true;
      return full;
    }
    taken += piece.size();
    return {};
  });
  Status added;
  // A default Status is success, so the loop runs until the first refused frame. Eight frames of
  // 64 x 64 at scale 2 must be enough to reach the limit.
  for (int k = 0; k < 8 && added; ++k) {
    std::vector<std::uint8_t> picture(64 * 64);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      // Neighbouring indices lie 32 or 33 apart, modulo 256, and k shifts the pattern, so the
      // frames offer few repeats to compress.
      picture[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(k) * 7) >> 2);
    }
    added = gif.add(picture, p, false, 5);
  }
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), full);
  // finish returns the sink's own fault rather than a new one, and must not call the sink again to
  // learn it.
  const Status finished = gif.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), full);
  EXPECT_EQ(calls_after, 0u);
  EXPECT_LE(taken, 1000u);
}

TEST(GifAnimation, SidesPastSixteenBitsAreRefused) {
  const Palette p = palette_of(2, 6);
  const std::vector<std::uint8_t> picture(8193, 1);
  std::size_t calls = 0;
  // 8193 x 8 is 65,544 file pixels, so it is the scaled side that breaks the limit. The
  // constructor reports nothing; the refusal comes from add, before the sink has had a byte.
  GifAnimation gif(8193, 1, 8, [&](std::span<const std::uint8_t>) { return ++calls, Status{}; });
  const Status added = gif.add(picture, p, false, 5);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "a GIF holds at most 65535 pixels a side, not 65544 x 8");
  EXPECT_EQ(calls, 0u);
  // A refused frame is not forgotten: finish fails too.
  EXPECT_FALSE(gif.finish());
  // 65535 itself is fine.
  const Read read =
      read_back(write_all({{std::vector<std::uint8_t>(65535, 1), p, false}}, 65535, 1, 1));
  EXPECT_EQ(read.width, 65535);
}

// The sink must not be called at all, so not even a header is written for a file that would hold
// no picture.
TEST(GifAnimation, NoFrameIsNoFile) {
  std::size_t calls = 0;
  GifAnimation gif(4, 4, 1, [&](std::span<const std::uint8_t>) { return ++calls, Status{}; });
  const Status finished = gif.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message, "no frame");
  EXPECT_EQ(calls, 0u);
}

// A long file's colours count past 32 bits (65,535 frames of 640 x 480 hold
// 20 billion pixels): the counts keep their proportions, none wraps to 0.
TEST(HiColorHistogram, CountsPastThirtyTwoBitsKeepTheirProportions) {
  HiColorHistogram histogram;
  const std::vector<HiColor> pixels = {0x7C00, 0x7C00, 0x7C00, 0x001F};
  histogram.add(pixels);
  for (int doubling = 0; doubling < 32; ++doubling) {
    // The copy keeps the source still while the histogram grows; each pass doubles every count.
    const HiColorHistogram copy = histogram;
    histogram.add(copy);
  }
  // After 32 doublings the counts are 3 and 1 times 2 to the 32nd. Cut to 32 bits, both would be
  // 0.
  EXPECT_EQ(histogram.count(0x7C00), std::uint64_t{3} << 32);
  EXPECT_EQ(histogram.distinct(), 2u);
  const std::vector<palette::ColourCount> colours = histogram.colours();
  ASSERT_EQ(colours.size(), 2u);
  // Colours come in the order of their 15-bit words, so blue, 0x001F, precedes red, 0x7C00, and a
  // full five-bit component widens to 255.
  EXPECT_EQ(colours[0].colour, (Rgb{0, 0, 255}));
  EXPECT_EQ(colours[1].colour, (Rgb{255, 0, 0}));
  EXPECT_GT(colours[0].count, 0u);
  // The counts given here may be scaled down, so the ratio is tested rather than the values; the
  // integer division lets it lie anywhere from 3 up to 4.
  EXPECT_EQ(colours[1].count / colours[0].count, 3u);
}

}  // namespace
}  // namespace zoetra::share
