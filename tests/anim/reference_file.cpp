/*
 * Builds an animation file in memory, one pixel at a time, by writing placeholder headers and
 * seeking back to fill them in. The order of calls is key_frame, then delta_frame for each further
 * picture, then finish, which stores the final totals. Pixels collect in a pending run or literal,
 * at most one of them at a time, and become a packet when the pattern changes, a limit is reached
 * or a block ends. Chunk size, packet count and control words are kept up to date along the way.
 */
#include "reference_file.h"

#include <algorithm>

namespace zoetra::anim::testing {
namespace {

void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

bool is_block_end(std::size_t p) {
  return p % kBlockLength == kBlockLength - 1;
}

}  // namespace

// Writing inside the file overwrites and only writing past its end grows it, so headers can be
// filled in later without losing what follows.
void ReferenceFile::write(const std::uint8_t* bytes, std::size_t count) {
  if (at_ + count > file_.size()) file_.resize(at_ + count);
  std::copy(bytes, bytes + count, file_.begin() + static_cast<std::ptrdiff_t>(at_));
  at_ += count;
}

void ReferenceFile::write16(std::uint16_t value) {
  std::uint8_t b[2];
  put16(b, value);
  write(b, 2);
}

// Reserves 11 bytes: the 6-byte chunk header and the 5-byte payload head. The values written here
// may be out of date; finish_chunk replaces them.
void ReferenceFile::open_chunk() {
  chunk_header_at_ = tell();
  const std::uint8_t header[6] = {};
  write(header, 6);
  write16(control_words_);
  write8(block_index_);
  packet_count_at_ = tell();
  packet_count_ = 0;
  write16(packet_count_);
}

void ReferenceFile::finish_chunk() {
  seek(chunk_header_at_);
  write16(static_cast<std::uint16_t>(chunk_size_));
  write16(static_cast<std::uint16_t>(chunk_size_ >> 16));
  write16(chunk_type_);
  write16(control_words_);
  write8(block_index_);
  // After a long skip this is the count of the last group of packets, not the one in the payload
  // head.
  seek(packet_count_at_);
  write16(packet_count_);
}

void ReferenceFile::end_block(HiColor value, const HiColor* successor) {
  // No limit_step is needed here: at most 126 run pixels or 127 literal pixels are pending before
  // this one, so the packet still fits.
  pixel_step(value, successor);
  flush(value);
  finish_chunk();
  ++chunk_count_;
  seek_end();
  open_chunk();
}

void ReferenceFile::close_frame(std::size_t header_at) {
  std::uint8_t header[16] = {};
  // Always 22, whatever the frame's length.
  header[0] = 22;
  put16(header + 4, 0xF1FA);
  put16(header + 6, chunk_count_);
  seek(header_at);
  write(header, 16);
}

void ReferenceFile::write_file_header() {
  put16(&file_header_[0], static_cast<std::uint16_t>(size_total_));
  put16(&file_header_[2], static_cast<std::uint16_t>(size_total_ >> 16));
  put16(&file_header_[6], frame_count_);
  seek(0);
  write(file_header_.data(), file_header_.size());
}

void ReferenceFile::skip_prefix() {
  if (!delta_) return;
  // A skip byte holds at most 255. A longer skip closes the current group by storing its packet
  // count, then writes the negated skip and room for a new count. A skip of 32,666 becomes 0x8066,
  // stored as 66 80, and the packet that follows gets a skip byte of 0.
  if (skip_count_ > 255) {
    seek(packet_count_at_);
    write16(packet_count_);
    seek_end();
    write16(static_cast<std::uint16_t>(-skip_count_));
    skip_count_ = 0;
    chunk_size_ += 2;
    seek_end();
    packet_count_at_ = tell();
    packet_count_ = 0;
    write16(packet_count_);
    chunk_size_ += 2;
    control_words_ += 2;
  }
  write8(static_cast<std::uint8_t>(skip_count_));
  skip_count_ = 0;
  chunk_size_ += 1;
}

void ReferenceFile::end_packet(std::uint32_t length) {
  ++packet_count_;
  chunk_size_ += length;
  // Only packet bytes enter the size total; skip bytes and control words add to the chunk size
  // alone.
  size_total_ += length;
}

void ReferenceFile::write_run(HiColor value) {
  skip_prefix();
  write8(static_cast<std::uint8_t>(run_count_));
  write16(value);
  run_count_ = 0;
  end_packet(3);
}

void ReferenceFile::write_literal() {
  skip_prefix();
  const int n = literal_length_;
  // The count is stored negated: 1 becomes FF and 128 becomes 80.
  write8(static_cast<std::uint8_t>(-n));
  for (int i = 0; i < n; ++i) write16(literal_[static_cast<std::size_t>(i)]);
  literal_length_ = 0;
  end_packet(static_cast<std::uint32_t>(2 * n + 1));
}

void ReferenceFile::pixel_step(HiColor value, const HiColor* successor) {
  if (successor != nullptr && *successor == value) {
    if (literal_length_ > 0) write_literal();
    ++run_count_;
  } else {
    // The pending run has this pixel's colour, because the pixel before joined it for having an
    // equal successor. For 5 5 5 7 this writes a run of 2, and the third 5 opens the literal.
    if (run_count_ > 0) write_run(value);
    literal_[static_cast<std::size_t>(literal_length_++)] = value;
  }
}

void ReferenceFile::limit_step(HiColor value) {
  // The count byte is signed, so a run ends at 127 (7F) and a literal at 128 (80).
  if (run_count_ == 127) write_run(value);
  if (literal_length_ == 128) write_literal();
}

void ReferenceFile::flush(HiColor value) {
  if (run_count_ > 0) {
    write_run(value);
  } else if (literal_length_ > 0) {
    write_literal();
  }
}

void ReferenceFile::key_frame(const FrameCanvas& canvas) {
  delta_ = false;
  size_total_ = 0;
  chunk_type_ = 25;
  packet_count_ = control_words_ = chunk_count_ = 0;
  block_index_ = 0;
  seek(0);
  write(file_header_.data(), file_header_.size());
  const std::uint8_t frame_header[16] = {};
  write(frame_header, 16);
  open_chunk();
  control_words_ = 1;
  chunk_size_ = 5;
  const HiColor* px = canvas.pixels.data();
  for (std::size_t p = 0; p < kStreamLength; ++p) {
    const HiColor v = px[p];
    // The successor is looked up across block ends, so a block's last pixel can still join a run.
    // The picture's last pixel has none and goes into a literal.
    const HiColor* s = p + 1 < kStreamLength ? px + p + 1 : nullptr;
    if (is_block_end(p) && p < 9 * kBlockLength) {
      end_block(v, s);
      chunk_size_ = 5;
      control_words_ = 1;
      ++block_index_;
    } else {
      pixel_step(v, s);
      limit_step(v);
    }
  }
  // The last block is shorter and has no block end, so it is closed here, without opening another
  // chunk.
  flush(px[kStreamLength - 1]);
  ++chunk_count_;
  finish_chunk();
  put16(&file_header_[4], 0xAF44);
  frame_count_ = 0;
  put16(&file_header_[8], 640);
  put16(&file_header_[10], 480);
  put16(&file_header_[12], 16);
  put16(&file_header_[16], speed_);
  write_file_header();
  close_frame(128);
  seek_end();
}

void ReferenceFile::delta_frame(const FrameCanvas& previous, const FrameCanvas& current) {
  delta_ = true;
  chunk_size_ = 3;
  packet_count_ = control_words_ = block_index_ = 0;
  chunk_type_ = 27;
  seek_end();
  frame_header_at_ = tell();
  const std::uint8_t frame_header[16] = {};
  write(frame_header, 16);
  open_chunk();
  control_words_ = 1;
  chunk_count_ = 0;
  skip_count_ = 0;
  chunk_size_ += 2;
  block_changes_ = 0;
  const HiColor* cur = current.pixels.data();
  const HiColor* prev = previous.pixels.data();
  for (std::size_t p = 0; p < kStreamLength; ++p) {
    const HiColor v = cur[p];
    const HiColor u = prev[p];
    const HiColor* s = p + 1 < kStreamLength ? cur + p + 1 : nullptr;
    if (is_block_end(p)) {
      // A block with changes also rewrites its last pixel, even if that one is unchanged. A block
      // without changes writes nothing: the open chunk is kept for a later block, and finish_chunk
      // stores the index reached by then.
      if (block_changes_ > 0 || v != u) {
        end_block(v, s);
      }
      chunk_size_ = 5;
      control_words_ = 1;
      skip_count_ = 0;
      block_changes_ = 0;
      ++block_index_;
    } else if (v == u) {
      // A pending run means that the pixel before equals this one in the current picture, so v is
      // also the run's colour.
      if (run_count_ > 0 || literal_length_ > 0) flush(v);
      ++skip_count_;
    } else {
      pixel_step(v, s);
      ++block_changes_;
      limit_step(v);
    }
  }
  // Block 9 is written even without changes; its chunk is then just the 5-byte head.
  flush(cur[kStreamLength - 1]);
  ++chunk_count_;
  finish_chunk();
  close_frame(frame_header_at_);
  ++frame_count_;
}

void ReferenceFile::finish() {
  // The size total and frame count grow with each delta frame, so the header written by key_frame
  // has to be replaced.
  write_file_header();
}

}  // namespace zoetra::anim::testing
