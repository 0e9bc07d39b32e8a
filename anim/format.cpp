/*
 * Fills the file header record for a file that so far holds just its key frame, and turns such a
 * record into the 128 bytes that open the file. Each field is stored by its own offset, so the
 * record's layout in memory has no effect on the file.
 */
#include "anim/format.h"

#include "common/bytes.h"
#include "common/canvas.h"

namespace zoetra::anim {

FileHeader key_frame_file_header(std::uint32_t key_packet_bytes, std::uint16_t speed) {
  FileHeader header;
  header.size_total = key_packet_bytes;
  header.magic = kFileMagic;
  // The count covers delta frames, so the key frame leaves it at 0.
  header.frame_count = 0;
  header.width = static_cast<std::uint16_t>(kCanvasWidth);
  header.height = static_cast<std::uint16_t>(kCanvasHeight);
  header.depth = kDepth;
  header.speed = speed;
  return header;
}

std::array<std::uint8_t, kFileHeaderSize> serialize_file_header(const FileHeader& header) {
  std::array<std::uint8_t, kFileHeaderSize> bytes{};
  // The reserved bytes stay 0.
  store_u32(&bytes[FileHeaderAt::size_total], header.size_total);
  store_u16(&bytes[FileHeaderAt::magic], header.magic);
  store_u16(&bytes[FileHeaderAt::frame_count], header.frame_count);
  store_u16(&bytes[FileHeaderAt::width], header.width);
  store_u16(&bytes[FileHeaderAt::height], header.height);
  store_u16(&bytes[FileHeaderAt::depth], header.depth);
  store_u16(&bytes[FileHeaderAt::speed], header.speed);
  return bytes;
}

}  // namespace zoetra::anim
