/*
 * Writes decoded frames out as an FLI, an FLC or zoetra's own animation. The constructor opens one
 * of two writers; if wants_survey() says so, the frames first go through survey() to choose one
 * palette for the clip, then all of them go through add() in order, and finish() closes the file.
 * On the way a frame is copied, repeated or painted to the member's size, and then reduced to
 * palette indices, 15-bit words or a canvas. The State holds the buffers, reused from frame to
 * frame, and the previous frame, against which changes are found. Running out of memory in add()
 * or finish() comes back as a Fault and not as an exception.
 */
#include "share/flic_export.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "anim/encoder.h"
#include "anim/flic_writer.h"
#include "common/canvas.h"
#include "common/picture_rows.h"
#include "palette/frame_colours.h"
#include "palette/quantiser.h"
#include "picture/row_painter.h"

namespace zoetra::share {

namespace {

// FLI is settled before the depth is looked at; the depth chooses only between the two kinds of
// FLC.
anim::FlicKind flic_kind(const FlicExportSettings& settings) {
  if (settings.format == ExportFormat::fli) return anim::FlicKind::fli;
  return settings.depth == 15 ? anim::FlicKind::flc15 : anim::FlicKind::flc;
}

Fault stream_fault() {
  return Fault(Cause::not_stored, "cannot write the animation");
}

Fault out_of_memory() {
  return Fault(Cause::out_of_memory, "out of memory");
}

Fault flic_fault(anim::FlicWriteCause cause) {
  // A failed stream and short memory get the same words whichever writer met them; the rest keep
  // the writer's own message. Calls out of order are reported as misuse, apart from failures of
  // the writing itself.
  if (cause == anim::FlicWriteCause::stream_failed) return stream_fault();
  if (cause == anim::FlicWriteCause::out_of_memory) return out_of_memory();
  const Cause why = cause == anim::FlicWriteCause::out_of_order ? Cause::misuse : Cause::failed;
  return Fault(why, std::string(anim::flic_write_cause_message(cause)));
}

Fault own_fault(anim::WriteCause cause) {
  if (cause == anim::WriteCause::stream_failed) return stream_fault();
  if (cause == anim::WriteCause::out_of_memory) return out_of_memory();
  return Fault(Cause::failed, std::string(anim::write_cause_message(cause)));
}

// A row of 8-bit RGB as the painter takes it: blue, green, red and alpha.
void to_bgra(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* bgra) {
  // Red and blue change places and alpha is set to opaque. The output needs four bytes a pixel
  // against three read, so the two buffers must be separate.
  for (std::size_t i = 0; i < pixels; ++i, rgb += 3, bgra += 4) {
    bgra[0] = rgb[2];
    bgra[1] = rgb[1];
    bgra[2] = rgb[0];
    bgra[3] = 0xFF;
  }
}

// Calls `changed(i)` for each place where `now` differs from `before`,
// whole stretches of equal words passed over at once.
template <typename Changed>
void each_change(std::span<const HiColor> before, std::span<const HiColor> now, Changed&& changed) {
  constexpr std::size_t kStretch = 256;
  // `before` must be at least as long as `now`. 300 words are compared as stretches of 256 and 44,
  // and a stretch with any difference is then walked word by word, so `changed` gets its places in
  // rising order.
  for (std::size_t at = 0; at < now.size(); at += kStretch) {
    const std::size_t n = std::min(kStretch, now.size() - at);
    if (std::memcmp(before.data() + at, now.data() + at, n * sizeof(HiColor)) == 0) continue;
    for (std::size_t i = at; i < at + n; ++i) {
      if (before[i] != now[i]) changed(i);
    }
  }
}

// Each 15-bit word's colour as a frame shows it (anim/frame_image.h).
const std::array<Rgba, 0x8000>& word_colours() {
  // Filled at the first call and shared from then on. It has 0x8000 entries, so an index must be
  // masked with 0x7FFF, as a 16-bit word may have its top bit set.
  static const std::array<Rgba, 0x8000> colours = [] {
    std::array<Rgba, 0x8000> table{};
    for (unsigned w = 0; w < table.size(); ++w) {
      const auto word = static_cast<HiColor>(w);
      table[w] = {expand5(red_of(word)), expand5(green_of(word)), expand5(blue_of(word)), 0xFF};
    }
    return table;
  }();
  return colours;
}

}  // namespace

Size flic_size(const FlicExportSettings& settings) {
  // FLI and zoetra's own file have one size whatever the settings say; an FLC of 35 x 17 at scale
  // 3 becomes 105 x 51.
  switch (settings.format) {
    case ExportFormat::fli:
      return {anim::kFliWidth, anim::kFliHeight};
    case ExportFormat::zoetra:
      return {kCanvasWidth, kCanvasHeight};
    default:
      break;
  }
  return {settings.width * settings.scale, settings.height * settings.scale};
}

bool keeps_indices(const FlicExportSettings& settings) {
  // Indices can pass through untouched only if the source has them, the output has 8 bits and the
  // palette is to be kept.
  if (!settings.indexed || settings.depth != 8 || settings.palette != PaletteWay::kept) {
    return false;
  }
  if (settings.format == ExportFormat::flc) return true;
  // An FLC may be scaled, since repeating pixels whole makes no new colours. An FLI has one size,
  // and fitting a picture to it goes through the painter, which works in true colour and loses the
  // indices; so the picture must already be of that size.
  return settings.format == ExportFormat::fli && settings.width == anim::kFliWidth &&
         settings.height == anim::kFliHeight && settings.scale == 1;
}

// What an export carries from one call to the next. One of `flic` and `own` is set by the
// constructor, and which one it is decides the path through add() and finish().
struct FlicExport::State {
  State(const FlicExportSettings& s, anim::OutputStream& stream)
      : settings(s), out(stream), size(flic_size(s)), kept(keeps_indices(s)) {}

