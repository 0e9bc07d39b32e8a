// Micro benchmarks of the converter's stages over memory: Targa decoding per
// kind of picture, the two frame encoders and the reader's frame decoding.
// Not tests: nothing here checks a result beyond what a bad input would
// make obvious, and none of it runs in CI.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "anim/encoder.h"
#include "anim/format.h"
#include "anim/memory_stream.h"
#include "anim/reader.h"
#include "anim/writer.h"
#include "common/canvas.h"
#include "common/pixel.h"
#include "targa/targa.h"
#include "targa/targa_writer.h"
#include "tools/scene.h"
#include "tools/targa_file.h"

namespace {

using zoetra::FrameCanvas;
using zoetra::HiColor;
using zoetra::testing::TargaFile;

constexpr int kLoop = 300;
constexpr int kSceneWidth = zoetra::scene::kBench.picture.width;
constexpr int kSceneHeight = zoetra::scene::kBench.picture.height;
// The first factor is widened so that the product is computed in std::size_t rather than int.
constexpr std::size_t kPixels = std::size_t{kSceneWidth} * kSceneHeight;

// These are the Targa format's own image type codes; the alpha constant goes into the low four
// bits of the descriptor byte, which count the alpha bits of a pixel.
constexpr std::uint8_t kMappedRaw = 1;
constexpr std::uint8_t kTrueRaw = 2;
constexpr std::uint8_t kTrueRunLength = 10;
constexpr std::uint8_t kAlphaBits8 = 0x08;

// Only the fields common to the bench's hand-built files are set here; the caller adds the pixels
// and, for a mapped file, the colour map.
TargaFile scene_targa(std::uint8_t type, std::uint8_t depth) {
  return {.image_type = type, .width = kSceneWidth, .height = kSceneHeight, .depth = depth};
}

// Gives three bytes a pixel in the order blue, green, red. The builders below index it as 3 * p,
// so pixel p's red is at 3 * p + 2.
std::vector<std::uint8_t> scene_bgr(int index = 0, bool noisy = false) {
  return zoetra::scene::draw(zoetra::scene::kBench, index, kLoop, noisy);
}

std::vector<std::uint8_t> raw24_file() {
  return zoetra::targa::encode_targa_bgr24(kSceneWidth, kSceneHeight, scene_bgr());
}

// Run-length packets over the whole picture as one stream.
std::vector<std::uint8_t> run_length24_file() {
  TargaFile file = scene_targa(kTrueRunLength, 24);
  file.pixels = zoetra::testing::run_length_code(scene_bgr(), 3);
  return file.bytes();
}

// 8-bit indices into a 256-entry colour map of 24-bit entries.
std::vector<std::uint8_t> mapped8_file() {
  const auto bgr = scene_bgr();
  TargaFile file = scene_targa(kMappedRaw, 8);
  file.colour_map_type = 1;
  file.colour_map_length = 256;
  file.entry_bits = 24;
  // The first byte of each entry is k itself, so no two entries are equal. Entry 10, for example,
  // is 10, 245, 70.
  for (int k = 0; k < 256; ++k) {
    file.colour_map.push_back(static_cast<std::uint8_t>(k));
    file.colour_map.push_back(static_cast<std::uint8_t>(255 - k));
    file.colour_map.push_back(static_cast<std::uint8_t>((k * 7) & 0xFF));
  }
  // Packs the top three bits of blue, three of green and two of red into one index, which
  // therefore stays within the 256 entries. Blue 200, green 100, red 50 give 6 << 5 | 3 << 2 | 0 =
  // 204. The map does not hold matching colours, but equal scene pixels still get equal indices.
  for (std::size_t p = 0; p < kPixels; ++p) {
    file.pixels.push_back(static_cast<std::uint8_t>(
        (bgr[3 * p] >> 5) << 5 | (bgr[3 * p + 1] >> 5) << 2 | (bgr[3 * p + 2] >> 6)));
  }
  return file.bytes();
}

std::vector<std::uint8_t> raw32_file() {
  const auto bgr = scene_bgr();
  TargaFile file = scene_targa(kTrueRaw, 32);
  file.descriptor |= kAlphaBits8;
  for (std::size_t p = 0; p < kPixels; ++p) {
    file.pixels.insert(file.pixels.end(), &bgr[3 * p], &bgr[3 * p] + 3);
    // The alpha byte is the low byte of the pixel number: it runs 0 to 255 and starts again at
    // pixel 256, so the alpha varies along the picture.
    file.pixels.push_back(static_cast<std::uint8_t>(p));
  }
  return file.bytes();
}

// The scene goes through the Targa encoder and decoder, so the frame encoders get pixels as the
// converter's own decoder stores them. A failure throws, since a benchmark on a half-filled canvas
// would measure the wrong thing.
std::unique_ptr<FrameCanvas> scene_canvas(int index, bool noisy) {
  auto canvas = std::make_unique<FrameCanvas>();
  const auto file =
      zoetra::targa::encode_targa_bgr24(kSceneWidth, kSceneHeight, scene_bgr(index, noisy));
  if (zoetra::targa::decode_targa(file, false, *canvas).status() != zoetra::LoadStatus::ok) {
    throw std::runtime_error("scene does not decode");
  }
  return canvas;
}

// The file is built and the canvas allocated before the loop, so the clock covers decode_targa
// alone. Each iteration decodes onto the same canvas.
void decode(benchmark::State& state, const std::vector<std::uint8_t>& file, bool dither) {
  auto canvas = std::make_unique<FrameCanvas>();
  for (auto _ : state) {
    if (zoetra::targa::decode_targa(file, dither, *canvas).status() != zoetra::LoadStatus::ok) {
      state.SkipWithError("picture refused");
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      break;
    }
    // Making the pixel pointer escape and then clobbering memory forces the decoder's writes to
    // count as seen, so they cannot be dropped as dead stores.
    benchmark::DoNotOptimize(canvas->pixels.data());
    benchmark::ClobberMemory();
  }
  // Throughput counts bytes of the input file, not of the picture, so a well-compressed file shows
  // a lower rate for the same time a picture. The file_bytes counter lets the two be told apart.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.size()));
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

void BM_DecodeRaw24(benchmark::State& state) {
  decode(state, raw24_file(), false);
}
void BM_DecodeRunLength24(benchmark::State& state) {
  decode(state, run_length24_file(), false);
}
void BM_DecodeMapped8(benchmark::State& state) {
  decode(state, mapped8_file(), false);
}
void BM_DecodeRaw32(benchmark::State& state) {
  decode(state, raw32_file(), false);
}
// Uses the same file as BM_DecodeRaw24, so the difference between the two is the cost of
// dithering.
void BM_DecodeRaw24Dithered(benchmark::State& state) {
  decode(state, raw24_file(), true);
}
BENCHMARK(BM_DecodeRaw24);
BENCHMARK(BM_DecodeRunLength24);
BENCHMARK(BM_DecodeMapped8);
BENCHMARK(BM_DecodeRaw32);
BENCHMARK(BM_DecodeRaw24Dithered);

// Items are pixels of the whole picture, whatever the encoder emitted, so rates compare across
// kinds of frame. The size is taken from the frame left by the last iteration, which stands for
// all because each iteration encodes the same input.
void report_frame(benchmark::State& state, const zoetra::anim::EncodedFrame& frame) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kPixels));
  std::size_t bytes = 0;
  // The pieces get a name so that they outlive the loop below; a temporary inside the for head
  // would not be sure to before C++23.
  const zoetra::anim::EncodedFrame::Pieces pieces = frame.pieces();
  for (const auto piece : pieces.spans()) bytes += piece.size();
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void BM_KeyFrame(benchmark::State& state, bool noisy) {
  const auto canvas = scene_canvas(0, noisy);
  // Declared outside the loop so that one frame object serves every iteration, as encode_animation
  // does with its own.
  zoetra::anim::EncodedFrame frame;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zoetra::anim::encode_key_frame(*canvas, frame).ok());
    benchmark::DoNotOptimize(frame.chunks.data());
  }
  report_frame(state, frame);
}
BENCHMARK_CAPTURE(BM_KeyFrame, scene, false);
BENCHMARK_CAPTURE(BM_KeyFrame, noisy, true);

