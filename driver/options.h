// The command line: arguments in, the options record (or the reason the run
// stops) out. No file is touched here.
//
//   ZOETRA [?] filespec[.TGA] [outfilename[.FLI]] /pp /speed=n /dither
//
// An argument beginning with "/" is an option, recognised by its first
// characters without regard to case (/PPX is /PP, /speed=12x sets 12),
// unless a second "/" follows further on: then it is a path. "--pp",
// "--dither" and "--speed=N" are the same options; any other argument
// beginning with "-" ends the run with the usage line, so no option is ever
// taken as a name. The first other argument is the input pattern, the second
// the output name; both are turned into capitals and given a default
// extension. After an argument "--" every further one is a name; "--" itself
// is not counted among the 1 to 5 arguments allowed, nor are the options
// that have only their "--" forms: "--fit" (scaled to fit
// the canvas), "--background=RRGGBB" or "--background=#RRGGBB" (alpha
// composed over that colour) and "--sort=number" (frames in the order of the
// numbers in their names; "--sort=name" is the default), and "-q" or
// "--quiet" (only errors and warnings). An unknown option's usage error
// names it in its note.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "driver/error.h"
#include "picture/draw_options.h"

namespace zoetra::driver {

inline constexpr std::size_t kMaxArguments = 5;
inline constexpr std::string_view kInputExtension = ".TGA";
inline constexpr std::string_view kOutputExtension = ".FLI";
// The output's extension for the 8-bit FLC member.
inline constexpr std::string_view kFlcExtension = ".FLC";
// The other kind of picture read; an output name never ends in either.
inline constexpr std::string_view kPngExtension = ".PNG";
// The output name when none is given, or when forcing the extension still
// leaves it equal to the input pattern.
inline constexpr std::string_view kFallbackOutputName = "ZOETRA.FLI";

// How messages name the options that would help: as the command line
// spells them, or as the web page's Make form labels its choices.
enum class Wording { command_line, page };
struct OptionNames {
  std::string_view fit;
  std::string_view sort_by_number;
};
constexpr OptionNames option_names(Wording wording) {
  return wording == Wording::page ? OptionNames{"Fit", "the order by number"}
                                  : OptionNames{"--fit", "--sort=number"};
}

// The member of the FLIC family written (--format): our own 15-bit file,
// or the family's FLC or FLI.
enum class Format : std::uint8_t { zoetra, flc, fli };

// Where the colours of an FLC or FLI come from (--palette).
enum class PaletteSource : std::uint8_t { clip, frame, file };

// The largest speed an FLC or FLI header holds, in milliseconds.
inline constexpr int kMaxFlicSpeed = 65535;

struct Options {
  std::string input_pattern;
  std::string output_name;
  bool ping_pong = false;
  int speed = 0;  // 0..200
  bool dither = false;
  // The folders of the two names as typed, before the capitals: a folder
  // that exists as typed is the one used.
  std::string input_folder;
  std::string output_folder;
  // Pictures scaled to fit the canvas (--fit).
  bool fit = false;
  // What pictures with alpha are composed over (--background=RRGGBB).
  std::optional<picture::Rgb> background;
  // Frames ordered by the last number in their names (--sort=number).
  bool sort_by_number = false;
  // Only errors and warnings on the console (-q, --quiet).
  bool quiet = false;
  // The typed pattern had no extension and got kInputExtension.
  bool default_input_extension = false;
  Wording wording = Wording::command_line;

  Format format = Format::zoetra;
  int depth = 8;  // 8 or 15 (--depth=15: flc only)
  bool depth_given = false;
  // --size=WxH (flc only): the FLC's size instead of the first picture's.
  std::optional<std::pair<int, int>> size{};
  PaletteSource palette = PaletteSource::clip;
  bool palette_given = false;
  std::string palette_file{};        // with PaletteSource::file, as typed
  std::optional<int> transparent{};  // --transparent=N: the index of clear pixels

  friend bool operator==(const Options&, const Options&) = default;
};

// "?" asks for exit status 1, "--help" and "-h" for 0.
struct ShowHelp {
  int exit_status = 1;
  friend bool operator==(const ShowHelp&, const ShowHelp&) = default;
};
struct ShowVersion {
  friend bool operator==(const ShowVersion&, const ShowVersion&) = default;
};

// What a command line asks for: a run, the help or the version.
using Request = std::variant<Options, ShowHelp, ShowVersion>;
using ParseOutcome = Result<Request>;

inline picture::DrawOptions draw_options(const Options& options) {
  return {.dither = options.dither, .fit = options.fit, .background = options.background};
}

// `arguments` excludes the program's name: the request, or the first error
// met.
ParseOutcome parse_command_line(std::span<const std::string_view> arguments);

// Names are compared and stored in capitals: only "a".."z" change; every
// other byte, 128..255 included, is kept.
constexpr char upper_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string upper_case_copy(std::string_view text);

// `extension` includes its ".". Only the last path component counts: a name
// without "." there gets the extension; otherwise, with `force`, the last
// "." and what follows it are replaced by the extension, except that a name
// whose first two dots are adjacent ("..") gets it appended.
std::string default_extension(std::string_view name, std::string_view extension, bool force);

// The colour of --background=: six hex digits, with or without a "#".
std::optional<picture::Rgb> parse_background(std::string_view value);

// A /speed= value outside 0..200: the message and the range.
Error speed_error();

// The `/SPEED=` value: leading white space, one sign, decimal digits up to
// the first other character (none gives 0). Empty when outside 0..most
// (200, or 65,535 for an FLC or FLI), however large.
std::optional<int> parse_speed(std::string_view text, int most = 200);

// The extension an output gets for its member: .FLC for flc, .FLI else.
std::string_view output_extension(Format format);

}  // namespace zoetra::driver
