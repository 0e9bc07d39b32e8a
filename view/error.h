// The one way the viewer fails: a function that can fail returns a Result,
// which holds either its value or an Error: why (its cause), the file it
// concerns and where in it, and its message ("cannot open 'x.fli': No such
// file or directory"). The command that gets it decides where the message
// goes and with what status; every line on the error stream goes out
// through print_line, behind the program's name.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace zoetra::view {

inline constexpr std::string_view kProgramName = "zoetra-view";

enum class Cause : std::uint8_t {
  failed,         // nothing more particular to say than the message
  usage,          // the command line asks for what cannot be done
  damaged,        // an animation breaks the format at `offset`
  cannot_read,    // an input cannot be opened or read
  cannot_write,   // an output cannot be made or written
  unavailable,    // a part zoetra-view was built without
  out_of_memory,  // memory ran short
};

struct Error {
  Error(std::string text, Cause why = Cause::failed, std::string file = {},  // NOLINT: implicit
        std::optional<std::uint64_t> at = {})
      : message(std::move(text)), cause(why), path(std::move(file)), offset(at) {}

  std::string message;  // ready to print, without the program's name
  Cause cause = Cause::failed;
  std::string path;                     // the file concerned; empty when none
  std::optional<std::uint64_t> offset;  // the byte of `path` where it went wrong, when known

  friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = zoetra::Result<T, Error>;

using Status = Result<void>;

// Writes "zoetra-view: LINE" and a line break on `err`.
void print_line(std::ostream& err, std::string_view line);

}  // namespace zoetra::view
