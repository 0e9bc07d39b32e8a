// Files that are not animations of the family but are often taken for one:
// pictures and videos, known by their first bytes (a Targa picture, which
// has no signature, by a header that holds together). A command handed
// one names it and says where to go, rather than quote a bad magic number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "anim/read_fault.h"

namespace zoetra::share {

// Where a user goes from such a file.
enum class WayOn {
  make,       // a picture the converter reads: make an animation of it
  make_from,  // a picture the converter does not read
  not_read,   // an animation or video in a format zoetra-view does not read
};

struct OtherFile {
  std::string_view what;  // "a PNG picture"
  WayOn way = WayOn::make;
};

// What `bytes` hold, when they are one of the known kinds.
std::optional<OtherFile> other_file(std::span<const std::uint8_t> bytes);

// "pic.png: a PNG picture, not an animation: make one with zoetra"
std::string other_file_verdict(std::string_view name, const OtherFile& file);

// What a file whose header the reader refused with `fault` is, when the
// fault is one of its magic number or length and the file one of the
// known kinds.
std::optional<OtherFile> refused_other_file(std::span<const std::uint8_t> bytes,
                                            const anim::ReadFault& fault);

// The verdict on such a file: what it is (other_file_verdict), or else the
// reader's verdict (fault_verdict).
std::string header_verdict(std::string_view name, std::span<const std::uint8_t> bytes,
                           const anim::ReadFault& fault);

}  // namespace zoetra::share
