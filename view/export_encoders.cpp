#include "view/export_encoders.h"

#include <malloc.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/pixel.h"
#include "share/gif_animation.h"
#include "share/gif_colours.h"
#include "share/webp_animation.h"
#include "view/video_encoder.h"

namespace zoetra::view {

namespace {

// What a writer of share/ said, in the export's words: a write refused is
// the file's to name, as `output` keeps it.
Error export_error(const EncodeSettings& settings, const ReplacingFile& output,
                   const share::Fault& fault) {
  if (OutputStatus written = output.status(); !written) {
    return Error{settings.write_failure + ": " + written.error().reason(), Cause::cannot_write};
  }
  const std::string text = "cannot write '" + settings.shown_as + "': " + fault.message;
  switch (fault.cause) {
    case share::Cause::out_of_memory:
      return Error{text, Cause::out_of_memory};
    case share::Cause::not_stored:
      return Error{text, Cause::cannot_write};
    case share::Cause::failed:
    case share::Cause::misuse:
      break;
  }
  return Error{text};
}

// GIF: the palettes and indices of share/gif_colours.h, the frames packed
// by the writer the web page uses too, straight into the file.
class GifEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, ReplacingFile& output) {
    settings_ = settings;
    output_ = &output;
    indices_.resize(static_cast<std::size_t>(settings.width) *
                    static_cast<std::size_t>(settings.height));
    animation_ = std::make_unique<share::GifAnimation>(
        settings.width, settings.height, settings.scale,
        [&output](std::span<const std::uint8_t> bytes) -> share::Status {
          // Why is the file's to say (export_error).
          if (!output.append(bytes)) return share::Fault{share::Cause::not_stored, "not stored"};
          return {};
        });
    return {};
  }

  bool wants_survey() const override { return true; }
  void survey(const anim::FrameImage& picture) override { colours_.survey(picture); }

  Status add(const anim::FrameImage& picture, const share::ShownFrame& shown) override {
    const share::GifColours::Mapped mapped = colours_.map(picture, indices_);
    if (mapped.palette == nullptr) {
      return Error{"cannot write '" + settings_.shown_as + "': " + colours_.error()};
    }
    const share::Status added =
        animation_->add(indices_, *mapped.palette, mapped.whole, static_cast<int>(shown.duration));
    if (!added) return export_error(settings_, *output_, added.error());
    return {};
  }

  Status repeat(const anim::FrameImage&, const share::ShownFrame& shown) override {
    const share::Status extended = animation_->extend(shown.duration);
    if (!extended) return export_error(settings_, *output_, extended.error());
    return {};
  }

  Status finish() override {
    const share::Status finished = animation_->finish();
    if (!finished) return export_error(settings_, *output_, finished.error());
    return {};
  }

 private:
  EncodeSettings settings_;
  ReplacingFile* output_ = nullptr;
  share::GifColours colours_;
  std::unique_ptr<share::GifAnimation> animation_;
  std::vector<std::uint8_t> indices_;  // of the frame, before scaling
};

// Lossless animated WebP, through the writer the web page uses too.
class WebpEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, ReplacingFile& output) {
    settings_ = settings;
    output_ = &output;
#ifdef __GLIBC__
    // libwebp's encoder allocates its tables anew for every frame: kept by
    // the allocator rather than handed back to the system and faulted in
    // again, they cost an eighth of the time (the kernel's clearing of
    // pages). Not for scaled-up pictures, whose tables each thread's pool
    // would keep beside the next frame's: there the peak counts.
    if (settings.scale <= 2) {
      mallopt(M_MMAP_THRESHOLD, 32 << 20);
      mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
#endif
    // Sizes it cannot take fail the first frame.
    animation_ =
        std::make_unique<share::WebpAnimation>(settings.width, settings.height, settings.scale);
    return {};
  }

  Status add(const anim::FrameImage& frame, const share::ShownFrame& shown) override {
    end_ = shown.start + shown.duration;
    const share::Status added = animation_->add(frame, shown.start);
    if (!added) return export_error(settings_, *output_, added.error());
    return {};
  }

  // The frame before lasts until the next one starts.
  Status repeat(const anim::FrameImage&, const share::ShownFrame& shown) override {
    end_ = shown.start + shown.duration;
    return {};
  }

  Status finish() override {
    const auto bytes = animation_->finish(end_);
    if (!bytes) return export_error(settings_, *output_, bytes.error());
    if (OutputStatus appended = output_->append(*bytes); !appended) {
      return Error{settings_.write_failure + ": " + appended.error().reason(), Cause::cannot_write};
    }
    return {};
  }

 private:
  EncodeSettings settings_;
  ReplacingFile* output_ = nullptr;
  std::unique_ptr<share::WebpAnimation> animation_;
  std::int64_t end_ = 0;
};

// The FLIC members through the shared export (share/flic_export.h),
// straight into the file: the header goes over its start at the end.
class FlicEncoder final : public FrameEncoder {
 public:
  Status open(const EncodeSettings& settings, ReplacingFile& output) {
    settings_ = settings;
    stream_.output = &output;
    step_ = std::max<std::int64_t>(settings.step, 1);
    share::FlicExportSettings flic{.format = settings.format,
                                   .depth = settings.depth,
                                   .palette = settings.palette,
                                   .file_palette = settings.file_palette,
                                   .dither = settings.dither,
                                   .width = settings.width,
                                   .height = settings.height,
                                   .indexed = settings.indexed,
                                   .scale = settings.scale,
                                   .speed = step_};
    export_ = std::make_unique<share::FlicExport>(flic, stream_);
    return {};
  }

