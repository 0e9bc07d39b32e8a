// The WebP writer: each file read back with libwebp's own demuxer and
// animation decoder must show every picture given, widened, at its time;
// the frames it stored are what make the file small.
#include "share/webp_animation.h"

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zoetra::share {
namespace {

using Pixels = std::function<HiColor(int x, int y)>;

anim::FrameImage picture(int width, int height, const Pixels& pixel) {
  anim::FrameImage p(anim::ImageKind::hicolor, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.words()[static_cast<std::size_t>(y * width + x)] = pixel(x, y);
    }
  }
  return p;
}

// The picture as a player shows it: RGBA, each pixel widened `scale` times.
std::vector<std::uint8_t> shown(const anim::FrameImage& p, int scale) {
  const int width = p.width() * scale;
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(p.width()) * 3);
  for (int y = 0; y < p.height() * scale; ++y) {
    p.rgb_row(y / scale, row.data());
    for (int x = 0; x < width; ++x) {
      const std::size_t at = static_cast<std::size_t>(x / scale) * 3;
      rgba.insert(rgba.end(), {row[at], row[at + 1], row[at + 2], 255});
    }
  }
  return rgba;
}

struct Stored {
  int x = 0, y = 0, width = 0, height = 0;
  int duration = 0;
  bool blend = false;
};

struct Read {
  bool animated = false;
  std::vector<Stored> stored;
  std::vector<std::vector<std::uint8_t>> frames;  // each as shown
  std::vector<int> ends;                          // when each has been shown, in ms
};

Read read_back(const std::vector<std::uint8_t>& bytes) {
  Read read;
  const WebPData data{bytes.data(), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  EXPECT_NE(demux, nullptr);
  if (demux == nullptr) return read;
  read.animated = (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
  WebPIterator frame;
  if (WebPDemuxGetFrame(demux, 1, &frame)) {
    do {
      read.stored.push_back({frame.x_offset, frame.y_offset, frame.width, frame.height,
                             frame.duration, frame.blend_method == WEBP_MUX_BLEND});
    } while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
  }
  WebPDemuxDelete(demux);

  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  EXPECT_NE(decoder, nullptr);
  if (decoder == nullptr) return read;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  const std::size_t size = static_cast<std::size_t>(info.canvas_width) * info.canvas_height * 4;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* canvas = nullptr;
    int end = 0;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &end)) {
      ADD_FAILURE() << "a frame does not decode";
      break;
    }
    read.frames.emplace_back(canvas, canvas + size);
    read.ends.push_back(end);
  }
  WebPAnimDecoderDelete(decoder);
  return read;
}

std::vector<std::uint8_t> written(WebpAnimation& animation,
                                  const std::vector<anim::FrameImage>& pictures,
                                  const std::vector<std::int64_t>& starts, std::int64_t end) {
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const Status added = animation.add(pictures[i], starts[i]);
    EXPECT_TRUE(added) << added.error().message;
  }
  auto bytes = animation.finish(end);
  EXPECT_TRUE(bytes) << bytes.error().message;
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

HiColor detail(int x, int y) {
  return static_cast<HiColor>((x * 37 + y * 101 + x * y) & 0x7FFF);
}

TEST(WebpAnimation, EveryPictureIsShownExactlyAtItsTime) {
  // A small square moving over a detailed picture; one picture the same as
  // the one before; the last one a change of one pixel at an odd column.
  constexpr int kWidth = 23;
  constexpr int kHeight = 17;
  std::vector<anim::FrameImage> pictures;
  for (int k = 0; k < 5; ++k) {
    pictures.push_back(picture(kWidth, kHeight, [k](int x, int y) {
      const bool square = x >= 3 + 2 * k && x < 7 + 2 * k && y >= 5 && y < 9;
      return square ? HiColor{0x7C00} : detail(x, y);
    }));
  }
  pictures.push_back(pictures.back());
  pictures.push_back(pictures.back());
  pictures.back().words()[6 * kWidth + 21] = 0x03E0;
  const std::vector<std::int64_t> starts = {0, 67, 133, 200, 267, 333, 400};
  // Frames a picture that stays adds to the one before.
  const std::vector<int> ends = {67, 133, 200, 267, 400, 467};
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    WebpAnimation animation(kWidth, kHeight, scale);
    const Read read = read_back(written(animation, pictures, starts, 467));
    EXPECT_TRUE(read.animated);
    ASSERT_EQ(read.ends, ends);
    for (std::size_t f = 0, p = 0; f < read.frames.size(); ++f, ++p) {
      if (p == 5) ++p;  // the picture that stayed
      EXPECT_EQ(read.frames[f], shown(pictures[p], scale)) << "frame " << f;
    }
    // After the whole first picture, each frame stores the rectangle that
    // changed, on even offsets.
    ASSERT_EQ(read.stored.size(), 6u);
    EXPECT_EQ(read.stored[0].width, kWidth * scale);
    const Stored& moved = read.stored[1];  // columns 3 to 8 changed, rows 5 to 8
    EXPECT_EQ(moved.x, 3 * scale & ~1);
    EXPECT_EQ(moved.y, 5 * scale & ~1);
    EXPECT_EQ(moved.x + moved.width, 9 * scale);
    EXPECT_EQ(moved.y + moved.height, 9 * scale);
    const Stored& pixel = read.stored[5];
    EXPECT_EQ(pixel.x, 21 * scale & ~1);
    EXPECT_EQ(pixel.x + pixel.width, 22 * scale);
    EXPECT_EQ(pixel.y, 6 * scale);
    EXPECT_EQ(pixel.height, scale);
  }
}

