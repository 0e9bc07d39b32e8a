// Every read of our own files goes through Payload, which knows where the
// current chunk (or header) ends, so no field is taken from beyond the bytes
// it belongs to. Faults name the offset of the field that breaks a rule.
#include "anim/reader.h"

#include <utility>

#include "anim/family.h"
#include "common/bytes.h"
#include "common/canvas.h"

namespace zoetra::anim {
namespace {

using Values = std::array<std::uint64_t, 3>;

// Where a fault lies: the frame, and the chunk when there is one.
struct Place {
  std::size_t frame = 0;
  // Stays kNone while the frame header is checked, so that a fault there names the frame but no
  // chunk.
  std::size_t chunk = ReadFault::kNone;

  ReadFault fault(std::size_t offset, Cause cause, Values values = {}) const {
    return fault_at(offset, cause, values, frame, chunk);
  }
};

// Long skips are stored negated: S from 256 to 32,767 as 0xFF00 down to 0x8001.
constexpr std::uint16_t kLongSkipLowest = 0x8001;
constexpr std::uint16_t kLongSkipHighest = 0xFF00;

// Decodes the packets of one chunk onto the canvas, bounded by the chunk's
// payload in the file and by its pixel block on the canvas.
class Payload {
 public:
  // `at` and `end` are offsets in the whole file with at <= end <= file.size(), and `pixels` is
  // the start of the canvas, not of the block. Call enter_block before the first packet: until
  // then the block is empty and a packet of any length is refused.
  Payload(std::span<const std::uint8_t> file, std::size_t at, std::size_t end, Place place,
          HiColor* pixels)
      : file_(file), at_(at), end_(end), place_(place), pixels_(pixels) {}

  std::size_t at() const { return at_; }
  std::size_t end() const { return end_; }
  std::size_t changed() const { return changed_; }
  std::uint32_t packet_bytes() const { return packet_bytes_; }

  ReadFault fault(std::size_t offset, Cause cause, Values values = {}) const {
    return place_.fault(offset, cause, values);
  }

  // Has to come before u8 and u16, which read without a check. As at_ does not pass end_, the
  // subtraction cannot wrap. The fault lies at the start of the field that is cut off.
  ReadStatus need(std::size_t count, Cause ends_inside) const {
    if (end_ - at_ < count) return fault(at_, ends_inside);
    return {};
  }

  std::uint8_t u8() { return file_[at_++]; }
  std::uint16_t u16() {
    const std::uint16_t value = load_u16(file_.data() + at_);
    at_ += 2;
    return value;
  }

  // Positions count from the start of the canvas, so block 3 begins at 3 * kBlockLength. Its end
  // comes from block_length, and the caller must have made sure that the index is below
  // kBlockCount.
  void enter_block(std::size_t block) {
    block_ = block;
    position_ = block * kBlockLength;
    block_end_ = position_ + block_length(block);
  }
  bool at_block_end() const { return position_ == block_end_; }
  std::size_t block_index() const { return block_; }

  // Passes `count` positions of the block, from the field at `field_at`.
  ReadStatus pass(std::size_t count, std::size_t field_at, Cause passes_end) {
    // Compares with what is left instead of adding first. A skip may land exactly on the block's
    // end, but a packet after it then fails, since it covers at least one pixel.
    if (count > block_end_ - position_) return fault(field_at, passes_end, {count, block_});
    position_ += count;
    return {};
  }

