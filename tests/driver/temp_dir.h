// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

#include "tests/support/scratch_dir.h"

namespace zoetra::driver::testing {

using TempDir = zoetra::testing::ScratchDir;
using zoetra::testing::read_file;
using zoetra::testing::write_file;

// "f" + number + ".tga", built by appending (GCC 12 warns falsely about
// operator+ on a temporary here).
inline std::string numbered(std::string_view prefix, int number, std::string_view suffix) {
  std::string name(prefix);
  name += std::to_string(number);
  name += suffix;
  return name;
}

}  // namespace zoetra::driver::testing
