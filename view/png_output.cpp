#include "view/png_output.h"

#include <cstdint>
#include <span>

#include "view/file_io.h"

namespace zoetra::view {

PngWriter png_into(ReplacingFile& file, const std::filesystem::path& target, int threads) {
  return PngWriter(
      [&file, &target](std::span<const std::uint8_t> bytes) -> Status {
        if (OutputStatus appended = file.append(bytes); !appended) {
          return write_error(appended.error(), target);
        }
        return {};
      },
      threads);
}

Error picture_failed(const ReplacingFile& file, const std::filesystem::path& target,
                     const Status& drawn) {
  if (OutputStatus written = file.status(); !written) return write_error(written.error(), target);
  return Error{"cannot write " + quoted(target) + ": " + drawn.error().message};
}

}  // namespace zoetra::view