TEST(WebpAnimation, ManyFramesInFlightComeOutInTheirOrder) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 40;
  std::vector<anim::FrameImage> pictures;
  std::vector<std::int64_t> starts;
  std::uint32_t state = 12345;
  for (int k = 0; k < 40; ++k) {
    pictures.push_back(picture(kWidth, kHeight, [&](int, int) {
      state = state * 1103515245u + 12345u;
      return static_cast<HiColor>(state >> 17 & 0x7FFF);
    }));
    starts.push_back(k * 40);
  }
  WebpAnimation animation(kWidth, kHeight, 1);
  const Read read = read_back(written(animation, pictures, starts, 1600));
  ASSERT_EQ(read.frames.size(), pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(read.frames[i], shown(pictures[i], 1)) << "frame " << i;
    EXPECT_EQ(read.ends[i], static_cast<int>(starts[i]) + 40);
  }
}

TEST(WebpAnimation, OnePictureIsAStillPictureAndALongOneLastsItsTime) {
  const anim::FrameImage one = picture(9, 7, detail);
  {
    WebpAnimation animation(9, 7, 2);
    const Read read = read_back(written(animation, {one}, {0}, 1000));
    EXPECT_FALSE(read.animated);
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames[0], shown(one, 2));
  }
  // A frame lasts at most 2^24 - 1 ms (4.66 hours): longer, frames that
  // change nothing carry the rest.
  const anim::FrameImage two = picture(9, 7, [](int x, int y) { return detail(y, x); });
  constexpr std::int64_t kLong = 40'000'000;
  WebpAnimation animation(9, 7, 1);
  const Read read = read_back(written(animation, {one, one, two}, {0, 1000, kLong}, kLong + 5));
  EXPECT_TRUE(read.animated);
  ASSERT_GE(read.frames.size(), 4u);
  for (const Stored& stored : read.stored) EXPECT_LT(stored.duration, 1 << 24);
  EXPECT_EQ(read.frames.front(), shown(one, 1));
  EXPECT_EQ(read.frames.back(), shown(two, 1));
  EXPECT_EQ(read.ends.back(), kLong + 5);
  EXPECT_EQ(read.ends[read.ends.size() - 2], kLong);
}

TEST(WebpAnimation, WhatItCannotWriteIsAnError) {
  const anim::FrameImage small = picture(8, 8, detail);
  struct Case {
    const char* what;
    int width, height, scale;
    std::vector<anim::FrameImage> pictures;
    std::vector<std::int64_t> starts;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"too large", 2100, 10, 8, {}, {}, "WebP holds pictures of at most 16383 x 16383 pixels"},
      {"another size", 8, 9, 1, {small}, {0}, "a picture of 8 x 8 in an animation of 8 x 9"},
      {"out of order",
       8,
       8,
       1,
       {small, picture(8, 8, [](int, int) { return HiColor{1}; })},
       {50, 10},
       "the frames are out of time order"},
      {"no picture", 8, 8, 1, {}, {}, "no frame to write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WebpAnimation animation(c.width, c.height, c.scale);
    Status added;
    for (std::size_t i = 0; i < c.pictures.size() && added; ++i) {
      added = animation.add(c.pictures[i], c.starts[i]);
    }
    const auto finished = animation.finish(100);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().cause, Cause::misuse);
    EXPECT_EQ(finished.error().message, c.error);
    if (!added) {
      EXPECT_EQ(added.error(), finished.error());
    }
  }
}

}  // namespace
}  // namespace zoetra::share

