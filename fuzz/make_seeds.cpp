// Writes the made-up seeds of the fuzz corpus into OUTDIR/<target>/: Targa
// files of the kinds the sample pictures lack, animation files from the
// writer and edit lists for the round trip. fuzz/make_corpus.sh runs it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "common/bytes.h"
#include "common/canvas.h"
#include "targa/targa_writer.h"
#include "tools/canvas_drawing.h"
#include "tools/family_writer.h"
#include "tools/files.h"
#include "tools/targa_file.h"

namespace {

namespace fs = std::filesystem;
using zoetra::FrameCanvas;

using zoetra::testing::Bytes;
using zoetra::testing::draw_bands;
using zoetra::testing::draw_rect;
using zoetra::testing::put16;
using zoetra::testing::runs_of;
using zoetra::testing::TargaFile;

// A fuzz_targa input: the dither byte, then the file.
Bytes targa_input(bool dither, const TargaFile& file) {
  Bytes out{static_cast<std::uint8_t>(dither ? 1 : 0)};
  const Bytes bytes = file.bytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes ramp(std::size_t n, unsigned step) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * step);
  return out;
}

Bytes masked(Bytes bytes, std::uint8_t mask) {
  for (auto& b : bytes) b &= mask;
  return bytes;
}

bool write_targa_seeds(const fs::path& dir) {
  bool ok = true;
  auto add = [&](const char* name, const Bytes& bytes) {
    ok = zoetra::testing::write_file(dir / name, bytes) && ok;
  };

  // 8-bit indices through a 16-bit colour map, with an image ID.
  add("mapped8_map16_id.bin", targa_input(false, {.colour_map_type = 1,
                                                  .image_type = 1,
                                                  .colour_map_length = 4,
                                                  .entry_bits = 16,
                                                  .width = 4,
                                                  .height = 3,
                                                  .depth = 8,
                                                  .id = {'s', 'e', 'e', 'd', 0},
                                                  .colour_map = ramp(8, 37),
                                                  .pixels = masked(ramp(12, 1), 3)}));
  // 16-bit indices, run-length coded, through a 24-bit map; bottom-up.
  add("mapped16_rle_map24.bin",
      targa_input(false, {.colour_map_type = 1,
                          .image_type = 9,
                          .colour_map_length = 3,
                          .entry_bits = 24,
                          .width = 5,
                          .height = 2,
                          .depth = 16,
                          .descriptor = 0,
                          .colour_map = ramp(9, 29),
                          .pixels = [] {
                            Bytes b;
                            zoetra::testing::add_raw(b, {0x01, 0x00, 0x02, 0x00, 0x01, 0x01}, 2);
                            const Bytes run = runs_of(7, {0x02, 0x01});
                            b.insert(b.end(), run.begin(), run.end());
                            return b;
                          }()}));
  // 15-bit true colour, bottom-up, bit 15 set in some words.
  add("true15_bottom_up.bin", targa_input(false, {.width = 3,
                                                  .height = 2,
                                                  .depth = 15,
                                                  .descriptor = 0,
                                                  .pixels = {0x1F, 0x00, 0x00, 0x7C, 0xE0, 0x03,
                                                             0x00, 0xFC, 0xFF, 0xFF, 0x00, 0x80}}));
  // The largest picture, 1024 x 1024, in 16-bit runs.
  add("true16_rle_1024.bin", targa_input(false, {.image_type = 10,
                                                 .width = 1024,
                                                 .height = 1024,
                                                 .depth = 16,
                                                 .pixels = runs_of(1024 * 1024, {0x34, 0x12})}));
  // Grey, run-length coded, larger than the canvas, so it is cut.
  add("grey_rle_700x500.bin", targa_input(false, {.image_type = 11,
                                                  .width = 700,
                                                  .height = 500,
                                                  .depth = 8,
                                                  .descriptor = 0,
                                                  .pixels = runs_of(700 * 500, {0x80})}));
  // Grey with a colour map that is skipped.
  add("grey_with_map.bin", targa_input(false, {.colour_map_type = 1,
                                               .image_type = 3,
                                               .colour_map_length = 2,
                                               .entry_bits = 24,
                                               .width = 2,
                                               .height = 2,
                                               .depth = 8,
                                               .colour_map = {1, 2, 3, 4, 5, 6},
                                               .pixels = {0, 64, 128, 255}}));
  // 24-bit, right to left, dithered.
  add("true24_right_to_left_dither.bin",
      targa_input(
          true,
          {.width = 3, .height = 2, .depth = 24, .descriptor = 0x30, .pixels = ramp(18, 45)}));
  // 32-bit run-length, dithered, with raw and run packets crossing rows.
  add("true32_rle_dither.bin",
      targa_input(true, {.image_type = 10, .width = 3, .height = 3, .depth = 32, .pixels = [] {
                           Bytes b;
                           zoetra::testing::add_run(b, 5, {7, 130, 250, 9});
                           zoetra::testing::add_raw(b, ramp(16, 53), 4);
                           return b;
                         }()}));
  // A colour map longer than the palette.
  add("mapped8_map300.bin", targa_input(false, {.colour_map_type = 1,
                                                .image_type = 1,
                                                .colour_map_length = 300,
                                                .entry_bits = 16,
                                                .width = 2,
                                                .height = 1,
                                                .depth = 8,
                                                .colour_map = ramp(600, 7),
                                                .pixels = {255, 3}}));
  // The writer's own 16-bit file.
  {
    const std::vector<zoetra::HiColor> words = {0x0001, 0x7FFF, 0x8000, 0x1234};
    Bytes b{0};
    const Bytes file = zoetra::targa::encode_targa_hicolor(2, 2, words);
    b.insert(b.end(), file.begin(), file.end());
    add("writer_hicolor.bin", b);
  }
  return ok;
}

