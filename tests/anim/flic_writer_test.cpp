// The FLIC writer's files, member by member, size by size and content by
// content: read by FFmpeg, by Pillow and by our own reader frame for frame
// as the frames given, with the header fields and the chunk set checked
// from the bytes.
#include "anim/flic_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "anim/memory_stream.h"
#include "anim/reader.h"
#include "common/bytes.h"
#include "tests/anim/anim_test_support.h"
#include "tests/support/reference_decoders.h"
#include "tests/support/scratch_dir.h"
#include "tools/family_writer.h"

namespace zoetra::anim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each value picks a palette size and a way for make_clip to vary the frames. The growing kind has
// its own builder, growing_clip, and is tested in a suite of its own because it leaves the 15-bit
// words blank.
enum class Content { still, moving, noise, cycling, growing };

// The text ends up in the names of the parameterised tests, where GoogleTest takes letters, digits
// and underscores, so a new name has to keep to those.
std::string content_name(Content c) {
  switch (c) {
    case Content::still:
      return "still";
    case Content::moving:
      return "moving";
    case Content::noise:
      return "noise";
    case Content::cycling:
      return "cycling";
    case Content::growing:
      return "growing";
  }
  return "";
}

std::string kind_name(FlicKind kind) {
  return kind == FlicKind::fli ? "fli" : kind == FlicKind::flc ? "flc" : "flc15";
}

// A clip as the writer is given it, frame by frame.
struct Clip {
  // make_clip fills the three lists below in step, one element a frame, whatever the kind is. That
  // is why size() can count the index pictures for a 15-bit clip as well.
  FlicSettings settings;
  std::vector<Bytes> indices;
  std::vector<std::vector<Rgb>> palettes;
  // The same pictures as 15-bit pixels. Some words carry bit 15, so comparisons with decoded
  // pixels mask it off first.
  std::vector<std::vector<HiColor>> words;

  // A frame carries just what its kind uses: words alone for 15 bits, indices with a palette
  // otherwise. The writer refuses a 15-bit frame that holds indices instead of words, as
  // RefusesWhatTheMemberCannotHold checks.
  std::vector<FlicFrame> frames() const {
    std::vector<FlicFrame> out;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      out.push_back(settings.kind == FlicKind::flc15 ? FlicFrame{{}, {}, words[i]}
                                                     : FlicFrame{indices[i], palettes[i], {}});
    }
    return out;
  }
  std::size_t size() const { return indices.size(); }
  std::size_t pixels() const {
    return static_cast<std::size_t>(settings.width) * static_cast<std::size_t>(settings.height);
  }
  // What a reader shows of entry c of frame f's palette.
  Rgb shown(std::size_t f, std::uint8_t c) const {
    const Rgb v = palettes[f][c];
    if (settings.kind != FlicKind::fli) return v;
    // FLI stores 6 bits a component. The two low bits are dropped and the top two of the six are
    // repeated below them, so that full white stays 255: 200 becomes 50, then 200 | 3 = 203.
    const auto widen = [](std::uint8_t x) {
      return static_cast<std::uint8_t>((x >> 2) << 2 | (x >> 2) >> 4);
    };
    return {widen(v.red), widen(v.green), widen(v.blue)};
  }
};

// The same seed gives the same colours on each run, so a failing case can be repeated. Entry 0 is
// forced to black because the moving square and the black frame are drawn with index 0.
std::vector<Rgb> test_palette(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Rgb> p(n);
  for (auto& c : p) {
    c = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
         static_cast<std::uint8_t>(random())};
  }
  p[0] = {0, 0, 0};
  return p;
}

// A palette of one more entry each frame, the new last one black, every
// entry shown: black is what a reader that starts from zeros holds.
Clip growing_clip(Clip clip) {
  // The palettes have 1, 2 and 3 entries. Entry 0 of the generated colours is passed over, as it
  // is black already: frame 0 holds {black}, frame 1 {c1, black}, frame 2 {c1, c2, black}. Each
  // new last entry is therefore black while never having been set, and the one before it turns
  // from black to a colour.
  const std::vector<Rgb> colours = test_palette(8, 11);
  for (std::size_t f = 0; f < 3; ++f) {
    std::vector<Rgb> pal(colours.begin() + 1, colours.begin() + 2 + static_cast<std::ptrdiff_t>(f));
    pal.back() = {0, 0, 0};
    Bytes picture(clip.pixels());
    for (std::size_t i = 0; i < picture.size(); ++i) {
      // The frame number shifts the pattern, so the pixels change along with the palette. With
      // three entries, frame 2 starts 2, 0, 1, 2.
      picture[i] = static_cast<std::uint8_t>((i + f) % pal.size());
    }
    clip.indices.push_back(std::move(picture));
    clip.palettes.push_back(std::move(pal));
    // Blank words keep the three lists the same length. No 15-bit case uses this content.
    clip.words.emplace_back(clip.pixels());
  }
  return clip;
}

