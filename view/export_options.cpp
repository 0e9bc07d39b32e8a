#include <string>
#include <string_view>

#include "view/export.h"

namespace zoetra::view {

int default_quality(anim::ExportFormat format) {
  return format == anim::ExportFormat::webm ? 34 : 23;
}

int max_quality(anim::ExportFormat format) {
  return format == anim::ExportFormat::webm ? 63 : 51;
}

std::string settle_export_options(ExportOptions& options) {
  if (!options.format) {
    if (options.out == "-") return "writing to standard output needs --format";
    options.format = anim::format_from_extension(options.out);
    if (!options.format) {
      return "cannot tell the format from '" + options.out +
             "' (.gif, .webp, .apng or .png, .mp4, .webm); give --format";
    }
  }
  const anim::ExportFormat format = *options.format;
  if (options.fps) {
    if (auto refusal = anim::slow_fps_refusal(format, *options.fps, "--fps")) return *refusal;
  }
  if (options.quality) {
    if (format != anim::ExportFormat::mp4 && format != anim::ExportFormat::webm) {
      return "--quality applies to mp4 and webm only (" + std::string(anim::format_name(format)) +
             " is written without loss or with the best palette)";
    }
    if (*options.quality < 0 || *options.quality > max_quality(format)) {
      return "--quality for " + std::string(anim::format_name(format)) +
             " takes a number from 0 to " + std::to_string(max_quality(format));
    }
  }
  return {};
}

int run_export_command(const Arguments& args, const Streams& streams) {
  ExportOptions options;
  options.file = args[0];
  options.out = args[1];
  if (const std::string_view format = args.choice("--format", ""); !format.empty()) {
    options.format = anim::parse_format(format);
  }
  if (args.given("--fps")) {
    options.fps = anim::parse_fps(args.choice("--fps", ""));
    if (!options.fps) {
      return report_usage(streams, "export", anim::fps_refusal("--fps", args.choice("--fps", "")));
    }
  }
  options.scale = args.count("--scale", 1);
  if (const int quality = args.count("--quality", -1); quality >= 0) options.quality = quality;
  options.salvage = args.given("--salvage");
  if (std::string error = settle_export_options(options); !error.empty()) {
    return report_usage(streams, "export", error);
  }
  return run_export(options, streams);
}

}  // namespace zoetra::view
