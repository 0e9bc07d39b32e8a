// Fuzzes the animation reader: reads the header, decodes every frame and
// checks the end, as zoetra-view does. Besides the sanitizers' checks: every
// fault lies inside the file and has a reason, every frame lies inside the
// file, and check_animation comes to the same verdict as the walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "anim/reader.h"
#include "common/canvas.h"

namespace {

using zoetra::anim::AnimationReader;
using zoetra::anim::ReadFault;

void require(bool condition) {
  if (!condition) std::abort();
}

std::optional<ReadFault> walk(std::span<const std::uint8_t> file, std::size_t& frames) {
  static const auto canvas = std::make_unique<zoetra::FrameCanvas>();
  AnimationReader reader(file);
  if (auto fault = reader.read_header()) return fault;
  std::size_t end_of_last = zoetra::anim::kFileHeaderSize;
  while (!reader.at_end()) {
    zoetra::anim::FrameInfo info;
    const std::size_t before = reader.frames_read();
    if (auto fault = reader.next_frame(*canvas, &info)) return fault;
    require(reader.frames_read() == before + 1);
    require(info.index == before);
    require(info.offset == end_of_last);
    require(info.length >= zoetra::anim::kFrameHeaderSize);
    require(info.offset + info.length <= file.size());
    require(info.pixels_changed <= zoetra::kStreamLength);
    end_of_last = info.offset + info.length;
  }
  frames = reader.frames_read();
  return reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  std::size_t walked = 0;
  const std::optional<ReadFault> fault = walk(file, walked);
  if (fault) {
    require(fault->offset <= size);
    require(!fault->reason.empty());
  }

  std::size_t checked = 0;
  const std::optional<ReadFault> verdict = zoetra::anim::check_animation(file, &checked);
  require(verdict == fault);
  if (!verdict) require(checked == walked);
  return 0;
}