  // The frame at the member's size: into `drawn` through the painter (with
  // its 15-bit words for a 15-bit FLC), or onto `canvas` (our own file).
  Status paint(const anim::FrameImage& frame, picture::RowPainter& painter);
  bool own_size(const anim::FrameImage& frame) const {
    return frame.width() == size.width && frame.height() == size.height;
  }
  void copy(const anim::FrameImage& frame);
  Status draw(const anim::FrameImage& frame);
  Status draw_canvas(const anim::FrameImage& frame);
  Status start_colours();  // the colours of the 8-bit frames, once surveyed
  Status colour();         // the 8-bit frame's palette and indices from `drawn`
  void count_words(const anim::FrameImage& frame);
  void repeat_indices(const anim::FrameImage& frame);
  void repeat_words(const anim::FrameImage& frame);
  Status add_flic(const anim::FrameImage& frame, std::size_t times);
  Status add_own(const anim::FrameImage& frame, std::size_t times);
  Status append_own(const FrameCanvas& canvas);

  FlicExportSettings settings;
  // Held by reference, so the stream must outlive the export.
  anim::OutputStream& out;
  Size size;
  // Speaks for the settings as a whole; add_flic() still asks of each frame whether it is indexed.
  bool kept;
  std::unique_ptr<anim::FlicWriter> flic;
  std::unique_ptr<anim::AnimationWriter> own;
  // The true-colour picture at the member's size, filled by copy() or draw() and read by colour()
  // and survey().
  picture::TrueColourFrame drawn;
  std::vector<std::uint8_t> rgb;   // a row of the frame given
  std::vector<std::uint8_t> bgra;  // a row as the painter takes it
  palette::ColourSurvey colours_seen;
  // The survey of frames of 15-bit words, by word: the counts of all
  // frames, and of the last, which the next one changes.
  std::vector<std::uint64_t> words_seen;
  std::vector<std::uint64_t> words_now;
  // survey() and add() both use it for their own run of frames; start_colours() empties it between
  // the two.
  std::vector<HiColor> words_before;  // the frame before, surveyed or mapped
  // Empty until the first 8-bit frame needs mapping. From then on the palette plan is settled and
  // later surveys cannot change it.
  std::optional<palette::FrameColours> colours;
  std::vector<std::uint8_t> indices;
  std::vector<Rgb> palette;
  std::vector<HiColor> words;
  std::unique_ptr<FrameCanvas> canvas;  // drawn
  // Also tells whether a frame has been written yet: while it is null, the next one is a key
  // frame.
  std::unique_ptr<FrameCanvas> first;   // our own file's key frame, for its closing frame
  // The canvas encoded last, from which the next delta frame is made.
  std::unique_ptr<FrameCanvas> previous;
  anim::EncodedFrame encoded;
  bool written = false;
};

Status FlicExport::State::paint(const anim::FrameImage& frame, picture::RowPainter& painter) {
  const int width = frame.width();
  const int height = frame.height();
  const LoadStatus begun = painter.begin(PictureShape{{width, height}, false, false, true});
  // Short memory is kept apart from the other failures of begin(), which are put down to the
  // frame's size and reported as misuse.
  if (begun == LoadStatus::cannot_allocate) return out_of_memory();
  if (failed(begun)) return Fault(Cause::misuse, "frames too large to be scaled");
  bgra.resize(static_cast<std::size_t>(width) * 4);
  rgb.resize(static_cast<std::size_t>(width) * 3);
  // One row at a time, top to bottom, through two row buffers, so the source frame is never held a
  // second time in full as RGB.
  for (int y = 0; y < height; ++y) {
    frame.rgb_row(y, rgb.data());
    to_bgra(rgb.data(), static_cast<std::size_t>(width), bgra.data());
    painter.row(y, bgra);
  }
  return {};
}

// A frame of the member's own size, as it is: the fit of the converter
// would draw it unchanged, and its pixels are the member's already (an FLI's
// are tall, as a 4:3 screen shows them).
void FlicExport::State::copy(const anim::FrameImage& frame) {
  drawn.width = frame.width();
  drawn.height = frame.height();
  drawn.pixels.resize(frame.pixel_count());
  Rgba* to = drawn.pixels.data();
  if (frame.holds_words()) {
    const std::array<Rgba, 0x8000>& table = word_colours();
    // The mask drops the top bit, which is no part of the colour and would reach past the table's
    // end.
    for (const HiColor w : frame.words()) *to++ = table[w & 0x7FFF];
  } else if (frame.kind() == anim::ImageKind::indexed) {
    const anim::Palette& entries = frame.palette();
    for (const std::uint8_t i : frame.indices()) {
      *to++ = {entries[i].red, entries[i].green, entries[i].blue, 0xFF};
    }
  } else {
    const std::uint8_t* rgb_of = frame.rgb().data();
    for (std::size_t i = 0; i < drawn.pixels.size(); ++i, rgb_of += 3) {
      *to++ = {rgb_of[0], rgb_of[1], rgb_of[2], 0xFF};
    }
  }
}

// A 15-bit FLC's words are the converter's (driver/flic_run.cpp): reduced
// by the painter as it reduces them, truncated or through the error
// diffusion, at any size.
Status FlicExport::State::draw(const anim::FrameImage& frame) {
  const bool deep = settings.depth == 15;
  // A frame of the right size needs no painter, except for a dithered 15-bit FLC, where the error
  // diffusion has to run even without scaling.
  if (own_size(frame) && !(deep && settings.dither)) {
    copy(frame);
    if (deep) {
      drawn.words.resize(drawn.pixels.size());
      // Without dithering the words are made straight from the copied pixels, so that drawn.words
      // is filled on this path as it is by the painter.
      std::transform(drawn.pixels.begin(), drawn.pixels.end(), drawn.words.begin(),
                     [](Rgba p) { return hicolor_from_bgr(p.blue, p.green, p.red); });
    }
    return {};
  }
  const bool fli = settings.format == ExportFormat::fli;
  // For an FLI the picture is fitted as on a 640 x 480 screen and stored in 320 x 200, so one
  // stored pixel covers 2 x 2.4 of the screen and shapes keep their proportions when shown.
  const picture::TrueColourOptions options{
      .canvas = size,
      .screen = fli ? Size{kCanvasWidth, kCanvasHeight} : Size{},
      .fit = true,
      .words = deep,
      .dither = deep && settings.dither};
  picture::RowPainter painter(options, drawn);
  return paint(frame, painter);
}

Status FlicExport::State::draw_canvas(const anim::FrameImage& frame) {
  // Made at the first frame, so an FLI or FLC export never holds one.
  if (!canvas) canvas = std::make_unique<FrameCanvas>();
  // Words that already have the canvas's size are taken as they are; passing them through RGB and
  // the dithering could only alter them.
  if (frame.holds_words() && frame.width() == kCanvasWidth && frame.height() == kCanvasHeight) {
    std::copy(frame.words().begin(), frame.words().end(), canvas->pixels.begin());
    return {};
  }
  picture::RowPainter painter(
      picture::DrawOptions{.dither = settings.dither, .fit = true, .background = {}}, *canvas);
  return paint(frame, painter);
}

Status FlicExport::State::start_colours() {
  // The work is done once; colour() and add_flic() call this for each frame and find it done.
  if (!colours) {
    palette::ColourPlan plan;
    if (settings.palette == PaletteWay::file) {
      plan.fixed = settings.file_palette;
    } else if (settings.palette != PaletteWay::frame) {
      // Reached for the palettes that come from a survey. The word counts join the colours counted
      // from drawn frames, each weighted by its pixels, so a clip with both sorts of frame gets
      // one palette. With no words surveyed the loop does nothing.
      for (std::size_t w = 0; w < words_seen.size(); ++w) {
        const Rgba c = word_colours()[w];
        colours_seen.add(Rgb{c.red, c.green, c.blue}, words_seen[w]);
      }
      auto chosen = palette::choose_palette(colours_seen, palette::Choice{});
      if (!chosen) return Fault(Cause::failed, chosen.error().message());
      // Left unset for PaletteWay::frame, so no one palette is laid down for the whole clip.
      plan.fixed = *chosen;
    }
    plan.dither = settings.dither;
    plan.six_bits = settings.format == ExportFormat::fli;
    colours.emplace(plan);
    // It still holds the last frame surveyed, which is not the one before the first frame to be
    // mapped, and map_words() must not take it for that.
    words_before.clear();
  }
  return {};
}

Status FlicExport::State::colour() {
  // `drawn` must hold the frame before this is called. The plan has to be settled first, as
  // `colours` is empty until then.
  if (Status started = start_colours(); !started) return started;
  indices.resize(drawn.pixels.size());
  auto shown = colours->map(drawn.pixels, drawn.width, indices);
  if (!shown) return Fault(Cause::failed, shown.error().message());
  // Only the entries in use are copied, so the palette may be shorter than 256.
  palette.assign((*shown)->used().begin(), (*shown)->used().end());
  return {};
}

void FlicExport::State::repeat_indices(const anim::FrameImage& frame) {
  const auto k = static_cast<std::size_t>(settings.scale);
  const auto width = static_cast<std::size_t>(frame.width());
  // Both sides grow by k, so the pixels grow by k * k. The result has the member's size only if
  // the frame has the width and height of the settings.
  indices.resize(frame.pixel_count() * k * k);
  std::uint8_t* to = indices.data();
  for (int y = 0; y < frame.height(); ++y) {
    const std::uint8_t* row = frame.indices().data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* start = to;
    // Widens the row once, then copies the finished row k - 1 times below. At a scale of 3 the
    // indices 5 7 become 5 5 5 7 7 7, and that row is written three times; at 1 the second loop
    // does not run.
    for (std::size_t x = 0; x < width; ++x) to = std::fill_n(to, k, row[x]);
    for (std::size_t t = 1; t < k; ++t) to = std::copy(start, start + width * k, to);
  }
  const anim::Palette& colours_of = frame.palette();
  palette.assign(colours_of.begin(), colours_of.end());
  // FLI colours have six bits a channel, so the palette is brought to that depth here. The other
  // 8-bit paths get the same through plan.six_bits.
  if (settings.format == ExportFormat::fli) {
    palette::Palette six;
    std::copy(colours_of.begin(), colours_of.end(), six.colours.begin());
    six.size = six.colours.size();
    six = palette::with_six_bits(six);
    palette.assign(six.colours.begin(), six.colours.end());
  }
}

void FlicExport::State::repeat_words(const anim::FrameImage& frame) {
  const auto k = static_cast<std::size_t>(settings.scale);
  const auto width = static_cast<std::size_t>(frame.width());
  words.resize(frame.pixel_count() * k * k);
  HiColor* to = words.data();
  for (int y = 0; y < frame.height(); ++y) {
    const HiColor* row = frame.words().data() + static_cast<std::size_t>(y) * width;
    HiColor* start = to;
    for (std::size_t x = 0; x < width; ++x) {
      // Works as repeat_indices() does, but clears the top bit of each word on the way.
      to = std::fill_n(to, k, static_cast<HiColor>(row[x] & 0x7FFF));
    }
    for (std::size_t t = 1; t < k; ++t) to = std::copy(start, start + width * k, to);
  }
}

// Counted by word: the same survey, without the colours drawn, and of each
// frame after the first only the words that changed.
void FlicExport::State::count_words(const anim::FrameImage& frame) {
  const std::span<const HiColor> now = frame.words();
  // The sizes differ for the first frame, when `words_before` is empty. survey() passes on only
  // frames of the member's own size, so later ones match and the totals are not set back to zero
  // halfway.
  if (words_before.size() != now.size()) {
    words_seen.assign(0x8000, 0);
    words_now.assign(0x8000, 0);
    for (const HiColor w : now) ++words_now[w & 0x7FFF];
  } else {
    // The last frame's counts are corrected where a word changed. From words A A B to A B B, the
    // counts 2 and 1 become 1 and 2. A word that differs in its top bit alone takes one from an
    // entry and gives it back.
    each_change(words_before, now, [&](std::size_t i) {
      --words_now[words_before[i] & 0x7FFF];
      ++words_now[now[i] & 0x7FFF];
    });
  }
  // The frame's full counts are added even if nothing changed, so a picture that stays for long
  // weighs as much as it is seen: in the example above A and B both reach 3.
  for (std::size_t w = 0; w < words_seen.size(); ++w) words_seen[w] += words_now[w];
  words_before.assign(now.begin(), now.end());
}

Status FlicExport::State::add_flic(const anim::FrameImage& frame, std::size_t times) {
  anim::FlicFrame shown;
  // At 15 bits, frames that hold words are repeated at the scale without passing through RGB;
  // others are drawn and reduced.
  if (settings.depth == 15) {
    if (frame.holds_words()) {
      repeat_words(frame);
      shown.words = words;
    } else {
      if (Status painted = draw(frame); !painted) return painted;
      shown.words = drawn.words;
    }
  } else {
    // The first way that fits is taken, from the most exact to the most general: indices kept as
    // they are, words mapped directly, and last a true-colour picture drawn and mapped.
    if (kept && frame.kind() == anim::ImageKind::indexed) {
      repeat_indices(frame);
    } else if (frame.holds_words() && own_size(frame)) {
      if (Status started = start_colours(); !started) return started;
      // When the plan allows it, words are mapped without being spread into pixels, with the frame
      // before at hand. Otherwise the frame is copied to `drawn` and goes the common way.
      if (colours->maps_words()) {
        indices.resize(frame.pixel_count());
        const palette::Palette& shown_palette =
            colours->map_words(frame.words(), words_before, indices);
        palette.assign(shown_palette.used().begin(), shown_palette.used().end());
        // Must follow the mapping, which needs the old words to compare with.
        words_before.assign(frame.words().begin(), frame.words().end());
      } else {
        copy(frame);
        if (Status coloured = colour(); !coloured) return coloured;
      }
    } else {
      if (Status painted = draw(frame); !painted) return painted;
      if (Status coloured = colour(); !coloured) return coloured;
    }
    shown.indices = indices;
    shown.palette = palette;
  }
  // A count of zero still writes the frame once. A frame held for three steps is appended three
  // times, as each frame in the file lasts one step.
  for (std::size_t t = 0; t < std::max<std::size_t>(times, 1); ++t) {
    if (const anim::FlicWriteResult appended = flic->append(shown); !appended) {
      return flic_fault(appended.error());
    }
  }
  return {};
}

Status FlicExport::State::append_own(const FrameCanvas& drawn_canvas) {
  // The very first canvas has nothing to differ from and becomes the key frame. finish() relies on
  // the other branch: with `first` set, it gets a delta back to the start.
  const anim::WriteResult encoded_frame =
      first ? anim::encode_delta_frame(*previous, drawn_canvas, encoded)
            : anim::encode_key_frame(drawn_canvas, encoded);
  if (!encoded_frame) return own_fault(encoded_frame.error());
  if (const anim::WriteResult appended = own->append(encoded); !appended) {
    return own_fault(appended.error());
  }
  // Kept only after the append has succeeded, so a failed first frame leaves the state as it was
  // and the next attempt makes a key frame again.
  if (!first) {
    first = std::make_unique<FrameCanvas>(drawn_canvas);
    previous = std::make_unique<FrameCanvas>();
  }
  *previous = drawn_canvas;
  return {};
}

Status FlicExport::State::add_own(const anim::FrameImage& frame, std::size_t times) {
  if (Status painted = draw_canvas(frame); !painted) return painted;
  // The canvas is painted once and appended again for each repeat; from the second time on the
  // delta is between two equal pictures.
  for (std::size_t t = 0; t < std::max<std::size_t>(times, 1); ++t) {
    if (Status appended = append_own(*canvas); !appended) return appended;
  }
  return {};
}

FlicExport::FlicExport(const FlicExportSettings& settings, anim::OutputStream& out)
    : state_(std::make_unique<State>(settings, out)) {
  State& s = *state_;
  // The State has already copied the settings and worked out the member's size, which the FLIC
  // writer takes from it. For zoetra's own file the speed is narrowed to 16 bits here, so it must
  // fit them beforehand.
  if (settings.format == ExportFormat::zoetra) {
    s.own =
        std::make_unique<anim::AnimationWriter>(out, static_cast<std::uint16_t>(settings.speed));
  } else {
    s.flic = std::make_unique<anim::FlicWriter>(
        out, anim::FlicSettings{flic_kind(settings), s.size.width, s.size.height,
                                static_cast<std::uint32_t>(settings.speed)});
  }
}

// Defined here, where State is complete, because the unique_ptr needs its full type to destroy it.
// It does not call finish(); the caller must.
FlicExport::~FlicExport() = default;

bool FlicExport::wants_survey() const {
  const FlicExportSettings& s = state_->settings;
  // These are the two ways that make start_colours() choose a palette from what was seen. A
  // palette that was to be kept but cannot be, say after scaling to an FLI, is chosen anew and so
  // needs the survey too.
  return s.format != ExportFormat::zoetra && s.depth == 8 && !state_->kept &&
         (s.palette == PaletteWay::kept || s.palette == PaletteWay::clip);
}

void FlicExport::survey(const anim::FrameImage& frame) {
  State& s = *state_;
  try {
    // Frames are counted at the member's size, in the colours that add() will later map. Words of
    // that size are counted without being drawn.
    if (frame.holds_words() && s.own_size(frame)) {
      s.count_words(frame);
      return;
    }
    // A frame that cannot be drawn is left out of the survey without a word; add() draws it again
    // and returns the fault.
    if (!s.draw(frame)) return;
    s.colours_seen.add(s.drawn.pixels, false);
  } catch (const std::bad_alloc&) {
    // The palette then stands for the frames seen before; add() finds out
    // whether memory is short still.
  }
}

Status FlicExport::add(const anim::FrameImage& frame, std::size_t times) {
  State& s = *state_;
  try {
    // All steps below may grow buffers, so the one handler here turns a failed allocation at any
    // depth into a Fault.
    Status added = s.own ? s.add_own(frame, times) : s.add_flic(frame, times);
    if (added) s.written = true;
    return added;
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

Status FlicExport::finish() {
  State& s = *state_;
  try {
    if (s.flic) {
      if (const anim::FlicWriteResult finished = s.flic->finish(); !finished) {
        return flic_fault(finished.error());
      }
      return {};
    }
    // The closing frame is made from the first one, so an own file without frames cannot be
    // finished.
    if (!s.first) return Fault(Cause::misuse, "no frame to write");
    // Adds the delta from the last picture back to the first, so that a player can loop without
    // decoding the key frame again. It has to come before the writer's finish().
    if (Status closing = s.append_own(*s.first); !closing) return closing;
    if (const anim::WriteResult finished = s.own->finish(); !finished) {
      return own_fault(finished.error());
    }
    return {};
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

}  // namespace zoetra::share