// Frames of the content: a gradient, a square moving over it, a black
// frame among them; noise; a palette that turns under fixed indices; a
// palette that grows.
Clip make_clip(FlicKind kind, int width, int height, Content content) {
  Clip clip;
  clip.settings = {kind, width, height, 40};
  if (content == Content::growing) return growing_clip(clip);
  // Noise takes a whole random byte as its index, so it needs all 256 entries. Smaller palettes
  // for the still and cycling frames let the palette chunks of fewer than 256 colours be tried
  // too.
  const std::size_t colours = content == Content::still     ? 16
                              : content == Content::cycling ? 64
                                                            : 256;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // The moving clip has a fourth frame so that a picture follows the black one at f == 2 and has
  // to be drawn again from nothing.
  const std::size_t frames = content == Content::moving ? 4 : 3;
  std::mt19937 random(static_cast<std::uint32_t>(width * 7 + height));
  const std::vector<Rgb> palette = test_palette(colours, 5);
  for (std::size_t f = 0; f < frames; ++f) {
    Bytes picture(w * h);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        // Blocks of 4 by 3 pixels whose index runs from 1 to colours - 1 and never reaches 0,
        // which keeps the background apart from the black square. With 16 colours, column 56 has 1
        // + 14 = 15 and column 60 starts again at 1.
        picture[y * w + x] = static_cast<std::uint8_t>(1 + (x / 4 + y / 3) % (colours - 1));
      }
    }
    std::vector<Rgb> pal = palette;
    if (content == Content::moving) {
      // At 320 x 200 the side is 50 and the left edge goes 0, 25, 50, 75, so successive squares
      // overlap. At 1 x 1 the side is held at 1 and the square covers the picture, which makes all
      // four frames alike and tries frames without any change.
      const std::size_t side = std::max<std::size_t>(1, std::min(w, h) / 4);
      const std::size_t left = (f * side / 2) % w;
      for (std::size_t y = 0; y < std::min(h, side); ++y) {
        for (std::size_t x = left; x < std::min(w, left + side); ++x) picture[y * w + x] = 0;
      }
      if (f == 2) std::fill(picture.begin(), picture.end(), 0);
    } else if (content == Content::noise) {
      for (auto& p : picture) p = static_cast<std::uint8_t>(random());
    } else if (content == Content::cycling) {
      // Entry 0 stays and the others turn left by f places, while the indices stay as they are. An
      // indexed clip then needs a palette chunk and no pixel chunk; a 15-bit clip, whose words are
      // looked up below, has real pixel changes.
      std::rotate(pal.begin() + 1, pal.begin() + 1 + static_cast<std::ptrdiff_t>(f), pal.end());
    }
    std::vector<HiColor> words(w * h);
    for (std::size_t i = 0; i < words.size(); ++i) {
      // Looked up after the palette was turned, so that the words show what this frame shows and
      // not what the first palette would give.
      const Rgb c = pal[picture[i]];
      // Bit 15 set here and there: it is no part of the pixel.
      words[i] =
          static_cast<HiColor>(hicolor_from_bgr(c.blue, c.green, c.red) | (i % 7 == 0) << 15);
    }
    clip.indices.push_back(std::move(picture));
    clip.palettes.push_back(std::move(pal));
    clip.words.push_back(std::move(words));
  }
  return clip;
}

struct Chunk {
  std::uint16_t type = 0;
  std::size_t at = 0;  // of the chunk header
  // Counts the 6-byte chunk header too, so at + size is where the next chunk starts.
  std::size_t size = 0;
};
// The size likewise includes the 16-byte frame header; a frame of exactly 16 bytes holds no chunks
// and changes nothing.
struct FileFrame {
  std::size_t at = 0;
  std::size_t size = 0;
  std::vector<Chunk> chunks;
};

// The frames and chunks as the bytes lay them out; fails the test where
// a size is odd or leads out of the file.
std::vector<FileFrame> layout(const Bytes& file) {
  std::vector<FileFrame> frames;
  // Goes by the frame sizes up to the end of the file and not by the header's count, which leaves
  // out the ring frame. A clip of n frames should give n + 1 here.
  for (std::size_t at = kFileHeaderSize; at < file.size();) {
    FileFrame frame{at, load_u32(file.data() + at), {}};
    EXPECT_EQ(load_u16(file.data() + at + 4), 0xF1FA) << "frame at " << at;
    EXPECT_EQ(frame.size % 2, 0u) << "frame at " << at;
    EXPECT_LE(at + frame.size, file.size());
    // A size below the frame header's could keep the loop in place for good (a size of 0 never
    // advances), and one that leads out of the file would have chunks read past its end. The
    // checks above have already failed the test where the size leads out.
    if (frame.size < 16 || at + frame.size > file.size()) break;
    std::size_t c = at + 16;
    for (unsigned k = 0; k < load_u16(file.data() + at + 6); ++k) {
      const Chunk chunk{load_u16(file.data() + c + 4), c, load_u32(file.data() + c)};
      EXPECT_EQ(chunk.size % 2, 0u) << "chunk at " << c;
      frame.chunks.push_back(chunk);
      c += chunk.size;
    }
    // The chunks must fill the frame exactly, with nothing left between the last one and the next
    // frame.
    EXPECT_EQ(c, at + frame.size) << "frame at " << at;
    frames.push_back(frame);
    at += frame.size;
  }
  return frames;
}

// Every packet of an SS2 (or 16-bit delta) chunk has a count other than 0;
// a literal unit is 2 bytes in both, a pixel pair or a 16-bit pixel.
bool delta_packets_counted(const Bytes& file, const Chunk& chunk) {
  // Passes over the 6-byte chunk header to the count of lines. That count covers lines with
  // packets; the words that skip lines are not part of it.
  std::size_t at = chunk.at + 6;
  const unsigned lines = load_u16(file.data() + at);
  at += 2;
  for (unsigned l = 0; l < lines; ++l) {
    unsigned word = load_u16(file.data() + at);
    at += 2;
    // Both top bits set mark a word that skips unchanged lines, and the line's own word follows
    // after it. With both clear the word is the line's packet count.
    while ((word & 0xC000) == 0xC000) {
      word = load_u16(file.data() + at);
      at += 2;
    }
    if ((word & 0xC000) != 0) return false;  // no last-pixel word either: FFmpeg ignores it
    for (unsigned p = 0; p < word; ++p) {
      // A packet is a column skip byte and a signed count. A negative count is a run and holds one
      // 2-byte unit, a positive one that many literal units: -5 takes 4 bytes in all, 3 takes 8.
      const auto count = static_cast<std::int8_t>(file[at + 1]);
      if (count == 0) return false;
      at += 2 + (count < 0 ? 2u : static_cast<std::size_t>(count) * 2u);
    }
  }
  return true;
}

