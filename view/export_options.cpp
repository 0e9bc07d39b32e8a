#include <string>

#include "view/export.h"

namespace zoetra::view {

int default_quality(ExportFormat format) {
  return format == ExportFormat::webm ? 30 : 20;
}

int max_quality(ExportFormat format) {
  return format == ExportFormat::webm ? 63 : 51;
}

std::string settle_export_options(ExportOptions& options) {
  if (!options.format) {
    if (options.out == "-") return "writing to standard output needs --format";
    options.format = format_from_extension(options.out);
    if (!options.format) {
      return "cannot tell the format from '" + options.out +
             "' (.gif, .webp, .apng or .png, .mp4, .webm); give --format";
    }
  }
  if (options.quality) {
    const ExportFormat format = *options.format;
    if (format != ExportFormat::mp4 && format != ExportFormat::webm) {
      return "--quality applies to mp4 and webm only (" + std::string(format_name(format)) +
             " is written without loss or with the best palette)";
    }
    if (*options.quality < 0 || *options.quality > max_quality(format)) {
      return "--quality for " + std::string(format_name(format)) + " takes a number from 0 to " +
             std::to_string(max_quality(format));
    }
  }
  return {};
}

}  // namespace zoetra::view
