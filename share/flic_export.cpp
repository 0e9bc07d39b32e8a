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
  if (cause == anim::FlicWriteCause::stream_failed) return stream_fault();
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
  for (std::size_t i = 0; i < pixels; ++i, rgb += 3, bgra += 4) {
    bgra[0] = rgb[2];
    bgra[1] = rgb[1];
    bgra[2] = rgb[0];
    bgra[3] = 0xFF;
  }
}

}  // namespace

Size flic_size(const FlicExportSettings& settings) {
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
  if (!settings.indexed || settings.depth != 8 || settings.palette != PaletteWay::kept) {
    return false;
  }
  if (settings.format == ExportFormat::flc) return true;
  return settings.format == ExportFormat::fli && settings.width == anim::kFliWidth &&
         settings.height == anim::kFliHeight && settings.scale == 1;
}

struct FlicExport::State {
  State(const FlicExportSettings& s, anim::OutputStream& stream)
      : settings(s), out(stream), size(flic_size(s)), kept(keeps_indices(s)) {}

  // The frame at the member's size: into `drawn` through the painter, or
  // onto `canvas` (our own file, and a dithered 15-bit FLC of 640 x 480).
  Status paint(const anim::FrameImage& frame, picture::RowPainter& painter);
  Status draw(const anim::FrameImage& frame);
  Status draw_canvas(const anim::FrameImage& frame);
  Status colour();  // the 8-bit frame's palette and indices from `drawn`
  void repeat_indices(const anim::FrameImage& frame);
  void repeat_words(const anim::FrameImage& frame);
  Status add_flic(const anim::FrameImage& frame, std::size_t times);
  Status add_own(const anim::FrameImage& frame, std::size_t times);
  Status append_own(const FrameCanvas& canvas);

  FlicExportSettings settings;
  anim::OutputStream& out;
  Size size;
  bool kept;
  std::unique_ptr<anim::FlicWriter> flic;
  std::unique_ptr<anim::AnimationWriter> own;
  picture::TrueColourFrame drawn;
  std::vector<std::uint8_t> rgb;   // a row of the frame given
  std::vector<std::uint8_t> bgra;  // a row as the painter takes it
  palette::ColourSurvey colours_seen;
  std::optional<palette::FrameColours> colours;
  std::vector<std::uint8_t> indices;
  std::vector<Rgb> palette;
  std::vector<HiColor> words;
  std::unique_ptr<FrameCanvas> canvas;  // drawn
  std::unique_ptr<FrameCanvas> first;   // our own file's key frame, for its closing frame
  std::unique_ptr<FrameCanvas> previous;
  anim::EncodedFrame encoded;
  bool written = false;
};

Status FlicExport::State::paint(const anim::FrameImage& frame, picture::RowPainter& painter) {
  const int width = frame.width();
  const int height = frame.height();
  const LoadStatus begun = painter.begin(PictureShape{{width, height}, false, false, true});
  if (begun == LoadStatus::cannot_allocate) return out_of_memory();
  if (failed(begun)) return Fault(Cause::misuse, "frames too large to be scaled");
  bgra.resize(static_cast<std::size_t>(width) * 4);
  rgb.resize(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    frame.rgb_row(y, rgb.data());
    to_bgra(rgb.data(), static_cast<std::size_t>(width), bgra.data());
    painter.row(y, bgra);
  }
  return {};
}

Status FlicExport::State::draw(const anim::FrameImage& frame) {
  const bool fli = settings.format == ExportFormat::fli;
  const picture::TrueColourOptions options{
      .canvas = size, .screen = fli ? Size{kCanvasWidth, kCanvasHeight} : Size{}, .fit = true};
  picture::RowPainter painter(options, drawn);
  return paint(frame, painter);
}

Status FlicExport::State::draw_canvas(const anim::FrameImage& frame) {
  if (!canvas) canvas = std::make_unique<FrameCanvas>();
  if (frame.holds_words() && frame.width() == kCanvasWidth && frame.height() == kCanvasHeight) {
    std::copy(frame.words().begin(), frame.words().end(), canvas->pixels.begin());
    return {};
  }
  picture::RowPainter painter(
      picture::DrawOptions{.dither = settings.dither, .fit = true, .background = {}}, *canvas);
  return paint(frame, painter);
}

Status FlicExport::State::colour() {
  if (!colours) {
    palette::ColourPlan plan;
    if (settings.palette == PaletteWay::file) {
      plan.fixed = settings.file_palette;
    } else if (settings.palette != PaletteWay::frame) {
      auto chosen = palette::choose_palette(colours_seen, palette::Choice{});
      if (!chosen) return Fault(Cause::failed, chosen.error().message());
      plan.fixed = *chosen;
    }
    plan.dither = settings.dither;
    plan.six_bits = settings.format == ExportFormat::fli;
    colours.emplace(plan);
  }
  indices.resize(drawn.pixels.size());
  auto shown = colours->map(drawn.pixels, drawn.width, indices);
  if (!shown) return Fault(Cause::failed, shown.error().message());
  palette.assign((*shown)->used().begin(), (*shown)->used().end());
  return {};
}

