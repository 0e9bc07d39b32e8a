// The animation reader: the one frame walk over a file in memory, for our
// own files and the FLIC family's 8-bit members, FLI and FLC. It checks every
// structural rule on the way, decodes each frame onto a FrameImage of the
// file's own size, never reads past the buffer and allocates nothing the
// file asks for before the data is there; the first fault ends the walk and
// names its byte offset.
//
// Our own files (magic 0xAF44), checked strictly: a file or frame header
// field other than the fixed values (magic, 640 x 480, depth 16, frame size
// 22, reserved bytes 0, speed up to 200); a key frame other than ten type 25
// chunks for blocks 0..9, each with one control word and packets that cover
// its block exactly; a delta frame of other than 1..10 type 27 chunks in
// ascending block order ending with block 9, with an odd control-word count;
// a count byte 0; a long skip outside 256..32767; a skip or packet that
// passes its block's end; a chunk size other than what its payload takes; a
// file that ends early or goes on after its last frame; a size total other
// than the packet bytes. Allowed though the writer never writes them: a delta
// chunk for a block without changes, one that stops short of its block's end
// or rewrites pixels with the values they hold, and a packet group of no
// packets after a long skip.
//
// FLI (0xAF11) and FLC (0xAF12) files: see family.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "anim/format.h"
#include "anim/frame_image.h"
#include "anim/read_fault.h"
#include "anim/timing.h"

namespace zoetra::anim {

enum class Member : std::uint8_t { own, fli, flc };

// "FLI", "FLC", or "zoetra" for our own.
std::string_view member_name(Member member);

struct AnimationHeader {
  Member member = Member::own;
  int width = 640;
  int height = 480;
  int depth = 16;                  // bits per pixel, as read (8 for a family file's 0)
  std::uint16_t depth_field = 16;  // as stored
  std::size_t frame_count = 0;  // as stored: ours count delta frames, the family all but the ring
  Speed speed;
  FileHeader own;  // our own files' header record whole

  ImageKind image_kind() const {
    if (member == Member::own) return ImageKind::hicolor;
    return depth == 15 ? ImageKind::rgb555 : ImageKind::indexed;
  }
  // The frames a whole file holds: ours the key frame, the delta frames and
  // the closing frame; the family's its counted frames and the ring frame.
  std::size_t frames_expected() const { return frame_count + 1; }
};

// The types of a frame's chunks in file order, one entry for a run of one
// type; of a frame of more runs than kept, the first ones.
class ChunkKinds {
 public:
  struct Run {
    std::uint16_t type = 0;
    std::uint16_t count = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };

  void add(std::uint16_t type);
  std::span<const Run> runs() const { return {runs_.data(), kept_}; }
  bool more() const { return more_; }  // runs beyond those kept

  friend bool operator==(const ChunkKinds&, const ChunkKinds&) = default;

 private:
  std::array<Run, 6> runs_{};
  std::size_t kept_ = 0;
  bool more_ = false;
};

// A chunk type's name in `member`'s files ("KEY", "BRUN", "SS2", ...); empty
// for a type the member does not name.
std::string_view chunk_kind_name(Member member, std::uint16_t type);

struct FrameInfo {
  std::size_t index = 0;   // 0 for the first frame
  std::size_t offset = 0;  // byte offset of the frame header
  std::size_t length = 0;  // bytes of the frame in the file, header included
  std::uint16_t chunk_count = 0;
  std::size_t pixels_changed = 0;  // pixels whose stored value differs from the frame before
  std::uint32_t packet_bytes = 0;  // ours: what the frame adds to the size total
  ChunkKinds chunk_kinds;
  // The family: the frame's size counts a pad byte that the file, ending
  // with the frame's last chunk, does not hold.
  bool lacks_pad_byte = false;
};

// Reads the 128-byte file header: the header, or the fault.
Result<AnimationHeader, ReadFault> read_header(std::span<const std::uint8_t> file);

// The picture a file's frames are decoded onto, all black.
FrameImage blank_image(const AnimationHeader& header);

// Decodes the frame at `offset`, frame `index` of the file, onto `picture`,
// which must hold frame index - 1 (anything for frame 0 of our own files,
// whose key frame sets every pixel; black for the family's). Returns what
// the frame holds, or the fault; after a fault the picture holds a partly
// decoded frame.
Result<FrameInfo, ReadFault> decode_frame(std::span<const std::uint8_t> file,
                                          const AnimationHeader& header, std::size_t index,
                                          std::size_t offset, FrameImage& picture);

// What a walk found: how far the file decodes, and the first fault, which a
// walk records beside the frames before it rather than failing without them.
struct WalkResult {
  std::optional<AnimationHeader> header;  // none when the header itself is at fault
  std::size_t frames_in_file = 0;  // the frames the file holds (as far as known after a fault)
  std::size_t frames_good = 0;     // decoded before the first fault
  ReadStatus status;               // the file's first fault (the header's included), if any
  bool stopped = false;            // the visitor ended the walk early
  // The last frame decoded lacks its pad byte (see FrameInfo).
  bool last_frame_lacks_pad_byte = false;
  // The last frame leads back to the first picture: a whole file of ours, or
  // a family file with its ring frame.
  bool closes_loop = false;

  bool complete() const { return status.ok() && !stopped; }
};

// Called after each frame decodes without fault; returning false ends the
// walk there.
using FrameVisitor = std::function<bool(const FrameImage&, const FrameInfo&)>;

// Reads the header, then every frame, then checks the file's end.
WalkResult walk_animation(std::span<const std::uint8_t> file, const FrameVisitor& visit = {});

}  // namespace zoetra::anim
