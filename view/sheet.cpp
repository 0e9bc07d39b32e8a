#include "view/sheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "common/geometry.h"
#include "view/png_output.h"

namespace zoetra::view {

namespace {

constexpr std::array<std::uint8_t, 3> kBackground = {40, 40, 40};
constexpr std::array<std::uint8_t, 3> kLabelColour = {235, 235, 235};
constexpr int kLabelPad = 2;          // dots of space above and below a label
constexpr int kLargeFontThumb = 120;  // thumbnails this wide get double-size digits

// The tiny font: 3 x 5 dots per digit, one dot of space between digits.
constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 5;

// Rows of each glyph, top first; bit 2 is the left column.
constexpr std::array<std::array<std::uint8_t, kGlyphHeight>, 10> kDigits = {{
    {7, 5, 5, 5, 7},  // 0
    {2, 6, 2, 2, 7},  // 1
    {7, 1, 7, 4, 7},  // 2
    {7, 1, 7, 1, 7},  // 3
    {5, 5, 7, 1, 1},  // 4
    {7, 4, 7, 1, 7},  // 5
    {7, 4, 7, 5, 7},  // 6
    {7, 1, 1, 1, 1},  // 7
    {7, 5, 7, 5, 7},  // 8
    {7, 5, 7, 1, 7},  // 9
}};

// Zero counts as one digit, since frame 0 gets a label too.
int digit_count(std::size_t number) {
  int digits = 1;
  while (number >= 10) {
    number /= 10;
    ++digits;
  }
  return digits;
}

// The last digit has no space after it: 11 takes 2 * 4 - 1 = 7 dots, or 14 pixels at double size.
int label_width(std::size_t number, int font_scale) {
  return (digit_count(number) * (kGlyphWidth + 1) - 1) * font_scale;
}

// Draws `number` with its top left at (x, y) into an RGB picture `width`
// pixels wide, clipped to `rgb`.
void draw_number(std::span<std::uint8_t> rgb, int width, int x, int y, std::size_t number,
                 int font_scale, std::array<std::uint8_t, 3> colour) {
  const std::string text = std::to_string(number);
  const auto height = static_cast<int>(rgb.size() / (static_cast<std::size_t>(width) * 3));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto& glyph = kDigits[static_cast<std::size_t>(text[i] - '0')];
    const int left = x + static_cast<int>(i) * (kGlyphWidth + 1) * font_scale;
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        if ((glyph[static_cast<std::size_t>(gy)] >> (kGlyphWidth - 1 - gx) & 1) == 0) continue;
        for (int dy = 0; dy < font_scale; ++dy) {
          for (int dx = 0; dx < font_scale; ++dx) {
            const int px = left + gx * font_scale + dx;
            const int py = y + gy * font_scale + dy;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            const std::size_t at = (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(px)) *
                                   3;
            std::copy(colour.begin(), colour.end(), rgb.begin() + static_cast<std::ptrdiff_t>(at));
          }
        }
      }
    }
  }
}

Size64 sheet_size(const SheetLayout& l, std::int64_t columns) {
  const std::int64_t rows = (static_cast<std::int64_t>(l.frames) + columns - 1) / columns;
  return {2 * kSheetMargin + columns * l.cell_width + (columns - 1) * kSheetGap,
          2 * kSheetMargin + rows * l.cell_height + (rows - 1) * kSheetGap};
}

// Everything but the column count.
SheetLayout cells_at_scale(std::size_t frames, int scale, int picture_width, int picture_height,
                           share::Aspect aspect) {
  SheetLayout l;
  l.frames = frames;
  l.scale = scale;
  l.picture_width = picture_width;
  l.picture_height = picture_height;
  l.shown = share::shown_size(picture_width, picture_height, aspect);
  l.thumb_width = (l.shown.width + scale - 1) / scale;
  l.thumb_height = (l.shown.height + scale - 1) / scale;
  l.font_scale = l.thumb_width >= kLargeFontThumb ? 2 : 1;
  l.label_height = (kGlyphHeight + 2 * kLabelPad) * l.font_scale;
  l.cell_width = std::max(l.thumb_width, label_width(frames - 1, l.font_scale));
  l.cell_height = l.thumb_height + l.label_height;
  return l;
}

