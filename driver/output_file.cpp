/*
 * Asks the machine for the output file and, on failure, completes the error before passing it on.
 */
#include "driver/output_file.h"

#include <cstring>

namespace zoetra::driver {

Result<std::unique_ptr<AnimationFile>> create_output_file(Machine& machine,
                                                          const OutputTarget& target,
                                                          const std::string& shown) {
  Result<std::unique_ptr<AnimationFile>> created = machine.create_output(target);
  if (created) return created;
  Error error = created.error();
  error.path = shown;
  // A note already set is kept; only an empty one takes the system's text, in brackets.
  if (error.note.empty() && error.system_error != 0) {
    error.note = std::string("(").append(std::strerror(error.system_error)).append(")");
  }
  return error;
}

}  // namespace zoetra::driver