// A sequence of pictures written as the converter writes it (closing frame
// included).
Bytes animation(const std::vector<FrameCanvas>& pictures, std::uint16_t speed) {
  std::vector<const FrameCanvas*> order;
  for (const FrameCanvas& picture : pictures) order.push_back(&picture);
  const auto file = zoetra::anim::encode_animation(order, {.speed = speed});
  return file.ok() ? *file : Bytes{};
}

bool write_anim_seeds(const fs::path& dir) {
  bool ok = true;
  auto add = [&](const char* name, const Bytes& bytes) {
    ok = !bytes.empty() && zoetra::testing::write_file(dir / name, bytes) && ok;
  };
  // One black picture: key frame and a closing frame that changes nothing.
  add("black_single.bin", animation(std::vector<FrameCanvas>(1), 0));

  // A square moving over bands: skips, long skips, runs and literals.
  {
    std::vector<FrameCanvas> pictures(4);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      draw_bands(pictures[i], 60);
      const int at = static_cast<int>(i);
      draw_rect(pictures[i], 40 + 150 * at, 30 + 100 * at, 24, 24, 0x7C1F);
    }
    add("square_over_bands.bin", animation(pictures, 5));
  }

  // Changes only at the block ends and in the last block; one picture repeated.
  {
    std::vector<FrameCanvas> pictures(3);
    pictures[1].pixels[0x7FFF] = 0x0001;
    pictures[1].pixels[0x8000] = 0x0002;
    pictures[1].pixels[zoetra::kStreamLength - 1] = 0x8000;
    pictures[2] = pictures[1];
    add("block_edges.bin", animation(pictures, 200));
  }

  // A noisy first block: a key chunk over 65,535 bytes and 32,768 packets.
  {
    std::vector<FrameCanvas> pictures(2);
    for (std::size_t i = 0; i < zoetra::kBlockLength; ++i) {
      pictures[0].pixels[i] = static_cast<zoetra::HiColor>(i * 0x9E37u);
    }
    for (std::size_t i = 0; i < zoetra::kBlockLength; i += 2) {
      pictures[1].pixels[i] = pictures[1].pixels[i + 1] = static_cast<zoetra::HiColor>(i * 0x9E37u);
    }
    add("noisy_block.bin", animation(pictures, 1));
  }

  // FLI and FLC files of every chunk type: a palette and a key frame, then
  // deltas of each kind, a prefix, a postage stamp and the ring frame.
  namespace flic = zoetra::testing::flic;
  for (const bool fli : {true, false}) {
    const int width = fli ? 64 : 37;
    const int height = fli ? 40 : 21;
    std::vector<flic::Indices> pictures;
    for (int k = 0; k < 4; ++k) {
      flic::Indices p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
      for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<std::uint8_t>((i % static_cast<std::size_t>(width)) / 5 +
                                         static_cast<std::size_t>(k) * 9);
      }
      for (int y = 5; y < 12; ++y) {
        for (int x = 3 * k; x < 3 * k + 10; ++x) p[static_cast<std::size_t>(y * width + x)] = 250;
      }
      pictures.push_back(std::move(p));
    }
    std::vector<flic::Colour> colours(256);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                    static_cast<std::uint8_t>(i * 5)};
    }
    std::vector<flic::Bytes> frames;
    if (!fli) frames.push_back(flic::frame({flic::skipped_chunk(3, 8)}, 0xF100));
    frames.push_back(flic::frame(
        {fli ? flic::colour_64({{0, colours}}) : flic::colour_256({{0, colours}}),
         flic::skipped_chunk(18, 12), flic::black(), flic::brun(width, height, pictures[0])}));
    frames.push_back(flic::frame({flic::lc(width, height, pictures[0], pictures[1])}));
    frames.push_back(flic::frame({flic::ss2(width, height, pictures[1], pictures[2])}));
    frames.push_back(
        flic::frame({flic::colour_256({{7, {{1, 2, 3}, {4, 5, 6}}}}), flic::copy(pictures[3])}));
    frames.push_back(flic::frame({flic::lc(width, height, pictures[3], pictures[0])}));
    const flic::Header header{fli ? flic::Member::fli : flic::Member::flc, width, height, 4,
                              fli ? 5u : 40u};
    add(fli ? "family_fli.bin" : "family_flc.bin", flic::file(header, frames));
  }
  {
    // A 15-bit FLC of every pixel chunk such files hold, a palette chunk
    // among them, its last frame short of its pad byte.
    constexpr int width = 33;
    constexpr int height = 20;
    std::vector<flic::Words> pictures;
    for (int k = 0; k < 3; ++k) {
      flic::Words p(flic::row_start(height, width));
      for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<std::uint16_t>(i * 37 % 0x8000 + static_cast<std::size_t>(k) * 3);
      }
      pictures.push_back(std::move(p));
    }
    std::vector<flic::Bytes> frames;
    frames.push_back(flic::frame({flic::colour_256({{0, {{1, 2, 3}}}}), flic::black(),
                                  flic::brun(width, height, pictures[0])}));
    frames.push_back(flic::frame({flic::ss2(width, height, pictures[0], pictures[1])}));
    frames.push_back(flic::frame({flic::ss2(width, height, pictures[1], pictures[2], 27)}));
    frames.push_back(flic::frame({flic::copy(pictures[0], 26), flic::skipped_chunk(18, 1)}));
    flic::Header header{flic::Member::flc, width, height, 4, 40u, 15};
    flic::Bytes file = flic::file(header, frames);
    const std::size_t last = file.size() - frames.back().size();
    for (const std::size_t at : {std::size_t{0}, last}) {
      zoetra::store_u32(file.data() + at,
                        zoetra::load_u32(file.data() + at) + 1);  // a pad byte counted, not held
    }
    add("family_flc15.bin", file);
  }
  return ok;
}