std::int64_t square_columns(const SheetLayout& l) {
  // With c columns the sheet is about c * (cell width + gap) wide and frames / c * (cell height +
  // gap) high; setting the two equal gives c = sqrt(frames * ratio). For 12 frames in square cells
  // that is 3.46, rounded up to 4 columns and 3 rows.
  const double ratio = static_cast<double>(l.cell_height + kSheetGap) / (l.cell_width + kSheetGap);
  const auto columns =
      static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(l.frames) * ratio)));
  // Very tall cells could ask for more columns than there are frames, which would leave empty
  // columns in the sheet.
  return std::clamp<std::int64_t>(columns, 1, static_cast<std::int64_t>(l.frames));
}

bool fits(const Size64& sheet) {
  return sheet.width <= kMaxSheetSide && sheet.height <= kMaxSheetSide;
}

}  // namespace

Result<SheetLayout> plan_sheet(std::size_t frames, int scale, int columns, int picture_width,
                               int picture_height, share::Aspect aspect) {
  const auto refuse = [](std::string reason) { return Error{std::move(reason)}; };
  if (frames == 0) return refuse("no frames to draw");
  if (scale < 1 || scale > kMaxScale) {
    return refuse("the scale must be 1 to " + std::to_string(kMaxScale));
  }
  SheetLayout l = cells_at_scale(frames, scale, picture_width, picture_height, aspect);
  const std::int64_t wanted =
      columns > 0 ? std::min<std::int64_t>(columns, static_cast<std::int64_t>(frames))
                  : square_columns(l);
  const Size64 sheet = sheet_size(l, wanted);
  if (!fits(sheet)) {
    std::string reason = "a sheet of " + std::to_string(sheet.width) + " x " +
                         std::to_string(sheet.height) + " pixels is too large (at most " +
                         std::to_string(kMaxSheetSide) + " on a side)";
    // Suggest the smallest way out at the columns asked for, or at a square.
    for (int s = scale + 1; s <= kMaxScale; ++s) {
      const SheetLayout bigger = cells_at_scale(frames, s, picture_width, picture_height, aspect);
      const std::int64_t c =
          columns > 0 ? std::min<std::int64_t>(columns, static_cast<std::int64_t>(frames))
                      : square_columns(bigger);
      if (fits(sheet_size(bigger, c))) {
        return refuse(reason + "; try --scale " + std::to_string(s) +
                      (columns > 0 && sheet.width > kMaxSheetSide ? " or fewer columns" : ""));
      }
    }
    if (columns > 0 && sheet.width > kMaxSheetSide) return refuse(reason + "; try fewer columns");
    return refuse(reason + "; too many frames for one sheet");
  }
  l.columns = static_cast<int>(wanted);
  l.rows = static_cast<int>((static_cast<std::int64_t>(frames) + wanted - 1) / wanted);
  l.width = static_cast<int>(sheet.width);
  l.height = static_cast<int>(sheet.height);
  return l;
}

namespace {

// The thumbnail threads for pictures of the layout: each holds a copy of
// its frame, and twice as many copies wait as threads; the copies stay
// within this.
int thumbnail_threads(const SheetLayout& layout) {
  constexpr std::size_t kCopiesBytes = std::size_t{256} << 20;
  constexpr std::size_t kMostBytesAPixel = 3;  // a picture in RGB
  const std::size_t picture = static_cast<std::size_t>(layout.picture_width) *
                              static_cast<std::size_t>(layout.picture_height) * kMostBytesAPixel;
  const auto fit = static_cast<int>(std::min<std::size_t>(kCopiesBytes / (3 * picture + 1), 4));
  return std::min({4, processors() - 1, fit});
}

}  // namespace

SheetRenderer::SheetRenderer(const SheetLayout& layout, share::PngWriter& png)
    : layout_(layout), png_(png), thumbnails_(thumbnail_threads(layout)) {}

Status SheetRenderer::write_background_rows(int count) {
  for (int i = 0; i < count; ++i) {
    if (Status written = png_status(png_.write_row(blank_row_)); !written) return written;
  }
  return {};
}

