// extract's picture names, which tests and other commands find the frames by.
#pragma once

#include <cstddef>
#include <string>

namespace zoetra::view {

enum class PictureFormat { png, tga };

// "frame0000.png" and on: four digits, more when the frame count needs them.
std::string frame_file_name(std::size_t index, std::size_t frames, PictureFormat format);

}  // namespace zoetra::view
