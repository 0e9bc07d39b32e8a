// PNG pictures written into replacing files (common/replacing_file.h), as
// extract and sheet write them, through the shared PNG writer.
#pragma once

#include <filesystem>

#include "common/replacing_file.h"
#include "share/fault.h"
#include "share/png_writer.h"
#include "view/error.h"

namespace zoetra::view {

// PNG bytes go to the file; a failed write is the file's to name
// (picture_failed).
share::PngWriter png_into(ReplacingFile& file, int threads = 0);

// The PNG writer's result in the viewer's errors, its message kept.
Status png_status(const share::Status& status);

// Why a picture could not be written: the file's failure when it had one,
// else the encoder's.
Error picture_failed(const ReplacingFile& file, const std::filesystem::path& target,
                     const Status& drawn);

}  // namespace zoetra::view
