#include "view/png_output.h"

#include <cstdint>
#include <span>

#include "view/file_io.h"

namespace zoetra::view {

PngWriter png_into(ReplacingFile& file, const std::filesystem::path& target, int threads) {
  return PngWriter(
      [&file, &target](std::span<const std::uint8_t> bytes) -> Status {
        if (!file.append(bytes)) return write_error(file, target);
        return {};
      },
      threads);
}

Error picture_failed(const ReplacingFile& file, const std::filesystem::path& target,
                     const Status& drawn) {
  if (file.error() != 0) return write_error(file, target);
  return Error{"cannot write " + quoted(target) + ": " + drawn.error().message};
}

}  // namespace zoetra::view