namespace zoetra::share {
namespace {

TEST(WebpAnimation, FramesTakeTheWayATrialSettledAndTheFileIsTheSameEachTime) {
  // Two far-apart dots changing over a detailed picture: a large rectangle
  // almost all the same, far smaller laid over with the rest transparent,
  // so after the first frames the rest are encoded that way only. Then
  // noise, where neither way wins and every frame is tried both ways.
  constexpr int kWidth = 96;
  constexpr int kHeight = 64;
  constexpr int kDots = 30;
  std::vector<anim::FrameImage> pictures;
  std::vector<std::int64_t> starts;
  std::uint32_t state = 99;
  for (int k = 0; k < kDots + 10; ++k) {
    pictures.push_back(picture(kWidth, kHeight, [&](int x, int y) {
      if (k >= kDots) {
        state = state * 1103515245u + 12345u;
        return static_cast<HiColor>(state >> 17 & 0x7FFF);
      }
      const bool dot = (x == 1 && y == 1) || (x == kWidth - 2 && y == kHeight - 2);
      return dot ? static_cast<HiColor>(k * 997 & 0x7FFF) : detail(x, y);
    }));
    starts.push_back(k * 50);
  }
  std::vector<std::uint8_t> first;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    WebpAnimation animation(kWidth, kHeight, 1);
    const std::vector<std::uint8_t> bytes = written(animation, pictures, starts, 2000);
    if (run == 0) {
      const Read read = read_back(bytes);
      ASSERT_EQ(read.frames.size(), pictures.size());
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(read.frames[i], shown(pictures[i], 1)) << "frame " << i;
      }
      for (std::size_t i = 1; i < kDots; ++i) EXPECT_TRUE(read.stored[i].blend) << "frame " << i;
      first = bytes;
    } else {
      EXPECT_EQ(bytes, first);  // whatever the threads' timing
    }
  }
}

// Frames encoded elsewhere (as the web page's workers do) make the file
// encoded here, whatever the number at a time and the order the results
// come back in; work never given back is done here.
TEST(WebpAnimation, FramesEncodedElsewhereMakeTheSameFile) {
  constexpr int kWidth = 96;
  constexpr int kHeight = 64;
  std::vector<anim::FrameImage> pictures;
  std::vector<std::int64_t> starts;
  std::uint32_t state = 7;
  for (int k = 0; k < 44; ++k) {
    pictures.push_back(picture(kWidth, kHeight, [&](int x, int y) {
      if (k % 20 >= 14) {  // stretches of noise, where each frame is a trial
        state = state * 1103515245u + 12345u;
        return static_cast<HiColor>(state >> 17 & 0x7FFF);
      }
      const bool dot = (x == 5 && y == k % 5) || (x == kWidth - 3 && y == kHeight - 2);
      return dot ? static_cast<HiColor>(k * 997 & 0x7FFF) : detail(x, y);
    }));
    starts.push_back(k * 40);
  }
  WebpAnimation here(kWidth, kHeight, 3);  // odd offsets evened across source pixels
  const std::vector<std::uint8_t> expected = written(here, pictures, starts, 2000);
  ASSERT_FALSE(expected.empty());

  struct Case {
    unsigned at_once;
    bool reversed;  // each batch's results given back last first
    bool served;    // work taken and given back at all
  };
  const Case cases[] = {
      {1, false, true}, {3, true, true}, {8, false, true}, {8, true, true}, {4, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at_once) + (c.reversed ? " reversed" : "") +
                 (c.served ? "" : " never served"));
    WebpAnimation elsewhere(kWidth, kHeight, 3, c.at_once);
    std::size_t taken = 0;
    std::size_t given = 0;
    // Work handed out and being done, until a result is needed.
    std::vector<WebpAnimation::Work> batch;
    const auto serve = [&](bool finishing) {
      while (c.served) {
        while (auto work = elsewhere.take_work()) batch.push_back(*work);
        if (!elsewhere.awaiting(finishing)) return;
        ASSERT_FALSE(batch.empty()) << "a work awaited that was never handed out";
        taken += batch.size();
        std::vector<WebpAnimation::Done> done;
        // Handed out cut down to what each rectangle shows, as the page does.
        for (const WebpAnimation::Work& work : batch) {
          done.push_back(WebpAnimation::encode(work.cropped()));
        }
        if (c.reversed) std::reverse(done.begin(), done.end());
        for (WebpAnimation::Done& d : done) elsewhere.give_back(std::move(d));
        given += batch.size();
        batch.clear();
      }
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      serve(false);
      const Status added = elsewhere.add(pictures[i], starts[i]);
      ASSERT_TRUE(added) << added.error().message;
    }
    serve(true);
    const auto bytes = elsewhere.finish(2000);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(*bytes, expected);
    EXPECT_EQ(given, taken);
    // Served, every work came back before it was needed.
    EXPECT_EQ(elsewhere.done_here(), c.served ? 0u : pictures.size());
    if (c.served) {
      EXPECT_GT(given, pictures.size() / 2);
    }
  }
}

}  // namespace
}  // namespace zoetra::share