// none: the same picture again; moving_shape: the ball moves on; noisy: fresh
// noise, so most pixels change and a few keep their value by chance;
// every_pixel: a noisy picture with every pixel changed.
enum class Change { none, moving_shape, noisy, every_pixel };

void BM_DeltaFrame(benchmark::State& state, Change change) {
  const auto previous = scene_canvas(0, change == Change::noisy || change == Change::every_pixel);
  // This copy is already the whole setup for Change::none; the other kinds replace it or alter it
  // in place.
  auto current = std::make_unique<FrameCanvas>(*previous);
  if (change == Change::moving_shape) current = scene_canvas(1, false);
  if (change == Change::noisy) current = scene_canvas(1, true);
  if (change == Change::every_pixel) {
    // An exclusive or with a nonzero constant can never give back the same value, so each pixel is
    // sure to differ: 0x0000 becomes 0x0421, and 0x0421 becomes 0x0000. The cast undoes the
    // promotion to int.
    for (HiColor& p : current->pixels) p = static_cast<HiColor>(p ^ 0x0421);
  }
  zoetra::anim::EncodedFrame frame;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zoetra::anim::encode_delta_frame(*previous, *current, frame).ok());
    benchmark::DoNotOptimize(frame.chunks.data());
  }
  report_frame(state, frame);
}
// Even here frame_bytes is not zero: a delta frame has to end with a chunk for block 9.
BENCHMARK_CAPTURE(BM_DeltaFrame, unchanged, Change::none);
BENCHMARK_CAPTURE(BM_DeltaFrame, moving_shape, Change::moving_shape);
BENCHMARK_CAPTURE(BM_DeltaFrame, noisy, Change::noisy);
BENCHMARK_CAPTURE(BM_DeltaFrame, every_pixel, Change::every_pixel);

