// The page's check and info texts are zoetra-view's, for sound and damaged
// files alike.
#include "web/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "anim/writer.h"
#include "tests/view/view_test_support.h"

namespace zoetra::web {
namespace {

using view::testing::blank_canvas;
using view::testing::run;
using view::testing::ScratchDir;
using view::testing::write_file;

// Only the pixels at every third index of the second picture and every seventh of the third are
// set, so consecutive frames differ in scattered places.
std::vector<std::uint8_t> three_pictures() {
  auto a = blank_canvas();
  auto b = blank_canvas();
  auto c = blank_canvas();
  for (std::size_t i = 0; i < kStreamLength; i += 3) b->pixels[i] = 0x7C00;
  for (std::size_t i = 0; i < kStreamLength; i += 7) c->pixels[i] = static_cast<HiColor>(i);
  return *anim::encode_animation({a.get(), b.get(), c.get()}, {.speed = 9});
}

TEST(WebReport, CheckAndInfoReadAsTheViewerPrintsThem) {
  const std::vector<std::uint8_t> sound = three_pictures();
  const std::vector<std::uint8_t> single = *anim::encode_animation({blank_canvas().get()}, {});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"sound", sound},
      {"one picture", single},
      {"cut in the header", {sound.begin(), sound.begin() + 60}},
      {"cut inside a delta frame", {sound.begin(), sound.end() - 300}},
      {"bytes after the last frame", sound},
      {"a changed frame magic", sound},
      {"a wrong size total", sound},
  };
  // These edits address cases by index, so the list above must keep its order.
  cases[4].bytes.insert(cases[4].bytes.end(), {1, 2, 3});
  // An FLI file header takes 128 bytes and a frame header starts with a four-byte size, so byte
  // 132 is the first of the frame magic.
  cases[5].bytes[128 + 4] ^= 0x55;
  // The header opens with the little-endian file size; this changes its lowest bit.
  cases[6].bytes[0] ^= 1;

  const ScratchDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / "ANIM.FLI").string();
    write_file(path, c.bytes);
    const Report report = report_animation(path, c.bytes);
    const auto check = run({"check", path});
    const auto info = run({"info", path});
    // The verdict carries no line end, while the printed text does.
    EXPECT_EQ(report.verdict + "\n", check.out);
    // Info must hold standard output first, then the error text.
    EXPECT_EQ(report.info, info.out + info.err);
    EXPECT_EQ(report.fault.has_value(), check.status != 0);
  }
}

}  // namespace
}  // namespace zoetra::web
