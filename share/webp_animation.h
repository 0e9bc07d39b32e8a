// Animated WebP, lossless, made in memory through libwebp's animation
// encoder (which stores of each frame only the rectangle that changed). The
// one WebP writer of zoetra-view's export and of the web page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct WebPAnimEncoder;

namespace zoetra::share {

class WebpAnimation {
 public:
  // Pictures of width x height, played on and on.
  WebpAnimation(int width, int height);
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // A picture of 8-bit RGB rows, `stride` bytes apart, shown from
  // `start_ms`, until the next one starts.
  bool add(std::span<const std::uint8_t> rgb, std::ptrdiff_t stride, std::int64_t start_ms);
  // The whole file, the last picture shown until `end_ms`; nothing on a failure.
  std::optional<std::vector<std::uint8_t>> finish(std::int64_t end_ms);
  // What went wrong, once add() or finish() has failed.
  const std::string& error() const { return error_; }

 private:
  bool failed(const char* what);

  int width_;
  int height_;
  WebPAnimEncoder* encoder_ = nullptr;
  std::string error_;
};

}  // namespace zoetra::share
