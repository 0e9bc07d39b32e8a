// export when zoetra-view was built without the encoding libraries: it
// names the ones the build did not find.
#include "view/export.h"

namespace zoetra::view {

int run_export(const ExportOptions&, const Streams& streams) {
  return report(streams, Error{"export is not available: zoetra-view was built without " +
                                   std::string(ZOETRA_EXPORT_MISSING),
                               Cause::unavailable});
}

}  // namespace zoetra::view
