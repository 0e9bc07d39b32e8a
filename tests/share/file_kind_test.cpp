// Pictures and videos taken for animations, known by their bytes, and the
// verdict that names them.
#include "share/file_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "anim/reader.h"
#include "share/report.h"
#include "tests/support/family_writer.h"
#include "tests/support/targa_file.h"

namespace zoetra::share {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// The first bytes of a file, then filler up to a length readers would
// not take for a header cut short.
Bytes starting(std::string_view head, std::size_t length = 300) {
  Bytes bytes(head.begin(), head.end());
  bytes.resize(std::max(length, bytes.size()), 0x11);
  return bytes;
}

Bytes targa(testing::TargaFile t) {
  t.pixels.assign(std::size_t(t.width) * t.height * std::size_t(std::max(1, t.depth / 8)), 0x40);
  return t.bytes();
}

struct KindCase {
  const char* label;
  Bytes bytes;
  const char* what;  // null: not one of the kinds
};

std::vector<KindCase> kind_cases() {
  const Bytes ebml_head = {0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 0x01, 0x42, 0x82, 0x84};
  Bytes webm = ebml_head;
  for (char c : "webm"sv) webm.push_back(static_cast<std::uint8_t>(c));
  webm.resize(300, 0);
  Bytes mkv = ebml_head;
  for (char c : "matroska"sv) mkv.push_back(static_cast<std::uint8_t>(c));
  mkv.resize(300, 0);
  testing::TargaFile mapped;
  mapped.colour_map_type = 1;
  mapped.image_type = 1;
  mapped.colour_map_length = 2;
  mapped.entry_bits = 24;
  mapped.colour_map = Bytes(6, 0x80);
  mapped.depth = 8;
  mapped.width = 4;
  mapped.height = 3;
  testing::TargaFile grey;
  grey.image_type = 3;
  grey.depth = 8;
  grey.width = 5;
  grey.height = 2;
  testing::TargaFile cut = grey;  // the header alone
  testing::TargaFile no_kind = grey;
  no_kind.image_type = 4;
  testing::TargaFile odd_depth = grey;
  odd_depth.image_type = 2;
  odd_depth.depth = 17;
  testing::TargaFile unmapped = mapped;
  unmapped.colour_map_type = 0;
  Bytes signed_targa = starting("\x07\x05\x30 not a header that holds"sv, 100);
  const std::string_view footer = "TRUEVISION-XFILE.\0"sv;
  signed_targa.insert(signed_targa.end(), footer.begin(), footer.end());
  return {
      {"PNG", starting("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, 67), "a PNG picture"},
      {"GIF89a", starting("GIF89a"sv), "a GIF picture"},
      {"GIF87a", starting("GIF87a"sv, 40), "a GIF picture"},
      {"JPEG", starting("\xFF\xD8\xFF\xE0\0\x10JFIF"sv), "a JPEG picture"},
      {"WebP", starting("RIFF\x40\0\0\0WEBPVP8L"sv), "a WebP picture"},
      {"HEIF",
       starting("\0\0\0\x18"
                "ftypheic"sv),
       "a HEIF picture"},
      {"AVIF",
       starting("\0\0\0\x1C"
                "ftypavif"sv),
       "an AVIF picture"},
      {"MOV",
       starting("\0\0\0\x14"
                "ftypqt  "sv),
       "a MOV video"},
      {"old MOV",
       starting("\0\0\0\x08"
                "wide"sv),
       "a MOV video"},
      {"MP4",
       starting("\0\0\0\x20"
                "ftypisom"sv),
       "an MP4 video"},
      {"M4V",
       starting("\0\0\0\x20"
                "ftypM4V "sv),
       "an MP4 video"},
      {"WebM", webm, "a WebM video"},
      {"MKV", mkv, "a Matroska (MKV) video"},
      {"AVI", starting("RIFF\x40\0\0\0AVI LIST"sv), "an AVI video"},
      {"Targa, colour-mapped", targa(mapped), "a Targa picture"},
      {"Targa, grey", targa(grey), "a Targa picture"},
      {"Targa, run-length",
       [] {
         testing::TargaFile t;
         t.image_type = 10;
         t.width = 3;
         t.height = 3;
         t.pixels = testing::runs_of(9, {1, 2, 3});
         return t.bytes();
       }(),
       "a Targa picture"},
      {"Targa by its closing signature", signed_targa, "a Targa picture"},
      {"Targa header without its pixels", cut.bytes(), nullptr},
      {"Targa of no known kind", targa(no_kind), nullptr},
      {"Targa of no known depth", targa(odd_depth), nullptr},
      {"colour-mapped Targa without a map", targa(unmapped), nullptr},
      {"text", starting("Hello, this is not a picture.\n"sv), nullptr},
      {"PPM", starting("P6\n200 32\n255\n"sv), nullptr},
      {"empty", {}, nullptr},
      {"RIFF of another form", starting("RIFF\x40\0\0\0WAVEfmt "sv), nullptr},
  };
}

TEST(FileKind, EachKindKnownByItsBytes) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.label);
    const auto file = other_file(c.bytes);
    if (c.what == nullptr) {
      EXPECT_FALSE(file.has_value()) << "taken for " << file->what;
    } else {
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(file->what, c.what);
    }
  }
}

