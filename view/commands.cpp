#include "view/commands.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "anim/reader.h"
#include "anim/report.h"
#include "anim/timing.h"
#include "common/canvas.h"
#include "common/counted.h"
#include "targa/targa_writer.h"
#include "view/animation_file.h"
#include "view/export.h"
#include "view/file_io.h"
#include "view/frame_folder.h"
#include "view/play.h"
#include "view/png_writer.h"
#include "view/progress.h"
#include "view/sheet.h"
#include "view/threads.h"

#ifndef ZOETRA_VERSION
#error "ZOETRA_VERSION must name the project version"
#endif

namespace zoetra::view {

namespace {

constexpr std::string_view kVersionLine = "zoetra-view " ZOETRA_VERSION "\n";

// ---------------------------------------------------------------------------
// The command table's vocabulary.

enum class ValueKind {
  choice,   // one of the listed words
  count,    // a whole number from `low` to `high`
  decimal,  // a number, fractions allowed, from `real_low` to `real_high`
  flag,     // no value: given or not
};

struct OptionSpec {
  std::string_view name;  // "--format"; given as "--format tga" or "--format=tga"
  ValueKind kind = ValueKind::choice;
  std::string_view value_name = {};  // shown in usage for a count: "--scale K"
  std::array<std::string_view, 6> choices = {};
  int low = 0;
  int high = 0;
  double real_low = 0;
  double real_high = 0;
};

constexpr OptionSpec choice_option(std::string_view name, std::array<std::string_view, 6> choices) {
  return {name, ValueKind::choice, {}, choices};
}

constexpr OptionSpec count_option(std::string_view name, std::string_view value_name, int low,
                                  int high) {
  return {name, ValueKind::count, value_name, {}, low, high};
}

constexpr OptionSpec decimal_option(std::string_view name, std::string_view value_name, double low,
                                    double high) {
  return {name, ValueKind::decimal, value_name, {}, 0, 0, low, high};
}

constexpr OptionSpec flag_option(std::string_view name) {
  return {name, ValueKind::flag};
}

struct CommandSpec {
  std::string_view name;
  std::array<std::string_view, 3> positional = {};  // names, in order
  bool last_repeats = false;                        // "FILE...": one or more of the last
  std::array<OptionSpec, 8> options = {};
  std::string_view summary;  // one line for the program's help
  std::string_view details;  // the command's help after its usage line
  int (*run)(const Arguments&, const Streams&) = nullptr;
};

template <typename T, std::size_t N>
std::span<const T> filled(const std::array<T, N>& items) {
  std::size_t n = 0;
  while (n < N && !items[n].empty()) ++n;
  return std::span<const T>(items).first(n);
}

std::span<const OptionSpec> options_of(const CommandSpec& command) {
  std::size_t n = 0;
  while (n < command.options.size() && !command.options[n].name.empty()) ++n;
  return std::span<const OptionSpec>(command.options).first(n);
}

// "sheet FILE OUT.png [--columns N] [--scale K]"; built by appending, as
// GCC 12 misreads " " + text at -O2 (-Wrestrict).
std::string synopsis(const CommandSpec& command) {
  std::string text(command.name);
  for (const std::string_view name : filled(command.positional)) text.append(" ").append(name);
  if (command.last_repeats) text.append("...");
  for (const OptionSpec& option : options_of(command)) {
    text.append(" [").append(option.name);
    if (option.kind != ValueKind::flag) text.append(" ").append(option.value_name);
    if (option.kind == ValueKind::choice) {
      const auto words = filled(option.choices);
      for (std::size_t i = 0; i < words.size(); ++i)
        text.append(i == 0 ? "" : "|").append(words[i]);
    }
    text.append("]");
  }
  return text;
}

// "info needs one FILE", "sheet needs a FILE and an OUT.png"
std::string missing_arguments(const CommandSpec& command) {
  const auto names = filled(command.positional);
  std::string text(command.name);
  text.append(" needs ");
  if (names.size() == 1 && !command.last_repeats) return text.append("one ").append(names[0]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool vowel = std::string_view("AEIOU").find(names[i][0]) != std::string_view::npos;
    text.append(i == 0 ? "" : " and ").append(vowel ? "an " : "a ").append(names[i]);
  }
  return text;
}

int usage_error(const Streams& streams, std::string_view command, std::string_view message) {
  print_line(streams.err, message);
  streams.err << "Run 'zoetra-view " << command << (command.empty() ? "" : " ")
              << "--help' for usage.\n";
  return kExitUsage;
}

std::optional<int> parse_count(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Options may stand anywhere after the command, as "--name value" or
// "--name=value"; "--" ends them. Help asked for anywhere before a wrong
// option wins over every other fault of the line.
class CommandLineParser {
 public:
  explicit CommandLineParser(const CommandSpec& command) : command_(command) {}

  struct Parsed {
    Arguments arguments;
    bool help = false;
    Status usage;  // fails with what is wrong with the line
  };

  Parsed parse(std::span<const std::string_view> args) const {
    Parsed parsed;
    std::vector<std::pair<const OptionSpec*, std::string_view>> given;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string_view arg = args[i];
      if (options_done || arg.size() < 2 || arg[0] != '-') {
        parsed.arguments.positional_.push_back(arg);
        continue;
      }
      if (arg == "--") {
        options_done = true;
        continue;
      }
      if (arg == "--help" || arg == "-h") {
        parsed.help = true;
        continue;
      }
      std::string_view name = arg;
      std::optional<std::string_view> value;
      if (const auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      const OptionSpec* option = find_option(name);
      if (option == nullptr) return fail(parsed, "unknown option '" + std::string(name) + "'");
      if (option->kind == ValueKind::flag) {
        if (value) return fail(parsed, "option '" + std::string(name) + "' takes no value");
        given.emplace_back(option, std::string_view{});
        continue;
      }
      if (!value) {
        if (i + 1 == args.size()) {
          return fail(parsed, "option '" + std::string(name) + "' needs a value");
        }
        value = args[++i];
      }
      given.emplace_back(option, *value);
    }
    if (parsed.help) return parsed;

    const std::size_t wanted = filled(command_.positional).size();
    const std::size_t got = parsed.arguments.positional_.size();
    if (command_.last_repeats ? got < wanted : got != wanted) {
      return fail(parsed, missing_arguments(command_));
    }
    // An option given twice takes its last value; values are judged in the
    // row's order, whatever the order given.
    for (const OptionSpec& option : options_of(command_)) {
      const auto last = std::find_if(given.rbegin(), given.rend(),
                                     [&](const auto& entry) { return entry.first == &option; });
      if (last == given.rend()) continue;
      if (Status taken = take_value(option, last->second, parsed.arguments); !taken) {
        return fail(parsed, taken.error().message);
      }
    }
    return parsed;
  }

 private:
  static Parsed fail(Parsed& parsed, std::string error) {
    parsed.usage = Error{std::move(error)};
    return std::move(parsed);
  }

  const OptionSpec* find_option(std::string_view name) const {
    for (const OptionSpec& option : options_of(command_)) {
      if (option.name == name) return &option;
    }
    return nullptr;
  }

  // Stores the value, or fails with a usage error.
  static Status take_value(const OptionSpec& option, std::string_view text, Arguments& arguments) {
    Arguments::Value value{option.name, text, 0};
    switch (option.kind) {
      case ValueKind::choice: {
        const auto words = filled(option.choices);
        if (std::find(words.begin(), words.end(), text) == words.end()) {
          std::string list;
          for (std::size_t i = 0; i < words.size(); ++i) {
            list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
          }
          return Error{"unknown " + std::string(option.name.substr(2)) + " '" + std::string(text) +
                       "' (" + list + ")"};
        }
        break;
      }
      case ValueKind::count: {
        const auto number = parse_count(text, option.low, option.high);
        if (!number) {
          return Error{std::string(option.name) + " takes a number from " +
                       std::to_string(option.low) + " to " + std::to_string(option.high)};
        }
        value.number = *number;
        break;
      }
      case ValueKind::decimal: {
        double number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc{} || end != text.data() + text.size() ||
            !(number >= option.real_low && number <= option.real_high)) {
          char range[64];
          std::snprintf(range, sizeof range, " takes a number from %g to %g", option.real_low,
                        option.real_high);
          return Error{std::string(option.name) + range};
        }
        value.real = number;
        break;
      }
      case ValueKind::flag:
        break;
    }
    arguments.values_.push_back(value);
    return {};
  }

  const CommandSpec& command_;
};

const Arguments::Value* Arguments::find(std::string_view name) const {
  for (const Value& value : values_) {
    if (value.name == name) return &value;
  }
  return nullptr;
}

std::string_view Arguments::choice(std::string_view name, std::string_view fallback) const {
  const Value* value = find(name);
  return value != nullptr ? value->text : fallback;
}

int Arguments::count(std::string_view name, int fallback) const {
  const Value* value = find(name);
  return value != nullptr ? value->number : fallback;
}

double Arguments::decimal(std::string_view name, double fallback) const {
  const Value* value = find(name);
  return value != nullptr ? value->real : fallback;
}

bool Arguments::given(std::string_view name) const {
  return find(name) != nullptr;
}

int report_usage(const Streams& streams, std::string_view command, std::string_view message) {
  return usage_error(streams, command, message);
}

int report(const Streams& streams, const Error& error) {
  print_line(streams.err, error.message);
  return kExitFailure;
}

std::string frame_file_name(std::size_t index, std::size_t frames, PictureFormat format) {
  const std::size_t digits = std::max<std::size_t>(4, std::to_string(frames - 1).size());
  std::string number = std::to_string(index);
  number.insert(0, digits - std::min(digits, number.size()), '0');
  return "frame" + number + (format == PictureFormat::png ? ".png" : ".tga");
}

namespace {

// ---------------------------------------------------------------------------
// The commands' bodies.

std::string frames_text(std::size_t frames) {
  return counted(frames, "frame");
}

// The frames a command that writes may use, counted on the terminal.
Result<UsableFrames> usable_frames(const OpenAnimation& animation, bool salvage,
                                   std::string_view doing, const Streams& streams) {
  Progress progress(streams.progress, "check", animation.header.frames_expected());
  const Survey survey = survey_frames(animation.bytes, progress);
  progress.clear();
  return usable_frames(survey, animation.path, salvage, doing, streams.err);
}

int run_check(const Arguments& args, const Streams& streams) {
  int status = kExitOk;
  for (const std::string_view path : args.positional()) {
    const auto file = read_whole_file(std::filesystem::path(path));
    if (!file) {
      streams.out.flush();
      status = report(streams, file.error());
      continue;
    }
    const auto frames = check_bytes(*file, path, streams.progress, "check " + std::string(path));
    if (frames) {
      streams.out << anim::valid_verdict(path, *frames) << "\n";
    } else {
      streams.out << frames.error().message << "\n";
      status = kExitFailure;
    }
  }
  return status;
}

int run_info(const Arguments& args, const Streams& streams) {
  const std::string_view path = args[0];
  auto animation = open_animation(path);
  if (!animation) return report(streams, animation.error());
  const anim::AnimationHeader& header = animation->header;
  std::ostream& out = streams.out;
  if (header.member != anim::Member::own) {
    // Whether a family file has its ring frame shows only once it is
    // walked: the table waits for the walk.
    std::string rows;
    const anim::WalkResult walked = anim::walk_animation(
        animation->bytes, [&](const anim::Picture&, const anim::FrameInfo& info) {
          rows += anim::frame_row(info);
          return true;
        });
    out << anim::summary_text(path, animation->bytes.size(), header, walked.frames_in_file) << rows;
    if (walked.fault) {
      out.flush();
      return report(streams, fault_error(path, *walked.fault));
    }
    return kExitOk;
  }
  out << anim::summary_text(path, animation->bytes.size(), header, header.frames_expected());

  // The table itself shows how far the walk has come.
  Progress silent(nullptr, "info", 0);
  const Status walked =
      walk_frames(*animation, silent, [&](const anim::Picture&, const anim::FrameInfo& info) {
        out << anim::frame_row(info);
        return Status{};
      });
  if (!walked) {
    out.flush();
    return report(streams, walked.error());
  }
  return kExitOk;
}

// PNG bytes go to the file; a failed write is the file's to name.
PngWriter png_into(ReplacingFile& file, const std::filesystem::path& target, int threads = 0) {
  return PngWriter(
      [&file, &target](std::span<const std::uint8_t> bytes) -> Status {
        if (!file.append(bytes)) return write_error(file, target);
        return {};
      },
      threads);
}

// Why a picture could not be written: the file's failure when it had one,
// else the encoder's.
Error picture_failed(const ReplacingFile& file, const std::filesystem::path& target,
                     const Status& drawn) {
  if (file.error() != 0) return write_error(file, target);
  return Error{"cannot write " + quoted(target) + ": " + drawn.error().message};
}

// Into a new file put in place once complete; a link of the picture's name
// is replaced, never written through.
// The picture's colours as a palette and each pixel's index, when it has
// at most 256; nothing otherwise.
struct IndexedPicture {
  std::vector<std::uint8_t> palette;  // RGB triples
  std::vector<std::uint8_t> indices;
};
std::optional<IndexedPicture> as_indexed(const anim::Picture& picture) {
  IndexedPicture indexed;
  if (picture.kind() == anim::PictureKind::indexed) {
    for (const anim::Rgb& c : picture.palette()) {
      indexed.palette.insert(indexed.palette.end(), {c.red, c.green, c.blue});
    }
    indexed.indices.assign(picture.indices().begin(), picture.indices().end());
    return indexed;
  }
  // Index + 1 of each 15-bit colour seen, 0 for none; cleared again after.
  thread_local std::vector<std::uint16_t> slot(std::size_t{1} << 15, 0);
  std::vector<std::uint16_t> seen;
  indexed.indices.resize(picture.words().size());
  bool fits = true;
  for (std::size_t i = 0; i < picture.words().size(); ++i) {
    const std::size_t colour = picture.words()[i] & 0x7FFFu;
    if (slot[colour] == 0) {
      if (seen.size() == 256) {
        fits = false;
        break;
      }
      seen.push_back(static_cast<std::uint16_t>(colour));
      slot[colour] = static_cast<std::uint16_t>(seen.size());
      const auto p = static_cast<HiColor>(colour);
      indexed.palette.insert(indexed.palette.end(),
                             {expand5(red_of(p)), expand5(green_of(p)), expand5(blue_of(p))});
    }
    indexed.indices[i] = static_cast<std::uint8_t>(slot[colour] - 1);
  }
  for (const std::uint16_t colour : seen) slot[colour] = 0;
  if (!fits) return std::nullopt;
  return indexed;
}

// A picture of at most 256 colours is written with a palette: exact, and
// about a third of the size. The picture is committed with its batch.
Status write_frame_png(const std::filesystem::path& path, const anim::Picture& picture,
                       OutputBatch& batch) {
  auto file = create_output(path, Links::replace);
  if (!file) return file.error();
  PngWriter png = png_into(**file, path);
  const auto width = static_cast<std::uint32_t>(picture.width());
  const auto height = static_cast<std::uint32_t>(picture.height());
  Status drawn;
  if (const auto indexed = as_indexed(picture)) {
    drawn = png.begin_indexed(width, height, indexed->palette);
    for (std::uint32_t y = 0; drawn && y < height; ++y) {
      drawn = png.write_row(std::span(indexed->indices).subspan(std::size_t{y} * width, width));
    }
  } else {
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    drawn = png.begin(width, height);
    for (int y = 0; drawn && y < picture.height(); ++y) {
      picture.rgb_row(y, row.data());
      drawn = png.write_row(row);
    }
  }
  if (drawn) drawn = png.end();
  if (!drawn) return picture_failed(**file, path, drawn);
  return batch.add(std::move(*file), path);
}

// Frames of 15-bit words as 16-bit Targa holding the words unchanged, the
// 8-bit members' as 8-bit colour-mapped Targa with the frame's palette.
std::vector<std::uint8_t> frame_targa(const anim::Picture& picture) {
  if (picture.holds_words()) {
    return targa::encode_targa_hicolor(picture.width(), picture.height(), picture.words());
  }
  std::vector<std::uint8_t> palette;
  palette.reserve(picture.palette().size() * 3);
  for (const anim::Rgb& c : picture.palette())
    palette.insert(palette.end(), {c.red, c.green, c.blue});
  return targa::encode_targa_colour_mapped(picture.width(), picture.height(), palette,
                                           picture.indices());
}

Status write_frame_targa(const std::filesystem::path& path, const anim::Picture& picture,
                         OutputBatch& batch) {
  auto file = create_output(path, Links::replace);
  if (!file) return file.error();
  // A failed write shows again, and first, at the commit.
  (void)(*file)->append(frame_targa(picture));
  return batch.add(std::move(*file), path);
}

int run_extract(const Arguments& args, const Streams& streams) {
  const PictureFormat format =
      args.choice("--format", "png") == "tga" ? PictureFormat::tga : PictureFormat::png;
  const std::filesystem::path dir(args[1]);

  auto animation = open_animation(args[0]);
  if (!animation) return report(streams, animation.error());
  const bool salvage = args.given("--salvage");
  const bool force = args.given("--force");
  // One of our own files, whose header counts its frames in full, is
  // checked beside the extraction, by a walk on a thread of its own: no
  // picture takes its place before the check has found no fault, and a
  // folder made meanwhile goes again when it does. Salvaging, removing
  // earlier pictures (--force), and the family's files, whose frame count
  // only the walk tells, wait for the check first.
  const bool beside = !salvage && !force && animation->header.member == anim::Member::own;
  Survey survey;
  Workers checker(beside ? 1 : 0);
  std::optional<Result<UsableFrames>> checked;
  const auto check = [&]() -> const Result<UsableFrames>& {
    if (!checked) {
      (void)checker.finish();
      checked = usable_frames(survey, animation->path, salvage, "writing", streams.err);
    }
    return *checked;
  };
  if (beside) {
    (void)checker.submit([&] {
      Progress silent(nullptr, "check", 0);
      survey = survey_frames(animation->bytes, silent);
      return Status{};
    });
  } else {
    checked = usable_frames(*animation, salvage, "writing", streams);
    if (!*checked) return report(streams, checked->error());
  }
  // The folders this run makes, from `dir` up to the first that was missing.
  std::filesystem::path first_made;
  std::error_code absent;
  for (std::filesystem::path at = dir; !at.empty() && !std::filesystem::exists(at, absent);
       at = at.parent_path()) {
    first_made = at;
    if (at == at.parent_path()) break;
  }
  // A run that fails, by a fault in the file, a write, or memory running
  // out on the way, takes those folders away again while they are empty.
  struct MadeFolders {
    const std::filesystem::path& dir;
    const std::filesystem::path& first;
    bool kept = false;
    ~MadeFolders() {
      for (std::filesystem::path at = dir; !kept && !first.empty(); at = at.parent_path()) {
        std::error_code ignored;
        std::filesystem::remove(at, ignored);  // only when empty
        if (at == first || at == at.parent_path()) break;
      }
    }
  } made{dir, first_made};
  // Held until the last picture is in place.
  const auto taken = prepare_frame_folder(dir, std::filesystem::path(args[0]), force);
  if (!taken) {
    if (const auto& usable = check(); !usable) return report(streams, usable.error());
    return report(streams, taken.error());
  }

  // Until the check says otherwise, a file of ours is whole.
  const std::size_t expected = animation->header.frames_expected();
  const UsableFrames usable = beside ? UsableFrames{expected, expected, true} : **checked;
  // Names keep the digits of the whole file even when only part is written.
  const std::size_t frames = usable.frames_in_file;
  // The closing frame only leads back to the first picture; a salvaged file
  // that stops early has none, nor has a family file without a ring frame.
  const std::size_t wanted = args.given("--no-closing-frame") && usable.closes_loop && frames > 1
                                 ? frames - 1
                                 : usable.frames;
  // Pictures are encoded and written on threads of their own while the walk
  // decodes the next, as many as processors; each batch of pictures waits
  // on the disk once, so the larger the better (measured: 128 pictures a
  // batch take two thirds of the time of 16). A held picture keeps its
  // descriptor: two batches stay well within the process's limit. Hidden
  // files (where none can be unnamed) commit sooner, so that the writers
  // and two batches of them stay within the places the signal handler
  // watches.
  constexpr int kMostPictureWriters = 24;
  constexpr std::size_t kMostPicturesABatch = 128;
  constexpr std::size_t kWatchedPicturesABatch = 16;
  constexpr rlim_t kSpareDescriptors = 64;
  std::size_t pictures_a_batch = kMostPicturesABatch;
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const rlim_t room =
        limit.rlim_cur > kSpareDescriptors ? (limit.rlim_cur - kSpareDescriptors) / 2 : 1;
    pictures_a_batch = std::clamp<std::size_t>(room, 1, kMostPicturesABatch);
  }
  OutputBatch batch(pictures_a_batch, kWatchedPicturesABatch, [&] {
    const auto& found = check();
    return found ? Status{} : Status{found.error()};
  });
  Workers writers(std::min(kMostPictureWriters, processors()));
  Progress progress(streams.progress, "extract", wanted);
  const Status walked = walk_frames(
      *animation, progress, [&](const anim::Picture& picture, const anim::FrameInfo& info) {
        if (info.index >= wanted) return Status{};
        std::filesystem::path target = dir / frame_file_name(info.index, frames, format);
        return writers.submit([target = std::move(target), copy = picture, format, &batch] {
          return format == PictureFormat::png ? write_frame_png(target, copy, batch)
                                              : write_frame_targa(target, copy, batch);
        });
      });
  // After a failure the pictures not yet committed are dropped with the
  // batch: their names keep what they held.
  Status written = writers.finish();
  if (written) written = batch.finish();
  progress.clear();
  if (const auto& found = check(); !found) return report(streams, found.error());
  if (!written) return report(streams, written.error());
  // Salvaging, the walk ends at the fault already named.
  if (!walked && writers.succeeded() < wanted) return report(streams, walked.error());
  made.kept = true;
  streams.out << "wrote " << frames_text(wanted) << " to " << dir.string() << " ("
              << frame_file_name(0, frames, format) << " to "
              << frame_file_name(wanted - 1, frames, format) << ")\n";
  return kExitOk;
}

// Draws the sheet into `target`, a replacing file: an earlier sheet stays
// whole until the new one is complete, and is kept when `sound` fails on
// the survey the drawing's walk made of the file; a device is written as it
// stands.
Status write_sheet(const OpenAnimation& animation, const SheetLayout& layout,
                   const std::filesystem::path& target, const Streams& streams,
                   const std::function<Status(const std::optional<Survey>&)>& sound = {}) {
  auto file = create_output(target, Links::follow);
  if (!file) return file.error();
  // One large picture: its bands are deflated on as many threads as there
  // are processors.
  PngWriter png = png_into(**file, target, processors());
  SheetRenderer sheet(layout, png);
  Status drawn = sheet.begin();
  std::size_t added = 0;
  Progress progress(streams.progress, "sheet", layout.frames);
  std::optional<Survey> survey;
  Status walked = walk_frames(
      animation, progress,
      [&](const anim::Picture& picture, const anim::FrameInfo&) {
        if (drawn) drawn = sheet.add_frame(picture);
        if (drawn) ++added;
        return drawn;
      },
      &survey);
  progress.clear();
  if (sound) {
    if (Status found = sound(survey); !found) return found;
  }
  // Salvaging, the walk ends at the fault already named, after the frames
  // the sheet was laid out for.
  if (!walked && drawn && added == layout.frames) walked = {};
  if (drawn && walked) drawn = sheet.end();
  if (!drawn) return picture_failed(**file, target, drawn);
  if (!walked) return walked;
  return commit_output(**file, target);
}

void print_sheet_written(const Streams& streams, const std::filesystem::path& target,
                         const SheetLayout& layout) {
  streams.out << "wrote " << target.string() << ": " << layout.width << " x " << layout.height
              << " pixels, " << frames_text(layout.frames) << " in "
              << counted(static_cast<std::uint64_t>(layout.columns), "column") << "\n";
}

int run_sheet(const Arguments& args, const Streams& streams) {
  const std::string_view path = args[0];
  const std::filesystem::path target(args[1]);

  auto animation = open_animation(path);
  if (!animation) return report(streams, animation.error());
  const bool salvage = args.given("--salvage");
  const int scale = args.count("--scale", kDefaultScale);
  const int columns = args.count("--columns", 0);
  // A sheet too large is refused before the file is walked, where the
  // frame count is known up front.
  if (!salvage) {
    if (const auto planned = plan_sheet(animation->header.frames_expected(), scale, columns,
                                        animation->header.width, animation->header.height);
        !planned) {
      return report(streams, Error{"cannot draw the sheet: " + planned.error().message});
    }
  }
  const auto itself = [&] {
    std::error_code ignored;
    return std::filesystem::equivalent(path, target, ignored);
  };
  // A file that proves sound, as nearly every one does, is checked by the
  // drawing's own walk; the sheet takes its place only once the walk has
  // found no fault. A device takes the bytes as they come, so it waits for
  // a check of its own first, as does a file that is being salvaged.
  std::optional<Result<UsableFrames>> checked;
  const TargetKind kind = target_kind(target.string(), Links::follow);
  const auto expected = plan_sheet(animation->header.frames_expected(), scale, columns,
                                   animation->header.width, animation->header.height);
  if (!salvage && expected && !itself() &&
      (kind == TargetKind::missing || kind == TargetKind::regular)) {
    bool as_laid_out = false;
    const Status written = write_sheet(
        *animation, *expected, target, streams, [&](const std::optional<Survey>& survey) {
          // Ended early by a failure to draw: the check first, as below.
          if (!survey) return Status{Error{"not checked"}};
          checked = usable_frames(*survey, animation->path, false, "drawing", streams.err);
          as_laid_out = *checked && (*checked)->frames == expected->frames;
          return as_laid_out ? Status{} : Status{Error{"not as laid out"}};
        });
    if (as_laid_out) {
      if (!written) return report(streams, written.error());
      print_sheet_written(streams, target, *expected);
      return kExitOk;
    }
    // Damaged, of fewer frames than its header says (a family file without
    // its ring frame), or not drawn: the check's verdict, as below.
  }
  const auto usable = checked ? *checked : usable_frames(*animation, salvage, "drawing", streams);
  if (!usable) return report(streams, usable.error());
  const auto layout =
      plan_sheet(usable->frames, scale, columns, animation->header.width, animation->header.height);
  if (!layout) return report(streams, Error{"cannot draw the sheet: " + layout.error().message});
  if (itself()) {
    return report(streams,
                  Error{"cannot write '" + target.string() + "': it is the animation itself"});
  }
  if (Status written = write_sheet(*animation, *layout, target, streams); !written) {
    return report(streams, written.error());
  }
  print_sheet_written(streams, target, *layout);
  return kExitOk;
}

// ---------------------------------------------------------------------------
// The table. A new command is one row: its name, positional argument names
// (`last_repeats` for "FILE..."), options with their kind of value
// (choice_option or count_option), a one-line summary for the program's
// help, the help text below its usage line, and a body
// `int run_x(const Arguments&, const Streams&)`, declared in the command's
// own header, that reports its failures with report() (report_usage() for
// a value its row cannot judge). Parsing, --help, `help CMD`, usage errors
// and the program's help all follow from the row.
// A new kind of value is one ValueKind, with its cases in take_value() and
// synopsis(); more options or positionals than a row holds, a larger array.
constexpr std::array kCommands = {
    CommandSpec{
        .name = "check",
        .positional = {"FILE"},
        .last_repeats = true,
        .summary = "check each file and name its first fault",
        .details =
            "Walks each animation file frame by frame and decodes it, checking its\n"
            "structure on the way: every header field, each chunk's type, size and\n"
            "block, the frame and packet counts, that every packet decodes within its\n"
            "block, that the file ends after its last frame and that the size total\n"
            "matches the packets. Pixel values carry no checksum: a changed colour that\n"
            "keeps the structure intact is not noticed. Prints one line per file:\n"
            "  FILE: valid, N frames\n"
            "  FILE: invalid at byte OFFSET: REASON     (the first fault found)\n"
            "N counts every frame in the file: the key frame, the delta frames and the\n"
            "closing frame (of an FLI or FLC file: its frames and the ring frame). A file\n"
            "of the family that is laid out well but not read says why instead:\n"
            "  FILE: not supported: REASON      (a depth other than 8 bits)\n"
            "  FILE: too large: REASON          (over 16384 a side or 512 MB)\n"
            "\n"
            "Exit status: 0 when every file is valid, 1 otherwise, 2 on a wrong command line.\n",
        .run = run_check,
    },
    CommandSpec{
        .name = "info",
        .positional = {"FILE"},
        .summary = "show the file header and a table of frames",
        .details = "Shows the file header (frame count, speed, size total, geometry), the\n"
                   "file's length and a table of frames: index, byte offset of the frame\n"
                   "header, chunks, bytes (header included) and pixels changed since the\n"
                   "frame before (for the key frame: since a black picture). For FLI and\n"
                   "FLC files: the member, geometry, depth and speed instead.\n"
                   "\n"
                   "The speed is the time from one frame to the next in milliseconds (FLI:\n"
                   "in 1/70 s), shown with the frame rate it gives; speed 0 asks for no wait\n"
                   "and is shown at 60 frames a second.\n"
                   "\n"
                   "Exit status: 0 for a valid file; 1 when it is damaged (the table stops at\n"
                   "the fault) or cannot be read; 2 on a wrong command line.\n",
        .run = run_info,
    },
    CommandSpec{
        .name = "extract",
        .positional = {"FILE", "DIR"},
        .options = {choice_option("--format", {"png", "tga"}), flag_option("--no-closing-frame"),
                    flag_option("--force"), flag_option("--salvage")},
        .summary = "write every frame as a picture into DIR",
        .details = "Writes every frame, the key frame and the closing frame included, as\n"
                   "DIR/frame0000.png, DIR/frame0001.png and so on (more digits when there\n"
                   "are more than 10,000 frames). DIR is created when missing. The file is\n"
                   "checked whole before any picture takes its place, so a damaged file\n"
                   "gives no pictures. Each picture is written to a new file, renamed into\n"
                   "place once complete.\n"
                   "\n"
                   "  --format png         8-bit RGB PNG (the default)\n"
                   "  --format tga         16-bit true-colour Targa holding the frame's words\n"
                   "                       unchanged: converting these frames, all but the\n"
                   "                       last, with zoetra (and the same /speed=) gives the\n"
                   "                       file back. FLI and FLC frames: 8-bit colour-mapped\n"
                   "                       Targa with the frame's palette.\n"
                   "  --no-closing-frame   leave out the last frame, which leads back to the\n"
                   "                       first picture (an FLI or FLC file's ring frame)\n"
                   "  --force              remove the frame pictures DIR already holds first;\n"
                   "                       without it such a folder is refused, so that old\n"
                   "                       frames never mix with new ones\n"
                   "  --salvage            write the frames before a damaged file's first\n"
                   "                       fault instead, naming the fault on standard error\n"
                   "\n"
                   "Exit status: 0 on success, 1 when the file is damaged or cannot be read,\n"
                   "DIR holds frame pictures or a picture cannot be written, 2 on a wrong\n"
                   "command line.\n",
        .run = run_extract,
    },
    CommandSpec{
        .name = "sheet",
        .positional = {"FILE", "OUT.png"},
        .options = {count_option("--columns", "N", 1, 1 << 16),
                    count_option("--scale", "K", 1, kMaxScale), flag_option("--salvage")},
        .summary = "draw all frames as numbered thumbnails",
        .details =
            "Draws all frames as thumbnails on one PNG contact sheet, numbered from 0\n"
            "in the order they play.\n"
            "\n"
            "  --columns N    thumbnails per row (default: a roughly square sheet)\n"
            "  --scale K      thumbnails 1/K of the picture on each side, K from 1 to 160\n"
            "                 (default 4: 160 x 120 pixels)\n"
            "  --salvage      draw the frames before a damaged file's first fault\n"
            "                 instead, naming the fault on standard error\n"
            "\n"
            "A sheet is at most 16384 pixels on a side; a larger one is refused with a\n"
            "scale that would fit.\n"
            "\n"
            "Exit status: 0 on success, 1 when the file is damaged or cannot be read,\n"
            "the sheet would be too large or cannot be written, 2 on a wrong command line.\n",
        .run = run_sheet,
    },
    CommandSpec{
        .name = "play",
        .positional = {"FILE"},
        .options = {decimal_option("--fps", "F", anim::kMinFrameRate, anim::kMaxFrameRate),
                    count_option("--scale", "N", 1, kMaxPlayScale), flag_option("--fullscreen"),
                    count_option("--start", "K", 0, anim::kMaxFrameCount), flag_option("--paused"),
                    flag_option("--once"), flag_option("--salvage"), flag_option("--stats")},
        .summary = "play the animation in a window",
        .details = kPlayDetails,
        .run = run_play_command,
    },
    CommandSpec{
        .name = "export",
        .positional = {"FILE", "OUT"},
        .options = {choice_option("--format", {"gif", "webp", "apng", "mp4", "webm"}),
                    decimal_option("--fps", "F", 0.001, 1000),
                    count_option("--scale", "N", 1, anim::kMaxExportScale),
                    count_option("--quality", "Q", 0, 63), flag_option("--salvage")},
        .summary = "write a GIF, WebP, APNG, MP4 or WebM file to share",
        .details = "Writes the animation as one file. The format comes from OUT's extension\n"
                   "(.gif, .webp, .apng or .png, .mp4, .webm) or --format; OUT '-' writes to\n"
                   "standard output (give --format). GIF, WebP and APNG loop forever, MP4 and\n"
                   "WebM play once; all hold the frames from the key frame to the one before\n"
                   "the closing frame, which only leads back to the first.\n"
                   "\n"
                   "  --fps F        frames a second (0.001 to 1000, up to three decimals);\n"
                   "                 default: the header's speed, n milliseconds a frame\n"
                   "                 (FLI: n/70 s; speed 0: 60 frames a second)\n"
                   "  --scale N      enlarge N times, pixels kept sharp (1 to 8)\n"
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
    },
};

// ---------------------------------------------------------------------------
// The dispatcher.

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// A synopsis and its summary, the summary in a column of its own.
void help_line(std::ostream& out, std::string_view synopsis, std::string_view summary) {
  constexpr std::size_t kSummaryColumn = 36;
  std::string line = "  " + std::string(synopsis);
  if (line.size() + 1 > kSummaryColumn) {
    out << line << "\n";
    line.clear();
  }
  line.resize(kSummaryColumn, ' ');
  out << line << summary << "\n";
}

void program_help(std::ostream& out) {
  out << "Usage: zoetra-view COMMAND [ARGUMENTS]\n"
         "\n"
         "Reads the animation files that zoetra writes, and FLI and FLC files (the\n"
         "8-bit members of the same family) at their own size and palette.\n"
         "\n"
         "Commands:\n";
  for (const CommandSpec& command : kCommands) help_line(out, synopsis(command), command.summary);
  help_line(out, "help [COMMAND]", "show this text or a command's");
  help_line(out, "--version", "show the program's version");
  out << "\n"
         "Run 'zoetra-view COMMAND --help' for the details of a command.\n"
         "\n"
         "Exit status: 0 when all went well; 1 when a file is damaged, cannot be\n"
         "read or its output cannot be written; 2 when the command line is wrong.\n";
}

void command_help(std::ostream& out, const CommandSpec& command) {
  out << "Usage: zoetra-view " << synopsis(command) << "\n\n" << command.details;
}

}  // namespace

int run_view(std::span<const std::string_view> args, const Streams& streams) {
  if (args.empty()) {
    program_help(streams.err);
    return kExitUsage;
  }
  const std::string_view first = args[0];
  if (first == "--help" || first == "-h") {
    program_help(streams.out);
    return kExitOk;
  }
  if (first == "--version") {
    streams.out << kVersionLine;
    return kExitOk;
  }
  if (first == "help") {
    if (args.size() == 1) {
      program_help(streams.out);
      return kExitOk;
    }
    const CommandSpec* command = find_command(args[1]);
    if (command == nullptr) {
      return usage_error(streams, "", "no command '" + std::string(args[1]) + "'");
    }
    command_help(streams.out, *command);
    return kExitOk;
  }
  const CommandSpec* command = find_command(first);
  if (command == nullptr) {
    return usage_error(streams, "", "no command '" + std::string(first) + "'");
  }
  const auto parsed = CommandLineParser(*command).parse(args.subspan(1));
  if (parsed.help) {
    command_help(streams.out, *command);
    return kExitOk;
  }
  if (!parsed.usage) return usage_error(streams, command->name, parsed.usage.error().message);
  return command->run(parsed.arguments, streams);
}

}  // namespace zoetra::view
