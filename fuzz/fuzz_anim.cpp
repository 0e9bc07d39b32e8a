// Fuzzes the animation reader, for our own files and the FLIC family's:
// walks the file as zoetra-view does, then opens the player's frame cursor
// and seeks around in an order the input chooses. Besides the sanitizers'
// checks: every fault lies inside the file and has a reason, every frame
// lies inside the file after the one before, the cursor comes to the same
// verdict and frames as the walk, and every seek shows exactly the frame
// the walk decoded there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "anim/frame_cursor.h"
#include "anim/reader.h"
#include "common/canvas.h"
#include "fuzz/require.h"

namespace {

using zoetra::anim::FrameCursor;
using zoetra::anim::FrameImage;
using zoetra::anim::FrameInfo;
using zoetra::anim::ReadFault;

using zoetra::fuzzing::require;

// A picture's stored values and palette, folded into 64 bits.
std::uint64_t fingerprint(const FrameImage& picture) {
  std::uint64_t h = 0xCBF29CE484222325u;
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001B3u; };
  for (const auto w : picture.words()) mix(w);
  for (const auto i : picture.indices()) mix(i);
  if (picture.kind() == zoetra::anim::ImageKind::indexed) {
    for (const auto& c : picture.palette())
      mix(std::uint64_t{c.red} | std::uint64_t{c.green} << 8 | std::uint64_t{c.blue} << 16);
  }
  mix(static_cast<std::uint64_t>(picture.width()) << 32 |
      static_cast<std::uint32_t>(picture.height()));
  return h;
}

// Pictures beyond this are walked but not also kept by a cursor, which would
// hold several of them.
constexpr std::size_t kCursorPixels = std::size_t{1} << 22;
constexpr std::size_t kWalkedPixels = std::size_t{1} << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  // Headers of giant pictures are read (and refused or not) but not walked:
  // each input's picture would stay in the sanitizer's quarantine.
  if (const auto header = zoetra::anim::read_header(file);
      header && static_cast<std::size_t>(header->width) * static_cast<std::size_t>(header->height) >
                    kWalkedPixels) {
    return 0;
  }
  std::vector<std::uint64_t> shown;
  std::size_t end_of_last = zoetra::anim::kFileHeaderSize;
  std::size_t pixels = 0;
  const auto walked =
      zoetra::anim::walk_animation(file, [&](const FrameImage& picture, const FrameInfo& info) {
        require(info.index == shown.size());
        require(info.offset >= end_of_last);
        require(info.length >= zoetra::anim::kFrameHeaderSize);
        require(info.offset + info.length <= file.size());
        require(info.pixels_changed <= picture.pixel_count());
        end_of_last = info.offset + info.length;
        pixels = picture.pixel_count();
        shown.push_back(fingerprint(picture));
        return true;
      });
  if (!walked.status) {
    require(walked.status.error().offset <= size);
    require(!walked.status.error().reason().empty());
  }
  require(walked.frames_good == shown.size());
  require(walked.frames_good <= walked.frames_in_file);
  if (pixels > kCursorPixels) return 0;

  const auto opened = FrameCursor::open(file);
  require(opened.status == walked.status);
  if (shown.empty()) {
    require(opened.cursor == nullptr);
    return 0;
  }
  require(opened.cursor != nullptr);
  FrameCursor& cursor = *opened.cursor;
  require(cursor.frames() == shown.size());
  require(cursor.closes_loop() == walked.closes_loop);
  // The frame on show since opening first.
  require(fingerprint(cursor.seek(shown.size() - 1)) == shown.back());
  // Seeks chosen by the input's last bytes, read backwards.
  for (std::size_t i = 0; i < 16 && i < size; ++i) {
    const std::size_t k = data[size - 1 - i] % shown.size();
    require(fingerprint(cursor.seek(k)) == shown[k]);
  }
  return 0;
}
