// Every read goes through Payload, which knows where the current chunk (or
// header) ends, so no field is taken from beyond the bytes it belongs to.
// Faults name the offset of the field that breaks a rule.
#include "anim/reader.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "common/bytes.h"
#include "common/counted.h"

namespace zoetra::anim {
namespace {

std::string hex16(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

std::string num(std::uint64_t value) {
  return std::to_string(value);
}

ReadFault fault_at(std::size_t offset, std::string reason) {
  return {offset, std::move(reason)};
}

// Where a fault lies: the frame, and the chunk when there is one. The
// words that say so are put together only when a fault is reported.
struct Place {
  static constexpr std::size_t kNoChunk = static_cast<std::size_t>(-1);

  std::size_t frame = 0;
  std::size_t chunk = kNoChunk;

  ReadFault fault(std::size_t offset, const std::string& reason) const {
    std::string text = "frame " + num(frame) + ": ";
    if (chunk != kNoChunk) text += "chunk " + num(chunk) + ": ";
    return fault_at(offset, text + reason);
  }
};

// Long skips are stored negated: S from 256 to 32,767 as 0xFF00 down to 0x8001.
constexpr std::uint16_t kLongSkipLowest = 0x8001;
constexpr std::uint16_t kLongSkipHighest = 0xFF00;

// Decodes the packets of one chunk onto the canvas, bounded by the chunk's
// payload in the file and by its pixel block on the canvas.
class Payload {
 public:
  Payload(std::span<const std::uint8_t> file, std::size_t at, std::size_t end, Place place,
          HiColor* pixels)
      : file_(file), at_(at), end_(end), place_(place), pixels_(pixels) {}

  std::size_t at() const { return at_; }
  std::size_t end() const { return end_; }
  std::size_t changed() const { return changed_; }
  std::uint32_t packet_bytes() const { return packet_bytes_; }

  ReadFault fault(std::size_t offset, const std::string& reason) const {
    return place_.fault(offset, reason);
  }

  std::optional<ReadFault> need(std::size_t count, const char* what) const {
    if (end_ - at_ < count) {
      return fault(at_, "chunk size ends inside " + std::string(what));
    }
    return std::nullopt;
  }

  std::uint8_t u8() { return file_[at_++]; }
  std::uint16_t u16() {
    const std::uint16_t value = load_u16(file_.data() + at_);
    at_ += 2;
    return value;
  }

  void enter_block(std::size_t block) {
    block_ = block;
    position_ = block * kBlockLength;
    block_end_ = position_ + block_length(block);
  }
  bool at_block_end() const { return position_ == block_end_; }
  std::size_t block_index() const { return block_; }

  // Passes `count` positions of the block, from the field at `field_at`.
  std::optional<ReadFault> pass(std::size_t count, std::size_t field_at, const char* what) {
    if (count > block_end_ - position_) {
      return fault(field_at, std::string(what) + " of " + num(count) + " passes the end of block " +
                                 num(block_));
    }
    position_ += count;
    return std::nullopt;
  }

  // One packet: count byte and pixel data.
  std::optional<ReadFault> packet() {
    if (auto f = need(1, "a packet")) return f;
    const std::size_t count_at = at_;
    const std::uint8_t count = u8();
    if (count == 0) return fault(count_at, "count byte 0");
    const bool run = count <= kMaxRun;
    const std::size_t n = run ? count : 0x100u - count;
    if (n > block_end_ - position_) {
      return fault(count_at, std::string(run ? "run" : "literal") + " of " + counted(n, "pixel") +
                                 " passes the end of block " + num(block_));
    }
    HiColor* to = pixels_ + position_;
    if (run) {
      if (auto f = need(2, "a run packet")) return f;
      const HiColor value = u16();
      for (std::size_t i = 0; i < n; ++i) {
        changed_ += to[i] != value;
        to[i] = value;
      }
      packet_bytes_ += 3;
    } else {
      if (auto f = need(2 * n, "a literal packet")) return f;
      const std::uint8_t* from = file_.data() + at_;
      for (std::size_t i = 0; i < n; ++i) {
        const HiColor value = load_u16(from + 2 * i);
        changed_ += to[i] != value;
        to[i] = value;
      }
      at_ += 2 * n;
      packet_bytes_ += static_cast<std::uint32_t>(2 * n + 1);
    }
    position_ += n;
    return std::nullopt;
  }

  // A packet group of a delta chunk: skip byte and packet, `packets` times.
  std::optional<ReadFault> delta_group(std::size_t packets) {
    for (std::size_t k = 0; k < packets; ++k) {
      if (auto f = need(1, "a skip byte")) return f;
      const std::size_t skip_at = at_;
      if (auto f = pass(u8(), skip_at, "skip")) return f;
      if (auto f = packet()) return f;
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t at_;
  std::size_t end_;
  Place place_;
  HiColor* pixels_;
  std::size_t block_ = 0;
  std::size_t position_ = 0;
  std::size_t block_end_ = 0;
  std::size_t changed_ = 0;
  std::uint32_t packet_bytes_ = 0;
};

// Chunk type 25: control-word count 1, the chunk'th block, packets that
// cover the block exactly.
std::optional<ReadFault> read_key_chunk(Payload& payload, std::size_t chunk) {
  const std::size_t head_at = payload.at();
  const std::uint16_t control_words = payload.u16();
  if (control_words != 1) {
    return payload.fault(
        head_at, "control-word count " + num(control_words) + " in a key-frame chunk, expected 1");
  }
  const std::uint8_t block = payload.u8();
  if (block != chunk) {
    return payload.fault(head_at + 2, "key-frame chunk " + num(chunk) + " holds block " +
                                          num(block) + ", expected block " + num(chunk));
  }
  const std::uint16_t packets = payload.u16();
  payload.enter_block(block);
  for (std::size_t k = 0; k < packets; ++k) {
    if (auto f = payload.packet()) return f;
  }
  if (!payload.at_block_end()) {
    return payload.fault(payload.at(), counted(packets, "packet") +
                                           (packets == 1 ? " leaves" : " leave") + " block " +
                                           num(block) + " short of its end");
  }
  return std::nullopt;
}

// Chunk type 27: control-word count 1 + 2 x long skips, a block after the
// previous chunk's, packet groups separated by long skips.
std::optional<ReadFault> read_delta_chunk(Payload& payload, int previous_block, bool last_chunk) {
  const std::size_t head_at = payload.at();
  const std::uint16_t control_words = payload.u16();
  if (control_words % 2 == 0) {
    return payload.fault(head_at, "even control-word count " + num(control_words));
  }
  const std::uint8_t block = payload.u8();
  if (block >= kBlockCount) {
    return payload.fault(head_at + 2, "block index " + num(block) + " beyond block 9");
  }
  if (static_cast<int>(block) <= previous_block) {
    return payload.fault(head_at + 2, "block index " + num(block) + " after block " +
                                          num(static_cast<std::uint64_t>(previous_block)) +
                                          ": chunks must ascend");
  }
  if (!last_chunk && block == kBlockCount - 1) {
    return payload.fault(head_at + 2, "block 9 before the frame's last chunk");
  }
  if (last_chunk && block != kBlockCount - 1) {
    return payload.fault(head_at + 2,
                         "the frame's last chunk holds block " + num(block) + ", not block 9");
  }
  payload.enter_block(block);
  if (auto f = payload.delta_group(payload.u16())) return f;
  for (std::size_t g = 0; g < control_words / 2u; ++g) {
    if (auto f = payload.need(4, "a long skip and its packet-count word")) return f;
    const std::size_t skip_at = payload.at();
    const std::uint16_t word = payload.u16();
    if (word < kLongSkipLowest || word > kLongSkipHighest) {
      return payload.fault(skip_at, "long skip " + hex16(word) + " outside 256..32767");
    }
    if (auto f = payload.pass(0x10000u - word, skip_at, "long skip")) return f;
    if (auto f = payload.delta_group(payload.u16())) return f;
  }
  return std::nullopt;
}

// Checks the frame header at `at`; gives its chunk count.
std::optional<ReadFault> check_frame_header(std::span<const std::uint8_t> file, std::size_t at,
                                            const Place& place, bool key, std::uint16_t& chunks) {
  using At = FrameHeaderAt;
  if (file.size() - at < kFrameHeaderSize) {
    return place.fault(at, "file ends inside the frame header");
  }
  const std::uint8_t* h = file.data() + at;
  if (const std::uint32_t size = load_u32(h + At::size); size != kFrameSizeField) {
    return place.fault(at + At::size, "frame size field " + num(size) + ", expected 22");
  }
  if (const std::uint16_t magic = load_u16(h + At::magic); magic != kFrameMagic) {
    return place.fault(at + At::magic, "bad frame magic " + hex16(magic));
  }
  chunks = load_u16(h + At::chunk_count);
  if (key ? chunks != kBlockCount : chunks == 0 || chunks > kBlockCount) {
    return place.fault(at + At::chunk_count, "chunk count " + num(chunks) +
                                                 (key ? ", expected 10" : ", expected 1 to 10"));
  }
  for (std::size_t k = At::reserved; k < kFrameHeaderSize; ++k) {
    if (h[k] != 0) {
      return place.fault(at + k, "reserved frame header byte " + num(k) + " is not 0");
    }
  }
  return std::nullopt;
}

// What the chunks of a frame add up to, as they are read.
struct FrameTotals {
  std::size_t end = 0;  // where the next chunk, or the next frame, begins
  std::size_t changed = 0;
  std::uint32_t packet_bytes = 0;
};

// Reads the chunk at totals.end onto `pixels`: its header, then its payload,
// which must take exactly the size the header gives.
std::optional<ReadFault> read_chunk(std::span<const std::uint8_t> file, const Place& place,
                                    bool key, int& previous_block, bool last, HiColor* pixels,
                                    FrameTotals& totals) {
  const std::size_t at = totals.end;
  if (file.size() - at < kChunkHeaderSize) {
    return place.fault(at, "file ends inside the chunk header");
  }
  const std::uint32_t size = load_u32(file.data() + at);
  const std::uint16_t type = load_u16(file.data() + at + 4);
  const std::uint16_t wanted = key ? kKeyChunkType : kDeltaChunkType;
  if (type != wanted) {
    return place.fault(at + 4, "chunk type " + num(type) + ", expected " + num(wanted));
  }
  if (size < kPayloadHeadSize) {
    return place.fault(at, "chunk size " + num(size) + " is shorter than the 5-byte payload head");
  }
  const std::size_t payload_at = at + kChunkHeaderSize;
  if (size > file.size() - payload_at) {
    return place.fault(at, "chunk size " + num(size) + " runs past the end of the file");
  }
  Payload payload(file, payload_at, payload_at + size, place, pixels);
  if (auto f = key ? read_key_chunk(payload, place.chunk)
                   : read_delta_chunk(payload, previous_block, last)) {
    return f;
  }
  if (payload.at() != payload.end()) {
    return payload.fault(payload.at(), "chunk size " + num(size) + " but its packets take " +
                                           counted(payload.at() - payload_at, "byte"));
  }
  previous_block = static_cast<int>(payload.block_index());
  totals.end = payload.end();
  totals.changed += payload.changed();
  totals.packet_bytes += payload.packet_bytes();
  return std::nullopt;
}

}  // namespace

AnimationReader::AnimationReader(std::span<const std::uint8_t> file) : file_(file) {}

std::optional<ReadFault> AnimationReader::read_header() {
  if (file_.size() < kFileHeaderSize) {
    return fault_at(file_.size(), "file of " + counted(file_.size(), "byte") +
                                      " ends inside the 128-byte file header");
  }
  const std::uint8_t* h = file_.data();
  FileHeader header;
  using At = FileHeaderAt;
  header.size_total = load_u32(h + At::size_total);
  header.magic = load_u16(h + At::magic);
  header.frame_count = load_u16(h + At::frame_count);
  header.width = load_u16(h + At::width);
  header.height = load_u16(h + At::height);
  header.depth = load_u16(h + At::depth);
  header.speed = load_u16(h + At::speed);
  if (header.magic != kFileMagic) {
    return fault_at(At::magic, "bad file magic " + hex16(header.magic));
  }
  if (header.width != kCanvasWidth) {
    return fault_at(At::width, "width " + num(header.width) + ", expected 640");
  }
  if (header.height != kCanvasHeight) {
    return fault_at(At::height, "height " + num(header.height) + ", expected 480");
  }
  if (header.depth != kDepth) {
    return fault_at(At::depth, "depth " + num(header.depth) + ", expected 16");
  }
  if (header.speed > kMaxSpeed) {
    return fault_at(At::speed, "speed " + num(header.speed) + " beyond 200");
  }
  for (std::size_t at = At::reserved; at < kFileHeaderSize; ++at) {
    if (at == At::speed) at = At::reserved_tail;
    if (h[at] != 0) return fault_at(at, "reserved file header byte " + num(at) + " is not 0");
  }
  header_ = header;
  position_ = kFileHeaderSize;
  frames_read_ = 0;
  packet_bytes_ = 0;
  header_read_ = true;
  return std::nullopt;
}

std::optional<ReadFault> AnimationReader::next_frame(FrameCanvas& canvas, FrameInfo* info) {
  if (!header_read_) return fault_at(0, "frame read before the file header");
  if (at_end()) {
    return fault_at(position_, "no frame left: the file header counts " +
                                   counted(header_.frame_count, "delta frame"));
  }
  const std::size_t index = frames_read_;
  const bool key = index == 0;
  const Place place{index};
  std::uint16_t chunks = 0;
  if (auto f = check_frame_header(file_, position_, place, key, chunks)) return f;

  FrameTotals totals;
  totals.end = position_ + kFrameHeaderSize;
  int previous_block = -1;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    const Place chunk_place{index, chunk};
    const bool last = chunk + 1 == chunks;
    if (auto f = read_chunk(file_, chunk_place, key, previous_block, last, canvas.pixels.data(),
                            totals)) {
      return f;
    }
  }

  const std::size_t frame_at = position_;
  position_ = totals.end;
  ++frames_read_;
  packet_bytes_ += totals.packet_bytes;
  if (info != nullptr) {
    *info = FrameInfo{index,  frame_at,       totals.end - frame_at,
                      chunks, totals.changed, totals.packet_bytes};
  }
  return std::nullopt;
}

void AnimationReader::seek_frame(std::size_t index, std::size_t offset) {
  frames_read_ = index;
  position_ = offset;
}

std::optional<ReadFault> AnimationReader::finish() const {
  if (!header_read_) return fault_at(0, "file header not read");
  if (!at_end()) {
    return fault_at(position_,
                    "only " + num(frames_read_) + " of " + num(frames_total()) + " frames read");
  }
  if (position_ != file_.size()) {
    return fault_at(position_, counted(file_.size() - position_, "byte") + " after the last frame");
  }
  if (packet_bytes_ != header_.size_total) {
    return fault_at(0, "size total " + num(header_.size_total) + ", but the packets take " +
                           counted(packet_bytes_, "byte"));
  }
  return std::nullopt;
}

std::optional<ReadFault> check_animation(std::span<const std::uint8_t> file, std::size_t* frames) {
  const auto canvas = std::make_unique<FrameCanvas>();
  AnimationReader reader(file);
  if (auto f = reader.read_header()) return f;
  while (!reader.at_end()) {
    if (auto f = reader.next_frame(*canvas)) return f;
  }
  if (auto f = reader.finish()) return f;
  if (frames != nullptr) *frames = reader.frames_total();
  return std::nullopt;
}

}  // namespace zoetra::anim