Status SheetRenderer::begin() {
  blank_row_.resize(static_cast<std::size_t>(layout_.width) * 3);
  for (std::size_t i = 0; i < blank_row_.size(); i += 3) {
    std::copy(kBackground.begin(), kBackground.end(),
              blank_row_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Thumbnails drawn on the calling thread, each row of cells written
  // before the next is drawn: one band does.
  bands_in_use_ = thumbnails_.threads() > 0 ? bands_.size() : 1;
  for (std::size_t b = 0; b < bands_in_use_; ++b) {
    Band& band = bands_[b];
    band.pixels.resize(blank_row_.size() * static_cast<std::size_t>(layout_.cell_height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(layout_.cell_height); ++y) {
      std::copy(blank_row_.begin(), blank_row_.end(),
                band.pixels.begin() + static_cast<std::ptrdiff_t>(y * blank_row_.size()));
    }
  }
  if (Status begun = png_status(png_.begin(static_cast<std::uint32_t>(layout_.width),
                                           static_cast<std::uint32_t>(layout_.height)));
      !begun) {
    return begun;
  }
  return write_background_rows(kSheetMargin);
}

Status SheetRenderer::flush_band() {
  Band& band = bands_[static_cast<std::size_t>(rows_flushed_) % bands_in_use_];
  {
    std::unique_lock held(band.lock);
    band.drawn.wait(held, [&] { return band.drawing == 0; });
  }
  ++rows_flushed_;
  const int gap = rows_flushed_ < layout_.rows ? kSheetGap : kSheetMargin;
  // Rows only gather here: the writer deflates them on threads of its own.
  const std::size_t row_bytes = blank_row_.size();
  for (std::size_t y = 0; y < static_cast<std::size_t>(layout_.cell_height); ++y) {
    const auto row = std::span<const std::uint8_t>(band.pixels).subspan(y * row_bytes, row_bytes);
    if (Status written = png_status(png_.write_row(row)); !written) return written;
  }
  for (std::size_t at = 0; at < band.pixels.size(); at += row_bytes) {
    std::copy(blank_row_.begin(), blank_row_.end(),
              band.pixels.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return write_background_rows(gap);
}

namespace {

// Adds a row of pixels into per-column sums of red, green and blue (each
// `width` long, one after the other); `rgb` gives a pixel's 8-bit
// components, as the picture shows them. Column by column, so that the
// loop runs on vector units.
template <typename Pixel, typename Components>
void add_columns(std::span<const Pixel> row, std::uint16_t* sums, Components rgb) {
  // This only adds, so the caller clears `sums`, of 3 * width entries, before the first row of
  // each box.
  const std::size_t width = row.size();
  std::uint16_t* red = sums;
  std::uint16_t* green = sums + width;
  std::uint16_t* blue = sums + 2 * width;
  for (std::size_t x = 0; x < width; ++x) {
    const auto c = rgb(row[x]);
    red[x] = static_cast<std::uint16_t>(red[x] + c[0]);
    green[x] = static_cast<std::uint16_t>(green[x] + c[1]);
    blue[x] = static_cast<std::uint16_t>(blue[x] + c[2]);
  }
}

// The picture drawn at the thumbnail's size through the area filter, into
// `band` from column `left` on.
void draw_stretched(const anim::FrameImage& picture, const SheetLayout& layout, int left,
                    std::size_t row_bytes, std::uint8_t* band) {
  share::FrameStretch stretch(picture.width(), picture.height(), layout.thumb_width,
                              layout.thumb_height);
  stretch.rows(picture, [&](int y, const std::uint8_t* rgbx) {
    std::uint8_t* at =
        band + static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(left) * 3;
    for (int x = 0; x < layout.thumb_width; ++x, at += 3, rgbx += 4) std::copy_n(rgbx, 3, at);
  });
}

// The picture box-averaged to 1/k on each side, into `band` from column
// `left` on: the k rows of a box added column by column (at most
// kMaxScale * 255, which 16 bits hold), then each box's columns.
void draw_thumbnail(const anim::FrameImage& picture, const SheetLayout& layout, int left,
                    std::size_t row_bytes, std::uint8_t* band) {
  static_assert(kMaxScale * 255 <= 0xFFFF);
  if (layout.shown.width != picture.width() || layout.shown.height != picture.height()) {
    draw_stretched(picture, layout, left, row_bytes, band);
    return;
  }
  const int k = layout.scale;
  const int width = picture.width();
  const auto w = static_cast<std::size_t>(width);
  const auto row_of = [&](auto pixels, int y) {
    return pixels.subspan(static_cast<std::size_t>(y) * w, w);
  };
  std::vector<std::uint16_t> sums(w * 3);
  for (int ty = 0; ty < layout.thumb_height; ++ty) {
    const int y0 = ty * k;
    const int y1 = std::min(picture.height(), y0 + k);
    std::fill(sums.begin(), sums.end(), std::uint16_t{0});
    for (int y = y0; y < y1; ++y) {
      if (picture.kind() == anim::ImageKind::indexed) {
        const anim::Palette& palette = picture.palette();
        add_columns(row_of(picture.indices(), y), sums.data(), [&](std::uint8_t i) {
          const anim::Rgb& c = palette[i];
          return std::array<std::uint8_t, 3>{c.red, c.green, c.blue};
        });
      } else {
        add_columns(row_of(picture.words(), y), sums.data(), [](HiColor p) {
          return std::array<std::uint8_t, 3>{expand5(red_of(p)), expand5(green_of(p)),
                                             expand5(blue_of(p))};
        });
      }
    }
    for (int tx = 0; tx < layout.thumb_width; ++tx) {
      const int x0 = tx * k;
      const int x1 = std::min(width, x0 + k);
      const auto n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      std::uint8_t* at =
          band + static_cast<std::size_t>(ty) * row_bytes + static_cast<std::size_t>(left + tx) * 3;
      for (std::size_t channel = 0; channel < 3; ++channel) {
        const std::uint16_t* column = sums.data() + channel * w;
        unsigned sum = 0;
        for (int x = x0; x < x1; ++x) sum += column[x];
        at[channel] = static_cast<std::uint8_t>((sum + n / 2) / n);
      }
    }
  }
}

}  // namespace

Status SheetRenderer::add_frame(const anim::FrameImage& picture) {
  if (next_frame_ >= layout_.frames) return Error{"more frames than the sheet holds"};
  if (picture.width() != layout_.picture_width || picture.height() != layout_.picture_height) {
    return Error{"a frame of other than the sheet's picture size"};
  }
  const auto columns = static_cast<std::size_t>(layout_.columns);
  const int column = static_cast<int>(next_frame_ % columns);
  const int row = static_cast<int>(next_frame_ / columns);
  // A row of cells whose thumbnails are all drawn goes to the writer at
  // once, so that little is left to deflate after the last frame; a band
  // is drawn into again only once the row it held is written.
  const auto all_drawn = [](Band& band) {
    const std::lock_guard held(band.lock);
    return band.drawing == 0;
  };
  while (rows_flushed_ < row &&
         (rows_flushed_ < row - 1 ||
          all_drawn(bands_[static_cast<std::size_t>(rows_flushed_) % bands_in_use_]))) {
    if (Status flushed = flush_band(); !flushed) return flushed;
  }
  Band& band = bands_[static_cast<std::size_t>(row) % bands_in_use_];
  const int cell_x = kSheetMargin + column * (layout_.cell_width + kSheetGap);
  const int thumb_x = cell_x + (layout_.cell_width - layout_.thumb_width) / 2;
  // Thumbnails are drawn on threads of their own, each into its own cell,
  // while the next frame is decoded.
  {
    const std::lock_guard held(band.lock);
    ++band.drawing;
  }
  const auto drawn_one = [&band] {
    const std::lock_guard held(band.lock);
    --band.drawing;
    band.drawn.notify_all();
  };
  if (thumbnails_.threads() == 0) {
    draw_thumbnail(picture, layout_, thumb_x, blank_row_.size(), band.pixels.data());
    drawn_one();
  } else if (Status given = give_thumbnail(picture, thumb_x, band, drawn_one); !given) {
    return given;
  }
  // The label lies below every thumbnail: no pixel of theirs.
  draw_number(band.pixels, layout_.width, cell_x,
              layout_.thumb_height + kLabelPad * layout_.font_scale, next_frame_,
              layout_.font_scale, kLabelColour);
  ++next_frame_;
  return {};
}

Status SheetRenderer::give_thumbnail(const anim::FrameImage& picture, int thumb_x, Band& band,
                                     const std::function<void()>& drawn_one) {
  std::shared_ptr<anim::FrameImage> copy;
  {
    const std::lock_guard held(spares_lock_);
    if (!spares_.empty()) {
      copy = std::move(spares_.back());
      spares_.pop_back();
    }
  }
  if (copy == nullptr) copy = std::make_shared<anim::FrameImage>();
  *copy = picture;
  Status drawn = thumbnails_.submit([this, copy, thumb_x, &band, drawn_one] {
    draw_thumbnail(*copy, layout_, thumb_x, blank_row_.size(), band.pixels.data());
    drawn_one();
    const std::lock_guard held(spares_lock_);
    spares_.push_back(copy);
    return Status{};
  });
  if (!drawn) drawn_one();
  return drawn;
}

Status SheetRenderer::end() {
  if (next_frame_ != layout_.frames) return Error{"sheet ended before its last frame"};
  while (rows_flushed_ < layout_.rows) {
    if (Status flushed = flush_band(); !flushed) return flushed;
  }
  return png_status(png_.end());
}

}  // namespace zoetra::view
