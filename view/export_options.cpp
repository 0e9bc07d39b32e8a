#include <string>
#include <string_view>

#include "view/commands.h"
#include "view/export.h"

namespace zoetra::view {

int default_quality(share::ExportFormat format) {
  return format == share::ExportFormat::webm ? 34 : 23;
}

int max_quality(share::ExportFormat format) {
  return format == share::ExportFormat::webm ? 63 : 51;
}

std::string settle_export_options(ExportOptions& options) {
  if (!options.format) {
    if (options.out == "-") return "writing to standard output needs --format";
    options.format = share::format_from_extension(options.out);
    if (!options.format) {
      return "cannot tell the format from '" + options.out +
             "' (.gif, .webp, .apng or .png, .mp4, .webm); give --format";
    }
  }
  const share::ExportFormat format = *options.format;
  if (options.fps) {
    if (auto refusal = share::slow_fps_refusal(format, *options.fps, "--fps")) return *refusal;
  }
  if (options.quality) {
    if (format != share::ExportFormat::mp4 && format != share::ExportFormat::webm) {
      return "--quality applies to mp4 and webm only (" + std::string(share::format_name(format)) +
             " is written without loss or with the best palette)";
    }
    if (*options.quality < 0 || *options.quality > max_quality(format)) {
      return "--quality for " + std::string(share::format_name(format)) +
             " takes a number from 0 to " + std::to_string(max_quality(format));
    }
  }
  return {};
}

namespace {

// The command's body: its command line as options, then run_export().
int run_export_command(const Arguments& args, const Streams& streams) {
  ExportOptions options;
  options.file = args[0];
  options.out = args[1];
  if (const std::string_view format = args.choice("--format", ""); !format.empty()) {
    options.format = share::parse_format(format);
  }
  if (args.given("--fps")) {
    options.fps = share::parse_fps(args.choice("--fps", ""));
    if (!options.fps) {
      return report_usage(streams, "export", share::fps_refusal("--fps", args.choice("--fps", "")));
    }
  }
  options.scale = args.count("--scale", 1);
  options.aspect = *share::parse_aspect(args.choice("--aspect", "1:1"));
  if (const int quality = args.count("--quality", -1); quality >= 0) options.quality = quality;
  options.salvage = args.given("--salvage");
  if (std::string error = settle_export_options(options); !error.empty()) {
    return report_usage(streams, "export", error);
  }
  return run_export(options, streams);
}

}  // namespace

constinit const CommandSpec kExportCommand{
    .name = "export",
    .positional = {"FILE", "OUT"},
    .options = {choice_option("--format", {"gif", "webp", "apng", "mp4", "webm"}),
                decimal_option("--fps", "F", 0.001, 1000),
                count_option("--scale", "N", 1, share::kMaxExportScale),
                choice_option("--aspect", {"4:3", "1:1", "auto"}),
                count_option("--quality", "Q", 0, 63), flag_option("--salvage")},
    .summary = "write a GIF, WebP, APNG, MP4 or WebM file to share",
    .details =
        "Writes the animation as one file. The format comes from OUT's extension\n"
        "(.gif, .webp, .apng or .png, .mp4, .webm) or --format; OUT '-' writes to\n"
        "standard output (give --format). GIF, WebP and APNG loop forever, MP4 and\n"
        "WebM play once; all hold the frames from the key frame to the one before\n"
        "the closing frame, which only leads back to the first.\n"
        "\n"
        "  --fps F        frames a second (0.001 to 1000, up to three decimals);\n"
        "                 default: the header's speed, n milliseconds a frame\n"
        "                 (FLI: n/70 s; speed 0: 60 frames a second)\n"
        "  --scale N      enlarge N times, pixels kept sharp (1 to 8)\n"
        "  --aspect A     4:3 shows the whole picture 4:3, 1:1 (the default) keeps\n"
        "                 pixels square, auto takes 4:3 for 320 x 200 and 640 x 400\n"
        "                 (drawn for 4:3 screens with tall pixels) and 1:1 for the\n"
        "                 rest. MP4 and WebM store the shape of the pixels (5:6 for\n"
        "                 320 x 200); GIF, WebP and APNG are drawn at it, the short\n"
        "                 side grown through an area filter in linear light\n"
        "  --quality Q    MP4 and WebM: the rate factor, lower is better\n"
        "                 (mp4 0 to 51, default 23; webm 0 to 63, default 34;\n"
        "                 mp4 of over 2 million pixels: a constant quantiser Q - 3)\n"
        "  --salvage      export a damaged file up to its first fault\n"
        "\n"
        "WebP and APNG keep every pixel. GIF keeps every pixel of an animation or\n"
        "a frame of at most 256 colours, and otherwise maps each pixel to the\n"
        "nearest colour of one palette, without dithering; later frames store\n"
        "only what changed. GIF counts in hundredths of a second: delays are\n"
        "spread so that the length stays right, and above 50 frames a second\n"
        "every frame is shown for 2/100 s and the GIF plays slower, as a note\n"
        "says. FLI and FLC files keep their own size (MP4 and WebM pad an odd\n"
        "side to even, and say so) and a GIF holds their palettes exactly. OUT\n"
        "is written to a new file and renamed into place once complete.\n"
        "\n"
        "Exit status: 0 on success, 1 when the file is damaged or cannot be read,\n"
        "OUT cannot be written or export was not built, 2 on a wrong command line.\n",
    .run = run_export_command,
};

}  // namespace zoetra::view