TEST(FileKind, VerdictSaysWhereToGo) {
  EXPECT_EQ(other_file_verdict("pic.png", {"a PNG picture", WayOn::make}),
            "pic.png: a PNG picture, not an animation: make one with zoetra");
  EXPECT_EQ(other_file_verdict("photo.jpg", {"a JPEG picture", WayOn::make_from}),
            "photo.jpg: a JPEG picture, not an animation: make one with zoetra from PNG or Targa "
            "pictures");
  EXPECT_EQ(other_file_verdict("clip.mp4", {"an MP4 video", WayOn::not_read}),
            "clip.mp4: an MP4 video: zoetra-view reads FLI, FLC and zoetra's files");
}

// A fault of the magic number or the length names another kind; a file
// of the family cut short, or any other file, keeps the reader's verdict.
TEST(FileKind, HeaderVerdictNamesAKindOnlyForAWrongMagic) {
  const Bytes png = starting("\x89PNG\r\n\x1a\n"sv, 67);
  const anim::HeaderRead read_png = anim::read_header(png);
  ASSERT_TRUE(read_png.fault);
  EXPECT_EQ(header_verdict("p.png", png, *read_png.fault),
            "p.png: a PNG picture, not an animation: make one with zoetra");

  const Bytes large_png = starting("\x89PNG\r\n\x1a\n"sv, 4000);
  const anim::HeaderRead read_large = anim::read_header(large_png);
  ASSERT_TRUE(read_large.fault);
  EXPECT_EQ(read_large.fault->cause, anim::Cause::bad_file_magic);
  EXPECT_EQ(header_verdict("p.png", large_png, *read_large.fault),
            "p.png: a PNG picture, not an animation: make one with zoetra");

  // An FLI cut inside its header stays an animation cut short.
  namespace flic = testing::flic;
  Bytes fli = flic::file({flic::Member::fli, 320, 200, 1, 5}, {});
  fli.resize(60);
  const anim::HeaderRead read_fli = anim::read_header(fli);
  ASSERT_TRUE(read_fli.fault);
  EXPECT_EQ(header_verdict("cut.fli", fli, *read_fli.fault),
            fault_verdict("cut.fli", *read_fli.fault));

  // Unknown bytes keep the reader's verdict.
  const Bytes text = starting("0123456789"sv);
  const anim::HeaderRead read_text = anim::read_header(text);
  ASSERT_TRUE(read_text.fault);
  EXPECT_EQ(header_verdict("t.txt", text, *read_text.fault),
            "t.txt: invalid at byte 4: bad file magic 0x3534");
}

}  // namespace
}  // namespace zoetra::share
