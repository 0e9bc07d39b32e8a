// Why the Targa reader refused a picture: one cause per check it makes, and
// the load status the converter prints for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/load_status.h"

namespace zoetra::targa {

enum class Cause : std::uint8_t {
  none,                  // read in full
  header_cut_short,      // the file ends inside its 18-byte header
  unsupported_kind,      // an image type and pixel depth that is no kind the reader draws
  no_pixels,             // a width or height below 1
  too_large,             // a side over the most that is read (1024, or that of fitting)
  image_id_cut_short,    // the file ends inside the image ID
  bad_map_entry,         // a colour-mapped picture whose map entries are not 2 to 4 bytes
  colour_map_cut_short,  // the file ends inside the colour map
  pixels_cut_short,      // raw rows end before the last one
  packets_cut_short,     // run-length packets end before the last pixel
  receiver_refused,      // what the rows were handed to refused them, with its own status
};

inline constexpr std::size_t kCauseCount = static_cast<std::size_t>(Cause::receiver_refused) + 1;

struct CauseEntry {
  Cause cause;
  LoadStatus status;  // receiver_refused: ok here, the receiver's own in an Outcome
};

// In enumeration order.
inline constexpr std::array<CauseEntry, kCauseCount> kCauses = {{
    {Cause::none, LoadStatus::ok},
    {Cause::header_cut_short, LoadStatus::cannot_read},
    {Cause::unsupported_kind, LoadStatus::unknown_type},
    {Cause::no_pixels, LoadStatus::unknown_type},
    {Cause::too_large, LoadStatus::unknown_type},
    {Cause::image_id_cut_short, LoadStatus::cannot_read},
    {Cause::bad_map_entry, LoadStatus::unknown_type},
    {Cause::colour_map_cut_short, LoadStatus::cannot_read},
    {Cause::pixels_cut_short, LoadStatus::cannot_read},
    {Cause::packets_cut_short, LoadStatus::cannot_read},
    {Cause::receiver_refused, LoadStatus::ok},
}};

constexpr bool causes_complete() {
  for (std::size_t i = 0; i < kCauseCount; ++i) {
    const CauseEntry& entry = kCauses[i];
    if (static_cast<std::size_t>(entry.cause) != i) return false;
    // Only a read in full, and a refusal whose status is another's, say ok.
    const bool says_ok = entry.status == LoadStatus::ok;
    if (says_ok != (entry.cause == Cause::none || entry.cause == Cause::receiver_refused)) {
      return false;
    }
  }
  return true;
}
static_assert(causes_complete(), "every cause has its place and a status");

// What a read came to: its cause, and the status the converter prints.
class Outcome {
 public:
  constexpr Outcome() = default;
  constexpr Outcome(Cause cause)  // NOLINT: a cause is an outcome
      : cause_(cause), status_(kCauses[static_cast<std::size_t>(cause)].status) {}
  // A receiver's failed `status` (an ok one is no refusal).
  static constexpr Outcome refused_by_receiver(LoadStatus status) {
    Outcome outcome;
    if (zoetra::failed(status)) {
      outcome.cause_ = Cause::receiver_refused;
      outcome.status_ = status;
    }
    return outcome;
  }

  constexpr Cause cause() const { return cause_; }
  constexpr LoadStatus status() const { return status_; }
  constexpr bool failed() const { return cause_ != Cause::none; }

  friend constexpr bool operator==(const Outcome&, const Outcome&) = default;

 private:
  Cause cause_ = Cause::none;
  LoadStatus status_ = LoadStatus::ok;
};

}  // namespace zoetra::targa
