// Fuzzes the drawing of pictures row by row (PNG through libpng, and any
// picture scaled to fit or composed over a background). The first input
// byte chooses the options: bit 0 dithering, bit 1 --fit, bit 2 a
// background (the next three bytes its colour); bits 3 to 7 where the file
// is cut into a head and the rest that comes piece by piece. Besides the
// sanitizers' checks: the status is one of the reader's, and the file read
// piece by piece gives the status and the canvas of the file given whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "common/canvas.h"
#include "common/load_status.h"
#include "fuzz/require.h"
#include "picture/picture.h"
#include "targa/targa.h"

namespace {

using zoetra::FrameCanvas;
using zoetra::LoadStatus;

using zoetra::fuzzing::require;

// The rest of the file in pieces of `step` bytes, as the driver's reads give it.
class Pieces final : public zoetra::targa::MoreBytes {
 public:
  Pieces(std::span<const std::uint8_t> rest, std::size_t step) : rest_(rest), step_(step) {}
  std::span<const std::uint8_t> more(std::span<const std::uint8_t> unread) override {
    const std::size_t got = std::min(step_, rest_.size());
    joined_.reset(new std::uint8_t[unread.size() + got + 1]);
    std::copy(unread.begin(), unread.end(), joined_.get());
    std::copy_n(rest_.begin(), got, joined_.get() + unread.size());
    rest_ = rest_.subspan(got);
    return {joined_.get(), unread.size() + got};
  }

 private:
  std::span<const std::uint8_t> rest_;
  std::size_t step_;
  std::unique_ptr<std::uint8_t[]> joined_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  zoetra::picture::DrawOptions options;
  options.dither = (data[0] & 1) != 0;
  options.fit = (data[0] & 2) != 0;
  if ((data[0] & 4) != 0) options.background = zoetra::picture::Rgb{data[1], data[2], data[3]};
  const std::span<const std::uint8_t> file(data + 4, size - 4);
  if (!zoetra::picture::drawn_by_rows(file, options)) return 0;

  auto whole = std::make_unique<FrameCanvas>();
  const LoadStatus status = zoetra::picture::draw_rows(file, nullptr, options, *whole).status;
  require(status == LoadStatus::ok || status == LoadStatus::unknown_type ||
          status == LoadStatus::cannot_read || status == LoadStatus::cannot_allocate);

  // A head long enough for the Targa header, image ID and colour map, or
  // the PNG signature; the rest in pieces.
  const std::size_t head =
      std::min(file.size(), std::size_t{18 + 255 + 32767 * 4} + (data[0] >> 3));
  const std::size_t step = 1 + (data[0] >> 3) * 97;
  auto pieces = std::make_unique<FrameCanvas>();
  Pieces rest(file.subspan(head), step);
  const LoadStatus read =
      zoetra::picture::draw_rows(file.first(head), &rest, options, *pieces).status;
  require(read == status);
  if (status == LoadStatus::ok) require(*pieces == *whole);
  return 0;
}
