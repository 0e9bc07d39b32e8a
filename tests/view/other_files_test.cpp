// A picture or video handed to zoetra-view is named by every command that
// reads an animation; a sheet named for another kind of picture is refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/png_file.h"
#include "tools/family_writer.h"
#include "tools/targa_file.h"
#include "view/commands.h"
#include "view/play.h"
#include "view_test_support.h"

namespace zoetra::view {
namespace {

using testing::run;
using testing::ScratchDir;

// A picture's or video's verdict, where each command prints it: check on
// standard output, the others after the program's name on standard error.
TEST(OtherFiles, EveryCommandNamesWhatTheFileIs) {
  ScratchDir dir;
  const auto png = dir / "pic.png";
  testing::write_file(
      png, zoetra::testing::png_file(2, 2, PNG_FORMAT_RGB, std::vector<std::uint8_t>(12, 9)));
  const auto mp4 = dir / "clip.mp4";
  std::vector<std::uint8_t> video = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
  video.resize(2000, 0);
  testing::write_file(mp4, video);
  const std::string png_verdict =
      png.string() + ": a PNG picture, not an animation: make one with zoetra";
  const std::string mp4_verdict =
      mp4.string() + ": an MP4 video: zoetra-view reads FLI, FLC and zoetra's files; " +
      "zoetra-view export " + mp4.string() + " OUT.flc makes an FLC of it";

  for (const auto& [file, verdict] : {std::pair{png, png_verdict}, std::pair{mp4, mp4_verdict}}) {
    SCOPED_TRACE(file.filename().string());
    const auto checked = run({"check", file.string()});
    EXPECT_EQ(checked.status, kExitFailure);
    EXPECT_EQ(checked.out, verdict + "\n");

    std::vector<std::vector<std::string>> lines = {
        {"info", file.string()},
        {"extract", file.string(), (dir / "frames").string()},
        {"sheet", file.string(), (dir / "sheet.png").string()},
    };
    if (player_built()) lines.push_back({"play", file.string()});
    if (testing::kExportBuilt)
      lines.push_back({"export", file.string(), (dir / "out.gif").string()});
    for (const auto& line : lines) {
      SCOPED_TRACE(line.front());
      const auto result = run(line);
      EXPECT_EQ(result.status, kExitFailure);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "zoetra-view: " + verdict + "\n");
    }
    // Nothing was written.
    EXPECT_FALSE(std::filesystem::exists(dir / "sheet.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.gif"));
  }
}

// check's verdict on each kind of file: the way on differs for pictures the
// converter reads, pictures it does not, and other formats; an animation
// cut inside its header, and unknown bytes, keep the reader's verdict.
TEST(OtherFiles, CheckNamesEachKindWithItsWayOn) {
  ScratchDir dir;
  const auto bytes = [](std::string_view head, std::size_t length) {
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.resize(length, 0x11);
    return out;
  };
  zoetra::testing::TargaFile tga;
  tga.width = 2;
  tga.height = 2;
  tga.pixels.assign(12, 0x80);
  std::vector<std::uint8_t> cut_fli =
      zoetra::testing::flic::file({zoetra::testing::flic::Member::fli, 320, 200, 1, 5}, {});
  cut_fli.resize(60);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string verdict;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"pic.tga", tga.bytes(), "a Targa picture, not an animation: make one with zoetra"},
      {"photo.jpg", bytes("\xFF\xD8\xFF\xE1"sv, 5000),
       "a JPEG picture, not an animation: make one with zoetra from PNG or Targa pictures"},
      {"photo.heic",
       bytes("\0\0\0\x18"
             "ftypheic"sv,
             5000),
       "a HEIF picture, not an animation: make one with zoetra from PNG or Targa pictures"},
      {"loop.gif", bytes("GIF89a"sv, 900),
       "a GIF: zoetra-view reads FLI, FLC and zoetra's files; zoetra-view export FILE OUT.flc "
       "makes an FLC of it"},
      {"clip.webm", bytes("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"sv, 900),
       "a WebM video: zoetra-view reads FLI, FLC and zoetra's files; zoetra-view export FILE "
       "OUT.flc makes an FLC of it"},
      // A WebP export of an animation, opened again.
      {"loop.webp", bytes("RIFF\x40\0\0\0WEBPVP8X\x0A\0\0\0\x12"sv, 900),
       "an animated WebP: zoetra-view reads FLI, FLC and zoetra's files"},
      {"cut.fli", cut_fli,
       "invalid at byte 60: file of 60 bytes ends inside the 128-byte file header"},
      {"notes.txt", bytes("0123456789"sv, 300), "invalid at byte 4: bad file magic 0x3534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / c.name;
    testing::write_file(file, c.bytes);
    const auto checked = run({"check", file.string()});
    EXPECT_EQ(checked.status, kExitFailure);
    std::string verdict = c.verdict;
    if (const auto at = verdict.find("FILE"); at != std::string::npos) {
      verdict.replace(at, 4, file.string());
    }
    EXPECT_EQ(checked.out, file.string() + ": " + verdict + "\n");
  }
}

TEST(SheetName, AnotherKindsExtensionIsRefused) {
  ScratchDir dir;
  const auto file = dir / "a.fli";
  testing::write_file(file, [] {
    std::vector<std::uint8_t> bytes;  // never read: the name is refused first
    bytes.resize(10, 0);
    return bytes;
  }());
  // The name suggested has one PNG extension: in place of the other one, or
  // the one before it.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"s.jpg", "s.png"},
      {"s.JPEG", "s.png"},
      {"s.gif", "s.png"},
      {"s.webp", "s.png"},
      {"thumbs.png.bak", "thumbs.png"},
      {"thumbs.PNG.old", "thumbs.PNG"},
      {"a.b.gif", "a.b.png"},
  };
  for (const auto& [name, suggested] : names) {
    SCOPED_TRACE(name);
    const auto target = dir / name;
    const auto result = run({"sheet", file.string(), target.string()});
    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_EQ(result.err, "zoetra-view: sheet writes PNG pictures only: '" + target.string() +
                              "' names another kind (try '" + (dir / suggested).string() +
                              "')\nRun 'zoetra-view sheet --help' for usage.\n");
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // A PNG name in any case, or a name without an extension (a device, a
  // pipe), goes on to the file: here, one too short to be an animation.
  for (const std::string name : {"s.png", "s.PNG", "sheet"}) {
    SCOPED_TRACE(name);
    const auto result = run({"sheet", file.string(), (dir / name).string()});
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_NE(result.err.find("ends inside the 128-byte file header"), std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace zoetra::view
