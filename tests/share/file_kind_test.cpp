// Pictures and videos taken for animations, known by their first bytes.
#include "share/file_kind.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoetra::share {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// The first bytes of a file, then filler up to a length readers would
// not take for a header cut short.
Bytes starting(std::string_view head, std::size_t length = 300) {
  // The head is a string_view, so zero bytes inside it are kept. A length shorter than the head
  // never cuts it, because the larger of the two is used.
  Bytes bytes(head.begin(), head.end());
  bytes.resize(std::max(length, bytes.size()), 0x11);
  return bytes;
}

// One file start and the kind it must be given; nullopt means the bytes belong to no known kind.
struct KindCase {
  const char* label;
  Bytes bytes;
  std::optional<FileKind> kind;
};

std::vector<KindCase> kind_cases() {
  const Bytes ebml_head = {0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 0x01, 0x42, 0x82, 0x84};
  // WebM and MKV share these first twelve bytes and differ in the word after them, so a check of
  // the opening bytes alone could not tell them apart.
  Bytes webm = ebml_head;
  for (char c : "webm"sv) webm.push_back(static_cast<std::uint8_t>(c));
  webm.resize(300, 0);
  Bytes mkv = ebml_head;
  for (char c : "matroska"sv) mkv.push_back(static_cast<std::uint8_t>(c));
  mkv.resize(300, 0);
  // The sv suffix matters: without it a literal would end at its first zero byte, leaving five
  // bytes of the RIFF heads. The ftyp heads are split in two because the f is a hex digit and
  // would be read as part of the escape before it.
  return {
      {"PNG", starting("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, 67), FileKind::png},
      {"GIF89a", starting("GIF89a"sv), FileKind::gif},
      {"GIF87a", starting("GIF87a"sv, 40), FileKind::gif},
      {"JPEG", starting("\xFF\xD8\xFF\xE0\0\x10JFIF"sv), FileKind::jpeg},
      {"WebP", starting("RIFF\x40\0\0\0WEBPVP8L"sv), FileKind::webp},
      // The extended header: flags 0x12 (alpha, animation), or 0x10 (alpha alone).
      {"animated WebP", starting("RIFF\x40\0\0\0WEBPVP8X\x0A\0\0\0\x12"sv),
       FileKind::webp_animation},
      {"extended still WebP", starting("RIFF\x40\0\0\0WEBPVP8X\x0A\0\0\0\x10"sv), FileKind::webp},
      {"HEIF",
       starting("\0\0\0\x18"
                "ftypheic"sv),
       FileKind::heif},
      {"AVIF",
       starting("\0\0\0\x1C"
                "ftypavif"sv),
       FileKind::avif},
      {"MOV",
       starting("\0\0\0\x14"
                "ftypqt  "sv),
       FileKind::mov},
      {"old MOV",
       starting("\0\0\0\x08"
                "wide"sv),
       FileKind::mov},
      {"MP4",
       starting("\0\0\0\x20"
                "ftypisom"sv),
       FileKind::mp4},
      {"M4V",
       starting("\0\0\0\x20"
                "ftypM4V "sv),
       FileKind::mp4},
      {"WebM", webm, FileKind::webm},
      {"MKV", mkv, FileKind::matroska},
      {"AVI", starting("RIFF\x40\0\0\0AVI LIST"sv), FileKind::avi},
      {"text", starting("Hello, this is not a picture.\n"sv), std::nullopt},
      {"PPM", starting("P6\n200 32\n255\n"sv), std::nullopt},
      {"empty", {}, std::nullopt},
      {"RIFF of another form", starting("RIFF\x40\0\0\0WAVEfmt "sv), std::nullopt},
  };
}

// The empty file is among the cases, so file_kind must cope with having no byte to read.
TEST(FileKind, EachKindKnownByItsBytes) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(file_kind(c.bytes), c.kind);
  }
}

// The stills among them, and the moving: the ways on differ.
TEST(FileKind, PicturesAndVideosApart) {
  // Both questions are asked of each kind, since the two answers must exclude each other. GIF and
  // the WebP kinds stand in neither list, so this test settles nothing about them.
  for (const FileKind kind : {FileKind::png, FileKind::jpeg, FileKind::heif, FileKind::avif}) {
    EXPECT_TRUE(is_picture(kind)) << kind_name(kind);
    EXPECT_FALSE(is_video(kind)) << kind_name(kind);
  }
  for (const FileKind kind :
       {FileKind::mp4, FileKind::mov, FileKind::webm, FileKind::matroska, FileKind::avi}) {
    EXPECT_TRUE(is_video(kind)) << kind_name(kind);
    EXPECT_FALSE(is_picture(kind)) << kind_name(kind);
  }
  // The name carries its article, so it can be put into a sentence as it is.
  EXPECT_EQ(kind_name(FileKind::heif), "a HEIF picture");
  EXPECT_EQ(kind_name(FileKind::mov), "a MOV video");
}

}  // namespace
}  // namespace zoetra::share
