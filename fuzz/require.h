// What a fuzz target holds true of every input. A broken promise ends the
// run as a crash, which the fuzzer keeps as a finding with its input.
#pragma once

#include <cstdlib>

namespace zoetra::fuzzing {

inline void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace zoetra::fuzzing
