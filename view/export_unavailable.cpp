// export when zoetra-view was built without the encoding libraries.
#include "view/export.h"

namespace zoetra::view {

int run_export(const ExportOptions&, const Streams& streams) {
  return report(streams, Error{"export is not available: zoetra-view was built without the "
                               "encoding libraries (FFmpeg's libavcodec, libavformat and "
                               "libswscale, libwebp, libimagequant)",
                               Cause::unavailable});
}

}  // namespace zoetra::view