// Holds the raw bytes against the clip without going through our reader: header fields first, then
// the chunk kinds, then the palette as it stands after each frame. The palette state is carried
// over from frame to frame, so the frames have to be taken in file order, the ring frame last.
void check_bytes(const Clip& clip, const Bytes& file) {
  const FlicSettings& s = clip.settings;
  const bool fli = s.kind == FlicKind::fli;
  const bool deep = s.kind == FlicKind::flc15;
  EXPECT_EQ(load_u32(file.data()), file.size());
  EXPECT_EQ(load_u16(file.data() + 4), fli ? 0xAF11 : 0xAF12);
  // The header counts the clip's frames alone, while the file holds one more, the ring frame.
  EXPECT_EQ(load_u16(file.data() + 6), clip.size());
  EXPECT_EQ(load_u16(file.data() + 8), s.width);
  EXPECT_EQ(load_u16(file.data() + 10), s.height);
  EXPECT_EQ(load_u16(file.data() + 12), deep ? 15 : 8);
  const std::vector<FileFrame> frames = layout(file);
  ASSERT_EQ(frames.size(), clip.size() + 1) << "the frames and the ring frame";
  // An FLC header also gives the offsets of the first two frames. The second is always there,
  // since the ring frame follows even a clip of one frame.
  if (!fli) {
    EXPECT_EQ(load_u32(file.data() + 80), frames[0].at);
    EXPECT_EQ(load_u32(file.data() + 84), frames[1].at);
  }
  // The delta kind differs by member: LC (12) in FLI, SS2 (7) in 8-bit FLC and 27 in 15-bit FLC. A
  // 15-bit file has no palette chunk in its set.
  const std::set<std::uint16_t> allowed = fli    ? std::set<std::uint16_t>{11, 13, 15, 12, 16}
                                          : deep ? std::set<std::uint16_t>{13, 25, 26, 27}
                                                 : std::set<std::uint16_t>{4, 13, 15, 7, 16};
  // COPY is allowed where a line's bytes divide by 4. A width of 34 qualifies at 15 bits, with 68
  // bytes a line, but not at 8 bits.
  const bool copy_allowed = s.width % (deep ? 2 : 4) == 0;
  // The entries a palette chunk has set so far, and their colours as stored.
  std::vector<bool> set(256);
  std::vector<Rgb> held(256);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const std::size_t shown = f % clip.size();  // the ring frame shows frame 0
    bool palette_chunk = false;
    // Whether this frame needs a palette chunk. It has to be worked out before the chunks below
    // are applied, because they bring `held` up to this frame. An entry never set counts as a
    // change even when its colour is black, which is what the growing clips try.
    bool changed = f == 0;
    for (std::size_t c = 0; !deep && c < clip.palettes[shown].size(); ++c) {
      const Rgb colour = clip.shown(shown, static_cast<std::uint8_t>(c));
      changed = changed || !set[c] || held[c] != colour;
    }
    for (const Chunk& chunk : frames[f].chunks) {
      EXPECT_TRUE(allowed.count(chunk.type)) << "frame " << f << " chunk type " << chunk.type;
      if (chunk.type == 16 || chunk.type == 26) {
        EXPECT_TRUE(copy_allowed) << "frame " << f;
      }
      if (chunk.type == 7 || chunk.type == 27) {
        EXPECT_TRUE(delta_packets_counted(file, chunk)) << "frame " << f;
      }
      if (chunk.type == 4 || chunk.type == 11) {
        palette_chunk = true;
        // Past the chunk header and the 2-byte packet count. Each packet gives the entries to
        // skip, a count in which 0 stands for 256, and then three bytes a colour. The entry number
        // runs on from one packet to the next, so a skip is relative to the last entry set.
        std::size_t at = chunk.at + 8;
        std::size_t entry = 0;
        for (unsigned packet = load_u16(file.data() + chunk.at + 6); packet > 0; --packet) {
          entry += file[at];
          const std::size_t count = file[at + 1] == 0 ? 256 : file[at + 1];
          at += 2;
          for (std::size_t k = 0; k < count && entry < 256; ++k, ++entry, at += 3) {
            set[entry] = true;
            held[entry] = {file[at], file[at + 1], file[at + 2]};
            // Stored FLI components are 0 to 63. They are widened just as Clip::shown() does it,
            // 50 to 203, so that both sides of the comparison are 8-bit colours.
            if (fli) {
              for (std::uint8_t* v : {&held[entry].red, &held[entry].green, &held[entry].blue}) {
                *v = static_cast<std::uint8_t>(*v << 2 | *v >> 4);
              }
            }
          }
        }
      }
      // A delta builds on the picture before it, and the first frame has none. The ring frame may
      // use one: it leads from the last picture back to the first.
      if (chunk.type == 12 || chunk.type == 7 || chunk.type == 27) {
        EXPECT_NE(f, 0u) << "a delta in the first frame";
      }
    }
    if (deep) continue;
    // Holds both ways: a chunk that changes no colour fails here just as a missing one does. For
    // the ring frame the colours compared are frame 0's against those left by the last frame.
    EXPECT_EQ(palette_chunk, changed) << "frame " << f;
    // Every entry the frame shows, as set by a palette chunk: no reader's
    // palette before the first chunk is the same as another's.
    for (std::size_t c = 0; c < clip.palettes[shown].size(); ++c) {
      EXPECT_TRUE(set[c] && held[c] == clip.shown(shown, static_cast<std::uint8_t>(c)))
          << "frame " << f << " entry " << c;
    }
  }
}