bool write_roundtrip_seeds(const fs::path& dir) {
  bool ok = true;
  auto add = [&](const char* name, const Bytes& bytes) {
    ok = zoetra::testing::write_file(dir / name, bytes) && ok;
  };
  auto edit = [](Bytes& out, std::uint8_t c, std::size_t position, unsigned value) {
    out.push_back(c);
    out.push_back(static_cast<std::uint8_t>(position & 0xFF));
    out.push_back(static_cast<std::uint8_t>(position >> 8 & 0xFF));
    out.push_back(static_cast<std::uint8_t>(position >> 16));
    put16(out, value);
  };
  add("black.bin", Bytes{0});
  {
    Bytes b;
    edit(b, 10, 0x7FFA, 0x1234);  // a run across the first block end
    b.push_back(0);
    edit(b, 200, 294900, 0x7FFF);  // varied pixels across the last block's start
    b.push_back(0);
    edit(b, 127, 0, 0x8000);
    b.push_back(0);
    b.push_back(0);  // a picture equal to the one before
    add("block_ends.bin", b);
  }
  {
    Bytes b;
    for (std::size_t p = 100; p < zoetra::kStreamLength; p += 40000) edit(b, 1, p, 0x0421);
    b.push_back(0);
    for (std::size_t p = 300; p < zoetra::kStreamLength; p += 300) edit(b, 2, p, 0x0842);
    add("long_and_short_skips.bin", b);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  for (const char* target : {"fuzz_targa", "fuzz_anim", "fuzz_roundtrip"}) {
    fs::create_directories(out / target);
  }
  const bool ok = write_targa_seeds(out / "fuzz_targa") && write_anim_seeds(out / "fuzz_anim") &&
                  write_roundtrip_seeds(out / "fuzz_roundtrip");
  if (!ok) std::fprintf(stderr, "could not write every seed\n");
  return ok ? 0 : 1;
}
