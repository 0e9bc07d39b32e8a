// Why writing an animation stopped: the fault of the encoders and of the
// writer alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace zoetra::anim {

enum class WriteCause : std::uint8_t {
  stream_failed,    // an append, overwrite or close failed; every later call fails too
  speed_too_high,   // beyond kMaxSpeed; every call fails
  out_of_order,     // the key frame not first or twice, a delta frame or finish without it,
                    // anything after finish
  too_many_frames,  // a delta frame past kMaxFrameCount: the frame count must not wrap
  size_total_full,  // a delta frame that would carry the size total past 32 bits
  out_of_memory,    // a frame's buffers or the stream could not grow
};

std::string_view write_cause_message(WriteCause cause);

using WriteResult = Result<void, WriteCause>;

}  // namespace zoetra::anim