// What each frame of the file should show as 8-bit RGB, the ring frame last.
zoetra::testing::Frames expected_rgb(const Clip& clip, bool pillow_palette) {
  zoetra::testing::Frames out;
  for (std::size_t f = 0; f <= clip.size(); ++f) {
    const std::size_t i = f % clip.size();
    Bytes rgb;
    for (const std::uint8_t index : clip.indices[i]) {
      // Reached by the growing clips, whose first palette has one entry: index 2 in the last frame
      // is expected as grey 2, 2, 2.
      if (pillow_palette && index >= clip.palettes[0].size()) {
        // Pillow starts from a grey ramp, and the first frame sets no more.
        rgb.insert(rgb.end(), {index, index, index});
        continue;
      }
      // With Pillow's palette the colour comes from frame 0 for each frame, though the index is
      // the frame's own.
      Rgb c = clip.shown(pillow_palette ? 0 : i, index);
      if (pillow_palette && clip.settings.kind == FlicKind::fli) {
        // Pillow widens a 6-bit component by a shift alone.
        const Rgb v = clip.palettes[0][index];
        // A component of 200 comes out as 200 here, where our reader and FFmpeg show 203.
        c = {static_cast<std::uint8_t>(v.red >> 2 << 2),
             static_cast<std::uint8_t>(v.green >> 2 << 2),
             static_cast<std::uint8_t>(v.blue >> 2 << 2)};
      }
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    out.push_back(std::move(rgb));
  }
  return out;
}

using Case = std::tuple<FlicKind, std::pair<int, int>, Content>;
// Gives names such as flc_33x17_noise. It names the test cases and also labels the failures of the
// chunk size test further down.
std::string case_name_of(const Case& c) {
  const auto [kind, size, content] = c;
  return kind_name(kind) + "_" + std::to_string(size.first) + "x" + std::to_string(size.second) +
         "_" + content_name(content);
}

// One test case for each combination of member, size and content; the suites below choose which of
// them are run.
class FlicFiles : public ::testing::TestWithParam<Case> {};

// The clip is encoded once and the same bytes go through four checks: the raw layout, our own
// reader, FFmpeg and Pillow. Each decoder is compared with the frames given and not with another
// decoder, so a failure tells which one disagrees.
TEST_P(FlicFiles, ReadAlikeByEveryReaderAsTheFramesGiven) {
  const auto [kind, size, content] = GetParam();
  const Clip clip = make_clip(kind, size.first, size.second, content);
  const std::vector<FlicFrame> frames = clip.frames();
  const auto encoded = encode_flic(clip.settings, frames);
  ASSERT_TRUE(encoded.ok()) << flic_write_cause_message(encoded.error());
  const Bytes& file = *encoded;
  check_bytes(clip, file);
  const bool deep = kind == FlicKind::flc15;

  std::size_t seen = 0;
  const WalkResult walk =
      walk_animation(file, [&](const FrameImage& picture, const FrameInfo& info) {
        // The ring frame comes with index clip.size(), which the remainder turns into 0, the frame
        // it has to show.
        const std::size_t f = info.index % clip.size();
        if (deep) {
          // Wrong pixels are counted and reported once a frame. An expectation for each pixel
          // could print millions of lines at 4000 x 3000.
          std::size_t wrong = 0;
          for (std::size_t i = 0; i < clip.words[f].size(); ++i) {
            wrong += picture.words()[i] != (clip.words[f][i] & 0x7FFF);
          }
          EXPECT_EQ(wrong, 0u) << "frame " << info.index;
        } else {
          EXPECT_TRUE(
              std::equal(clip.indices[f].begin(), clip.indices[f].end(), picture.indices().begin()))
              << "frame " << info.index;
          // Compares just the entries this frame's palette has. A shorter palette says nothing of
          // the entries after its last, which may still hold an earlier frame's colours.
          for (std::size_t c = 0; c < clip.palettes[f].size(); ++c) {
            EXPECT_EQ(picture.palette()[c], clip.shown(f, static_cast<std::uint8_t>(c)))
                << "frame " << info.index << " entry " << c;
          }
        }
        ++seen;
        return true;
      });
  EXPECT_TRUE(walk.complete()) << (walk.status ? "" : walk.status.error().reason());
  // The last picture has to lead back to the first, and the walk has to hand over the ring frame
  // as well, hence the one extra frame seen.
  EXPECT_TRUE(walk.closes_loop);
  EXPECT_EQ(seen, clip.size() + 1);

  zoetra::testing::ScratchDir dir;
  const auto path = dir / "clip.flc";
  ASSERT_TRUE(zoetra::testing::write_file(path, file));
  ASSERT_TRUE(zoetra::testing::have_ffmpeg());
  // The 15-bit clips are asked for as 16-bit words and not as RGB, so that the stored pixels are
  // compared themselves and no decoder's way of widening 5 bits to 8 comes into it.
  const auto theirs = zoetra::testing::ffmpeg_frames(path, size.first, size.second, dir.path(),
                                                     deep ? "rgb555le" : "rgb24");
  ASSERT_TRUE(theirs.has_value());
  // FFmpeg hands out the ring frame as a picture of its own; Pillow, below, stops at the header's
  // count.
  ASSERT_EQ(theirs->size(), clip.size() + 1);
  if (deep) {
    for (std::size_t f = 0; f < theirs->size(); ++f) {
      const auto& words = clip.words[f % clip.size()];
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < words.size(); ++i) {
        wrong += load_u16((*theirs)[f].data() + 2 * i) != (words[i] & 0x7FFF);
      }
      EXPECT_EQ(wrong, 0u) << "FFmpeg, frame " << f;
    }
    // The 15-bit clips end here. What follows compares indices and palettes, which they do not
    // have.
    return;
  }
  const auto expected = expected_rgb(clip, false);
  for (std::size_t f = 0; f < theirs->size(); ++f) {
    EXPECT_TRUE((*theirs)[f] == expected[f]) << "FFmpeg, frame " << f;
  }

  ASSERT_TRUE(zoetra::testing::have_pillow());
  const auto pillow = zoetra::testing::pillow_frames(path, dir.path());
  ASSERT_TRUE(pillow.has_value());
  ASSERT_EQ(pillow->indices.size(), clip.size());
  // Holds the ring frame's picture too, which the loop below does not reach.
  const auto with_first_palette = expected_rgb(clip, true);
  for (std::size_t f = 0; f < clip.size(); ++f) {
    EXPECT_TRUE(pillow->indices[f] == clip.indices[f]) << "Pillow, frame " << f;
    // Pillow keeps the first palette.
    EXPECT_TRUE(pillow->rgb[f] == with_first_palette[f]) << "Pillow, frame " << f;
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return case_name_of(info.param);
}

// The smallest picture, an odd width, a width that is even but no multiple of 4 (COPY allowed at
// 15 bits but not at 8), two common screen sizes and a large picture.
const std::vector<std::pair<int, int>> kSizes = {{1, 1},     {33, 17},   {34, 10},
                                                 {320, 200}, {640, 480}, {4000, 3000}};
// Growing palettes are left out, as these contents are also run at 15 bits, where that clip has
// nothing but blank words.
const auto kContents =
    ::testing::Values(Content::still, Content::moving, Content::noise, Content::cycling);

INSTANTIATE_TEST_SUITE_P(Flc, FlicFiles,
                         ::testing::Combine(::testing::Values(FlicKind::flc, FlicKind::flc15),
                                            ::testing::ValuesIn(kSizes), kContents),
                         case_name);
// FLI is run at 320 x 200 alone, since the writer refuses it at other sizes.
INSTANTIATE_TEST_SUITE_P(Fli, FlicFiles,
                         ::testing::Combine(::testing::Values(FlicKind::fli),
                                            ::testing::Values(std::pair{320, 200}), kContents),
                         case_name);
// The palette matters here and not the picture's size, so one size a member is enough.
INSTANTIATE_TEST_SUITE_P(Palettes, FlicFiles,
                         ::testing::Values(Case{FlicKind::flc, {33, 17}, Content::growing},
                                           Case{FlicKind::fli, {320, 200}, Content::growing}),
                         case_name);

}  // namespace
}  // namespace zoetra::anim

