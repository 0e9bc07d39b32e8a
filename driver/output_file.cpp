#include "driver/output_file.h"

namespace zoetra::driver {

std::unique_ptr<OutputFile> OutputFile::create(const OutputTarget& target) {
  // The plan has already followed the output's links.
  auto file = ReplacingFile::create(target.path, Links::follow);
  if (!file) return nullptr;
  return std::unique_ptr<OutputFile>(new OutputFile(std::move(file)));
}

}  // namespace zoetra::driver