  // One packet: count byte and pixel data.
  ReadStatus packet() {
    if (auto f = need(1, Cause::ends_in_packet); !f) return f;
    const std::size_t count_at = at_;
    const std::uint8_t count = u8();
    if (count == 0) return fault(count_at, Cause::count_byte_zero);
    const bool run = count <= kMaxRun;
    // As a literal, the count byte 0xFD means 256 - 253 = 3 pixels. Zero was refused above, so n
    // is at least 1 in both forms.
    const std::size_t n = run ? count : 0x100u - count;
    // Checked before the first pixel is written, which keeps both loops below inside the block.
    // The fault names the count byte, not the pixel data.
    if (n > block_end_ - position_) {
      return fault(count_at, run ? Cause::run_past_block : Cause::literal_past_block, {n, block_});
    }
    HiColor* to = pixels_ + position_;
    if (run) {
      if (auto f = need(2, Cause::ends_in_run); !f) return f;
      const HiColor value = u16();
      for (std::size_t i = 0; i < n; ++i) {
        // Compared before the overwrite, so that a pixel set to the value it already has does not
        // count as changed.
        changed_ += to[i] != value;
        to[i] = value;
      }
      packet_bytes_ += 3;
    } else {
      // One check covers the whole literal, which lets the loop read through a plain pointer; at_
      // is moved on afterwards in one step. Three pixels need 6 bytes here and add 7 to
      // packet_bytes_, with the count byte.
      if (auto f = need(2 * n, Cause::ends_in_literal); !f) return f;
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
    return {};
  }

  // A packet group of a delta chunk: skip byte and packet, `packets` times.
  ReadStatus delta_group(std::size_t packets) {
    for (std::size_t k = 0; k < packets; ++k) {
      if (auto f = need(1, Cause::ends_in_skip_byte); !f) return f;
      // Kept before u8() moves on, so that a skip that is too long is reported at its own byte. A
      // group of 0 packets reads nothing and succeeds.
      const std::size_t skip_at = at_;
      if (auto f = pass(u8(), skip_at, Cause::skip_past_block); !f) return f;
      if (auto f = packet(); !f) return f;
    }
    return {};
  }

 private:
  std::span<const std::uint8_t> file_;
  // An offset in the file, not in the chunk, so it can go into a fault unchanged.
  std::size_t at_;
  std::size_t end_;
  Place place_;
  HiColor* pixels_;
  std::size_t block_ = 0;
  // Moves only forward within a block, so a chunk writes each pixel at most once and changed_
  // counts no pixel twice.
  std::size_t position_ = 0;
  std::size_t block_end_ = 0;
  std::size_t changed_ = 0;
  // Count bytes and pixel data only. Skip bytes, long skips and the payload head are left out,
  // because finish_own compares the sum over all frames with the header's size total.
  std::uint32_t packet_bytes_ = 0;
};

// Chunk type 25: control-word count 1, the chunk'th block, packets that
// cover the block exactly.
ReadStatus read_key_chunk(Payload& payload, std::size_t chunk) {
  const std::size_t head_at = payload.at();
  const std::uint16_t control_words = payload.u16();
  if (control_words != 1) return payload.fault(head_at, Cause::key_control_words, {control_words});
  const std::uint8_t block = payload.u8();
  // The block must equal the chunk's index. With kBlockCount chunks required in a key frame, the
  // chunks thus cover the whole canvas in order, and nothing of its former content remains.
  if (block != chunk) return payload.fault(head_at + 2, Cause::key_chunk_block, {chunk, block});
  const std::uint16_t packets = payload.u16();
  payload.enter_block(block);
  for (std::size_t k = 0; k < packets; ++k) {
    if (auto f = payload.packet(); !f) return f;
  }
  // Too many pixels are caught inside packet(); this catches too few. The offset is where a
  // further packet would have begun.
  if (!payload.at_block_end()) {
    return payload.fault(payload.at(), Cause::block_short, {packets, block});
  }
  return {};
}

// Chunk type 27: control-word count 1 + 2 x long skips, a block after the
// previous chunk's, packet groups separated by long skips.
ReadStatus read_delta_chunk(Payload& payload, int previous_block, bool last_chunk) {
  const std::size_t head_at = payload.at();
  const std::uint16_t control_words = payload.u16();
  if (control_words % 2 == 0) {
    return payload.fault(head_at, Cause::even_control_words, {control_words});
  }
  const std::uint8_t block = payload.u8();
  if (block >= kBlockCount) return payload.fault(head_at + 2, Cause::block_beyond_9, {block});
  // previous_block is -1 before the frame's first chunk, so block 0 passes there. When this test
  // fails it is at least 0, which makes the cast to unsigned below exact.
  if (static_cast<int>(block) <= previous_block) {
    return payload.fault(head_at + 2, Cause::blocks_not_ascending,
                         {block, static_cast<std::uint64_t>(previous_block)});
  }
  // This test and the next one together tie the last block to the last chunk. A delta frame of a
  // single chunk therefore has to hold block 9.
  if (!last_chunk && block == kBlockCount - 1) {
    return payload.fault(head_at + 2, Cause::block_9_early);
  }
  if (last_chunk && block != kBlockCount - 1) {
    return payload.fault(head_at + 2, Cause::last_chunk_not_block_9, {block});
  }
  payload.enter_block(block);
  if (auto f = payload.delta_group(payload.u16()); !f) return f;
  // The count is odd here, and halving drops the 1: a control-word count of 5 gives two long
  // skips, each followed by its own packet group, after the first group that has just been read.
  for (std::size_t g = 0; g < control_words / 2u; ++g) {
    // Covers both words read below, the long skip and the packet count behind it.
    if (auto f = payload.need(4, Cause::ends_in_long_skip); !f) return f;
    const std::size_t skip_at = payload.at();
    const std::uint16_t word = payload.u16();
    if (word < kLongSkipLowest || word > kLongSkipHighest) {
      return payload.fault(skip_at, Cause::long_skip_range, {word});
    }
    // Undoes the negation: 0xFE00 gives 65536 - 65024 = 512 pixels.
    if (auto f = payload.pass(0x10000u - word, skip_at, Cause::long_skip_past_block); !f) return f;
    if (auto f = payload.delta_group(payload.u16()); !f) return f;
  }
  // Unlike a key chunk, a delta chunk need not reach the end of its block; the pixels after its
  // last packet keep their values.
  return {};
}

// Checks the frame header at `at`; gives its chunk count.
ReadStatus check_frame_header(std::span<const std::uint8_t> file, std::size_t at,
                              const Place& place, bool key, std::uint16_t& chunks) {
  using At = FrameHeaderAt;
  // `at` must not lie beyond the end of the file, or the subtraction would wrap.
  if (file.size() - at < kFrameHeaderSize) return place.fault(at, Cause::frame_header_short);
  const std::uint8_t* h = file.data() + at;
  if (const std::uint32_t size = load_u32(h + At::size); size != kFrameSizeField) {
    return place.fault(at + At::size, Cause::frame_size_field, {size});
  }
  if (const std::uint16_t magic = load_u16(h + At::magic); magic != kFrameMagic) {
    return place.fault(at + At::magic, Cause::bad_frame_magic, {magic});
  }
  chunks = load_u16(h + At::chunk_count);
  // A key frame needs all kBlockCount chunks. A delta frame may leave out blocks but not its last
  // chunk, so 0 is refused.
  if (key ? chunks != kBlockCount : chunks == 0 || chunks > kBlockCount) {
    return place.fault(at + At::chunk_count,
                       key ? Cause::key_chunk_count : Cause::delta_chunk_count, {chunks});
  }
  for (std::size_t k = At::reserved; k < kFrameHeaderSize; ++k) {
    // The number quoted is the byte's index in the frame header, not its value.
    if (h[k] != 0) return place.fault(at + k, Cause::reserved_frame_byte, {k});
  }
  return {};
}

// What the chunks of a frame add up to, as they are read.
struct FrameTotals {
  std::size_t end = 0;  // where the next chunk, or the next frame, begins
  std::size_t changed = 0;
  std::uint32_t packet_bytes = 0;
};

// Reads the chunk at totals.end onto `pixels`: its header, then its payload,
// which must take exactly the size the header gives.
ReadStatus read_chunk(std::span<const std::uint8_t> file, const Place& place, bool key,
                      int& previous_block, bool last, HiColor* pixels, FrameTotals& totals) {
  const std::size_t at = totals.end;
  if (file.size() - at < kChunkHeaderSize) return place.fault(at, Cause::chunk_header_short);
  const std::uint32_t size = load_u32(file.data() + at);
  const std::uint16_t type = load_u16(file.data() + at + 4);
  const std::uint16_t wanted = key ? kKeyChunkType : kDeltaChunkType;
  if (type != wanted) return place.fault(at + 4, Cause::wrong_chunk_type, {type, wanted});
  // Needed before the payload is read: the chunk readers take the 5 bytes of the head without
  // calling need().
  if (size < kPayloadHeadSize) return place.fault(at, Cause::chunk_shorter_than_head, {size});
  const std::size_t payload_at = at + kChunkHeaderSize;
  // The size counts the payload without the chunk header. It is compared with the bytes left, so
  // that a huge size cannot overflow a sum.
  if (size > file.size() - payload_at) return place.fault(at, Cause::chunk_past_file, {size});
  Payload payload(file, payload_at, payload_at + size, place, pixels);
  if (auto f = key ? read_key_chunk(payload, place.chunk)
                   : read_delta_chunk(payload, previous_block, last);
      !f) {
    return f;
  }
  // The reader cannot have run past the end, so a difference means bytes left over. The second
  // number includes the payload head: a size of 20 with 18 bytes used reports 20 and 18.
  if (payload.at() != payload.end()) {
    return payload.fault(payload.at(), Cause::chunk_size_mismatch,
                         {size, payload.at() - payload_at});
  }
  // Carried over to the next chunk of the frame, whose block must be a higher one.
  previous_block = static_cast<int>(payload.block_index());
  totals.end = payload.end();
  totals.changed += payload.changed();
  totals.packet_bytes += payload.packet_bytes();
  return {};
}

// Relies on read_header having checked that the whole file header is there. The size total is not
// tested here, since it can be compared only after the last frame.
Result<AnimationHeader, ReadFault> read_own_header(std::span<const std::uint8_t> file) {
  const std::uint8_t* h = file.data();
  FileHeader header;
  using At = FileHeaderAt;
  header.size_total = load_u32(h + At::size_total);
  header.magic = load_u16(h + At::magic);
  header.frame_count = load_u16(h + At::frame_count);
  header.width = load_u16(h + At::width);
  header.height = load_u16(h + At::height);
  header.depth = load_u16(h + At::depth);
  header.speed = load_u16(h + At::speed);
  if (header.width != kCanvasWidth)
    return fault_at(At::width, Cause::width_not_640, {header.width});
  if (header.height != kCanvasHeight) {
    return fault_at(At::height, Cause::height_not_480, {header.height});
  }
  if (header.depth != kDepth) return fault_at(At::depth, Cause::depth_not_16, {header.depth});
  if (header.speed > kMaxSpeed) return fault_at(At::speed, Cause::speed_beyond_200, {header.speed});
  for (std::size_t at = At::reserved; at < kFileHeaderSize; ++at) {
    // The speed field stands between the reserved bytes and may be nonzero, so the loop jumps over
    // it to the reserved tail.
    if (at == At::speed) at = At::reserved_tail;
    if (h[at] != 0) return fault_at(at, Cause::reserved_file_byte, {at});
  }
  AnimationHeader read;
  read.member = Member::own;
  read.width = header.width;
  read.height = header.height;
  read.depth = header.depth;
  read.depth_field = header.depth;
  read.frame_count = header.frame_count;
  read.speed = Speed(header.speed, 1000);
  read.own = header;
  return read;
}

// `picture` must hold the frame before this one, as a delta frame writes only the pixels its
// packets cover. After a fault it may be partly updated, because packets are written as they are
// read.
Result<FrameInfo, ReadFault> decode_own_frame(std::span<const std::uint8_t> file, std::size_t index,
                                              std::size_t offset, FrameImage& picture) {
  const bool key = index == 0;
  const Place place{index};
  std::uint16_t chunks = 0;
  if (auto f = check_frame_header(file, offset, place, key, chunks); !f) return f.error();

  FrameTotals totals;
  totals.end = offset + kFrameHeaderSize;
  int previous_block = -1;
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    const Place chunk_place{index, chunk};
    const bool last = chunk + 1 == chunks;
    if (auto f = read_chunk(file, chunk_place, key, previous_block, last, picture.words().data(),
                            totals);
        !f) {
      return f.error();
    }
  }
  FrameInfo info;
  info.index = index;
  info.offset = offset;
  info.length = totals.end - offset;
  info.chunk_count = chunks;
  info.pixels_changed = totals.changed;
  info.packet_bytes = totals.packet_bytes;
  // The chunks of one frame share a type here, which ChunkKinds::add gathers into a single run
  // with the count `chunks`.
  for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
    info.chunk_kinds.add(key ? kKeyChunkType : kDeltaChunkType);
  }
  return info;
}

// The walk's end for our own files: the file ends after the last frame and
// the size total equals the packet bytes of all frames.
ReadStatus finish_own(std::span<const std::uint8_t> file, const AnimationHeader& header,
                      std::size_t end, std::uint64_t packet_bytes) {
  // Tested before the size total, so a file with extra bytes is reported for those even when the
  // total is wrong too.
  if (end != file.size()) return fault_at(end, Cause::bytes_after_last_frame, {file.size() - end});
  if (packet_bytes != header.own.size_total) {
    return fault_at(0, Cause::size_total_mismatch, {header.own.size_total, packet_bytes});
  }
  return {};
}

}  // namespace

