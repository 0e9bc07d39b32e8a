// Where the program is built without libpng (the web page, which has the
// browser decode PNG pictures), a PNG file is not a picture it draws.
#include "picture/png_reader.h"

namespace zoetra::picture {

LoadStatus read_png_rows(std::span<const std::uint8_t>, targa::MoreBytes*, RowReceiver&) {
  return LoadStatus::unknown_type;
}

}  // namespace zoetra::picture
