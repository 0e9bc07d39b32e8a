// The program's console texts and the one place that writes them. The
// banner, the progress lines and the closing line go to standard output,
// error messages and warnings to standard error.
#pragma once

#include <array>
#include <cstdio>
#include <string_view>

namespace zoetra::driver {

inline constexpr std::string_view kBanner = "\nZOETRA 1.1\n\n";
inline constexpr std::string_view kVersionLine = "ZOETRA 1.1\n";
inline constexpr std::string_view kUsage =
    "Usage:  ZOETRA [?] filespec[.TGA] [outfilename[.FLI]] /pp /speed=n /dither";
inline constexpr std::string_view kInvalidSpeed = "Invalid /speed=n option.";
inline constexpr std::string_view kSpeedRange =
    "(n is 0 to 200: the milliseconds from one frame to the next)";
inline constexpr std::string_view kFlicSpeedRange =
    "(n is 0 to 65,535: the milliseconds from one frame to the next)";
inline constexpr std::string_view kInvalidBackground =
    "Invalid --background=RRGGBB option.\n(RRGGBB is a colour in six hex digits, as in "
    "--background=000000 for black)";
inline constexpr std::string_view kInvalidSort =
    "Invalid --sort= option.\n(--sort=number orders the pictures by the last number in "
    "their names, --sort=name by their names)";
inline constexpr std::string_view kShellExpanded =
    "The shell expanded the wildcard: quote the pattern, as in zoetra 'frame*' movie";
inline constexpr std::string_view kCompressing = "compressing... \n";

inline constexpr std::array<std::string_view, 8> kHelpLines = {
    "                   ZOETRA - 32,768 Color Animation Maker",
    " ",
    "  ZOETRA produces 15bit (HiColor) format animations for use with the KINOVA",
    "HiColor Animation viewer.  ZOETRA will produce 15bit HiColor animations from",
    "a series of 15, 16 and 24 bit Targa(tm) images. ZOETRA requires a 386 computer",
    "with 2Mb of memory.",
    " ",
    kUsage,
};

// --help and -h: the whole help. "?" keeps the short help screen above.
inline constexpr std::string_view kHelp =
    "zoetra turns a numbered series of pictures into one 15-bit (HiColor)\n"
    "animation file of 640 x 480 pixels, which zoetra-view plays.\n"
    "\n"
    "Usage:  zoetra [options] PATTERN [OUTPUT]\n"
    "\n"
    "  PATTERN   the pictures, with * and ? as wildcards, in quotes so that zoetra\n"
    "            and not the shell expands them: 'frame*' reads FRAME1.TGA,\n"
    "            frame02.tga ...; 'frame*.png' reads PNG pictures, 'frame*.*' both.\n"
    "            Without an extension, .TGA is taken. Letter case does not matter.\n"
    "  OUTPUT    the animation; .FLI is added when it has no extension. Without\n"
    "            it: ZOETRA.FLI. A name ending in .TGA or .PNG is refused, and so\n"
    "            is one of another format (.GIF, .WEBP, .MP4, .WEBM, .APNG, .JPG):\n"
    "            zoetra-view export MOVIE.FLI MOVIE.GIF makes those.\n"
    "\n"
    "Options, in either form:\n"
    "  /pp, --pp             ping-pong: the pictures again backwards after the last\n"
    "  /speed=n, --speed=n   n milliseconds from one frame to the next, 0 to 200\n"
    "                        (67: about 15 frames a second; 0 asks for no wait,\n"
    "                        and players show 60 frames a second)\n"
    "  /dither, --dither     light error diffusion for 24- and 32-bit colour\n"
    "                        instead of plain truncation to 5 bits a component\n"
    "  --fit                 every picture scaled to fit 640 x 480, its shape kept,\n"
    "                        centred between black bars: pictures of any size up to\n"
    "                        16384 x 16384, averaged in linear light; an enlargement\n"
    "                        by a whole factor (320 x 240) repeats pixels\n"
    "  --background=RRGGBB   pictures with alpha composed over this colour (hex, as\n"
    "                        in --background=000000, or #RRGGBB as in #000000); it\n"
    "                        also fills the bars of --fit. Without it, alpha is\n"
    "                        ignored\n"
    "  --sort=number         frames in the order of the last number in their names\n"
    "                        (frame2 before frame10); by default in the byte order\n"
    "                        of the names in capitals (frame10 before frame2)\n"
    "  --format=NAME         the file written: zoetra (the default: our own 15-bit\n"
    "                        file of 640 x 480, which zoetra-view plays), flc (an\n"
    "                        8-bit FLC of the first picture's size, which games,\n"
    "                        FFmpeg, VLC, mpv and Pillow read; .FLC is added) or\n"
    "                        fli (an 8-bit FLI of 320 x 200 for DOS programs and\n"
    "                        demos; other sizes need --fit, as on a 4:3 screen)\n"
    "  --depth=15            with flc: a 15-bit FLC without a palette, which\n"
    "                        FFmpeg and the players built on it show\n"
    "  --size=WxH            with flc: the frames' size, not the first picture's\n"
    "  --palette=clip        with flc or fli: one palette for the whole clip (the\n"
    "                        default; a clip of at most 256 colours is kept exactly)\n"
    "  --palette=frame       each frame its own palette\n"
    "  --palette=FILE        a fixed palette from a .gpl, .pal, .act, PNG or GIF\n"
    "                        file: every pixel takes its nearest colour\n"
    "  --transparent=N       with flc or fli: pixels under half alpha take index N,\n"
    "                        which no other colour gets\n"
    "                        With flc or fli, /speed=n is 0 to 65,535 (an FLI stores\n"
    "                        it in 1/70 s) and /dither diffuses into the palette\n"
    "  -q, --quiet           only errors and warnings: no banner, progress lines\n"
    "                        or closing line\n"
    "  -h, --help            this help (? shows the short one)\n"
    "  --version             the version\n"
    "  --                    every argument after it is a name\n"
    "\n"
    "Pictures read, known by their contents: Targa (8- and 16-bit colour-mapped;\n"
    "15-, 16-, 24- and 32-bit true colour; 8-bit grey; raw or run-length coded) and\n"
    "PNG (grey, grey with alpha, palette, RGB and RGBA at every bit depth,\n"
    "interlaced or not). Without --fit, pictures of up to 1024 x 1024 are read:\n"
    "smaller ones are centred on the canvas, larger ones cut at its right and\n"
    "bottom edges (a warning says so), and bigger pictures are refused.\n"
    "\n"
    "zoetra-view checks, inspects, plays, extracts and exports the animations:\n"
    "zoetra-view play MOVIE.FLI; zoetra-view --help tells more.\n";

class Console {
 public:
  // `err` null: errors go to `out` too.
  explicit Console(std::FILE* out, std::FILE* err = nullptr)
      : out_(out), err_(err != nullptr ? err : out) {}

