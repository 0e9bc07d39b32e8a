// PNG pictures written into replacing files (common/replacing_file.h), as
// extract and sheet write them.
#pragma once

#include <filesystem>

#include "common/replacing_file.h"
#include "view/error.h"
#include "view/png_writer.h"

namespace zoetra::view {

// PNG bytes go to the file; a failed write is the file's to name.
PngWriter png_into(ReplacingFile& file, const std::filesystem::path& target, int threads = 0);

// Why a picture could not be written: the file's failure when it had one,
// else the encoder's.
Error picture_failed(const ReplacingFile& file, const std::filesystem::path& target,
                     const Status& drawn);

}  // namespace zoetra::view
