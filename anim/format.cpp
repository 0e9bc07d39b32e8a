#include "anim/format.h"

#include "anim/bytes.h"
#include "common/canvas.h"

namespace zoetra::anim {

FileHeader key_frame_file_header(std::uint32_t key_packet_bytes, std::uint16_t speed) {
  FileHeader header;
  header.size_total = key_packet_bytes;
  header.magic = kFileMagic;
  header.frame_count = 0;
  header.width = static_cast<std::uint16_t>(kCanvasWidth);
  header.height = static_cast<std::uint16_t>(kCanvasHeight);
  header.depth = kDepth;
  header.speed = speed;
  return header;
}

std::array<std::uint8_t, kFileHeaderSize> serialize_file_header(const FileHeader& header) {
  std::array<std::uint8_t, kFileHeaderSize> bytes{};
  detail::store_u32(&bytes[0], header.size_total);
  detail::store_u16(&bytes[4], header.magic);
  detail::store_u16(&bytes[6], header.frame_count);
  detail::store_u16(&bytes[8], header.width);
  detail::store_u16(&bytes[10], header.height);
  detail::store_u16(&bytes[12], header.depth);
  // bytes 14..15 reserved
  detail::store_u16(&bytes[16], header.speed);
  // bytes 18..127 reserved
  return bytes;
}

}  // namespace zoetra::anim