namespace zoetra::anim {
namespace {

// With a single frame the ring frame leads from that picture to itself. Nothing changes, so it is
// a bare 16-byte frame header, yet it is still written and the header's second offset points at
// it.
TEST(FlicWriter, OneFrameGivesItAndAnEmptyRingFrame) {
  const Clip clip = make_clip(FlicKind::flc, 8, 2, Content::still);
  const FlicFrame frame = clip.frames()[0];
  const auto file = encode_flic(clip.settings, std::span(&frame, 1));
  ASSERT_TRUE(file.ok());
  const std::vector<FileFrame> frames = layout(*file);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(load_u16(file->data() + 6), 1);
  EXPECT_EQ(frames[1].size, 16u);
  EXPECT_TRUE(frames[1].chunks.empty());
  EXPECT_EQ(load_u32(file->data() + 84), frames[1].at);
  EXPECT_EQ(load_u32(file->data() + 16), 40u) << "speed in milliseconds";
}

// The conversion rounds to the nearest seventieth: 7 ms is 0.49 and gives 0, 8 ms is 0.56 and
// gives 1, 67 ms is 4.69 and gives 5. 65535 ms gives 4587, well within the 16-bit field.
TEST(FlicWriter, FliSpeedIsInSeventiethsOfASecond) {
  struct Row {
    std::uint32_t milliseconds;
    std::uint32_t stored;
  };
  for (const Row& row :
       {Row{0, 0}, Row{7, 0}, Row{8, 1}, Row{67, 5}, Row{1000, 70}, Row{65535, 4587}}) {
    EXPECT_EQ(fli_speed_from_milliseconds(row.milliseconds), row.stored) << row.milliseconds;
  }
  Clip clip = make_clip(FlicKind::fli, 320, 200, Content::still);
  // The writer takes an FLI speed in seventieths already and stores it as given; callers convert
  // from milliseconds themselves.
  clip.settings.speed = 5;
  const auto frames = clip.frames();
  const auto file = encode_flic(clip.settings, frames);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(load_u16(file->data() + 16), 5);
  EXPECT_EQ(load_u16(file->data() + 18), 0) << "a 16-bit field";
}

// The constructor reports nothing, so bad settings and bad frames alike come out of the first
// append(), before any byte has reached the stream.
TEST(FlicWriter, RefusesWhatTheMemberCannotHold) {
  const Clip clip = make_clip(FlicKind::flc, 8, 2, Content::still);
  const FlicFrame good = clip.frames()[0];
  struct Row {
    std::string name;
    FlicSettings settings;
    FlicFrame frame;
    FlicWriteCause cause;
  };
  const std::vector<Rgb> too_many(257);
  // One index fewer than the 8 x 2 = 16 pixels of the picture.
  const std::vector<std::uint8_t> short_picture(15);
  // The rows with bad settings reuse the 8 x 2 frame, which does not fit their sizes either. They
  // still expect bad_settings, so the settings have to be checked before the frame. A speed of
  // 65536 is the first that FLI's 16-bit field cannot hold.
  const std::vector<Row> rows = {
      {"no width", {FlicKind::flc, 0, 2, 0}, good, FlicWriteCause::bad_settings},
      {"too high", {FlicKind::flc, 8, 65536, 0}, good, FlicWriteCause::bad_settings},
      {"FLI not 320 x 200", {FlicKind::fli, 8, 2, 0}, good, FlicWriteCause::bad_settings},
      {"FLI speed", {FlicKind::fli, 320, 200, 65536}, good, FlicWriteCause::bad_settings},
      {"short picture",
       clip.settings,
       {short_picture, good.palette, {}},
       FlicWriteCause::wrong_frame},
      {"no palette", clip.settings, {good.indices, {}, {}}, FlicWriteCause::wrong_frame},
      {"257 colours", clip.settings, {good.indices, too_many, {}}, FlicWriteCause::wrong_frame},
      {"indices for 15 bits", {FlicKind::flc15, 8, 2, 0}, good, FlicWriteCause::wrong_frame},
  };
  for (const Row& row : rows) {
    // The stream's own failure is set far beyond the calls made here, so that a refusal comes from
    // the writer's checks.
    testing::FailingStream stream(1000);
    FlicWriter writer(stream, row.settings);
    const FlicWriteResult appended = writer.append(row.frame);
    ASSERT_FALSE(appended.ok()) << row.name;
    EXPECT_EQ(appended.error(), row.cause) << row.name;
    EXPECT_TRUE(stream.bytes().empty()) << row.name;
  }
}

TEST(FlicWriter, KeepsToItsOrderAndStopsAtTheFirstStreamFault) {
  const Clip clip = make_clip(FlicKind::flc, 8, 2, Content::moving);
  const auto frames = clip.frames();
  {
    MemoryStream stream;
    FlicWriter writer(stream, clip.settings);
    // A finish() that comes too early is refused without ending the writer: the append and the
    // finish after it must succeed. Once finish() has succeeded, both calls are refused.
    EXPECT_EQ(writer.finish().error(), FlicWriteCause::out_of_order) << "no frame yet";
    ASSERT_TRUE(writer.append(frames[0]).ok());
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_EQ(writer.append(frames[1]).error(), FlicWriteCause::out_of_order);
    EXPECT_EQ(writer.finish().error(), FlicWriteCause::out_of_order);
  }
  // Each call of the stream failing in turn: the writer says so then and
  // for every call after.
  for (int fail_at = 0; fail_at < 6; ++fail_at) {
    testing::FailingStream stream(fail_at);
    FlicWriter writer(stream, clip.settings);
    bool failed = false;
    for (const FlicFrame& frame : frames) {
      const FlicWriteResult appended = writer.append(frame);
      // Set by an earlier frame. The failing call and the ones after it must all give
      // stream_failed, so the writer has to remember its fault.
      if (failed) {
        EXPECT_FALSE(appended.ok()) << "after the fault, " << fail_at;
      }
      if (!appended.ok()) {
        EXPECT_EQ(appended.error(), FlicWriteCause::stream_failed) << fail_at;
        failed = true;
      }
    }
    // finish() must fail both when an append has met the fault already and when the fault first
    // comes in the writes that finish() itself makes.
    const FlicWriteResult finished = writer.finish();
    EXPECT_FALSE(finished.ok()) << fail_at;
  }
}

// A stream that cannot grow (memory, as a stream in memory meets it)
// throws; the writer returns that as its fault, and every later call too,
// at each of its calls in turn.
TEST(FlicWriter, StreamOutOfMemory) {
  // Counts appends and overwrites together from 0 and throws at one of them, once. Later calls
  // would go through again, so an error reported after the throw has to come from what the writer
  // remembers and not from the stream.
  class ShortOfMemory final : public testing::WatchedStream {
   public:
    explicit ShortOfMemory(int fail_at) : fail_at_(fail_at) {}
    bool append(std::span<const std::uint8_t> bytes) override {
      if (calls_++ == fail_at_) throw std::bad_alloc();
      return WatchedStream::append(bytes);
    }
    bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      if (calls_++ == fail_at_) throw std::bad_alloc();
      return WatchedStream::overwrite(offset, bytes);
    }

   private:
    int fail_at_;
    int calls_ = 0;
  };
  const Clip clip = make_clip(FlicKind::flc, 8, 2, Content::moving);
  const auto frames = clip.frames();
  // The header, the frames, the ring frame, the header again.
  const int calls = static_cast<int>(frames.size()) + 3;
  for (int fail_at = 0; fail_at < calls; ++fail_at) {
    ShortOfMemory stream(fail_at);
    FlicWriter writer(stream, clip.settings);
    // The first fault met. Failures before it are not expected, and each append after it has to
    // give out_of_memory again.
    std::optional<FlicWriteCause> fault;
    for (const FlicFrame& frame : frames) {
      const FlicWriteResult appended = writer.append(frame);
      if (fault) {
        ASSERT_FALSE(appended.ok()) << "after the fault, " << fail_at;
        EXPECT_EQ(appended.error(), FlicWriteCause::out_of_memory) << fail_at;
      } else if (!appended) {
        fault = appended.error();
      }
    }
    const FlicWriteResult finished = writer.finish();
    // When all the appends went through, the fault falls in finish(), with the ring frame or the
    // final header, and is taken from there.
    if (!fault && !finished) fault = finished.error();
    EXPECT_EQ(fault, FlicWriteCause::out_of_memory) << fail_at;
    // A writer that has failed must leave the stream unclosed, so that an unfinished file does not
    // pass for a finished one.
    EXPECT_FALSE(stream.closed()) << fail_at;
  }
}

// 65535 is the most the header's 16-bit count can hold; the ring frame comes on top and is not
// counted. Pictures of one pixel keep the file small.
TEST(FlicWriter, TakesUpTo65535Frames) {
  const Clip clip = make_clip(FlicKind::flc, 1, 1, Content::noise);
  const auto frames = clip.frames();
  MemoryStream stream;
  FlicWriter writer(stream, clip.settings);
  for (std::size_t i = 0; i < kMaxFlicFrames; ++i) {
    ASSERT_TRUE(writer.append(frames[i % frames.size()]).ok()) << i;
  }
  // Refusing the extra frame is no lasting fault: the file can still be finished with the frames
  // it has.
  EXPECT_EQ(writer.append(frames[0]).error(), FlicWriteCause::too_many_frames);
  ASSERT_TRUE(writer.finish().ok());
  EXPECT_EQ(load_u16(stream.bytes().data() + 6), 65535);
  EXPECT_EQ(load_u32(stream.bytes().data()), stream.bytes().size());
}

TEST(FlicWriter, BrunLinesOfMoreThan255PacketsReadAlike) {
  // Pairs of one index across 642 columns (no COPY at this width): 321
  // runs of 2 are the smallest BRUN line, which the packet count byte
  // cannot count.
  FlicSettings settings{FlicKind::flc, 642, 2, 0};
  std::vector<std::uint8_t> picture(642 * 2);
  // Neighbouring pairs always differ, also where the byte wraps from 255 to 0, so no run can be
  // longer than 2. The second line starts at 642 / 2 = 321, stored as 65, and is made up of whole
  // pairs as well.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i / 2);
  const std::vector<Rgb> palette = test_palette(256, 9);
  const FlicFrame frame{picture, palette, {}};
  const auto file = encode_flic(settings, std::span(&frame, 1));
  ASSERT_TRUE(file.ok());
  const std::vector<FileFrame> frames = layout(*file);
  // The palette comes first and the picture second.
  ASSERT_EQ(frames[0].chunks.size(), 2u);
  const Chunk& brun = frames[0].chunks[1];
  ASSERT_EQ(brun.type, 15);
  // The chunk header, then for each of the two lines a count byte and 321 packets of 2 bytes: 6 +
  // 2 x 643 = 1292, which is even and needs no pad byte.
  EXPECT_EQ(brun.size, 6u + 2u * (1u + 321u * 2u));
  EXPECT_EQ((*file)[brun.at + 6], 0) << "the count byte of a line of 321 packets";

  Bytes rgb;
  for (const std::uint8_t i : picture)
    rgb.insert(rgb.end(), {palette[i].red, palette[i].green, palette[i].blue});
  zoetra::testing::ScratchDir dir;
  const auto path = dir / "pairs.flc";
  ASSERT_TRUE(zoetra::testing::write_file(path, *file));
  const auto ffmpeg = zoetra::testing::ffmpeg_frames(path, 642, 2, dir.path());
  ASSERT_TRUE(ffmpeg.has_value());
  ASSERT_FALSE(ffmpeg->empty());
  EXPECT_TRUE(ffmpeg->front() == rgb);
  const auto pillow = zoetra::testing::pillow_frames(path, dir.path());
  ASSERT_TRUE(pillow.has_value());
  ASSERT_FALSE(pillow->indices.empty());
  EXPECT_TRUE(pillow->indices.front() == picture);
  // Counts the pictures that match. Both the frame and the ring frame show this one, hence the 2
  // below.
  std::size_t read = 0;
  const WalkResult walk = walk_animation(*file, [&](const FrameImage& p, const FrameInfo&) {
    read += std::equal(picture.begin(), picture.end(), p.indices().begin()) ? 1u : 0u;
    return true;
  });
  EXPECT_TRUE(walk.complete());
  EXPECT_EQ(read, 2u);
}

TEST(FlicWriter, NoChunkLargerThanASimpleEncoderWrites) {
  // Each frame's pixel chunk against the plain encoders of the tests' own
  // file builder: a run where two indices repeat, a literal otherwise.
  // Their SS2 sets an odd width's last pixel by a word that FFmpeg ignores,
  // so it counts at even widths only.
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{34, 10}, {320, 200}, {33, 17}}) {
    for (const FlicKind kind : {FlicKind::flc, FlicKind::fli}) {
      // The size list serves both members, and FLI takes 320 x 200 alone.
      if (kind == FlicKind::fli && width != 320) continue;
      for (const Content content : {Content::still, Content::moving, Content::noise}) {
        const Clip clip = make_clip(kind, width, height, content);
        const auto file = encode_flic(clip.settings, clip.frames());
        ASSERT_TRUE(file.ok());
        const std::vector<FileFrame> frames = layout(*file);
        for (std::size_t f = 0; f < clip.size(); ++f) {
          std::size_t ours = 0;
          // Sums all chunks but the palette's. A frame without change has none and counts 0.
          for (const Chunk& c : frames[f].chunks) ours += c.type == 4 || c.type == 11 ? 0 : c.size;
          const auto& now = clip.indices[f];
          // The smallest of the simple encoders' chunks that could stand for this frame. BRUN fits
          // any width; COPY joins in where the writer may use it, and a delta once there is a
          // picture before.
          std::size_t theirs = zoetra::testing::flic::brun(width, height, now).size();
          if (width % 4 == 0) theirs = std::min(theirs, zoetra::testing::flic::copy(now).size());
          if (f > 0) {
            const auto& before = clip.indices[f - 1];
            // At an odd width the simple SS2 is left out by standing in the whole-picture size,
            // which leaves the minimum below unchanged.
            const std::size_t delta =
                kind == FlicKind::fli ? zoetra::testing::flic::lc(width, height, before, now).size()
                : width % 2 == 0 ? zoetra::testing::flic::ss2(width, height, before, now).size()
                                 : theirs;
            // For a picture equal to the one before, nothing but a frame without a pixel chunk
            // passes.
            theirs = before == now ? 0 : std::min(theirs, delta);
          }
          // The writer pads its chunks to an even size, so one byte more is allowed where the
          // simple chunk is odd: 101 allows 102.
          EXPECT_LE(ours, theirs + (theirs % 2))
              << case_name_of({kind, {width, height}, content}) << " frame " << f;
        }
      }
    }
  }
}

