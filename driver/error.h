// The one way a run ends early: an Error value, carried back to the program
// entry, which alone prints it (report) and picks the exit status. It says
// why (its cause), which file and where in it; its console text is made
// from those in one place, error.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "anim/writer.h"
#include "common/load_status.h"
#include "common/result.h"
#include "targa/refusal.h"

namespace zoetra::driver {

class Console;

enum class Cause : std::uint8_t {
  // The banner, then the message on a line of its own, then `note` when
  // there is one (which invalid_speed and invalid_option make part of their
  // message).
  usage,               // the command line cannot be read
  invalid_speed,       // a /speed= value outside 0..200
  invalid_background,  // a --background= value that is no colour
  invalid_sort,        // a --sort= value that is no order
  invalid_option,      // an option of the FLIC members wrong or in a wrong combination, or a
                       // palette file that cannot be read: `note` says which and why
  cannot_create,       // the output `path` (its folder as typed) cannot be created or written in
                       // place: `note` says why
  left_alone,          // the output `path` (its folder as typed) is a file other than an animation
  too_many_files,      // more pictures than a frame list holds
  // The load status's message alone.
  load,   // the picture `path` did not load: `status` says how, `refusal` why when the Targa
          // reader refused it, `system_error` when the system said why, `note` what else is known
  write,  // the animation `path` could not be written: `write` says why, `offset` how far it got
  out_of_memory,  // memory ran out: the message of cannot_allocate
};

struct Error {
  Cause cause = Cause::usage;
  std::string path{};
  std::uint64_t offset = 0;  // a write failure's: the byte of `path` where the failing write began
  LoadStatus status = LoadStatus::ok;
  anim::WriteCause write = anim::WriteCause::stream_failed;
  std::string note{};
  targa::Cause refusal = targa::Cause::none;
  int system_error = 0;  // the errno value, where the system said why

  friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = zoetra::Result<T, Error>;

// The pieces one after the other, appended rather than added up (which GCC
// 12 takes for overlapping copies: -Wrestrict).
template <typename... Pieces>
std::string joined(const Pieces&... pieces) {
  std::string out;
  (out.append(pieces), ...);
  return out;
}

inline Error load_error(LoadStatus status, std::string path = {},
                        targa::Cause refusal = targa::Cause::none) {
  return Error{.cause = Cause::load, .path = std::move(path), .status = status, .refusal = refusal};
}
// A picture that cannot be opened, and the errno value that says why.
inline Error open_error(std::string path, int system_error) {
  Error error = load_error(LoadStatus::cannot_open, std::move(path));
  error.system_error = system_error;
  return error;
}
// The writer's or an encoder's fault; out of memory is that, whatever the
// file.
inline Error write_error(anim::WriteCause why, std::string path = {}, std::uint64_t offset = 0) {
  if (why == anim::WriteCause::out_of_memory) return Error{.cause = Cause::out_of_memory};
  return Error{.cause = Cause::write, .path = std::move(path), .offset = offset, .write = why};
}

// The text of an error that ends the run before the pictures, its line
// without the banner ("Can't open OUT.FLI for output."); empty for load and
// write failures, whose text is a load status's.
std::string fatal_message(const Error& error);

// Prints what the run's end says of `error` on the console's error stream.
void report(Console& console, const Error& error);

}  // namespace zoetra::driver
