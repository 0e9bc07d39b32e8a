/*
 * Turns a load status into fixed console text, using the negated code as a table index.
 */
#include "common/load_status.h"

#include <array>

namespace zoetra {

namespace {
// Indexed by -status - 1.
constexpr std::array<std::string_view, 5> kMessages = {
    "\nCan't open file.\n",       // -1
    "\nCan't allocate memory.\n", // -2
    "\nUnknown file type.\n",     // -3
    "\nCan't read file.\n",       // -4
    "\nCan't write file.\n",      // -5
};
}  // namespace

std::string_view load_status_message(LoadStatus status) {
  // cannot_read (-4) gives index 3; ok gives -1, which the range check turns into empty text.
  const int index = -static_cast<int>(status) - 1;
  if (index < 0 || index >= static_cast<int>(kMessages.size())) return {};
  return kMessages[static_cast<std::size_t>(index)];
}

}  // namespace zoetra