void FlicExport::State::repeat_indices(const anim::FrameImage& frame) {
  const auto k = static_cast<std::size_t>(settings.scale);
  const auto width = static_cast<std::size_t>(frame.width());
  indices.resize(frame.pixel_count() * k * k);
  std::uint8_t* to = indices.data();
  for (int y = 0; y < frame.height(); ++y) {
    const std::uint8_t* row = frame.indices().data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* start = to;
    for (std::size_t x = 0; x < width; ++x) to = std::fill_n(to, k, row[x]);
    for (std::size_t t = 1; t < k; ++t) to = std::copy(start, start + width * k, to);
  }
  const anim::Palette& colours_of = frame.palette();
  palette.assign(colours_of.begin(), colours_of.end());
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
      to = std::fill_n(to, k, static_cast<HiColor>(row[x] & 0x7FFF));
    }
    for (std::size_t t = 1; t < k; ++t) to = std::copy(start, start + width * k, to);
  }
}

Status FlicExport::State::add_flic(const anim::FrameImage& frame, std::size_t times) {
  anim::FlicFrame shown;
  if (settings.depth == 15) {
    if (frame.holds_words()) {
      repeat_words(frame);
    } else if (settings.dither) {
      if (Status painted = draw_canvas(frame); !painted) return painted;
      words.assign(canvas->pixels.begin(), canvas->pixels.end());
    } else {
      if (Status painted = draw(frame); !painted) return painted;
      words.resize(drawn.pixels.size());
      std::transform(drawn.pixels.begin(), drawn.pixels.end(), words.begin(),
                     [](Rgba p) { return hicolor_from_bgr(p.blue, p.green, p.red); });
    }
    shown.words = words;
  } else {
    if (kept && frame.kind() == anim::ImageKind::indexed) {
      repeat_indices(frame);
    } else {
      if (Status painted = draw(frame); !painted) return painted;
      if (Status coloured = colour(); !coloured) return coloured;
    }
    shown.indices = indices;
    shown.palette = palette;
  }
  for (std::size_t t = 0; t < std::max<std::size_t>(times, 1); ++t) {
    if (const anim::FlicWriteResult appended = flic->append(shown); !appended) {
      return flic_fault(appended.error());
    }
  }
  return {};
}

Status FlicExport::State::append_own(const FrameCanvas& drawn_canvas) {
  const anim::WriteResult encoded_frame =
      first ? anim::encode_delta_frame(*previous, drawn_canvas, encoded)
            : anim::encode_key_frame(drawn_canvas, encoded);
  if (!encoded_frame) return own_fault(encoded_frame.error());
  if (const anim::WriteResult appended = own->append(encoded); !appended) {
    return own_fault(appended.error());
  }
  if (!first) {
    first = std::make_unique<FrameCanvas>(drawn_canvas);
    previous = std::make_unique<FrameCanvas>();
  }
  *previous = drawn_canvas;
  return {};
}

Status FlicExport::State::add_own(const anim::FrameImage& frame, std::size_t times) {
  if (Status painted = draw_canvas(frame); !painted) return painted;
  for (std::size_t t = 0; t < std::max<std::size_t>(times, 1); ++t) {
    if (Status appended = append_own(*canvas); !appended) return appended;
  }
  return {};
}

FlicExport::FlicExport(const FlicExportSettings& settings, anim::OutputStream& out)
    : state_(std::make_unique<State>(settings, out)) {
  State& s = *state_;
  if (settings.format == ExportFormat::zoetra) {
    s.own =
        std::make_unique<anim::AnimationWriter>(out, static_cast<std::uint16_t>(settings.speed));
  } else {
    s.flic = std::make_unique<anim::FlicWriter>(
        out, anim::FlicSettings{flic_kind(settings), s.size.width, s.size.height,
                                static_cast<std::uint32_t>(settings.speed)});
  }
}

FlicExport::~FlicExport() = default;

bool FlicExport::wants_survey() const {
  const FlicExportSettings& s = state_->settings;
  return s.format != ExportFormat::zoetra && s.depth == 8 && !state_->kept &&
         (s.palette == PaletteWay::kept || s.palette == PaletteWay::clip);
}

void FlicExport::survey(const anim::FrameImage& frame) {
  try {
    if (!state_->draw(frame)) return;
    state_->colours_seen.add(state_->drawn.pixels, false);
  } catch (const std::bad_alloc&) {
    // The palette then stands for the frames seen before; add() finds out
    // whether memory is short still.
  }
}

Status FlicExport::add(const anim::FrameImage& frame, std::size_t times) {
  State& s = *state_;
  try {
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
    if (!s.first) return Fault(Cause::misuse, "no frame to write");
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