std::string_view member_name(Member member) {
  switch (member) {
    case Member::fli:
      return "FLI";
    case Member::flc:
      return "FLC";
    case Member::own:
      break;
  }
  return "zoetra";
}

// Gathers equal neighbours: the types 4, 4, 7 become a run of two and a run of one. A new type
// that finds no free run is not stored and just sets more_. Testing kept_ first keeps the index
// kept_ - 1 valid.
void ChunkKinds::add(std::uint16_t type) {
  if (kept_ != 0 && runs_[kept_ - 1].type == type) {
    ++runs_[kept_ - 1].count;
  } else if (kept_ < runs_.size()) {
    runs_[kept_++] = Run{type, 1};
  } else {
    more_ = true;
  }
}

std::string_view chunk_kind_name(Member member, std::uint16_t type) {
  if (member != Member::own) return family_chunk_name(type);
  if (type == kKeyChunkType) return "KEY";
  if (type == kDeltaChunkType) return "DELTA";
  return {};
}

Result<AnimationHeader, ReadFault> read_header(std::span<const std::uint8_t> file) {
  // Comes before the magic is read and also covers the fixed offsets that read_own_header uses
  // without checks of its own.
  if (file.size() < kFileHeaderSize) {
    return fault_at(file.size(), Cause::header_short, {file.size()});
  }
  const std::uint16_t magic = load_u16(file.data() + FileHeaderAt::magic);
  if (magic == kFileMagic) return read_own_header(file);
  if (is_family_magic(magic)) return read_family_header(file);
  return fault_at(FileHeaderAt::magic, Cause::bad_file_magic, {magic});
}

