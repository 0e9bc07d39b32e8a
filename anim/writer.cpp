#include "anim/writer.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace zoetra::anim {

AnimationWriter::AnimationWriter(OutputStream& out, std::uint16_t speed)
    : out_(out), speed_(speed) {
  if (speed > kMaxSpeed) throw std::invalid_argument("speed beyond 200");
}

LoadStatus AnimationWriter::write_key_frame(const FrameCanvas& canvas) {
  encode_key_frame(canvas, scratch_);
  return append_key_frame(scratch_);
}

LoadStatus AnimationWriter::write_delta_frame(const FrameCanvas& previous,
                                              const FrameCanvas& current) {
  encode_delta_frame(previous, current, scratch_);
  return append_delta_frame(scratch_);
}

LoadStatus AnimationWriter::append_key_frame(const EncodedFrame& frame) {
  if (key_frame_written_ || finished_) throw std::logic_error("key frame written twice");
  // The header goes out with the key frame's values, so that a run ending
  // after this point leaves a file that reads as one key frame.
  header_ = key_frame_file_header(frame.packet_bytes, speed_);
  key_frame_written_ = true;
  const auto header = serialize_file_header(header_);
  if (!out_.append(header) || !out_.append(frame.bytes)) return LoadStatus::cannot_write;
  return LoadStatus::ok;
}

void AnimationWriter::check_delta_frame(std::uint32_t packet_bytes) const {
  if (!key_frame_written_ || finished_) {
    throw std::logic_error("delta frame outside the run of frames");
  }
  if (header_.frame_count == kMaxFrameCount) {
    throw std::length_error("frame count would pass 65,535 delta frames");
  }
  if (packet_bytes > std::numeric_limits<std::uint32_t>::max() - header_.size_total) {
    throw std::length_error("size total would pass 32 bits");
  }
}

LoadStatus AnimationWriter::append_delta_frame(const EncodedFrame& frame) {
  check_delta_frame(frame.packet_bytes);
  if (!out_.append(frame.bytes)) return LoadStatus::cannot_write;
  // Counted in memory only: the header in the file keeps the key frame's
  // values until finish.
  ++header_.frame_count;
  header_.size_total += frame.packet_bytes;
  return LoadStatus::ok;
}

namespace {

std::uint32_t packet_bytes_of(std::span<const EncodedChunk> chunks) {
  std::uint64_t total = 0;
  for (const EncodedChunk& chunk : chunks) total += chunk.packet_bytes;
  // A frame holds under a megabyte of packets: the sum fits.
  return static_cast<std::uint32_t>(total);
}

}  // namespace

bool AnimationWriter::append_chunks(std::span<const EncodedChunk> chunks) {
  if (chunks.size() > kBlockCount) throw std::invalid_argument("more chunks than pixel blocks");
  // The frame header and the chunks that hold something, in one append.
  std::array<std::span<const std::uint8_t>, kBlockCount + 1> pieces;
  std::size_t count = 0;
  for (const EncodedChunk& chunk : chunks) {
    if (!chunk.bytes.empty()) pieces[++count] = chunk.bytes;
  }
  const auto header = frame_header(static_cast<std::uint16_t>(count));
  pieces[0] = header;
  return out_.append_all(std::span(pieces).first(count + 1));
}

LoadStatus AnimationWriter::append_key_chunks(std::span<const EncodedChunk> chunks) {
  if (key_frame_written_ || finished_) throw std::logic_error("key frame written twice");
  header_ = key_frame_file_header(packet_bytes_of(chunks), speed_);
  key_frame_written_ = true;
  if (!out_.append(serialize_file_header(header_)) || !append_chunks(chunks)) {
    return LoadStatus::cannot_write;
  }
  return LoadStatus::ok;
}

LoadStatus AnimationWriter::append_delta_chunks(std::span<const EncodedChunk> chunks) {
  const std::uint32_t packet_bytes = packet_bytes_of(chunks);
  check_delta_frame(packet_bytes);
  if (!append_chunks(chunks)) return LoadStatus::cannot_write;
  ++header_.frame_count;
  header_.size_total += packet_bytes;
  return LoadStatus::ok;
}

LoadStatus AnimationWriter::finish() {
  if (!key_frame_written_ || finished_) throw std::logic_error("finish without a key frame");
  finished_ = true;
  const auto header = serialize_file_header(header_);
  if (!out_.overwrite(0, header) || !out_.close()) return LoadStatus::cannot_write;
  return LoadStatus::ok;
}

}  // namespace zoetra::anim
