// The texts that describe an animation file, shared by everything that
// shows one (the viewer's check and info, the web page): the verdict line,
// the header summary and the frame table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "anim/format.h"
#include "anim/reader.h"
#include "anim/timing.h"

namespace zoetra::share {

// "MOVIE.FLI: valid, 25 frames"
std::string valid_verdict(std::string_view name, std::size_t frames);
// "MOVIE.FLI: invalid at byte 19828: frame 0: ...", and for what is laid out
// well but refused, "... not supported: ..." or "... too large: ...".
std::string fault_verdict(std::string_view name, const anim::ReadFault& fault);

// "note: MOVIE.FLC: its last frame lacks its pad byte: ...", for a file
// whose walk found its last frame short of it.
std::string pad_byte_note(std::string_view name);

// "4 (4 ms a frame, 250 frames a second)"; for an FLI file
// "5 (1/70 s units: 71.4 ms a frame, 14.0 frames a second)".
std::string speed_text(anim::Speed speed, anim::Member member = anim::Member::own);

// A rate as the speed line gives it: "14.9", and for our own files "250"
// rather than "250.0"; rate_text adds its unit, "14.9 frames a second".
std::string rate_number(double rate, anim::Member member = anim::Member::own);
std::string rate_text(double rate, anim::Member member = anim::Member::own);

// The lines above the frame table: file, length, frames, speed, size total,
// geometry, a blank line and the table's column heads; for the family's
// members the member and magic instead of the size total, and the aspect
// their size likely had. `frames` are those
// the file holds (the ring frame's presence shows in it).
std::string summary_text(std::string_view name, std::size_t file_bytes,
                         const anim::AnimationHeader& header, std::size_t frames);

// A frame's chunk kinds: "COLOR_256 BRUN", "KEY x10", "type 99"; empty for
// a frame of no chunks.
std::string chunk_kinds_text(anim::Member member, const anim::ChunkKinds& kinds);

// One row of the frame table of a file of `member`, line break included.
std::string frame_row(const anim::FrameInfo& frame, anim::Member member);

}  // namespace zoetra::share