FrameImage blank_image(const AnimationHeader& header) {
  return FrameImage(header.image_kind(), header.width, header.height);
}

namespace {

// `cleared` is a running total for family files that lasts over a whole walk. decode_frame passes
// none, since it handles one frame by itself.
Result<FrameInfo, ReadFault> decode(std::span<const std::uint8_t> file,
                                    const AnimationHeader& header, std::size_t index,
                                    std::size_t offset, FrameImage& picture,
                                    std::uint64_t* cleared = nullptr) {
  if (header.member == Member::own) return decode_own_frame(file, index, offset, picture);
  return decode_family_frame(file, header, index, offset, picture, cleared);
}

}  // namespace

Result<FrameInfo, ReadFault> decode_frame(std::span<const std::uint8_t> file,
                                          const AnimationHeader& header, std::size_t index,
                                          std::size_t offset, FrameImage& picture) {
  return decode(file, header, index, offset, picture);
}

// Decodes the frames in file order into one picture, each on top of the one before, and shows the
// picture to the visitor after each frame. On a fault the result still carries the header, if it
// was read, and the number of frames decoded until then.
WalkResult walk_animation(std::span<const std::uint8_t> file, const FrameVisitor& visit) {
  WalkResult result;
  auto read = read_header(file);
  if (!read) {
    result.status = read.error();
    return result;
  }
  result.header = *read;
  const AnimationHeader& header = *result.header;
  result.frames_in_file = header.frames_expected();
  const bool own = header.member == Member::own;

  FrameImage picture;
  std::size_t at = kFileHeaderSize;
  std::uint64_t packet_bytes = 0;
  std::uint64_t cleared = 0;  // by the family's black chunks
  for (std::size_t index = 0; index < result.frames_in_file; ++index) {
    if (!own) {
      // Ahead of a family file's first frame may stand prefix chunks; after
      // its counted frames the ring frame, when one follows.
      const auto start = family_frame_start(file, index, header, at);
      if (!start) {
        result.status = start.error();
        return result;
      }
      if (!start->present) {
        // A missing frame here is no fault: the count is cut down to the frames found, which later
        // leaves closes_loop false.
        result.frames_in_file = index;
        break;
      }
      at = start->offset;
    }
    // Allocated once the first frame header is there: the size is the
    // header's claim until then.
    if (index == 0) picture = blank_image(header);
    const auto info = decode(file, header, index, at, picture, &cleared);
    if (!info) {
      result.status = info.error();
      return result;
    }
    // The next frame begins where this one ended; for a family file family_frame_start may still
    // move the offset.
    at += info->length;
    packet_bytes += info->packet_bytes;
    result.frames_good = index + 1;
    result.last_frame_lacks_pad_byte = info->lacks_pad_byte;
    // Stopping early returns before the checks at the file's end, so such a result says nothing
    // about trailing bytes or the size total.
    if (visit && !visit(picture, *info)) {
      result.stopped = true;
      return result;
    }
  }
  if (own) {
    result.status = finish_own(file, header, at, packet_bytes);
    result.closes_loop = result.status.ok();
  } else {
    // True unless the loop above lowered frames_in_file because an expected frame was not there.
    result.closes_loop = result.frames_in_file == header.frames_expected();
  }
  return result;
}

}  // namespace zoetra::anim