// A file of one key frame and many delta frames that all hold the same
// change; the reader decodes each onto the canvas the one before left, which
// costs the same as decoding a real sequence.
std::vector<std::uint8_t> repeated_delta_file(const FrameCanvas& first, const FrameCanvas& second,
                                              std::uint16_t deltas) {
  zoetra::anim::EncodedFrame key;
  zoetra::anim::EncodedFrame delta;
  benchmark::DoNotOptimize(zoetra::anim::encode_key_frame(first, key).ok());
  benchmark::DoNotOptimize(zoetra::anim::encode_delta_frame(first, second, delta).ok());
  zoetra::anim::MemoryStream stream;
  zoetra::anim::AnimationWriter writer(stream, 0);
  // Once a call fails, the && chain makes no further ones, and the empty vector returned at the
  // end is refused by the reader, which is how the callers notice.
  bool ok = writer.append(key).ok();
  for (std::uint16_t i = 0; i < deltas; ++i) ok = ok && writer.append(delta).ok();
  // Until finish the header in the stream still counts no delta frames, and the reader would
  // refuse the rest as data after the last frame.
  ok = ok && writer.finish().ok();
  return ok ? stream.bytes() : std::vector<std::uint8_t>{};
}

void BM_ReadDeltaFrame(benchmark::State& state, bool noisy) {
  const auto first = scene_canvas(0, noisy);
  const auto second = scene_canvas(1, noisy);
  // With the key frame the file holds 65 frames, so next runs from 1 to 64 between rewinds.
  constexpr std::uint16_t kDeltas = 64;
  const auto file = repeated_delta_file(*first, *second, kDeltas);
  std::vector<std::size_t> offsets;
  // A frame's place is known only once the one before it has been read, so a walk off the clock
  // collects the offsets and the timed loop can go straight to decode_frame.
  const auto walked = zoetra::anim::walk_animation(
      file, [&](const zoetra::anim::FrameImage&, const zoetra::anim::FrameInfo& info) {
        offsets.push_back(info.offset);
        return true;
      });
  // The visitor never stops the walk, so a good status means that the header is present and
  // offsets has an entry for each frame.
  if (!walked.status) {
    state.SkipWithError("file refused");
    return;
  }
  const zoetra::anim::AnimationHeader& header = *walked.header;
  zoetra::anim::FrameImage picture = zoetra::anim::blank_image(header);
  // Frame 1 onwards, the key frame read off the clock at each rewind.
  std::size_t next = 1;
  for (auto _ : state) {
    if (next == offsets.size()) {
      state.PauseTiming();
      next = 1;
      // The key frame sets every pixel, which wipes out what the delta frames left and gives frame
      // 1 its proper predecessor again. The result is checked after the clock resumes, so that
      // each pause is paired with a resume on the failing path too.
      const auto rewound = zoetra::anim::decode_frame(file, header, 0, offsets[0], picture);
      state.ResumeTiming();
      if (!rewound) {
        state.SkipWithError("file refused");
        break;
      }
    }
    if (!zoetra::anim::decode_frame(file, header, next, offsets[next], picture)) {
      state.SkipWithError("frame refused");
      break;
    }
    ++next;
    benchmark::DoNotOptimize(picture.words().data());
  }
  // Counts the full picture even when a delta touches a small part of it, so the moving_shape rate
  // is not one of pixels written.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kPixels));
}
BENCHMARK_CAPTURE(BM_ReadDeltaFrame, moving_shape, false);
BENCHMARK_CAPTURE(BM_ReadDeltaFrame, noisy, true);

