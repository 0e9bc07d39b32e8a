/*
 * Streams its pieces straight to `err`, without forcing a flush.
 */
#include "view/error.h"

namespace zoetra::view {

void print_line(std::ostream& err, std::string_view line) {
  err << kProgramName << ": " << line << "\n";
}

}  // namespace zoetra::view
