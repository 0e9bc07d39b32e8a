// The decoders over memory, at every cut and with damaged bytes: cheaper
// than running a program per case, so these go through every offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "anim/frame_cursor.h"
#include "anim/reader.h"
#include "animations.h"
#include "common/canvas.h"
#include "targa/targa.h"
#include "targa_parts.h"

namespace zoetra::robustness {
namespace {

// A view into `bytes`, not a copy: the vector must outlive it, and `n` may not exceed its size.
std::span<const std::uint8_t> first(const Bytes& bytes, std::size_t n) {
  return std::span<const std::uint8_t>(bytes).first(n);
}

// One canvas serves all the decodes, since the test looks at the status alone and never at the
// pixels.
TEST(TargaInMemory, EveryCutIsRefusedAsUnreadable) {
  const auto canvas = std::make_unique<FrameCanvas>();
  for (const auto& [name, parts] : all_pictures()) {
    const Bytes whole = parts.bytes();
    // The large picture is a long series of alike packets: a stride does.
    const std::size_t step = whole.size() > 4096 ? 37 : 1;
    for (const bool dither : {false, true}) {
      // Stops one byte short of the whole, so each input lacks at least its last byte; cut 0 is
      // the empty file.
      for (std::size_t cut = 0; cut < whole.size(); cut += step) {
        ASSERT_EQ(targa::decode_targa(first(whole, cut), dither, *canvas).status(),
                  LoadStatus::cannot_read)
            << name << " cut to " << cut << " of " << whole.size() << ", dither " << dither;
      }
      // The uncut picture must decode, or the refusals above could come from a bad picture and not
      // from the cut.
      EXPECT_EQ(targa::decode_targa(whole, dither, *canvas).status(), LoadStatus::ok) << name;
    }
  }
}

TEST(TargaInMemory, EveryDamagedHeaderByteGivesAStatus) {
  const auto canvas = std::make_unique<FrameCanvas>();
  for (const auto& [name, parts] : all_pictures()) {
    if (parts.pixels.size() > 4096) continue;  // one large picture costs as much as all the rest
    const Bytes whole = parts.bytes();
    for (std::size_t at = 0; at < zoetra::testing::kHeaderSize; ++at) {
      for (unsigned value = 0; value < 256; ++value) {
        // A fresh copy for each value keeps the damage to one byte. One of the 256 values is the
        // byte's own, so `ok` has to be allowed.
        Bytes file = whole;
        file[at] = static_cast<std::uint8_t>(value);
        // Odd values decode with dithering and even ones without, which covers both paths at no
        // extra runs.
        const LoadStatus status = targa::decode_targa(file, (value & 1) != 0, *canvas).status();
        ASSERT_TRUE(status == LoadStatus::ok || status == LoadStatus::unknown_type ||
                    status == LoadStatus::cannot_read)
            << name << " header byte " << at << " = " << value << ": " << static_cast<int>(status);
      }
    }
  }
}

TEST(AnimationInMemory, EveryCutNamesAnOffsetInsideTheFile) {
  const Bytes file = busy_animation();
  ASSERT_FALSE(file.empty());
  // The set merges cuts that the three loops share. Some may lie past the end; the loop over them
  // skips those.
  std::set<std::size_t> cuts;
  for (std::size_t i = 0; i < 1024; ++i) cuts.insert(i);
  for (const std::size_t s : structure_offsets(file)) {
    for (std::size_t i = 0; i < 32; ++i) cuts.insert(s + i);
  }
  for (std::size_t i = 0; i < file.size(); i += 13) cuts.insert(i);
  for (const std::size_t cut : cuts) {
    if (cut >= file.size()) continue;
    const anim::ReadStatus read = anim::walk_animation(first(file, cut)).status;
    // An ASSERT, because the lines below read the error, which takes a failed status.
    ASSERT_FALSE(read) << "a file cut to " << cut << " of " << file.size() << " passes";
    // The offset may equal the cut: in a file cut to 10 bytes, 10 is where the data ran out.
    EXPECT_LE(read.error().offset, cut);
    EXPECT_FALSE(read.error().reason().empty());
  }
  const anim::WalkResult walked = anim::walk_animation(file);
  EXPECT_TRUE(walked.status);
  EXPECT_EQ(walked.frames_in_file, 6u);
}

TEST(AnimationInMemory, EveryStructureByteDamagedGivesAVerdict) {
  const Bytes file = busy_animation();
  ASSERT_FALSE(file.empty());
  std::set<std::size_t> positions;
  for (std::size_t i = 0; i < anim::kFileHeaderSize; ++i) positions.insert(i);
  for (const std::size_t s : structure_offsets(file)) {
    for (std::size_t i = 0; i < anim::kFrameHeaderSize + anim::kPayloadHeadSize; ++i) {
      positions.insert(s + i);
    }
  }
  for (const std::size_t at : positions) {
    if (at >= file.size()) continue;
    for (const std::uint8_t value :
         std::initializer_list<std::uint8_t>{0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      // Writing the value already there would leave the file undamaged.
      if (file[at] == value) continue;
      Bytes damaged = file;
      damaged[at] = value;
      // Walked as the viewer walks it, frame by frame, and as the player's
      // cursor opens it.
      const anim::ReadStatus read = anim::walk_animation(damaged).status;
      // Damage may go unnoticed, so a pass is accepted; only a refusal has its offset and reason
      // checked.
      if (!read) {
        EXPECT_LE(read.error().offset, damaged.size()) << "byte " << at << " = " << int{value};
        EXPECT_FALSE(read.error().reason().empty());
      }
      // Both readers must agree in full, on success as well as on the error.
      EXPECT_EQ(anim::FrameCursor::open(damaged).status, read)
          << "byte " << at << " = " << int{value};
    }
  }
}

}  // namespace
}  // namespace zoetra::robustness
