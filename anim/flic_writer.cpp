//   file header  size (u32, the file's length), magic, frames (u16, the ring
//                frame not counted), width, height, depth (8, or 15), flags
//                (3 in an FLC: written and closed), speed (FLI: u16 in
//                1/70 s; FLC: u32 in ms); in an FLC also the aspect 1:1 at
//                38 and the offsets of the first and second frames at 80
//                and 84; all else 0, so that every run gives the same bytes
//   frame        size (u32, header included, even), magic 0xF1FA, chunk
//                count (u16), 10 bytes 0; then the chunks
#include "anim/flic_writer.h"

#include <array>
#include <limits>
#include <new>

#include "anim/family_format.h"
#include "anim/format.h"
#include "anim/memory_stream.h"
#include "common/bytes.h"

namespace zoetra::anim {

namespace {

// Indexed by FlicWriteCause.
constexpr std::array<std::string_view, 7> kMessages = {
    "cannot write the animation",
    "size or speed the member cannot hold",
    "frame of another size or kind",
    "frames out of order",
    "frame count would pass 65,535",
    "file would pass 4 GiB",
    "out of memory",
};

constexpr std::size_t kFlagsAt = 14;
constexpr std::size_t kAspectAt = 38;
constexpr std::size_t kFirstFrameAt = 80;
constexpr std::size_t kSecondFrameAt = 84;

bool settings_fit(const FlicSettings& s) {
  if (s.kind == FlicKind::fli) {
    return s.width == kFliWidth && s.height == kFliHeight && s.speed <= 0xFFFF;
  }
  return s.width >= 1 && s.height >= 1 && s.width <= kMaxFlicSide && s.height <= kMaxFlicSide;
}

std::array<std::uint8_t, kFileHeaderSize> file_header(const FlicSettings& s, std::uint64_t length,
                                                      std::size_t frames,
                                                      std::uint32_t second_frame_at) {
  std::array<std::uint8_t, kFileHeaderSize> h{};
  const bool fli = s.kind == FlicKind::fli;
  store_u32(h.data() + FileHeaderAt::size_total, static_cast<std::uint32_t>(length));
  store_u16(h.data() + FileHeaderAt::magic, fli ? kFliMagic : kFlcMagic);
  store_u16(h.data() + FileHeaderAt::frame_count, static_cast<std::uint16_t>(frames));
  store_u16(h.data() + FileHeaderAt::width, static_cast<std::uint16_t>(s.width));
  store_u16(h.data() + FileHeaderAt::height, static_cast<std::uint16_t>(s.height));
  store_u16(h.data() + FileHeaderAt::depth, s.kind == FlicKind::flc15 ? 15 : 8);
  if (fli) {
    store_u16(h.data() + FileHeaderAt::speed, static_cast<std::uint16_t>(s.speed));
    return h;
  }
  store_u16(h.data() + kFlagsAt, 3);
  store_u32(h.data() + FileHeaderAt::speed, s.speed);
  store_u16(h.data() + kAspectAt, 1);
  store_u16(h.data() + kAspectAt + 2, 1);
  store_u32(h.data() + kFirstFrameAt, static_cast<std::uint32_t>(kFileHeaderSize));
  store_u32(h.data() + kSecondFrameAt, second_frame_at);
  return h;
}

}  // namespace

std::string_view flic_write_cause_message(FlicWriteCause cause) {
  const auto index = static_cast<std::size_t>(cause);
  return index < kMessages.size() ? kMessages[index] : std::string_view{};
}

std::uint32_t fli_speed_from_milliseconds(std::uint32_t milliseconds) {
  return static_cast<std::uint32_t>((std::uint64_t{milliseconds} * 70 + 500) / 1000);
}

void FlicWriter::Held::assign(const FlicFrame& frame) {
  indices.assign(frame.indices.begin(), frame.indices.end());
  palette.assign(frame.palette.begin(), frame.palette.end());
  words.resize(frame.words.size());
  // Bit 15 is no part of a 15-bit pixel: a change of it alone is none.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = frame.words[i] & 0x7FFF;
}

FlicWriter::FlicWriter(OutputStream& out, const FlicSettings& settings)
    : out_(out), settings_(settings), encoder_({settings.kind, settings.width, settings.height}) {
  if (!settings_fit(settings)) failed_ = FlicWriteCause::bad_settings;
}

FlicWriteResult FlicWriter::fail(FlicWriteCause cause) {
  failed_ = cause;
  return cause;
}

FlicWriteResult FlicWriter::write_frame(const Held* previous, const Held& current) {
  bytes_.clear();
  const FlicFrame before = previous != nullptr ? previous->view() : FlicFrame{};
  encoder_.encode(previous != nullptr ? &before : nullptr, current.view(), bytes_);
  if (bytes_.size() > std::numeric_limits<std::uint32_t>::max() - length_) {
    return fail(FlicWriteCause::file_too_large);
  }
  if (!out_.append(bytes_)) return fail(FlicWriteCause::stream_failed);
  length_ += bytes_.size();
  return {};
}

FlicWriteResult FlicWriter::append(const FlicFrame& frame) {
  if (failed_) return *failed_;
  if (finished_) return FlicWriteCause::out_of_order;
  if (frames_ == kMaxFlicFrames) return FlicWriteCause::too_many_frames;
  const FlicGeometry geometry{settings_.kind, settings_.width, settings_.height};
  const bool fits = settings_.kind == FlicKind::flc15
                        ? frame.words.size() == geometry.pixel_count()
                        : frame.indices.size() == geometry.pixel_count() &&
                              !frame.palette.empty() && frame.palette.size() <= 256;
  if (!fits) return FlicWriteCause::wrong_frame;
  // Memory that runs out (the frames held, the chunks, a stream in memory
  // that grows) is a fault of the file, as the stream's own are.
  try {
    return append_frame(frame);
  } catch (const std::bad_alloc&) {
    return fail(FlicWriteCause::out_of_memory);
  }
}

FlicWriteResult FlicWriter::append_frame(const FlicFrame& frame) {
  if (frames_ == 0) {
    // A placeholder header, written over by finish.
    if (!out_.append(file_header(settings_, 0, 0, 0))) return fail(FlicWriteCause::stream_failed);
    length_ = kFileHeaderSize;
    first_.assign(frame);
    if (auto written = write_frame(nullptr, first_); !written) return written;
    previous_ = first_;
  } else {
    current_.assign(frame);
    if (auto written = write_frame(&previous_, current_); !written) return written;
    std::swap(previous_, current_);
  }
  if (++frames_ == 1) second_frame_at_ = static_cast<std::uint32_t>(length_);
  return {};
}

FlicWriteResult FlicWriter::finish() {
  if (failed_) return *failed_;
  if (finished_ || frames_ == 0) return FlicWriteCause::out_of_order;
  finished_ = true;
  try {
    return finish_file();
  } catch (const std::bad_alloc&) {
    return fail(FlicWriteCause::out_of_memory);
  }
}

FlicWriteResult FlicWriter::finish_file() {
  if (auto written = write_frame(&previous_, first_); !written) return written;
  if (!out_.overwrite(0, file_header(settings_, length_, frames_, second_frame_at_)) ||
      !out_.close()) {
    return fail(FlicWriteCause::stream_failed);
  }
  return {};
}

Result<std::vector<std::uint8_t>, FlicWriteCause> encode_flic(const FlicSettings& settings,
                                                              std::span<const FlicFrame> frames) {
  MemoryStream stream;
  FlicWriter writer(stream, settings);
  for (const FlicFrame& frame : frames) {
    if (auto appended = writer.append(frame); !appended) return appended.error();
  }
  if (auto finished = writer.finish(); !finished) return finished.error();
  return stream.bytes();
}

}  // namespace zoetra::anim
