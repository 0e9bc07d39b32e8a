// The page's check and info texts are zoetra-view's, for sound and damaged
// files alike.
#include "web/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "common/bytes.h"
#include "tests/view/view_test_support.h"
#include "tools/family_writer.h"

namespace zoetra::web {
namespace {

using view::testing::blank_canvas;
using view::testing::run;
using view::testing::ScratchDir;
using view::testing::write_file;

namespace flic = zoetra::testing::flic;

// Every file built on this header is 3 x 2, so the pixel lists below must hold exactly six
// entries.
flic::Header family_header(std::uint16_t frames, std::uint16_t depth) {
  flic::Header header;
  header.width = 3;
  header.height = 2;
  header.frames = frames;
  header.depth = depth;
  return header;
}

std::vector<std::uint8_t> fifteen_bit_flc() {
  // The two pictures differ only in the fifth word, 2 against 0x7FFF, which is the middle pixel of
  // the second row. The delta frame therefore has one pixel to change.
  const flic::Words first = {0x7C00, 0x03E0, 0x001F, 1, 2, 3};
  const flic::Words second = {0x7C00, 0x03E0, 0x001F, 1, 0x7FFF, 3};
  return flic::file(family_header(2, 15), {flic::frame({flic::brun(3, 2, first)}),
                                           flic::frame({flic::ss2(3, 2, first, second)})});
}

// An FLC whose only frame (of 6 + 6 + 6 + 7 bytes) has a size that counts a
// pad byte the file leaves out.
std::vector<std::uint8_t> unpadded_flc() {
  auto file =
      flic::file(family_header(1, 8),
                 {flic::frame({flic::copy(flic::Indices(6, 1)), flic::skipped_chunk(18, 1)})});
  // The first frame starts right after the 128-byte file header, and its size is its first field.
  // Raising it once the file is built makes the frame claim one byte more than the data holds,
  // without adding that byte.
  store_u32(file.data() + 128, load_u32(file.data() + 128) + 1);
  return file;
}

// The blank first picture is followed by one with every third pixel set and one with every seventh
// set to a value taken from its index, so both later frames carry changes. The case that cuts 300
// bytes off the end needs the last frame to be longer than that.
std::vector<std::uint8_t> three_pictures() {
  auto a = blank_canvas();
  auto b = blank_canvas();
  auto c = blank_canvas();
  for (std::size_t i = 0; i < kStreamLength; i += 3) b->pixels[i] = 0x7C00;
  for (std::size_t i = 0; i < kStreamLength; i += 7) c->pixels[i] = static_cast<HiColor>(i);
  return *anim::encode_animation({a.get(), b.get(), c.get()}, {.speed = 9});
}

// Each case is judged twice: report_animation gets the bytes in memory, while the viewer's
// commands read the same bytes from disk. Both are given the same path because the verdict begins
// with it.
TEST(WebReport, CheckAndInfoReadAsTheViewerPrintsThem) {
  const std::vector<std::uint8_t> sound = three_pictures();
  // The temporary canvas lives until the end of the full expression, so the raw pointer stays
  // valid throughout the encoding.
  const std::vector<std::uint8_t> single = *anim::encode_animation({blank_canvas().get()}, {});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Damaged rows leave this out and so expect a failed check.
    bool valid = false;
  };
  // The first cut keeps 60 bytes, fewer than the 128 of the file header. Three rows start as plain
  // copies of the sound file and are damaged after the list is built.
  std::vector<Case> cases = {
      {"sound", sound, true},
      {"one picture", single, true},
      {"cut in the header", {sound.begin(), sound.begin() + 60}},
      {"cut inside a delta frame", {sound.begin(), sound.end() - 300}},
      {"bytes after the last frame", sound},
      {"a changed frame magic", sound},
      {"a wrong size total", sound},
      {"a 15-bit FLC", fifteen_bit_flc(), true},
      {"an FLC short of its pad byte", unpadded_flc(), true},
  };
  // These edits find their rows by position, so a row inserted before them means renumbering all
  // three indices.
  cases[4].bytes.insert(cases[4].bytes.end(), {1, 2, 3});
  // Four bytes into the first frame, past its size field, lies its magic; the XOR is sure to
  // change it.
  cases[5].bytes[128 + 4] ^= 0x55;
  // This flips the lowest bit of the file size stored at the start of the header, so the total is
  // off by one while the data keeps its length.
  cases[6].bytes[0] ^= 1;