void BM_ReadKeyFrame(benchmark::State& state, bool noisy) {
  const auto first = scene_canvas(0, noisy);
  // With no deltas asked for, the file is the header and the key frame; the second picture only
  // feeds a delta that is never appended.
  const auto file = repeated_delta_file(*first, *first, 0);
  const auto header = zoetra::anim::read_header(file);
  if (!header) {
    state.SkipWithError("file refused");
    return;
  }
  zoetra::anim::FrameImage picture = zoetra::anim::blank_image(*header);
  for (auto _ : state) {
    // The key frame directly follows the file header, so no walk is needed to find it. The picture
    // need not be cleared between iterations because a key frame does not depend on what it held.
    if (!zoetra::anim::decode_frame(file, *header, 0, zoetra::anim::kFileHeaderSize, picture)) {
      state.SkipWithError("file refused");
      break;
    }
    benchmark::DoNotOptimize(picture.words().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kPixels));
}
BENCHMARK_CAPTURE(BM_ReadKeyFrame, scene, false);
BENCHMARK_CAPTURE(BM_ReadKeyFrame, noisy, true);

// The writer over a stream that keeps nothing: what the header bookkeeping
// and the gathering of pieces cost beside the encoders.
class DiscardStream final : public zoetra::anim::OutputStream {
 public:
  // append_all is not overridden, so the base class passes each piece here in a call of its own.
  // The pointer is made to escape so that gathering the pieces cannot be optimised away.
  bool append(std::span<const std::uint8_t> bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
  bool overwrite(std::uint64_t, std::span<const std::uint8_t>) override { return true; }
  bool close() override { return true; }
};

// Delta frames encoded beforehand, as the converter's threads hand them over;
// a fresh writer every 60,000 frames keeps the count in range.
void BM_WriteDeltaChunks(benchmark::State& state) {
  const auto first = scene_canvas(0, false);
  const auto second = scene_canvas(1, false);
  zoetra::anim::EncodedFrame key;
  zoetra::anim::EncodedFrame delta;
  benchmark::DoNotOptimize(zoetra::anim::encode_key_frame(*first, key).ok());
  benchmark::DoNotOptimize(zoetra::anim::encode_delta_frame(*first, *second, delta).ok());
  // Declared before the writer, which keeps a reference to it, so that the stream is destroyed
  // after the writer.
  DiscardStream stream;
  std::unique_ptr<zoetra::anim::AnimationWriter> writer;
  std::size_t written = 0;
  for (auto _ : state) {
    // True on the first iteration, which creates the writer, and at each 60,000th after it. Past
    // 65,535 delta frames append would return too_many_frames at once and the loop would time
    // refusals. The new writer and its key frame are on the clock, but spread over 60,000
    // iterations. The old writer is dropped without finish, as its output is not kept.
    if (written % 60'000 == 0) {
      writer = std::make_unique<zoetra::anim::AnimationWriter>(stream, 0);
      benchmark::DoNotOptimize(writer->append(key).ok());
    }
    ++written;
    benchmark::DoNotOptimize(writer->append(delta).ok());
  }
}
BENCHMARK(BM_WriteDeltaChunks);

// Delta frames encoded and appended in turn, as the plain loop does.
void BM_WriteDeltaFrame(benchmark::State& state) {
  const auto first = scene_canvas(0, false);
  const auto second = scene_canvas(1, false);
  DiscardStream stream;
  std::unique_ptr<zoetra::anim::AnimationWriter> writer;
  zoetra::anim::EncodedFrame frame;
  std::size_t written = 0;
  for (auto _ : state) {
    if (written % 60'000 == 0) {
      writer = std::make_unique<zoetra::anim::AnimationWriter>(stream, 0);
      // One frame object serves for key and delta alike, so it has to be appended before the next
      // encode replaces its contents.
      benchmark::DoNotOptimize(zoetra::anim::encode_key_frame(*first, frame).ok());
      benchmark::DoNotOptimize(writer->append(frame).ok());
    }
    ++written;
    benchmark::DoNotOptimize(zoetra::anim::encode_delta_frame(*first, *second, frame).ok());
    benchmark::DoNotOptimize(writer->append(frame).ok());
  }
  // The pictures are those of BM_DeltaFrame's moving_shape case and the items are counted the same
  // way, so the gap between the two rates is what the writer adds.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kPixels));
}
BENCHMARK(BM_WriteDeltaFrame);

}  // namespace

// Supplies main, which reads the library's command-line flags and runs the benchmarks that the
// macros above registered during static initialisation.
BENCHMARK_MAIN();
