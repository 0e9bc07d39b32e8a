#include "view/work_memory.h"

#include <algorithm>

#include "common/workers.h"

namespace zoetra::view {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// What a command takes whatever the picture: the libraries' own buffers
// and tables, the allocator's, a PNG writer's bands.
constexpr std::uint64_t kFixed = 24 * kMiB;
// The pool of memory that threads share under a limit on the address
// space (view/main.cpp): reserved whole once a second thread allocates.
constexpr std::uint64_t kThreadPool = 64 * kMiB;
// Copies of a picture for other threads, all together at most.
constexpr std::uint64_t kCopiesBytes = 128 * kMiB;
// Up to this many pixels libx264 and libvpx keep whole frames in waiting
// for their look-ahead; above it a few frames only (view/video_encoder.cpp).
constexpr std::uint64_t kLargePixels = 2'000'000;

// Bytes a pixel of the picture as written, and bytes whatever its size,
// that each encoder takes beyond the frame the walk decodes: the least
// address space each was measured to work in, on one thread, from 640 x 480
// to 8192 x 4096 (docs/memory.md), rounded up.
struct EncoderNeed {
  std::uint64_t per_pixel;
  std::uint64_t fixed;
};

EncoderNeed encoder_need(share::ExportFormat format, std::uint64_t out_pixels) {
  const bool large = out_pixels > kLargePixels;
  switch (format) {
    case share::ExportFormat::gif:
      return {2, 0};  // per pixel of the frame: its indices and those on show
    case share::ExportFormat::webp:
      // Both pictures as ARGB, the rectangle's pixels widened and libwebp's
      // search: at worst (noise) a picture that changes whole, encoded two
      // ways, whose bytes are held until the file is assembled.
      return {44, 0};
    case share::ExportFormat::apng:
      return {24, 0};
    case share::ExportFormat::mp4:
      return large ? EncoderNeed{19, 80 * kMiB} : EncoderNeed{340, 24 * kMiB};
    case share::ExportFormat::webm:
      return large ? EncoderNeed{76, 200 * kMiB} : EncoderNeed{270, 24 * kMiB};
  }
  return {0, 0};
}

std::uint64_t pixels(const anim::AnimationHeader& header) {
  return static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MB";
}

}  // namespace

std::uint64_t picture_bytes(const anim::AnimationHeader& header) {
  return pixels(header) * (header.image_kind() == anim::ImageKind::indexed ? 1 : 2);
}

bool large_picture(const anim::AnimationHeader& header) {
  return picture_bytes(header) > kKeptPictureBytes;
}

std::uint64_t extract_need(const anim::AnimationHeader& header, PictureFormat format) {
  const std::uint64_t picture = picture_bytes(header);
  // Targa pictures are made whole in memory, as are the PNG pictures kept
  // for the frames that repeat them; a large PNG picture goes straight to
  // its file.
  const std::uint64_t file = format == PictureFormat::png && large_picture(header) ? 0 : picture;
  return kFixed + picture + file;
}

std::uint64_t sheet_need(const anim::AnimationHeader& header, int width, int cell_height) {
  const std::uint64_t band =
      static_cast<std::uint64_t>(width) * 3 * static_cast<std::uint64_t>(cell_height);
  return kFixed + picture_bytes(header) + band;
}

std::uint64_t export_need(const anim::AnimationHeader& header, share::ExportFormat format,
                          int scale, std::optional<Size> stretch) {
  const auto factor = static_cast<std::uint64_t>(scale);
  std::uint64_t out = pixels(header) * factor * factor;
  std::uint64_t drawn = 0;  // the pictures drawn at their shape
  std::uint64_t frame = pixels(header);
  if (stretch) {
    out = static_cast<std::uint64_t>(stretch->width) * static_cast<std::uint64_t>(stretch->height);
    // 8-bit RGB, and for GIF the same again in 15-bit words, which it
    // takes as its frames.
    drawn = out * (format == share::ExportFormat::gif ? 5 : 3);
    frame = out;
  }
  const EncoderNeed need = encoder_need(format, out);
  const std::uint64_t encoder =
      need.fixed + need.per_pixel * (format == share::ExportFormat::gif ? frame : out);
  return kFixed + picture_bytes(header) + drawn + encoder;
}

std::uint64_t play_need(const anim::AnimationHeader& header) {
  // The picture on show; of one not large, a copy of it as painted and the
  // cursor's kept ones (anim/frame_cursor.h); the window's own image, of
  // the display's size at most.
  constexpr std::uint64_t kKept = 256 * kMiB;
  constexpr std::uint64_t kWindow = 64 * kMiB;
  const std::uint64_t picture = picture_bytes(header);
  const std::uint64_t copies = large_picture(header) ? 0 : picture + std::min(kKept, 16 * picture);
  return kFixed + picture + copies + kWindow;
}

std::string picture_text(const anim::AnimationHeader& header) {
  return "a picture of " + std::to_string(header.width) + " x " + std::to_string(header.height);
}

std::optional<std::string> room_refusal(std::uint64_t need, std::string_view picture,
                                        std::string_view purpose) {
  const std::optional<std::size_t> left = address_space_left();
  if (!left || need <= *left) return std::nullopt;
  return std::string(picture) + " needs about " + megabytes(need) + " " + std::string(purpose) +
         ", and the address space has " + megabytes(*left) + " left (ulimit -v)";
}

int helpers_that_fit(int wanted, std::uint64_t held, std::uint64_t need) {
  std::uint64_t most = static_cast<std::uint64_t>(std::max(wanted, 0));
  if (held > 0) most = std::min(most, kCopiesBytes / held);
  if (const std::optional<std::size_t> left = address_space_left()) {
    const std::uint64_t room = *left > need + kThreadPool ? *left - need - kThreadPool : 0;
    most = std::min(most, room / (kHelperBytes + held));
  }
  return static_cast<int>(most);
}

int threads_beside(int wanted, std::uint64_t need) {
  return std::clamp(helpers_that_fit(wanted, 0, need), 1, std::max(wanted, 1));
}

}  // namespace zoetra::view
