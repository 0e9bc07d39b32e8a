// The animation file written the slow way, as a one-pass stream writer does
// it: position by position through the run and literal steps, every count
// and size first written as a placeholder and later patched by seeking back.
// The tests hold the in-memory encoders and the writer to these bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/canvas.h"

namespace zoetra::anim::testing {

class ReferenceFile {
 public:
  explicit ReferenceFile(std::uint16_t speed) : speed_(speed) {}

  void key_frame(const FrameCanvas& canvas);
  void delta_frame(const FrameCanvas& previous, const FrameCanvas& current);
  void finish();

  const std::vector<std::uint8_t>& bytes() const { return file_; }

 private:
  // The seekable output stream.
  void write(const std::uint8_t* bytes, std::size_t count);
  void write8(std::uint8_t value) { write(&value, 1); }
  void write16(std::uint16_t value);
  void seek(std::size_t offset) { at_ = offset; }
  void seek_end() { at_ = file_.size(); }
  std::size_t tell() const { return at_; }

  // Container operations.
  void open_chunk();
  void finish_chunk();
  // At a block's last pixel: that pixel, the chunk closed, the next opened.
  void end_block(HiColor value, const HiColor* successor);
  void close_frame(std::size_t header_at);
  void write_file_header();

  // Run and literal steps; `successor` is null for the last position.
  void pixel_step(HiColor value, const HiColor* successor);
  void limit_step(HiColor value);
  void flush(HiColor value);
  void write_run(HiColor value);
  void write_literal();
  void skip_prefix();
  void end_packet(std::uint32_t length);

  std::vector<std::uint8_t> file_;
  std::size_t at_ = 0;
  std::uint16_t speed_;

  std::array<std::uint8_t, 128> file_header_{};
  std::uint32_t size_total_ = 0;
  std::uint16_t frame_count_ = 0;
  std::uint32_t chunk_size_ = 0;
  std::uint16_t chunk_type_ = 0;
  std::uint16_t chunk_count_ = 0;
  std::uint16_t control_words_ = 0;
  std::uint8_t block_index_ = 0;
  std::uint16_t packet_count_ = 0;
  std::size_t chunk_header_at_ = 0;
  std::size_t packet_count_at_ = 0;
  std::size_t frame_header_at_ = 0;

  bool delta_ = false;
  int run_count_ = 0;
  int literal_length_ = 0;
  std::array<HiColor, 128> literal_{};
  int skip_count_ = 0;
  int block_changes_ = 0;
};

}  // namespace zoetra::anim::testing
