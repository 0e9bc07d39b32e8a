// Micro benchmarks of the colour layer on 640 x 480 frames of the bench
// scene: surveying a frame's colours, choosing a palette, the nearest
// colour through the cell table beside a look at all 256 entries a pixel,
// and mapping a frame with and without dithering. Not tests: nothing here
// checks a result, and none of it runs in CI.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "palette/frame_palettes.h"
#include "palette/mapper.h"
#include "palette/nearest.h"
#include "palette/quantiser.h"
#include "tools/scene.h"

namespace {

using zoetra::Rgb;
using zoetra::Rgba;
using namespace zoetra::palette;

constexpr int kLoop = 300;
constexpr int kWidth = zoetra::scene::kBench.picture.width;

std::vector<Rgba> frame(int index, bool noisy) {
  const std::vector<std::uint8_t> bgr =
      zoetra::scene::draw(zoetra::scene::kBench, index, kLoop, noisy);
  std::vector<Rgba> pixels(bgr.size() / 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = {bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], 255};
  }
  return pixels;
}

Palette clip_palette(bool noisy) {
  ColourSurvey survey;
  for (int f = 0; f < 8; ++f) survey.add(frame(f * kLoop / 8, noisy), false);
  return *choose_palette(survey, Choice{});
}

void BM_Survey(benchmark::State& state) {
  const std::vector<Rgba> pixels = frame(0, state.range(0) != 0);
  for (auto _ : state) {
    ColourSurvey survey;
    survey.add(pixels, false);
    benchmark::DoNotOptimize(survey);
  }
}
BENCHMARK(BM_Survey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChooseClipPalette(benchmark::State& state) {
  ColourSurvey survey;
  for (int f = 0; f < 8; ++f) survey.add(frame(f * kLoop / 8, state.range(0) != 0), false);
  for (auto _ : state) benchmark::DoNotOptimize(choose_palette(survey, Choice{}));
  state.counters["bins"] = static_cast<double>(survey.colours().size());
}
BENCHMARK(BM_ChooseClipPalette)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Args: the scene or the noisy scene, libimagequant's speed.
void BM_FramePalette(benchmark::State& state) {
  const std::vector<Rgba> pixels = frame(0, state.range(0) != 0);
  FramePalettes palettes(Choice{.speed = static_cast<int>(state.range(1))});
  for (auto _ : state) benchmark::DoNotOptimize(palettes.next(pixels));
}
BENCHMARK(BM_FramePalette)
    ->Args({0, kBestSpeed})
    ->Args({0, kFrameSpeed})
    ->Args({1, kBestSpeed})
    ->Args({1, kFrameSpeed})
    ->Unit(benchmark::kMillisecond);

// Arg 0: the scene, 1: the noisy scene; a fresh table each frame.
void BM_MapNearest(benchmark::State& state) {
  const bool noisy = state.range(0) != 0;
  const Palette palette = clip_palette(noisy);
  const std::vector<Rgba> pixels = frame(kLoop / 3, noisy);
  std::vector<std::uint8_t> indices(pixels.size());
  for (auto _ : state) {
    FrameMapper mapper({});
    mapper.map(palette, pixels, kWidth, indices);
    benchmark::DoNotOptimize(indices.data());
  }
}
BENCHMARK(BM_MapNearest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same frames through all 256 entries a pixel, for comparison.
void BM_MapAllEntries(benchmark::State& state) {
  const bool noisy = state.range(0) != 0;
  const Palette palette = clip_palette(noisy);
  const std::vector<Rgba> pixels = frame(kLoop / 3, noisy);
  std::vector<std::uint8_t> indices(pixels.size());
  for (auto _ : state) {
    for (std::size_t k = 0; k < pixels.size(); ++k) {
      int best = std::numeric_limits<int>::max();
      std::size_t index = 0;
      for (std::size_t i = 0; i < palette.size; ++i) {
        const Rgb c = palette.colours[i];
        const int dr = pixels[k].red - c.red;
        const int dg = pixels[k].green - c.green;
        const int db = pixels[k].blue - c.blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
          best = d;
          index = i;
        }
      }
      indices[k] = static_cast<std::uint8_t>(index);
    }
    benchmark::DoNotOptimize(indices.data());
  }
}
BENCHMARK(BM_MapAllEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Dithered frames in a row of the clip, the first each time from a fresh
// mapper (nothing kept) and then the next (the still background kept).
void BM_MapDithered(benchmark::State& state) {
  const bool noisy = state.range(0) != 0;
  const Palette palette = clip_palette(noisy);
  const std::vector<Rgba> first = frame(kLoop / 3, noisy);
  const std::vector<Rgba> second = frame(kLoop / 3 + 1, noisy);
  std::vector<std::uint8_t> indices(first.size());
  for (auto _ : state) {
    FrameMapper mapper({.dither = true});
    mapper.map(palette, first, kWidth, indices);
    mapper.map(palette, second, kWidth, indices);
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["frames"] = benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MapDithered)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
