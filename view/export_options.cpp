/*
 * Defines the export command's options and help, reads its command line into an ExportOptions, and
 * settles those options before any export starts. The option table at the end lists what each
 * option takes whatever the format; settle_export_options() then finds the format and refuses the
 * combinations that depend on it. The command's body joins the two: it fills the options, has them
 * settled, and calls run_export() only when no error text came back. A refusal travels as a plain
 * string, and the body gives it to report_usage(), whose result becomes the exit status.
 */
#include <string>
#include <string_view>

#include "view/commands.h"
#include "view/export.h"

namespace zoetra::view {

// Every format but WebM gets 23, even those that have no rate factor, so a result here does not
// mean that the format takes --quality.
int default_quality(share::ExportFormat format) {
  return format == share::ExportFormat::webm ? 34 : 23;
}

// The option table admits 0 to 63 for all formats, and this is the narrower limit: --quality 60
// passes for webm but is refused for mp4, which ends at 51.
int max_quality(share::ExportFormat format) {
  return format == share::ExportFormat::webm ? 63 : 51;
}

// The checks run in order and the first failure is the one returned. The format is stored in
// `options` as soon as it is found, so it stays set even when a later check refuses. On success
// `options.format` always holds a value.
std::string settle_export_options(ExportOptions& options) {
  if (!options.format) {
    if (options.out == "-") return "writing to standard output needs --format";
    // Asked before the extension is looked up, because .fli stands for two formats and only
    // --format can choose between them. With --format given this whole block is skipped, and OUT
    // may have any name.
    if (share::names_fli(options.out)) {
      return "'" + options.out +
             "' may be an FLI or zoetra's own file, which .fli names both: give --format fli or "
             "--format zoetra";
    }
    options.format = share::format_from_extension(options.out);
    if (!options.format) {
      return "cannot tell the format from '" + options.out +
             "' (.gif, .webp, .apng or .png, .mp4, .webm, .flc); give --format";
    }
  }
  const share::ExportFormat format = *options.format;
  const std::string name(share::format_name(format));
  if (options.fps) {
    if (auto refusal = share::slow_fps_refusal(format, *options.fps, "--fps")) return *refusal;
  }
  // An absent quality is left absent here; default_quality() is not filled in.
  if (options.quality) {
    if (format != share::ExportFormat::mp4 && format != share::ExportFormat::webm) {
      return "--quality applies to mp4 and webm only (" + name +
             " is written without loss or with the best palette)";
    }
    // The command's body never passes a negative number, but another caller filling in
    // ExportOptions could.
    if (*options.quality < 0 || *options.quality > max_quality(format)) {
      return "--quality for " + name + " takes a number from 0 to " +
             std::to_string(max_quality(format));
    }
  }
  // Giving the option at all is what counts: --depth 8 with fli is refused too, though an fli does
  // hold 8 bits.
  if (options.depth && format != share::ExportFormat::flc) {
    return "--depth applies to flc only (an fli holds 8 bits a pixel, zoetra's own file 15)";
  }
  // An empty optional compares unequal to 15, so this is false when no depth was given. After the
  // check above, true also means that the format is flc.
  const bool deep = options.depth == 15;
  // For example, fli with a palette passes, while mp4, zoetra and an flc of depth 15 are refused.
  // The last gets its own wording, since flc by itself does have a palette to choose.
  if (!options.palette.empty() &&
      (format == share::ExportFormat::zoetra || !share::is_flic(format) || deep)) {
    return "--palette applies to the 8-bit members, flc and fli (" +
           std::string(deep ? "a 15-bit flc" : name) + " has no palette to choose)";
  }
  // Unlike --palette, this is accepted for zoetra and for a 15-bit flc, where colour is lost to
  // the 15 bits instead of to a palette.
  if (options.dither && !share::is_flic(format)) {
    return "--dither applies to flc, fli and zoetra (" + name +
           (format == share::ExportFormat::gif ? " maps each pixel to its nearest colour)"
                                               : " is not reduced to a palette)");
  }
  if (auto refusal = share::member_scale_refusal(format, options.scale, "--scale")) {
    return *refusal;
  }
  return {};
}

namespace {

// The command's body: its command line as options, then run_export().
int run_export_command(const Arguments& args, const Streams& streams) {
  ExportOptions options;
  options.file = args[0];
  options.out = args[1];
  // An empty word means the option was not given; the format then stays unset for
  // settle_export_options() to find from OUT.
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
  // Dereferenced unchecked: this relies on parse_aspect() knowing each word the option table
  // allows, and the default 1:1. A word added to the table must be added there too.
  options.aspect = *share::parse_aspect(args.choice("--aspect", "1:1"));
  // -1 lies outside the option's range and so marks it as not given, while --quality 0 is kept as
  // a real value.
  if (const int quality = args.count("--quality", -1); quality >= 0) options.quality = quality;
  options.salvage = args.given("--salvage");
  if (const std::string_view depth = args.choice("--depth", ""); !depth.empty()) {
    options.depth = depth == "15" ? 15 : 8;
  }
  options.palette = args.choice("--palette", "");
  // An empty palette in ExportOptions means that none was chosen, so an explicit empty argument
  // has to be caught here or it would pass for the default.
  if (args.given("--palette") && options.palette.empty()) {
    return report_usage(streams, "export", "--palette takes clip, frame or a palette file");
  }
  options.dither = args.given("--dither");
  // Has to come before run_export(), since it may be what sets the format.
  if (std::string error = settle_export_options(options); !error.empty()) {
    return report_usage(streams, "export", error);
  }
  return run_export(options, streams);
}

}  // namespace

// The limits here hold for every format together, so --quality runs to WebM's 63. The help text
// repeats numbers kept in code, such as the defaults 23 and 34 and the limits 51 and 63: change
// them together with default_quality() and max_quality(). Being constinit, the table is ready
// before any dynamic initialisation runs, and all its entries must be constant expressions.
constinit const CommandSpec kExportCommand{
    .name = "export",
    .positional = {"FILE", "OUT"},
    .options = {choice_option("--format",
                              {"gif", "webp", "apng", "mp4", "webm", "flc", "fli", "zoetra"}),
                decimal_option("--fps", "F", 0.001, 1000),
                count_option("--scale", "N", 1, share::kMaxExportScale),
                choice_option("--aspect", {"4:3", "1:1", "auto"}),
                count_option("--quality", "Q", 0, 63), choice_option("--depth", {"8", "15"}),
                text_option("--palette", "P"), flag_option("--dither"), flag_option("--salvage")},
    .summary = "write a GIF, WebP, APNG, MP4 or WebM file to share, or an FLC or FLI",
    .details =
        "Writes the animation as one file. The format comes from OUT's extension\n"
        "(.gif, .webp, .apng or .png, .mp4, .webm, .flc) or --format; OUT '-' writes\n"
        "to standard output (give --format). GIF, WebP and APNG loop forever, MP4 and\n"
        "WebM play once; all hold the frames from the key frame to the one before\n"
        "the closing frame, which only leads back to the first.\n"
        "\n"
        "The members of the FLIC family, for the programs that read only them:\n"
        "  flc     an 8-bit FLC of the frames' own size, as games and their engines\n"
        "          read cut-scenes and sprites, and FFmpeg (VLC, mpv) and Pillow show\n"
        "  fli     an 8-bit FLI of 320 x 200 for a 4:3 screen, for DOS players and\n"
        "          demos; every other size is fitted to it as zoetra --fit does\n"
        "  zoetra  our own 16-bit file of 640 x 480, fitted alike\n"
        "They loop through their ring frame, which takes the closing frame's place\n"
        "(20 frames give 20 and the ring frame). .fli names both an FLI and our own\n"
        "file: give --format fli or zoetra with it. An FLI or FLC keeps every pixel\n"
        "and palette as an FLC. Every frame of a member shows for its speed (FLC\n"
        "and FLI count milliseconds and 1/70 s up to 65535, our own file\n"
        "milliseconds up to 200): a frame that lasts longer is written again.\n"
        "\n"
        "FILE may also be a GIF or a video that FFmpeg reads (MP4, WebM, MKV, MOV,\n"
        "AVI), for these members only: its frames at the times its container\n"
        "gives, at a speed that keeps them (its own when its frames come evenly),\n"
        "a frame written again or left out where the member's unit asks, as a\n"
        "note says. A GIF of at most 256 colours a frame keeps every pixel with\n"
        "--palette frame.\n"
        "\n"
        "  --fps F        frames a second (0.001 to 1000, up to three decimals);\n"
        "                 default: the header's speed, n milliseconds a frame\n"
        "                 (FLI: n/70 s; speed 0: 60 frames a second). A GIF or\n"
        "                 video is taken at this rate, its length kept\n"
        "  --scale N      enlarge N times, pixels kept sharp (1 to 8; not fli, zoetra)\n"
        "  --aspect A     4:3 shows the whole picture 4:3, 1:1 (the default) keeps\n"
        "                 pixels square, auto takes 4:3 for 320 x 200 and 640 x 400\n"
        "                 (drawn for 4:3 screens with tall pixels) and 1:1 for the\n"
        "                 rest. MP4 and WebM store the shape of the pixels (5:6 for\n"
        "                 320 x 200); the others are drawn at it, the short side\n"
        "                 grown through an area filter in linear light\n"
        "  --quality Q    MP4 and WebM: the rate factor, lower is better\n"
        "                 (mp4 0 to 51, default 23; webm 0 to 63, default 34;\n"
        "                 mp4 of over 2 million pixels: a constant quantiser Q - 3)\n"
        "  --depth D      flc: 8 bits a pixel (the default), or 15: no palette, the\n"
        "                 colours of our own file, as FFmpeg shows them\n"
        "  --palette P    flc and fli: clip, one palette for the whole clip (the\n"
        "                 default, but an FLI or FLC keeps its own); frame, each\n"
        "                 frame its own; or a palette file (.gpl, .pal, .act, or a PNG\n"
        "                 or GIF whose palette is taken), each pixel its nearest entry\n"
        "  --dither       flc, fli and zoetra: spread the colour lost to the palette\n"
        "                 (or to 15 bits) over neighbouring pixels\n"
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