TEST(FlicWriter, DeltaLinesAreAsSmallAsTheirWholeLinesPlan) {
  // Lines changed near their start, past the longest skip, at both ends and
  // all along, on an even and an odd width: each delta line costs what the
  // packets planned over the whole line cost.
  for (const FlicKind kind : {FlicKind::flc, FlicKind::fli, FlicKind::flc15}) {
    // 333 does not divide into SS2's pixel pairs, so packets have to be placed to reach the last
    // column without a last-pixel word.
    for (const int width : {320, 333}) {
      if (kind == FlicKind::fli && width != 320) continue;
      const int height = kind == FlicKind::fli ? 200 : 12;
      const auto w = static_cast<std::size_t>(width);
      std::mt19937 random(static_cast<std::uint32_t>(width));
      Bytes before(w * static_cast<std::size_t>(height));
      // Indices 0 to 3 before and 4 to 6 after, so each pixel the loop below touches has a new
      // index.
      for (auto& p : before) p = static_cast<std::uint8_t>(random() % 4);
      Bytes after = before;
      // One span of columns for each of the first seven lines. The step of 1, 2 or 3 columns
      // leaves unchanged pixels inside some spans, where the planner must weigh a new packet
      // against carrying them along.
      const std::vector<std::pair<std::size_t, std::size_t>> spans = {
          {0, 3}, {2, 40}, {250, 262}, {256, 300}, {300, w}, {0, w}, {w - 1, w}};
      for (std::size_t y = 0; y < spans.size(); ++y) {
        for (std::size_t x = spans[y].first; x < spans[y].second; x += 1 + y % 3) {
          after[y * w + x] = static_cast<std::uint8_t>(4 + random() % 3);
        }
      }
      after[(spans.size() + 1) * w + 7] = 9;  // an unchanged line between
      const std::vector<Rgb> palette = test_palette(16, 3);
      const auto words = [&](const Bytes& indices) {
        std::vector<HiColor> out;
        for (const std::uint8_t i : indices) {
          out.push_back(hicolor_from_bgr(palette[i].blue, palette[i].green, palette[i].red));
        }
        return out;
      };
      const std::vector<HiColor> before_words = words(before);
      const std::vector<HiColor> after_words = words(after);
      const bool deep = kind == FlicKind::flc15;
      const std::vector<FlicFrame> frames = {
          deep ? FlicFrame{{}, {}, before_words} : FlicFrame{before, palette, {}},
          deep ? FlicFrame{{}, {}, after_words} : FlicFrame{after, palette, {}}};
      const auto file = encode_flic({kind, width, height, 40}, frames);
      ASSERT_TRUE(file.ok());
      const std::vector<FileFrame> layout_of = layout(*file);
      ASSERT_GE(layout_of.size(), 2u);
      // The palette stays the same, so the second frame needs no palette chunk and the delta
      // stands alone.
      ASSERT_EQ(layout_of[1].chunks.size(), 1u);
      const Chunk& delta = layout_of[1].chunks[0];
      ASSERT_EQ(delta.type, kind == FlicKind::fli ? 12 : deep ? 27 : 7) << "a delta chunk";

      // The chunk as whole-line plans make it: its header, the line count
      // (LC: the first line too), and for each line its count and packets.
      const PacketCosts& costs = kind == FlicKind::fli ? kLineDelta8
                                 : deep                ? kWordDelta16
                                                       : kWordDelta8;
      LineScratch scratch;
      LinePlan plan;
      // The chunk header's 6 bytes and the 2-byte line count, with 2 more in LC for the number of
      // the first line.
      std::size_t size = 6 + 2 + (kind == FlicKind::fli ? 2 : 0);
      std::size_t skipped = 0;
      std::size_t last = 0;
      for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        if (std::equal(before.begin() + static_cast<std::ptrdiff_t>(y * w),
                       before.begin() + static_cast<std::ptrdiff_t>((y + 1) * w),
                       after.begin() + static_cast<std::ptrdiff_t>(y * w))) {
          // Unchanged lines cost nothing until a changed one follows, so those at the bottom of
          // the picture add no bytes.
          ++skipped;
          continue;
        }
        if (deep) {
          ASSERT_TRUE(plan_line<std::uint16_t>(costs, std::span(before_words).subspan(y * w, w),
                                               std::span(after_words).subspan(y * w, w), scratch,
                                               plan));
        } else {
          ASSERT_TRUE(plan_line<std::uint8_t>(costs, std::span(before).subspan(y * w, w),
                                              std::span(after).subspan(y * w, w), scratch, plan));
        }
        if (kind == FlicKind::fli) {
          size += (y > last && last > 0 ? y - last - 1 : 0) + 1 + plan.bytes;
        } else {
          // Here one 2-byte word skips a whole gap, however many lines of this picture it spans,
          // and the packet count takes 2 bytes a line.
          size += (skipped > 0 ? 2 : 0) + 2 + plan.bytes;
        }
        skipped = 0;
        last = y;
      }
      // Equal and not merely no larger, so a change in how the writer narrows its search of a line
      // shows up in either direction. The remainder adds the pad byte of an odd chunk.
      EXPECT_EQ(delta.size, size + size % 2) << kind_name(kind) << " " << width;
    }
  }
}

}  // namespace
}  // namespace zoetra::anim
