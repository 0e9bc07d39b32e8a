#include "driver/picture_file.h"

#include <cstring>
#include <new>

#include "picture/picture.h"
#include "targa/targa.h"

namespace zoetra::driver {

namespace {

// The rest of a picture, read into the piece buffer as the reader needs it.
// The bytes not yet used go just before a page boundary, so that each read
// lands on one; a read that fails ends the file there, and its status is
// kept.
class PieceSource final : public targa::MoreBytes {
 public:
  PieceSource(PictureFile& file, ReadBuffer& buffer) : file_(file), buffer_(buffer) {}

  std::span<const std::uint8_t> more(std::span<const std::uint8_t> unread) override {
    if (failed(status_)) return unread;
    const std::size_t part = unread.size();
    const std::size_t start =
        (part + ReadBuffer::kPage - 1) / ReadBuffer::kPage * ReadBuffer::kPage;
    if (start >= kPiece) return unread;  // the readers never leave this much unused
    // An empty `unread` (a reader that keeps what it needs) may have no data.
    if (part > 0) std::memmove(buffer_.data() + start - part, unread.data(), part);
    std::size_t got = 0;
    status_ = read_fully(file_, std::span(buffer_.data() + start, kPiece - start), got);
    if (failed(status_)) got = 0;
    return {buffer_.data() + start - part, part + got};
  }

  LoadStatus status() const { return status_; }

 private:
  PictureFile& file_;
  ReadBuffer& buffer_;
  LoadStatus status_ = LoadStatus::ok;
};

}  // namespace

std::optional<picture::Drawn> draw_picture_file(std::unique_ptr<PictureFile> file,
                                                ReadBuffer& buffer,
                                                const picture::DrawOptions& options,
                                                const CanvasReady& ready) {
  if (!file) return LoadStatus::cannot_open;
  try {
    buffer.resize(kPiece);
  } catch (const std::bad_alloc&) {
    return LoadStatus::cannot_allocate;
  }
  std::size_t filled = 0;
  LoadStatus status = read_fully(*file, std::span(buffer.data(), kPiece), filled);
  if (failed(status)) return status;
  const std::span<const std::uint8_t> head(buffer.data(), filled);
  if (picture::drawn_by_rows(head, options)) {
    FrameCanvas* canvas = ready(head);
    if (canvas == nullptr) return std::nullopt;
    PieceSource source(*file, buffer);
    const picture::Drawn drawn =
        picture::draw_rows(head, filled == kPiece ? &source : nullptr, options, *canvas);
    if (failed(source.status())) return source.status();
    return drawn;
  }
  std::optional<targa::RawRows> raw;
  if (filled == kPiece) raw = targa::RawRows::start(head, options.dither);
  FrameCanvas* canvas = nullptr;
  if (!raw && filled == kPiece) {
    canvas = ready(head);
    if (canvas == nullptr) return std::nullopt;
    PieceSource source(*file, buffer);
    const std::optional<targa::Outcome> drawn =
        targa::decode_run_length_read(head, options.dither, *canvas, source);
    if (drawn) {
      if (failed(source.status())) return source.status();
      return *drawn;
    }
  }
  if (!raw) {
    buffer.resize(filled);
    if (filled == kPiece) status = read_all(*file, buffer, filled);
    file.reset();
    if (failed(status)) return status;
    if (canvas == nullptr) canvas = ready(buffer.bytes());
    if (canvas == nullptr) return std::nullopt;
    // A picture that fails ends the run; its canvas is never used.
    return targa::decode_targa(buffer.bytes(), options.dither, *canvas, targa::Checks::as_drawn);
  }
  canvas = ready(head);
  if (canvas == nullptr) return std::nullopt;
  // Later pieces land on a page boundary, behind the part of a row the
  // piece before ended with (less than a page: rows hold at most 4096 bytes).
  std::size_t at = raw->data_offset();
  while (true) {
    const std::size_t rows = (filled - at) / raw->row_bytes();
    raw->draw(std::span(buffer.data() + at, rows * raw->row_bytes()), *canvas);
    if (raw->rows_drawn() == raw->rows()) return LoadStatus::ok;
    at += rows * raw->row_bytes();
    const std::size_t part = filled - at;
    std::memmove(buffer.data() + ReadBuffer::kPage - part, buffer.data() + at, part);
    at = ReadBuffer::kPage - part;
    std::size_t got = 0;
    status = read_fully(
        *file, std::span(buffer.data() + ReadBuffer::kPage, kPiece - ReadBuffer::kPage), got);
    if (failed(status)) return status;
    if (got == 0) return LoadStatus::cannot_read;
    filled = ReadBuffer::kPage + got;
  }
}

}  // namespace zoetra::driver
