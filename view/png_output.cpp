/*
 * Feeds the shared PNG encoder's output into a replacing file and turns its faults into the
 * viewer's errors.
 */
#include "view/png_output.h"

#include <cstdint>
#include <span>

#include "view/file_io.h"

namespace zoetra::view {

// The sink holds `file` by reference, so the file must outlive the writer's last use of it.
share::PngWriter png_into(ReplacingFile& file, int threads) {
  return share::PngWriter(
      [&file](std::span<const std::uint8_t> bytes) -> share::Status {
        // Why is the file's to say (picture_failed).
        if (!file.append(bytes)) return share::Fault{share::Cause::not_stored, "not stored"};
        return {};
      },
      threads);
}

Status png_status(const share::Status& status) {
  if (status) return {};
  const share::Fault& fault = status.error();
  switch (fault.cause) {
    case share::Cause::out_of_memory:
      return Error{fault.message, Cause::out_of_memory};
    case share::Cause::not_stored:
      return Error{fault.message, Cause::cannot_write};
    case share::Cause::failed:
    case share::Cause::misuse:
      break;
  }
  // Both causes that break out of the switch keep only their message.
  return Error{fault.message};
}

Error picture_failed(const ReplacingFile& file, const std::filesystem::path& target,
                     const Status& drawn) {
  // Asked first because a failed append reaches `drawn` only as "not stored"; without a file
  // error, `drawn` must hold one.
  if (OutputStatus written = file.status(); !written) return write_error(written.error(), target);
  return Error{"cannot write " + quoted(target) + ": " + drawn.error().message};
}

}  // namespace zoetra::view
