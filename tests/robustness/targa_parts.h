// Small Targa pictures of every kind, built in their regions so that the
// tests can damage each region on its own.
#pragma once

#include <string>
#include <vector>

#include "tools/targa_file.h"

namespace zoetra::robustness {

using zoetra::testing::add_raw;
using zoetra::testing::add_run;
using zoetra::testing::Bytes;
using zoetra::testing::TargaFile;

// Small pictures of different kinds, each with its regions filled in.
TargaFile mapped_with_id();        // type 1: 8-bit indices, 7-byte ID, 16-entry 24-bit map, 20 x 10
TargaFile rle_true_colour();       // type 10: 24-bit, packets crossing rows, 20 x 10
TargaFile rle_mapped_16bit();      // type 9: 16-bit indices, 8-entry 16-bit map, 12 x 6
TargaFile raw_true32_bottom_up();  // type 2: 32-bit, bottom-up, 9 x 5
TargaFile raw_grey();              // type 3: 8-bit grey, 7 x 3
TargaFile rle_grey_large();        // type 11: 8-bit grey, 1024 x 1024 in runs

struct NamedPicture {
  std::string name;
  TargaFile file;
};
std::vector<NamedPicture> all_pictures();

}  // namespace zoetra::robustness
