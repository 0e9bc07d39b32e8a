// A picture or a video handed to a command that reads animations: named as
// such, with the way on, rather than answered with the magic number the
// reader did not find.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anim/read_fault.h"
#include "view/error.h"

namespace zoetra::view {

// "pic.png: a PNG picture, not an animation: make one with zoetra", when
// the reader refused `bytes` at their magic number or length and they are
// a picture or a video of a kind known by its bytes (share/file_kind.h) or
// a Targa picture; nothing otherwise.
std::optional<std::string> other_file_verdict(std::string_view path,
                                              std::span<const std::uint8_t> bytes,
                                              const anim::ReadFault& fault);

// The error for a file whose header the reader refused with `fault`: the
// verdict above, or else the reader's fault.
Error header_error(std::string_view path, std::span<const std::uint8_t> bytes,
                   const anim::ReadFault& fault);

}  // namespace zoetra::view