  // Only errors and warnings from now on (--quiet): the banner, the
  // progress lines and the closing line are left out.
  void quiet(bool on) { quiet_ = on; }

  // Flushed at once, so that "Reading ..." shows while its picture loads.
  void print(std::string_view text);
  // What a run shows of itself, which --quiet leaves out.
  void progress(std::string_view text) {
    if (!quiet_) print(text);
  }
  // An error message or a warning. Standard output is flushed first (it is
  // after every print), so that a terminal shows an unfinished progress
  // line before the message.
  void error(std::string_view text);
  // A warning repeated after the run's own lines, which --quiet, which
  // shows it once, leaves out.
  void progress_warning(std::string_view text) {
    if (!quiet_) error(text);
  }

  void banner() { progress(kBanner); }
  // "Reading %s "
  void reading(std::string_view name);
  void compressing() { progress(kCompressing); }
  // Names a picture that failed to load, before its message: with its
  // progress line unless that is `shown` already, or on the error stream
  // under --quiet.
  void failed_picture(std::string_view name, bool shown);
  // Clears the screen first only on a terminal: a pipe or a file gets the
  // lines alone.
  void help_screen();

 private:
  std::FILE* out_;
  std::FILE* err_;
  bool quiet_ = false;
};

}  // namespace zoetra::driver