  bool wants_survey() const override { return export_->wants_survey(); }
  void survey(const anim::FrameImage& picture) override { export_->survey(picture); }

  Status add(const anim::FrameImage& picture, const share::ShownFrame& shown) override {
    const share::Status added =
        export_->add(picture, static_cast<std::size_t>(shown.duration / step_));
    if (!added) return export_error(settings_, *stream_.output, added.error());
    return {};
  }

  Status finish() override {
    const share::Status finished = export_->finish();
    if (!finished) return export_error(settings_, *stream_.output, finished.error());
    return {};
  }

 private:
  // The replacing file as the writers' stream; the caller closes it.
  struct Stream final : anim::OutputStream {
    bool append(std::span<const std::uint8_t> bytes) override { return output->append(bytes).ok(); }
    bool overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      return output->overwrite(offset, bytes).ok();
    }
    bool close() override { return true; }
    ReplacingFile* output = nullptr;
  };

  EncodeSettings settings_;
  Stream stream_;
  std::int64_t step_ = 1;
  std::unique_ptr<share::FlicExport> export_;
};

// Draws each picture again at the shape it is shown in, for the encoder
// of the pictures at that size. GIF takes its colours from 15-bit ones, as
// its palettes are chosen: the drawn pictures are reduced to 15 bits first.
class StretchingEncoder final : public FrameEncoder {
 public:
  StretchingEncoder(std::unique_ptr<FrameEncoder> inner, const EncodeSettings& settings)
      : inner_(std::move(inner)),
        stretch_(settings.width, settings.height, settings.stretch->width,
                 settings.stretch->height),
        words_(settings.format == share::ExportFormat::gif) {}

  bool wants_survey() const override { return inner_->wants_survey(); }
  void survey(const anim::FrameImage& picture) override { inner_->survey(drawn(picture)); }
  Status add(const anim::FrameImage& picture, const share::ShownFrame& shown) override {
    return inner_->add(drawn(picture), shown);
  }
  // The picture drawn last is the one shown again.
  Status repeat(const anim::FrameImage&, const share::ShownFrame& shown) override {
    return inner_->repeat(words_ ? hicolor_ : rgb_, shown);
  }
  Status finish() override { return inner_->finish(); }

 private:
  const anim::FrameImage& drawn(const anim::FrameImage& picture) {
    stretch_.draw(picture, rgb_);
    if (!words_) return rgb_;
    if (hicolor_.width() != rgb_.width() || hicolor_.height() != rgb_.height()) {
      hicolor_ = anim::FrameImage(anim::ImageKind::hicolor, rgb_.width(), rgb_.height());
    }
    const std::span<const std::uint8_t> rgb = rgb_.rgb();
    const std::span<HiColor> words = hicolor_.words();
    for (std::size_t i = 0; i < words.size(); ++i) {
      words[i] = hicolor_from_bgr(rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]);
    }
    return hicolor_;
  }

  std::unique_ptr<FrameEncoder> inner_;
  share::FrameStretch stretch_;
  bool words_;  // the inner encoder takes 15-bit pictures
  anim::FrameImage rgb_;
  anim::FrameImage hicolor_;
};

template <typename Encoder>
Result<std::unique_ptr<FrameEncoder>> opened(const EncodeSettings& settings,
                                             ReplacingFile& output) {
  auto encoder = std::make_unique<Encoder>();
  if (Status ready = encoder->open(settings, output); !ready) return ready.error();
  return std::unique_ptr<FrameEncoder>(std::move(encoder));
}

}  // namespace

// Measured with /usr/bin/time on FLC files of 4096 x 4096 and 16384 x 10922,
// less the program's own (docs/export.md): libvpx keeps many planes of every
// frame, libx264 and FFmpeg's APNG encoder a few, the GIF writer three
// pictures of indices.
double encoder_bytes_a_pixel(share::ExportFormat format) {
  switch (format) {
    case share::ExportFormat::gif:
      return 3.2;
    case share::ExportFormat::webp:
      return 14;
    case share::ExportFormat::apng:
      return 10;
    case share::ExportFormat::mp4:
      return 11;
    case share::ExportFormat::webm:
      return 74;
    case share::ExportFormat::flc:  // frames of their own size (share/flic_export.h)
    case share::ExportFormat::fli:
    case share::ExportFormat::zoetra:
      break;
  }
  return 0;
}

Result<std::unique_ptr<FrameEncoder>> make_encoder(const EncodeSettings& settings,
                                                   ReplacingFile& output) {
  if (settings.stretch) {
    EncodeSettings drawn = settings;
    drawn.width = settings.stretch->width;
    drawn.height = settings.stretch->height;
    drawn.scale = 1;
    drawn.stretch.reset();
    drawn.indexed = false;
    auto inner = make_encoder(drawn, output);
    if (!inner) return inner.error();
    return std::unique_ptr<FrameEncoder>(
        std::make_unique<StretchingEncoder>(std::move(*inner), settings));
  }
  switch (settings.format) {
    case share::ExportFormat::gif:
      return opened<GifEncoder>(settings, output);
    case share::ExportFormat::webp:
      return opened<WebpEncoder>(settings, output);
    case share::ExportFormat::flc:
    case share::ExportFormat::fli:
    case share::ExportFormat::zoetra:
      return opened<FlicEncoder>(settings, output);
    case share::ExportFormat::apng:
    case share::ExportFormat::mp4:
    case share::ExportFormat::webm:
      // FFmpeg opens the file itself, by a name that leads to this same file.
      return make_video_encoder(settings, output.path_to_open());
  }
  return Error{"unknown format"};
}

}  // namespace zoetra::view