  const ScratchDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / "ANIM.FLI").string();
    // The file must be written before the commands run, as they see only the path.
    write_file(path, c.bytes);
    const Report report = report_animation(path, c.bytes);
    const auto check = run({"check", path});
    const auto info = run({"info", path});
    // The verdict carries no line end, whereas the printed line does.
    EXPECT_EQ(report.verdict + "\n", check.out);
    // The report has a single info text, so the viewer's two streams are joined, standard output
    // first.
    EXPECT_EQ(report.info, info.out + info.err);
    EXPECT_EQ(report.status.ok(), check.status == 0);
    // Agreement with the viewer is not enough: if both misjudged a file in the same way, only this
    // comparison would show it.
    EXPECT_EQ(report.status.ok(), c.valid);
  }
}

// A picture or a video opened as an animation gets check's verdict, which
// names it, and a line in the page's words; a file of unknown bytes keeps
// the reader's verdict and gets no such line.
TEST(WebReport, PicturesAndVideosAreNamedAsSuch) {
  using namespace std::literals;
  // Padding to 64 bytes keeps every such file shorter than an animation's header, which is why the
  // unknown one is reported as ending at byte 64. Samples with zero bytes inside need the sv
  // suffix, since a plain literal would end at the first zero.
  const auto bytes = [](std::string_view text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.resize(64, 0);
    return out;
  };
  // An 18-byte header and four pixels of three bytes make 30 bytes; this sample is not padded.
  std::vector<std::uint8_t> targa(18 + 4 * 3, 0);
  targa[2] = 2;  // uncompressed true colour, 2 x 2, 24 bits
  targa[12] = 2;
  targa[14] = 2;
  targa[16] = 24;
  // check's verdict names what the file is; the page's line says what to do
  // with it there.
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {bytes("\x89PNG\r\n\x1a\n"),
       "In this page, Make one from pictures turns pictures like it into an animation."},
      {targa, "In this page, Make one from pictures turns pictures like it into an animation."},
      {bytes("\xff\xd8\xff\xe0"),
       "In this page, Make one from pictures reads Targa and PNG pictures."},
      {bytes("GIF89a"),
       "This page plays FLI, FLC and zoetra's files; a browser plays this one as it is."},
      {bytes("RIFF\x10\0\0\0WEBPVP8L"sv),
       "In this page, Make one from pictures reads Targa and PNG pictures."},
      {bytes("RIFF\x10\0\0\0WEBPVP8X\x0A\0\0\0\x12"sv),
       "This page plays FLI, FLC and zoetra's files; a browser plays this one as it is."},
      {bytes("\0\0\0\x20"
             "ftypisom"sv),
       "This page plays FLI, FLC and zoetra's files; a browser plays this one as it is."},
      {bytes("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"),
       "This page plays FLI, FLC and zoetra's files; a browser plays this one as it is."},
      {bytes("nothing known"), ""},
  };
  // Entry i belongs to case i, so both lists must keep the same order. P is the path handed to
  // report_animation, and it returns inside the suggested export command.
  const std::string verdicts[] = {
      "P: a PNG picture, not an animation: make one with zoetra",
      "P: a Targa picture, not an animation: make one with zoetra",
      "P: a JPEG picture, not an animation: make one with zoetra from PNG or Targa pictures",
      "P: a GIF: zoetra-view reads FLI, FLC and zoetra's files; zoetra-view export P OUT.flc "
      "makes an FLC of it",
      "P: a WebP picture: zoetra-view reads FLI, FLC and zoetra's files",
      "P: an animated WebP: zoetra-view reads FLI, FLC and zoetra's files",
      "P: an MP4 video: zoetra-view reads FLI, FLC and zoetra's files; zoetra-view export P "
      "OUT.flc "
      "makes an FLC of it",
      "P: a WebM video: zoetra-view reads FLI, FLC and zoetra's files; zoetra-view export P "
      "OUT.flc "
      "makes an FLC of it",
      "P: invalid at byte 64: file of 64 bytes ends inside the 128-byte file header",
  };
  // A case added without its verdict stops the build here, but two swapped entries show up only
  // when the test runs.
  static_assert(std::size(verdicts) == std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [file, note] = cases[i];
    const Report report = report_animation("P", file);
    EXPECT_EQ(report.note, note);
    // A file accepted as an animation ends the whole test at this point, so the remaining cases
    // are not tried.
    ASSERT_FALSE(report.status);
    EXPECT_EQ(report.verdict, verdicts[i]);
  }
  // An animation, damaged or not, is never taken for anything else.
  const std::vector<std::uint8_t> sound = three_pictures();
  // The note must stay empty for the shortened file too, although its check fails: losing the tail
  // leaves the start of the file as it was.
  EXPECT_EQ(report_animation("A", sound).note, "");
  EXPECT_EQ(report_animation("A", {sound.begin(), sound.end() - 300}).note, "");
}

}  // namespace
}  // namespace zoetra::web
