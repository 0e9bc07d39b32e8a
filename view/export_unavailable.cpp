// export when zoetra-view was built without the encoding libraries.
#include "view/export.h"

namespace zoetra::view {

bool export_built() {
  return false;
}

int run_export(const ExportOptions&, const Streams& streams) {
  streams.err << "zoetra-view: export is not available: zoetra-view was built without the "
                 "encoding libraries (FFmpeg's libavcodec, libavformat and libswscale, "
                 "libwebp, libimagequant)\n";
  return kExitFailure;
}

}  // namespace zoetra::view
