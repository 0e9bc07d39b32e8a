/*
 * Makes an 8-bit or 15-bit FLC, or an FLI, from a series of pictures. run_flic settles the palette
 * file, the list of pictures, the frame steps, the frame size and the palette, and only then
 * creates the output, so that a fault in any of these ends the run before create_output_file is
 * called. FlicRun carries the settings, the read buffer and the drawn frame from one picture to
 * the next, each picture replacing the one before. Faults travel back as Error values; where a
 * picture fails to load, its name goes to the console first.
 */
#include "driver/flic_run.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anim/flic_writer.h"
#include "anim/frame_sequence.h"
#include "common/canvas.h"
#include "driver/batch.h"
#include "driver/output_file.h"
#include "driver/picture_file.h"
#include "driver/read_buffer.h"
#include "driver/run_plan.h"
#include "palette/frame_colours.h"
#include "palette/palette_file.h"
#include "palette/quantiser.h"
#include "picture/picture.h"

namespace zoetra::driver {

namespace {

constexpr int kCanvasSide = 4096;  // FFmpeg's reader refuses a longer side

// For this cause fatal_message returns the note as the whole message, so `message` has to be a
// complete text.
Error option_fault(std::string message) {
  return Error{.cause = Cause::invalid_option, .note = std::move(message)};
}

Error palette_fault(const palette::PaletteFault& fault) {
  return option_fault("Cannot use the palette: " + fault.message() + ".");
}

// Translates the FLIC writer's causes into the ones that report can print. Causes without a case
// of their own become out_of_order. For out_of_memory, write_error drops the name and the offset.
Error flic_write_error(anim::FlicWriteCause cause, const std::string& name, std::uint64_t offset) {
  switch (cause) {
    case anim::FlicWriteCause::stream_failed:
      return write_error(anim::WriteCause::stream_failed, name, offset);
    case anim::FlicWriteCause::file_too_large:
      return write_error(anim::WriteCause::size_total_full, name, offset);
    case anim::FlicWriteCause::too_many_frames:
      return write_error(anim::WriteCause::too_many_frames, name, offset);
    case anim::FlicWriteCause::out_of_memory:
      return write_error(anim::WriteCause::out_of_memory, name, offset);
    default:
      return write_error(anim::WriteCause::out_of_order, name, offset);
  }
}

// What a run of the member keeps from picture to picture.
struct FlicRun {
  // run_flic fills this struct by position, so a member added or moved here has to be matched
  // there. The references are borrowed from run_flic's own arguments.
  const Options& options;
  Console& console;
  PictureSource& source;
  // Both this and `drawing` are blank until set_up_frames has run; draw_frame and write_frames
  // depend on them.
  anim::FlicSettings settings;
  picture::TrueColourOptions drawing;
  ReadBuffer buffer;
  picture::TrueColourFrame frame;
  std::unique_ptr<FrameCanvas> canvas;  // a 15-bit FLC of 640 x 480 only
};

// Reads the picture `name` whole into the run's buffer.
Result<std::span<const std::uint8_t>> read_picture(FlicRun& run, const std::string& name) {
  // The span returned points into run.buffer and holds only until the buffer is filled again.
  // Callers finish with one picture's bytes before they read the next.
  Result<std::unique_ptr<PictureFile>> file = run.source.open(name);
  if (!file) return file.error();
  LoadStatus status = LoadStatus::ok;
  // Running out of memory here becomes a load error with the picture's name, not an exception that
  // leaves the run.
  try {
    status = read_all(**file, run.buffer);
  } catch (const std::bad_alloc&) {
    status = LoadStatus::cannot_allocate;
  }
  if (failed(status)) return load_error(status, name);
  return run.buffer.bytes();
}

// Draws the picture `name` into the run's frame at the member's size.
Result<void> draw_frame(FlicRun& run, const std::string& name) {
  const Result<std::span<const std::uint8_t>> bytes = read_picture(run, name);
  if (!bytes) return bytes.error();
  const picture::Drawn drawn = picture::draw_true_colour(*bytes, nullptr, run.drawing, run.frame);
  if (!failed(drawn)) return {};
  Error error = load_error(drawn.status, name, drawn.refusal);
  error.note = picture::true_colour_size_note(*bytes, name, run.drawing).value_or("");
  return error;
}

// Draws the picture `name` onto the 15-bit canvas as our own file has it.
Result<void> draw_canvas(FlicRun& run, const std::string& name) {
  Result<std::unique_ptr<PictureFile>> file = run.source.open(name);
  if (!file) return file.error();
  bool wrong_size = false;
  std::vector<std::uint8_t> head;
  const picture::Drawn drawn =
      draw_picture_file(std::move(*file), run.buffer, draw_options(run.options),
                        [&](std::span<const std::uint8_t> start) -> FrameCanvas* {
                          // Without --fit, a picture of known size other than the canvas's is
                          // turned down by returning null: 320 x 240 is refused, but accepted with
                          // --fit. A size that cannot be told is let through, so that the drawing
                          // gives its own reason.
                          const auto size = picture::stored_size(start);
                          wrong_size =
                              !run.options.fit && size &&
                              (size->width != kCanvasWidth || size->height != kCanvasHeight);
                          // The size note is made after draw_picture_file has returned, so the
                          // first bytes are copied here rather than kept as a view.
                          head.assign(start.begin(), start.end());
                          return wrong_size ? nullptr : run.canvas.get();
                        })
          .value_or(picture::Drawn{LoadStatus::unknown_type});
  // wrong_size is tested apart from the status because the refusal is this function's own: it is
  // reported as unknown_type whatever `drawn` says.
  if (!wrong_size && !failed(drawn)) return {};
  Error error =
      load_error(wrong_size ? LoadStatus::unknown_type : drawn.status, name, drawn.refusal);
  error.note = picture::true_colour_size_note(head, name, run.drawing).value_or("");
  return error;
}

// The clip's palette (--palette=clip) from a first pass over its pictures.
Result<palette::Palette> survey_clip(FlicRun& run, const std::vector<std::string>& pictures,
                                     const palette::Choice& choice) {
  // Draws the pictures in full but keeps only their colours; write_frames reads and draws them a
  // second time. Both passes use run.drawing, so the colours surveyed are those later mapped.
  palette::ColourSurvey survey;
  for (const std::string& name : pictures) {
    if (Result<void> drawn = draw_frame(run, name); !drawn) {
      // This pass prints no progress lines, so `shown` is false and the picture's "Reading" line
      // is written now. In write_frames it is already there.
      run.console.failed_picture(name, false);
      return drawn.error();
    }
    survey.add(run.frame.pixels, choice.transparent.has_value());
  }
  auto chosen = palette::choose_palette(survey, choice);
  if (!chosen) return palette_fault(chosen.error());
  return *chosen;
}

// A palette file's palette, with room for the transparent index.
Result<palette::PaletteFile> fixed_palette(const Options& options) {
  auto file = palette::read_palette_file(options.palette_file);
  if (!file) return palette_fault(file.error());
  // --transparent overrides an index that the file brings itself. The value must already lie
  // within 0 to 255, as the cast keeps only the low eight bits.
  if (options.transparent) file->transparent = static_cast<std::uint8_t>(*options.transparent);
  if (file->transparent) {
    file->palette = palette::with_room_for(file->palette, *file->transparent,
                                           options.background.value_or(Rgb{}));
  }
  return *file;
}

// The size of the frames: an FLI's, --size, or the first picture's.
Result<std::pair<int, int>> frame_size(FlicRun& run, const std::vector<std::string>& pictures) {
  // The order decides: an FLI has its fixed size whatever --size says, and --size spares reading
  // the first picture here.
  if (run.options.format == Format::fli) return std::pair{anim::kFliWidth, anim::kFliHeight};
  if (run.options.size) return *run.options.size;
  // The list must not be empty; run_flic returns early when it is.
  const std::string& name = pictures.front();
  const Result<std::span<const std::uint8_t>> bytes = read_picture(run, name);
  const auto size = bytes ? picture::stored_size(*bytes) : std::nullopt;
  if (size) return std::pair{size->width, size->height};
  // The picture named, and the reader's own word on it, as when it is drawn.
  run.console.failed_picture(name, false);
  if (!bytes) return bytes.error();
  // Drawn only for its status and refusal, so a canvas of 1 x 1 with fit is enough and no frame
  // size has to be known yet. Should the drawing succeed although no size was found, the error is
  // unknown_type.
  const picture::Drawn drawn =
      picture::draw_true_colour(*bytes, nullptr, {.canvas = {1, 1}, .fit = true}, run.frame);
  return load_error(failed(drawn) ? drawn.status : LoadStatus::unknown_type, name, drawn.refusal);
}

// The member's settings and the drawing of its frames, with the warning
// of a size that FFmpeg does not read.
Result<void> set_up_frames(FlicRun& run, const std::vector<std::string>& pictures,
                           const std::optional<palette::PaletteFile>& file) {
  const Options& options = run.options;
  const bool deep = options.depth == 15;
  const anim::FlicKind kind = options.format == Format::fli ? anim::FlicKind::fli
                              : deep                        ? anim::FlicKind::flc15
                                                            : anim::FlicKind::flc;
  // The size comes first because the settings, the drawing options and the choice of canvas below
  // all follow from it.
  const Result<std::pair<int, int>> size = frame_size(run, pictures);
  if (!size) return size.error();
  const auto [width, height] = *size;
  const std::uint32_t speed =
      options.format == Format::fli
          ? anim::fli_speed_from_milliseconds(static_cast<std::uint32_t>(options.speed))
          : static_cast<std::uint32_t>(options.speed);
  run.settings = {kind, width, height, speed};
  // Dithering is asked for here only with 15-bit words. The 8-bit kinds dither later, when
  // FrameColours maps pixels to the palette, so their frames are not diffused twice. Alpha is kept
  // as soon as a transparent index comes from either the option or the palette file.
  run.drawing = {
      .canvas = {width, height},
      .screen = kind == anim::FlicKind::fli ? Size{640, 480} : Size{},
      .fit = options.fit,
      .background = options.background,
      .keep_alpha = options.transparent.has_value() || (file && file->transparent.has_value()),
      .words = deep,
      .dither = deep && options.dither};
  // A non-null canvas is also the switch by which write_frames picks draw_canvas over draw_frame.
  // Any other 15-bit size takes its words from run.frame.
  if (deep && width == kCanvasWidth && height == kCanvasHeight) {
    run.canvas = std::make_unique<FrameCanvas>();
  }
  // Only a warning: the run goes on. A side of 4096 passes silently, one of 4097 is reported.
  if (width > kCanvasSide || height > kCanvasSide) {
    run.console.error("Warning: the frames are " + std::to_string(width) + " x " +
                      std::to_string(height) +
                      ": FFmpeg and the players built on it read no side over 4096.\n");
  }
  return {};
}

// The transparent index (the palette file's, or --transparent) and the
// colour it stands for.
palette::Choice palette_choice(const Options& options,
                               const std::optional<palette::PaletteFile>& file) {
  palette::Choice choice;
  // fixed_palette has already merged --transparent into the file's index, so the option is looked
  // at only when there is no palette file.
  if (file) {
    choice.transparent = file->transparent;
  } else if (options.transparent) {
    choice.transparent = static_cast<std::uint8_t>(*options.transparent);
  }
  choice.transparent_colour = options.background.value_or(Rgb{});
  return choice;
}

// Writes the frames of `steps`, each picture drawn and mapped in turn.
Result<void> write_frames(FlicRun& run, const std::vector<std::string>& pictures,
                          const std::vector<anim::FrameStep>& steps, anim::FlicWriter& writer,
                          std::optional<palette::Palette> fixed, const palette::Choice& choice,
                          const CountingStream& counted) {
  const bool deep = run.settings.kind == anim::FlicKind::flc15;
  // One object serves the whole clip. `fixed` is empty when each frame gets its own palette, and
  // also for a 15-bit FLC, which does not call map at all.
  palette::FrameColours colours({.fixed = std::move(fixed),
                                 .choice = choice,
                                 .dither = run.options.dither,
                                 .six_bits = run.settings.kind == anim::FlicKind::fli});
  std::vector<std::uint8_t> indices;
  for (const anim::FrameStep& step : steps) {
    // With /pp the same entry comes up more than once, and its picture is then read, drawn and
    // mapped again.
    const std::string& name = pictures[step.entry];
    run.console.reading(name);
    const Result<void> drawn = run.canvas ? draw_canvas(run, name) : draw_frame(run, name);
    if (!drawn) {
      run.console.failed_picture(name, true);
      return drawn.error();
    }
    // Ends the progress line that reading began, once the picture has loaded and before the
    // mapping and writing.
    run.console.compressing();
    anim::FlicFrame frame;
    // A frame carries either 15-bit words or indices with a palette. The words come from the
    // canvas when there is one, since draw_canvas leaves run.frame untouched.
    if (run.canvas) {
      frame.words = run.canvas->pixels;
    } else if (deep) {
      frame.words = run.frame.words;
    } else {
      // The indices need one place for each pixel of the frame; the vector lives outside the loop
      // so that its memory is reused.
      indices.resize(run.frame.pixels.size());
      auto shown = colours.map(run.frame.pixels, run.frame.width, indices);
      if (!shown) return palette_fault(shown.error());
      frame.indices = indices;
      frame.palette = (*shown)->used();
    }
    if (const anim::FlicWriteResult appended = writer.append(frame); !appended) {
      // The offset is the number of bytes counted when the append came back with its failure.
      return flic_write_error(appended.error(), run.options.output_name, counted.size());
    }
  }
  return {};
}

}  // namespace

std::string extension_warning(std::string_view output_name, Format format) {
  // Compared in capitals, so "movie.flc" is recognised like "MOVIE.FLC". A name with neither
  // extension, or with the one that fits the format, gives an empty string.
  const std::string upper = upper_case_copy(output_name);
  const bool says_flc = upper.ends_with(kFlcExtension);
  const bool says_fli = upper.ends_with(kOutputExtension);
  if (says_flc && format != Format::flc) {
    return std::string("Warning: ")
        .append(output_name)
        .append(format == Format::fli
                    ? " holds an FLI, whose extension is .FLI; --format=flc writes an FLC.\n"
                    : " holds zoetra's own 640 x 480 file, whose extension is .FLI; "
                      "--format=flc writes an FLC.\n");
  }
  if (says_fli && format == Format::flc) {
    return std::string("Warning: ")
        .append(output_name)
        .append(" holds an FLC, whose extension is .FLC.\n");
  }
  return {};
}

// `frames` includes the ring frame and must be at least 1; the time is that of the others. For an
// FLI, 11 frames at speed 5 give (10 * 5 * 1000 + 35) / 70 = 714 ms, where 35 is half the divisor
// and rounds to the nearest. It prints as "0.71 s at 5/70 s a frame (71 ms)." For an FLC at 67 ms,
// 10 * 67 = 670 ms prints as "0.67 s".
std::string flic_closing_line(std::string_view output_name, const Options& options,
                              std::size_t frames, std::uint32_t stored_speed, std::uint64_t bytes) {
  const bool fli = options.format == Format::fli;
  anim::FileHeader header;
  header.frame_count = static_cast<std::uint16_t>(frames - 1);
  // The time of one round as the file plays it: an FLI's in its own unit.
  const std::uint64_t round = fli ? (std::uint64_t{frames - 1} * stored_speed * 1000 + 35) / 70
                                  : std::uint64_t{frames - 1} * stored_speed;
  // The time and speed that closing_line writes are cut off below, so this value does not reach
  // the user.
  header.speed = 0;
  std::string line = closing_line(output_name, header, bytes);
  // "Wrote NAME: F frames, B bytes, 0.00 s at 0 ms a frame." with the
  // member named and the real time and speed in place.
  const std::size_t colon = line.find(": ");
  line.insert(colon, fli ? ", an FLI" : options.depth == 15 ? ", a 15-bit FLC" : ", an 8-bit FLC");
  // Eight is the length of " bytes, ", so the cut falls right after it and the new ending is
  // appended there.
  const std::size_t time_at = line.rfind(" bytes, ") + 8;
  line.resize(time_at);
  // Speed 0 asks for no wait: each player takes a rate of its own.
  if (stored_speed == 0) {
    return line.append("speed 0: players choose the rate (zoetra-view 60 frames a second).");
  }
  char tail[96];
  if (fli) {
    std::snprintf(tail, sizeof tail, "%llu.%02llu s at %u/70 s a frame (%llu ms).",
                  static_cast<unsigned long long>(round / 1000),
                  static_cast<unsigned long long>(round % 1000 / 10), stored_speed,
                  static_cast<unsigned long long>((std::uint64_t{stored_speed} * 1000 + 35) / 70));
  } else {
    std::snprintf(tail, sizeof tail, "%llu.%02llu s at %u ms a frame.",
                  static_cast<unsigned long long>(round / 1000),
                  static_cast<unsigned long long>(round % 1000 / 10), stored_speed);
  }
  return line.append(tail);
}

Result<void> run_flic(const Options& options, Console& console, Machine& machine) {
  const bool deep = options.depth == 15;
  std::optional<palette::PaletteFile> file;
  if (options.palette == PaletteSource::file) {
    // Read before the pictures are even listed, so an unusable palette file ends the run at once.
    Result<palette::PaletteFile> read = fixed_palette(options);
    if (!read) return read.error();
    file = *read;
  }
  auto planned = make_run_plan(options);
  if (!planned) return planned.error();
  const std::vector<std::string>& pictures = planned->pictures;
  if (pictures.empty()) {
    Error none = load_error(LoadStatus::cannot_open);
    if (!options.input_pattern.empty()) none.note = nothing_found_note(options.input_pattern);
    return none;
  }
  // N pictures give N frames (with /pp, back down to the second), then the
  // ring frame, which takes the place of the sequence's closing frame.
  std::vector<anim::FrameStep> steps = anim::frame_sequence(pictures.size(), options.ping_pong);
  // The limit below is tested on what remains, after /pp has added its frames: pictures 1, 2, 3
  // make three steps, or with /pp four, as 1, 2, 3, 2.
  steps.pop_back();
  if (steps.size() > kMaxFlicFrames) {
    return option_fault(
        "Too many pictures: an FLC or FLI holds at most 65,535 frames, /pp's included.");
  }

  FlicRun run{options, console, machine, {}, {}, {}, {}, {}};
  // Has to come before survey_clip and write_frames, which draw with the options set here.
  if (Result<void> set = set_up_frames(run, pictures, file); !set) return set;
  const palette::Choice choice = palette_choice(options, file);
  std::optional<palette::Palette> fixed;
  if (file) fixed = file->palette;
  // A 15-bit FLC has no palette to choose. With --palette=frame `fixed` stays empty, and with a
  // palette file it already holds the file's colours.
  if (!deep && options.palette == PaletteSource::clip) {
    // The survey goes over the pictures, not the steps, so the frames that /pp repeats are not
    // drawn and counted again.
    std::vector<std::string> once(pictures);
    Result<palette::Palette> chosen = survey_clip(run, once, choice);
    if (!chosen) return chosen.error();
    fixed = *chosen;
  }

  const std::string shown = folder_as_typed(options.output_name, options.output_folder);
  Result<std::unique_ptr<AnimationFile>> created =
      create_output_file(machine, planned->output, shown);
  if (!created) return created.error();
  const std::unique_ptr<AnimationFile> output = std::move(*created);
  // The writer writes through `counted`, which writes to the output. Declared in this order, they
  // are destroyed in reverse, so neither outlives what it refers to.
  CountingStream counted(*output);
  anim::FlicWriter writer(counted, run.settings);
  if (Result<void> written = write_frames(run, pictures, steps, writer, fixed, choice, counted);
      !written) {
    return written;
  }
  if (const anim::FlicWriteResult finished = writer.finish(); !finished) {
    return flic_write_error(finished.error(), options.output_name, counted.size());
  }
  // Comes last, after the writer has finished; the early returns above leave without committing. A
  // commit that fails is reported as a failed stream.
  if (!output->commit()) {
    return write_error(anim::WriteCause::stream_failed, options.output_name, counted.size());
  }
  // The added 1 is the ring frame, which flic_closing_line takes off again. The speed passed is
  // the stored one, in 1/70 s for an FLI, not the milliseconds of the option.
  console.progress(
      flic_closing_line(shown, options, steps.size() + 1, run.settings.speed, counted.size()) +
      "\n");
  return {};
}

}  // namespace zoetra::driver
