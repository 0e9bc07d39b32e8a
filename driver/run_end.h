// The ways a run ends early, as values. Everything that can stop the program
// returns one of these to the program entry, which alone prints the message
// and picks the exit status.
#pragma once

#include <string>
#include <variant>

#include "common/load_status.h"

namespace zoetra::driver {

// The banner, then the message on a line of its own; exit status 1.
struct FatalError {
  std::string message;
  friend bool operator==(const FatalError&, const FatalError&) = default;
};

// The load status's message, no banner, then `note` on a line of its own
// when there is one (which picture, and why); exit status 1.
struct LoadFailure {
  LoadStatus status = LoadStatus::ok;
  std::string note{};
  friend bool operator==(const LoadFailure&, const LoadFailure&) = default;
};

using RunError = std::variant<FatalError, LoadFailure>;

}  // namespace zoetra::driver
