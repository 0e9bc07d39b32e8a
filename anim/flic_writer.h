// The FLIC family's file writer for the members we write (anim/flic_encoder.h):
// frames are encoded and appended to an output stream one by one, and the
// file header is written over offset 0 at the end, so that memory holds no
// more than the first frame, the one before and the one being encoded.
//
// N frames give a file of N frames and the ring frame: a delta from the last
// frame back to the first, which players show in place of the first when
// they loop. The header records the frame count N, the file's length and,
// in an FLC, the offsets of the first and second frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "anim/flic_encoder.h"
#include "anim/writer.h"
#include "common/result.h"

namespace zoetra::anim {

inline constexpr std::size_t kMaxFlicFrames = 65535;
inline constexpr int kMaxFlicSide = 65535;

struct FlicSettings {
  FlicKind kind = FlicKind::flc;
  int width = 0;
  int height = 0;
  std::uint32_t speed = 0;  // the member's unit: FLC milliseconds, FLI 1/70 s (up to 65,535)
};

enum class FlicWriteCause : std::uint8_t {
  stream_failed,    // an append, overwrite or close failed; every later call fails too
  bad_settings,     // a size of 0 or past 65,535, an FLI not 320 x 200, an FLI speed past 65,535
  wrong_frame,      // pixels other than width x height of the member's kind, or a palette
                    // of 0 or more than 256 entries
  out_of_order,     // finish without a frame, anything after finish
  too_many_frames,  // past 65,535 frames
  file_too_large,   // the file would pass 4 GiB, which its size field cannot hold
  out_of_memory,    // memory ran out (the stream's, or the frames'); every later call fails too
};

std::string_view flic_write_cause_message(FlicWriteCause cause);

using FlicWriteResult = Result<void, FlicWriteCause>;

// An FLI's speed field for a speed in milliseconds: round(ms x 70 / 1000).
std::uint32_t fli_speed_from_milliseconds(std::uint32_t milliseconds);

class FlicWriter {
 public:
  FlicWriter(OutputStream& out, const FlicSettings& settings);

  FlicWriteResult append(const FlicFrame& frame);
  // Appends the ring frame, writes the file header and closes the stream.
  FlicWriteResult finish();

  std::size_t frame_count() const { return frames_; }

 private:
  // A frame held by the writer: the first, the one before, the new one.
  struct Held {
    std::vector<std::uint8_t> indices;
    std::vector<Rgb> palette;
    std::vector<HiColor> words;
    void assign(const FlicFrame& frame);
    FlicFrame view() const { return {indices, palette, words}; }
  };

  FlicWriteResult write_frame(const Held* previous, const Held& current);
  FlicWriteResult append_frame(const FlicFrame& frame);
  FlicWriteResult finish_file();
  FlicWriteResult fail(FlicWriteCause cause);

  OutputStream& out_;
  FlicSettings settings_;
  FlicFrameEncoder encoder_;
  Held first_;
  Held previous_;
  Held current_;
  std::vector<std::uint8_t> bytes_;
  std::size_t frames_ = 0;
  std::uint64_t length_ = 0;
  std::uint32_t second_frame_at_ = 0;
  std::optional<FlicWriteCause> failed_;  // stays once set
  bool finished_ = false;
};

// A whole file in memory.
Result<std::vector<std::uint8_t>, FlicWriteCause> encode_flic(const FlicSettings& settings,
                                                              std::span<const FlicFrame> frames);

}  // namespace zoetra::anim
