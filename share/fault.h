// How share/ fails: an operation that can fail returns a Result holding
// its value or a Fault, which says why (its cause) in words the programs
// pass on ("cannot compress the picture"). The program that gets it names
// the file concerned.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "common/result.h"

namespace zoetra::share {

enum class Cause : std::uint8_t {
  failed,         // a library failed, nothing more particular to say
  misuse,         // calls out of their order, or values the call does not take
  not_stored,     // what was made could not be stored where the caller said
  out_of_memory,  // memory ran short
};

struct Fault {
  Fault(Cause why, std::string text) : cause(why), message(std::move(text)) {}

  Cause cause = Cause::failed;
  std::string message;  // ready to print, without the program's name or the file's

  friend bool operator==(const Fault&, const Fault&) = default;
};

template <typename T>
using Result = zoetra::Result<T, Fault>;

using Status = Result<void>;

}  // namespace zoetra::share
