// Independent decoders for the tests: FFmpeg's and Pillow's programs, run
// as the user would run them, so that what our reader shows is compared
// with what other programs show of the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace zoetra::testing {

// Runs a shell command; its standard output, or nothing when it failed.
inline std::optional<std::string> output_of(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 1 << 16> buffer{};
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    out.append(buffer.data(), got);
  }
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

inline std::string quoted(const std::filesystem::path& path) {
  std::string text = path.string();  // appended, not added up: GCC 12 -Wrestrict
  text.insert(text.begin(), '\'');
  text.push_back('\'');
  return text;
}

// Pillow comes with the system's Python.
inline std::string python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline bool have_ffmpeg() {
  return output_of("ffmpeg -version >/dev/null 2>&1").has_value();
}
inline bool have_pillow() {
  return output_of(python() + " -c 'import PIL.Image' 2>/dev/null").has_value();
}

using Frames = std::vector<std::vector<std::uint8_t>>;

// FFmpeg's frames of `file` as 8-bit RGB (or, with "rgb555le", as 15-bit
// words of 2 bytes), each frame as decoded (none repeated or dropped);
// nothing when FFmpeg fails.
inline std::optional<Frames> ffmpeg_frames(const std::filesystem::path& file, int width, int height,
                                           const std::filesystem::path& scratch,
                                           const std::string& pixel_format = "rgb24") {
  const auto raw = scratch / "ffmpeg.rgb";
  if (!output_of("ffmpeg -v error -y -i " + quoted(file) + " -f rawvideo -pix_fmt " + pixel_format +
                 " -fps_mode passthrough " + quoted(raw))) {
    return std::nullopt;
  }
  const auto bytes = read_file(raw);
  const std::size_t pixel = pixel_format == "rgb24" ? 3 : 2;
  const std::size_t frame =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixel;
  Frames frames;
  for (std::size_t at = 0; frame != 0 && at + frame <= bytes.size(); at += frame) {
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + frame));
  }
  return frames;
}

// Pillow's frames of `file`, one by one: the palette indices where Pillow
// gives them (mode P), and the picture as 8-bit RGB; both empty for a frame
// Pillow fails on.
struct PillowFrames {
  std::vector<std::vector<std::uint8_t>> indices;
  Frames rgb;
  std::vector<bool> failed;
};

inline std::optional<PillowFrames> pillow_frames(const std::filesystem::path& file,
                                                 const std::filesystem::path& scratch) {
  const auto script = scratch / "pillow.py";
  const std::string code = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
out = open(sys.argv[2], 'wb')
for i in range(getattr(im, 'n_frames', 1)):
    try:
        im.seek(i)
        im.load()
    except Exception:
        print(-1, -1)
        continue
    p = im.tobytes() if im.mode == 'P' else b''
    c = im.convert('RGB').tobytes()
    print(len(p), len(c))
    out.write(p)
    out.write(c)
)";
  write_file(script, std::span(reinterpret_cast<const std::uint8_t*>(code.data()), code.size()));
  const auto raw = scratch / "pillow.bin";
  const auto listing = output_of(python() + " " + quoted(script) + " " + quoted(file) + " " +
                                 quoted(raw) + " 2>/dev/null");
  if (!listing) return std::nullopt;
  const auto bytes = read_file(raw);
  PillowFrames frames;
  std::istringstream in(*listing);
  std::size_t at = 0;
  for (long long p = 0, c = 0; in >> p >> c;) {
    frames.failed.push_back(p < 0);
    if (p < 0) {
      frames.indices.emplace_back();
      frames.rgb.emplace_back();
      continue;
    }
    if (at + static_cast<std::size_t>(p + c) > bytes.size()) return std::nullopt;
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    frames.indices.emplace_back(from, from + static_cast<std::ptrdiff_t>(p));
    frames.rgb.emplace_back(from + static_cast<std::ptrdiff_t>(p),
                            from + static_cast<std::ptrdiff_t>(p + c));
    at += static_cast<std::size_t>(p + c);
  }
  return frames;
}

}  // namespace zoetra::testing
