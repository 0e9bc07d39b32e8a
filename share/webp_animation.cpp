#include "share/webp_animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

namespace zoetra::share {

WebpAnimation::WebpAnimation(int width, int height) : width_(width), height_(height) {
  WebPAnimEncoderOptions options;
  if (!WebPAnimEncoderOptionsInit(&options)) {
    error_ = "libwebp version mismatch";
    return;
  }
  options.anim_params.loop_count = 0;  // forever
  options.allow_mixed = 0;
  encoder_ = WebPAnimEncoderNew(width, height, &options);
  if (encoder_ == nullptr) error_ = "out of memory";
}

WebpAnimation::~WebpAnimation() {
  if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
}

bool WebpAnimation::failed(const char* what) {
  const char* why = encoder_ != nullptr ? WebPAnimEncoderGetError(encoder_) : nullptr;
  error_ = why != nullptr && *why != '\0' ? why : what;
  return false;
}

bool WebpAnimation::add(std::span<const std::uint8_t> rgb, std::ptrdiff_t stride,
                        std::int64_t start_ms) {
  if (encoder_ == nullptr) return false;
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    return failed("libwebp version mismatch");
  }
  config.lossless = 1;
  config.quality = 75;
  config.method = 4;
  config.thread_level = 1;
  picture.width = width_;
  picture.height = height_;
  picture.use_argb = 1;
  const std::size_t needed =
      static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_ - 1) +
      static_cast<std::size_t>(width_) * 3;
  const bool ok = height_ > 0 && stride >= width_ * 3 && rgb.size() >= needed &&
                  WebPPictureImportRGB(&picture, rgb.data(), static_cast<int>(stride)) &&
                  WebPAnimEncoderAdd(encoder_, &picture, static_cast<int>(start_ms), &config);
  WebPPictureFree(&picture);
  return ok || failed("cannot add a frame");
}

std::optional<std::vector<std::uint8_t>> WebpAnimation::finish(std::int64_t end_ms) {
  if (encoder_ == nullptr) return std::nullopt;
  if (!WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(end_ms), nullptr)) {
    failed("cannot end the animation");
    return std::nullopt;
  }
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(encoder_, &data)) {
    failed("cannot assemble the file");
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  return bytes;
}

}  // namespace zoetra::share
