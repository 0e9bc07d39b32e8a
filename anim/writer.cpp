#include "anim/writer.h"

#include <array>
#include <limits>
#include <new>

#include "anim/frame_sequence.h"
#include "anim/memory_stream.h"

namespace zoetra::anim {

namespace {

// Indexed by WriteCause.
constexpr std::array<std::string_view, 6> kWriteMessages = {
    "cannot write the animation",    "speed beyond 200",
    "frames out of order",           "frame count would pass 65,535 delta frames",
    "size total would pass 32 bits", "out of memory",
};

}  // namespace

// A value outside the table yields an empty text instead of a read past the array; a new cause
// needs its message at the same position.
std::string_view write_cause_message(WriteCause cause) {
  const auto index = static_cast<std::size_t>(cause);
  return index < kWriteMessages.size() ? kWriteMessages[index] : std::string_view{};
}

AnimationWriter::AnimationWriter(OutputStream& out, std::uint16_t speed)
    : out_(out), speed_(speed) {
  // A constructor has no result to return, so the cause waits in failed_ for the first append or
  // finish. Nothing reaches the stream before that.
  if (speed > kMaxSpeed) failed_ = WriteCause::speed_too_high;
}

template <typename Put>
WriteResult AnimationWriter::put_in_stream(Put put) {
  // A stream in memory grows a vector, whose failure is caught here.
  try {
    if (put()) return {};
    failed_ = WriteCause::stream_failed;
  } catch (const std::bad_alloc&) {
    failed_ = WriteCause::out_of_memory;
  }
  return *failed_;
}

WriteResult AnimationWriter::append(const EncodedFrame& frame) {
  if (failed_) return *failed_;
  if (finished_ || frame.key == key_frame_written_) return WriteCause::out_of_order;
  const std::uint32_t packet_bytes = frame.packet_bytes();
  const EncodedFrame::Pieces pieces = frame.pieces();
  if (frame.key) {
    // The header goes out with the key frame's values, so that a run ending
    // after this point leaves a file that reads as one key frame.
    header_ = key_frame_file_header(packet_bytes, speed_);
    key_frame_written_ = true;
    return put_in_stream([&] {
      return out_.append(serialize_file_header(header_)) && out_.append_all(pieces.spans());
    });
  }
  if (header_.frame_count == kMaxFrameCount) return WriteCause::too_many_frames;
  if (packet_bytes > std::numeric_limits<std::uint32_t>::max() - header_.size_total) {
    return WriteCause::size_total_full;
  }
  if (const WriteResult put = put_in_stream([&] { return out_.append_all(pieces.spans()); });
      !put) {
    return put;
  }
  // Counted in memory only: the header in the file keeps the key frame's
  // values until finish.
  ++header_.frame_count;
  header_.size_total += packet_bytes;
  return {};
}

WriteResult AnimationWriter::finish() {
  if (failed_) return *failed_;
  if (!key_frame_written_ || finished_) return WriteCause::out_of_order;
  finished_ = true;
  const auto header = serialize_file_header(header_);
  return put_in_stream([&] { return out_.overwrite(0, header) && out_.close(); });
}

Result<std::vector<std::uint8_t>, WriteCause> encode_animation(
    const std::vector<const FrameCanvas*>& pictures, const AnimationOptions& options) {
  if (pictures.empty()) return WriteCause::out_of_order;
  try {
    MemoryStream stream;
    AnimationWriter writer(stream, options.speed);
    EncodedFrame frame;
    const std::vector<FrameStep> steps = frame_sequence(pictures.size(), options.ping_pong);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const FrameCanvas& current = *pictures[steps[i].entry];
      const WriteResult encoded =
          i == 0 ? encode_key_frame(current, frame)
                 : encode_delta_frame(*pictures[steps[i - 1].entry], current, frame);
      if (!encoded) return encoded.error();
      if (const WriteResult appended = writer.append(frame); !appended) return appended.error();
    }
    if (const WriteResult finished = writer.finish(); !finished) return finished.error();
    return stream.bytes();
  } catch (const std::bad_alloc&) {
    // The frame sequence and the finished file's copy.
    return WriteCause::out_of_memory;
  }
}

}  // namespace zoetra::anim
