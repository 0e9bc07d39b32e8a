#include "anim/writer.h"

#include <array>
#include <limits>
#include <stdexcept>

namespace zoetra::anim {

AnimationWriter::AnimationWriter(OutputStream& out, std::uint16_t speed)
    : out_(out), speed_(speed) {
  if (speed > kMaxSpeed) throw std::invalid_argument("speed beyond 200");
}

LoadStatus AnimationWriter::append(Kind kind, std::uint32_t packet_bytes,
                                   std::span<const std::span<const std::uint8_t>> pieces) {
  if (kind == Kind::key) {
    if (key_frame_written_ || finished_) throw std::logic_error("key frame written twice");
    // The header goes out with the key frame's values, so that a run ending
    // after this point leaves a file that reads as one key frame.
    header_ = key_frame_file_header(packet_bytes, speed_);
    key_frame_written_ = true;
    if (!out_.append(serialize_file_header(header_)) || !out_.append_all(pieces)) {
      return LoadStatus::cannot_write;
    }
    return LoadStatus::ok;
  }
  if (!key_frame_written_ || finished_) {
    throw std::logic_error("delta frame outside the run of frames");
  }
  if (header_.frame_count == kMaxFrameCount) {
    throw std::length_error("frame count would pass 65,535 delta frames");
  }
  if (packet_bytes > std::numeric_limits<std::uint32_t>::max() - header_.size_total) {
    throw std::length_error("size total would pass 32 bits");
  }
  if (!out_.append_all(pieces)) return LoadStatus::cannot_write;
  // Counted in memory only: the header in the file keeps the key frame's
  // values until finish.
  ++header_.frame_count;
  header_.size_total += packet_bytes;
  return LoadStatus::ok;
}

LoadStatus AnimationWriter::write_key_frame(const FrameCanvas& canvas) {
  encode_key_frame(canvas, scratch_);
  const std::array<std::span<const std::uint8_t>, 1> whole = {scratch_.bytes};
  return append(Kind::key, scratch_.packet_bytes, whole);
}

LoadStatus AnimationWriter::write_delta_frame(const FrameCanvas& previous,
                                              const FrameCanvas& current) {
  encode_delta_frame(previous, current, scratch_);
  const std::array<std::span<const std::uint8_t>, 1> whole = {scratch_.bytes};
  return append(Kind::delta, scratch_.packet_bytes, whole);
}

namespace {

// The frame header and the chunks that hold something, as the pieces of one
// append; `header` must outlive them.
struct ChunkPieces {
  std::array<std::uint8_t, kFrameHeaderSize> header;
  std::array<std::span<const std::uint8_t>, kBlockCount + 1> pieces;
  std::size_t count = 1;
  std::uint32_t packet_bytes = 0;

  explicit ChunkPieces(std::span<const EncodedChunk> chunks) {
    if (chunks.size() > kBlockCount) throw std::invalid_argument("more chunks than pixel blocks");
    std::uint64_t total = 0;
    for (const EncodedChunk& chunk : chunks) {
      if (!chunk.bytes.empty()) pieces[count++] = chunk.bytes;
      total += chunk.packet_bytes;
    }
    // A frame holds under a megabyte of packets: the sum fits.
    packet_bytes = static_cast<std::uint32_t>(total);
    header = frame_header(static_cast<std::uint16_t>(count - 1));
    pieces[0] = header;
  }
  ChunkPieces(const ChunkPieces&) = delete;
  ChunkPieces& operator=(const ChunkPieces&) = delete;

  std::span<const std::span<const std::uint8_t>> all() const {
    return std::span(pieces).first(count);
  }
};

}  // namespace

LoadStatus AnimationWriter::append_key_chunks(std::span<const EncodedChunk> chunks) {
  const ChunkPieces frame(chunks);
  return append(Kind::key, frame.packet_bytes, frame.all());
}

LoadStatus AnimationWriter::append_delta_chunks(std::span<const EncodedChunk> chunks) {
  const ChunkPieces frame(chunks);
  return append(Kind::delta, frame.packet_bytes, frame.all());
}

LoadStatus AnimationWriter::finish() {
  if (!key_frame_written_ || finished_) throw std::logic_error("finish without a key frame");
  finished_ = true;
  const auto header = serialize_file_header(header_);
  if (!out_.overwrite(0, header) || !out_.close()) return LoadStatus::cannot_write;
  return LoadStatus::ok;
}

}  // namespace zoetra::anim
