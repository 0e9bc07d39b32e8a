// The animation file: a 128-byte file header, then frames. Each frame is a
// 16-byte frame header and chunks; each chunk a 6-byte chunk header and its
// payload. All numbers little-endian, no padding.
//
//   file header   size total (u32: bytes of all run and literal packets),
//                 magic 0xAF44, frame count (delta frames), width 640,
//                 height 480, depth 16, reserved, speed, 110 reserved bytes
//   frame header  frame size (always 22), magic 0xF1FA, chunk count, 8 zeros
//   chunk header  chunk size (payload bytes, header excluded), chunk type
//   payload head  control-word count (u16), block index (u8),
//                 packet-count word (u16)
//
// Chunk type 25 (key frame) holds one pixel block whole as run and literal
// packets; chunk type 27 (delta frame) holds the changed pixels of one block,
// placed by skip bytes and long skips.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zoetra::anim {

inline constexpr std::size_t kFileHeaderSize = 128;
inline constexpr std::size_t kFrameHeaderSize = 16;
inline constexpr std::size_t kChunkHeaderSize = 6;
inline constexpr std::size_t kPayloadHeadSize = 5;

inline constexpr std::uint16_t kFileMagic = 0xAF44;
inline constexpr std::uint16_t kFrameMagic = 0xF1FA;
inline constexpr std::uint32_t kFrameSizeField = 22;  // written in every frame, whatever its length
inline constexpr std::uint16_t kDepth = 16;
inline constexpr std::uint16_t kKeyChunkType = 25;
inline constexpr std::uint16_t kDeltaChunkType = 27;

inline constexpr int kMaxRun = 127;      // count byte 1..127
inline constexpr int kMaxLiteral = 128;  // count byte -1..-128
inline constexpr int kMaxSkipByte = 255;
inline constexpr int kMinLongSkip = 256;
inline constexpr int kMaxLongSkip = 32767;

inline constexpr std::uint16_t kMaxSpeed = 200;

// Where the fields of the two headers lie, from each header's first byte.
struct FileHeaderAt {
  static constexpr std::size_t size_total = 0;
  static constexpr std::size_t magic = 4;
  static constexpr std::size_t frame_count = 6;
  static constexpr std::size_t width = 8;
  static constexpr std::size_t height = 10;
  static constexpr std::size_t depth = 12;
  static constexpr std::size_t reserved = 14;  // 2 bytes
  static constexpr std::size_t speed = 16;
  static constexpr std::size_t reserved_tail = 18;  // to the header's end
};

struct FrameHeaderAt {
  static constexpr std::size_t size = 0;
  static constexpr std::size_t magic = 4;
  static constexpr std::size_t chunk_count = 6;
  static constexpr std::size_t reserved = 8;  // to the header's end
};

// The most delta frames the file header's 16-bit frame count can record.
inline constexpr std::uint16_t kMaxFrameCount = 0xFFFF;

// The file header record.
struct FileHeader {
  std::uint32_t size_total = 0;
  std::uint16_t magic = 0;
  std::uint16_t frame_count = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t depth = 0;
  std::uint16_t speed = 0;

  friend bool operator==(const FileHeader&, const FileHeader&) = default;
};

// The header as a finished file carries it once the key frame is written.
FileHeader key_frame_file_header(std::uint32_t key_packet_bytes, std::uint16_t speed);

std::array<std::uint8_t, kFileHeaderSize> serialize_file_header(const FileHeader& header);

}  // namespace zoetra::anim
